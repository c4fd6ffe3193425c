/*
 * Tests DriverSelectDialog against a FakeDialogHost and a scripted driver list. The dialog asks
 * the list for names when it is constructed and fills its Drivers combo box with those that exist.
 * On Ok it stores the chosen driver's own index in the host settings, connects that driver, and
 * then asks the host to fit and save. All of these land in one calls vector, so their order is
 * checked. Cancel leaves both the settings and the calls untouched.
 */
#include "dialogs/DriverSelectDialog.h"

#include "dialogs/DriverList.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDialogHost.h"
#include "tests/dialogs/ModalRunner.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace brightowl::test {
namespace {

// Stands in for the capture device's driver list; connections are recorded in the host's calls.
class FakeDriverList : public DriverList
{
public:
    FakeDriverList(std::map<int32_t, std::string> drivers, std::vector<std::string>& calls)
        : drivers_(std::move(drivers)), calls_(calls)
    {
    }
    std::optional<std::string> DriverName(int32_t index) override
    {
        // Every index asked is kept, including those with no driver, so the test can check the
        // exact range probed.
        asked.push_back(index);
        const auto found = drivers_.find(index);
        // Indices absent from the map answer nullopt, and the cases show that such slots are left
        // out of the list.
        if (found == drivers_.end())
            return std::nullopt;
        return found->second;
    }
    void ConnectDriver(uint32_t index) override { calls_.push_back("connect " + std::to_string(index)); }

    std::vector<int32_t> asked;

private:
    std::map<int32_t, std::string> drivers_;
    // A reference to the host's calls vector, so connections are recorded in order among the
    // host's fit and save entries.
    std::vector<std::string>& calls_;
};

// Reads the Drivers combo box's item texts in list order.
QStringList Entries(QDialog& dialog)
{
    QStringList entries;
    auto* list = FindControl<QComboBox>(dialog, ControlRole::Drivers);
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

struct ChoiceCase
{
    std::string name;
    std::map<int32_t, std::string> drivers;
    QStringList shown;
    int choose; // list position
    // The driver index that the chosen position maps to. It differs from choose when the map has
    // gaps: position 1 of drivers {0, 2} is index 2.
    uint32_t storedIndex;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class DriverChoiceTest : public testing::TestWithParam<ChoiceCase>
{
protected:
    FakeDialogHost host;
};

TEST_P(DriverChoiceTest, ListsTheDriversAndStoresAndConnectsTheChoice)
{
    const ChoiceCase& c = GetParam();
    // 7 names no driver in any case, and the list still opens at position 0.
    host.settings.driverIndex = 7;
    FakeDriverList drivers(c.drivers, host.calls);
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, nullptr);
    // The constructor probes indices 0 through 9, once each and in order, whatever the map holds.
    EXPECT_EQ(drivers.asked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const int result = ExecWithSteps(dialog, [&c](QDialog& open) {
        EXPECT_EQ(Entries(open), c.shown);
        auto* list = FindControl<QComboBox>(open, ControlRole::Drivers);
        EXPECT_EQ(list->currentIndex(), 0);
        list->setCurrentIndex(c.choose);
        FindControl<QPushButton>(open, ControlRole::Ok)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(host.settings.driverIndex, c.storedIndex);
    // Connecting comes before fit, and save comes last.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"connect " + std::to_string(c.storedIndex), "fit", "save"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverChoiceTest,
                         testing::Values(ChoiceCase{"ThreeDriversChooseThird",
                                                    {{0, "Camera A"}, {1, "Camera B"}, {2, "Test pattern"}},
                                                    {"Camera A", "Camera B", "Test pattern"},
                                                    2,
                                                    2},
                                         ChoiceCase{"DriversAtZeroAndTwoChooseSecond",
                                                    {{0, "Camera A"}, {2, "Test pattern"}},
                                                    {"Camera A", "Test pattern"},
                                                    1,
                                                    2},
                                         ChoiceCase{"OnlyTheLastIndex", {{9, "Camera J"}}, {"Camera J"}, 0, 9}),
                         [](const testing::TestParamInfo<ChoiceCase>& param) { return param.param.name; });

TEST(DriverSelectDialogTest, CancelAfterChangingTheSelectionChangesNothing)
{
    FakeDialogHost host;
    host.settings.driverIndex = 1;
    FakeDriverList drivers({{0, "Camera A"}, {1, "Camera B"}, {2, "Test pattern"}}, host.calls);
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, nullptr);
    const int result = ExecWithSteps(dialog, [](QDialog& open) {
        FindControl<QComboBox>(open, ControlRole::Drivers)->setCurrentIndex(2);
        FindControl<QPushButton>(open, ControlRole::Cancel)->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(host.settings.driverIndex, 1u);
    EXPECT_TRUE(host.calls.empty());
}

TEST(DriverSelectDialogTest, AnEmptyListStoresAndConnectsMinusOne)
{
    FakeDialogHost host;
    FakeDriverList drivers({}, host.calls);
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, nullptr);
    dialog.show();
    // With no entries, the combo box has no current item, so its index is -1.
    EXPECT_EQ(FindControl<QComboBox>(dialog, ControlRole::Drivers)->currentIndex(), -1);
    FindControl<QPushButton>(dialog, ControlRole::Ok)->click();
    // That -1 is stored in the unsigned setting as 0xFFFFFFFF and passed on unchanged, hence
    // connect 4294967295.
    EXPECT_EQ(host.settings.driverIndex, 0xFFFFFFFFu);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"connect 4294967295", "fit", "save"}));
}

TEST(DriverSelectDialogTest, NamesAreCutTo79Characters)
{
    FakeDialogHost host;
    FakeDriverList drivers({{0, std::string(100, 'n')}}, host.calls);
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, nullptr);
    // A 100-character name shows as its first 79 characters. If the list were empty, value(0)
    // would give an empty string and fail the size check.
    EXPECT_EQ(Entries(dialog).value(0).size(), 79);
}

TEST(DriverSelectDialogTest, OpensAtTwentyDialogUnitsFromTheMainWindowsClientArea)
{
    FakeDialogHost host;
    FakeDriverList drivers({{0, "Camera A"}}, host.calls);
    QMainWindow mainWindow;
    // A menu bar pushes the client area down, so this check tells the client origin apart from the
    // window's top-left corner.
    mainWindow.menuBar()->addMenu("&File");
    mainWindow.setGeometry(200, 150, 400, 300);
    mainWindow.show();
    host.drivers = &drivers;
    DriverSelectDialog dialog(host, &mainWindow);
    dialog.show();
    // 20 dialog units in each direction, converted with the dialog's own font.
    const QPoint offset = DialogBuilder::ToPixels(QPoint(20, 20), DialogBuilder::BaseUnits(dialog.font()));
    const QPoint clientOrigin = mainWindow.mapToGlobal(QPoint(0, mainWindow.menuBar()->height()));
    EXPECT_EQ(dialog.pos(), clientOrigin + offset);
    dialog.reject();
}

} // namespace
} // namespace brightowl::test
