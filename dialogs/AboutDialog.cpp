#include "dialogs/AboutDialog.h"

namespace brightowl {

AboutDialog::AboutDialog(QWidget* parent) : LinkedDialog(DialogId::About, parent) {}

} // namespace brightowl
