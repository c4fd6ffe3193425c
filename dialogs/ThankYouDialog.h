#pragma once

#include "dialogs/LinkedDialog.h"

namespace brightowl {

// The closing dialog, shown once as the program's last window: thanks and the link to the maker's
// site. User-interface thread only; built on the stack and run with exec().
class ThankYouDialog : public LinkedDialog
{
    Q_OBJECT

public:
    // The link opens its address with opener, which must outlive the dialog.
    explicit ThankYouDialog(DesktopOpener& opener, QWidget* parent = nullptr);
};

} // namespace brightowl
