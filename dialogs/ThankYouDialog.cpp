/*
 * Builds the closing dialog from its template through LinkedDialog, adding nothing.
 */
#include "dialogs/ThankYouDialog.h"

namespace brightowl {

ThankYouDialog::ThankYouDialog(DesktopOpener& opener, QWidget* parent)
    : LinkedDialog(DialogId::ThankYou, opener, parent)
{
}

} // namespace brightowl
