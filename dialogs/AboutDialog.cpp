/*
 * Builds the About box from its template through the link-dialog base.
 */
#include "dialogs/AboutDialog.h"

namespace brightowl {

AboutDialog::AboutDialog(DesktopOpener& opener, QWidget* parent) : LinkedDialog(DialogId::About, opener, parent) {}

} // namespace brightowl
