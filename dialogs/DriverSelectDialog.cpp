/*
 * Lists the drivers the host's driver list names, places the dialog at its template's offset
 * inside the owner's client area when it opens, and on OK stores the chosen index, connects that
 * driver, refits the main window and saves, in that order, so the saved settings hold the index
 * just connected.
 */
#include "dialogs/DriverSelectDialog.h"

#include "common/SettingsLimits.h"
#include "dialogs/DialogHost.h"
#include "dialogs/DialogPlacement.h"
#include "dialogs/DriverList.h"
#include "resources/DialogBuilder.h"

#include <QComboBox>
#include <QShowEvent>

namespace brightowl {
namespace {

// The name buffer holds 80 characters with its terminating zero.
constexpr std::size_t kMaxNameLength = 79;

} // namespace

DriverSelectDialog::DriverSelectDialog(DialogHost& host, QWidget* parent)
    : QDialog(parent), host_(host), drivers_(host.HostDrivers())
{
    DialogBuilder::Build(*this, FindDialogTemplate(DialogId::DriverSelect));
    list_ = FindControl<QComboBox>(*this, ControlRole::Drivers);
    FillList();
}

DriverSelectDialog::~DriverSelectDialog() = default;

void DriverSelectDialog::FillList()
{
    // An index the list has no name for is skipped, so a row's position can differ from its driver
    // index; the index therefore travels as the item's data.
    for (int32_t index = 0; index < static_cast<int32_t>(limits::kDriverCount); ++index) {
        std::optional<std::string> name = drivers_.DriverName(index);
        if (!name)
            continue;
        if (name->size() > kMaxNameLength)
            name->resize(kMaxNameLength);
        list_->addItem(QString::fromStdString(*name), index);
    }
    if (list_->count() > 0)
        list_->setCurrentIndex(0);
}

void DriverSelectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show, as when the window is restored after minimising, keeps the position the
    // dialog already has.
    if (event->spontaneous())
        return;
    const DialogTemplate& dialogTemplate = FindDialogTemplate(DialogId::DriverSelect);
    // The template's position is in dialog units; the dialog font's base units turn it into a
    // pixel offset from the owner's client area.
    const QPoint offset =
        DialogBuilder::ToPixels(QPoint(dialogTemplate.x, dialogTemplate.y), DialogBuilder::BaseUnits(font()));
    PlaceInOwnerClientArea(*this, offset.x(), offset.y());
}

void DriverSelectDialog::accept()
{
    // The index comes from the item's data, not its row, because skipped drivers make the two
    // differ; -1 when nothing is selected.
    const int32_t index = list_->currentIndex() >= 0 ? list_->currentData().toInt() : -1;
    host_.HostSettings().driverIndex = static_cast<uint32_t>(index);
    drivers_.ConnectDriver(static_cast<uint32_t>(index));
    host_.FitWindowToVideo();
    host_.SaveSettings();
    QDialog::accept();
}

} // namespace brightowl
