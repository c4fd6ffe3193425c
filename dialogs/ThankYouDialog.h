#pragma once

#include "dialogs/LinkedDialog.h"

namespace brightowl {

// The closing dialog, shown once as the program's last window: thanks and the link to the maker's
// site. User-interface thread only; built on the stack and run with exec().
class ThankYouDialog : public LinkedDialog
{
    Q_OBJECT

public:
    explicit ThankYouDialog(QWidget* parent = nullptr);
};

} // namespace brightowl
