#pragma once

#include "dialogs/LinkedDialog.h"

namespace brightowl {

// The About box: name, a second line, the icon and the link to the maker's site.
// User-interface thread only; built on the stack and run with exec().
class AboutDialog : public LinkedDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace brightowl
