#include "dialogs/CentredDialog.h"

#include "dialogs/DialogPlacement.h"

#include <QShowEvent>

namespace brightowl {

CentredDialog::CentredDialog(QWidget* parent) : QDialog(parent) {}

void CentredDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only when the dialog opens, not when the window system shows it again after minimising.
    if (!event->spontaneous())
        CentreOverOwner(*this);
}

} // namespace brightowl
