#pragma once

#include "dialogs/LinkedDialog.h"

namespace brightowl {

// The About box: name, a second line, the icon and the link to the maker's site.
// User-interface thread only; built on the stack and run with exec().
class AboutDialog : public LinkedDialog
{
    Q_OBJECT

public:
    // The link opens its address with opener, which must outlive the dialog.
    explicit AboutDialog(DesktopOpener& opener, QWidget* parent = nullptr);
};

} // namespace brightowl
