#include "dialogs/ThankYouDialog.h"

namespace brightowl {

ThankYouDialog::ThankYouDialog(QWidget* parent) : LinkedDialog(DialogId::ThankYou, parent) {}

} // namespace brightowl
