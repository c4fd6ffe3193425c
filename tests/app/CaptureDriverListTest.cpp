/*
 * Tests CaptureDriverList over a real CaptureDevice whose catalog describes drivers only at
 * indexes 1 and 4 and can make none of them. The first test checks names by catalog index,
 * including the cut of an overlong name. The second checks that the driver select dialog lists
 * only the described drivers and stores the catalog index of the chosen entry, not its list
 * position.
 */
#include "app/CaptureDriverList.h"

#include "capture/CaptureDevice.h"
#include "capture/DriverDialogs.h"
#include "dialogs/DriverSelectDialog.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDialogHost.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace brightowl::test {
namespace {

// Stands in for the machine's cameras: knows driver names, makes no driver.
class NamesOnlyCatalog : public DriverCatalog
{
public:
    bool Describe(int index, std::string& name, std::string& version) const override
    {
        // Indexes 0, 2 and 3 are left undescribed, so the list must skip gaps and keep catalog
        // indexes.
        if (index == 1) {
            // 100 characters, longer than the 79 the list keeps, so the cut shows.
            name = std::string(100, 'v');
            version = "1.0";
            return true;
        }
        if (index == 4) {
            name = "Test pattern";
            version = "1.2";
            return true;
        }
        return false;
    }
    // No driver is ever made, so every connect attempt fails.
    std::unique_ptr<CaptureDriver> Create(int) const override { return nullptr; }
};

class NoDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CameraModel&, ParentWindow*) override {}
    void ShowSourceDialog(CameraModel&, ParentWindow*) override {}
};

TEST(CaptureDriverListTest, NamesTheCaptureDevicesDriversCutToItsBuffer)
{
    NamesOnlyCatalog cameras;
    NoDialogs dialogs;
    CaptureDevice device(cameras, dialogs);
    CaptureDriverList drivers(device);
    // The 100-character name comes back as its first 79.
    EXPECT_EQ(drivers.DriverName(1), std::string(79, 'v'));
    EXPECT_EQ(drivers.DriverName(4), "Test pattern");
    EXPECT_EQ(drivers.DriverName(0), std::nullopt);
    EXPECT_EQ(drivers.DriverName(-1), std::nullopt);
}

TEST(CaptureDriverListTest, TheDriverDialogListsAndConnectsTheCaptureDevicesDrivers)
{
    NamesOnlyCatalog cameras;
    NoDialogs dialogs;
    CaptureDevice device(cameras, dialogs);
    CaptureDriverList drivers(device);
    FakeDialogHost host;
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, nullptr);
    auto* list = FindControl<QComboBox>(dialog, ControlRole::Drivers);
    // Two entries, for catalog indexes 1 and 4.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QString(79, 'v'));
    EXPECT_EQ(list->itemText(1), "Test pattern");
    dialog.show();
    list->setCurrentIndex(1);
    FindControl<QPushButton>(dialog, ControlRole::Ok)->click();
    // Choosing list position 1 stores catalog index 4.
    EXPECT_EQ(host.settings.driverIndex, 4u);
    // The camera cannot be made, so the connection fails; the device keeps the error and the dialog goes on.
    EXPECT_EQ(device.LastError().code, CaptureError::ConnectFailed);
    // The host sees exactly these two calls, in this order.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"fit", "save"}));
}

} // namespace
} // namespace brightowl::test
