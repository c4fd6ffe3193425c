// Return in the dialogs built from templates: it presses the button that has the focus, and the
// default button (OK) when the focus is on any other control.
#include "dialogs/AddressSource.h"
#include "dialogs/DriverList.h"
#include "dialogs/DriverSelectDialog.h"
#include "dialogs/SetupDialog.h"
#include "dialogs/WizardDialog.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDialogHost.h"
#include "tests/dialogs/ModalRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace brightowl::test {
namespace {

// A driver list with one entry, at index 0. Connecting appends "connect N" to a calls vector it
// shares with the host, so that line sits in order among the host's own calls.
class OneDriver : public DriverList
{
public:
    explicit OneDriver(std::vector<std::string>& calls) : calls_(calls) {}
    std::optional<std::string> DriverName(int32_t index) override
    {
        // Any index other than 0 ends the list with nullopt.
        return index == 0 ? std::optional<std::string>("Test pattern") : std::nullopt;
    }
    void ConnectDriver(uint32_t index) override { calls_.push_back("connect " + std::to_string(index)); }

private:
    std::vector<std::string>& calls_;
};

// Always reports the same single address, so the wizard has something to show and no lookup runs.
class PublicAddress : public AddressSource
{
public:
    std::optional<std::vector<std::string>> Ipv4Addresses() override { return std::vector<std::string>{"192.0.2.7"}; }
};

// What a case's dialog needs besides the host; it outlives the dialog.
struct DialogParts
{
    OneDriver drivers;
    PublicAddress addresses;
};

using DialogMaker = std::function<std::unique_ptr<QDialog>(FakeDialogHost&, DialogParts&)>;

// One row of the table. It gives how to build the dialog, which control holds the focus when
// Return comes, and the expected exec() result, host calls and box captions.
struct ReturnCase
{
    const char* name;
    DialogMaker make;
    ControlRole focused;
    int result;
    std::vector<std::string> calls;   // what the dialog asked of the main window
    std::vector<std::string> prompts; // the captions of its message boxes
};

// gtest prints parameters with PrintTo in failure messages. Only the name is printed here, since
// the maker is a std::function.
void PrintTo(const ReturnCase& c, std::ostream* out)
{
    *out << c.name;
}

std::unique_ptr<QDialog> Setup(FakeDialogHost& host, DialogParts&)
{
    return std::make_unique<SetupDialog>(host, nullptr);
}

std::unique_ptr<QDialog> DriverSelect(FakeDialogHost& host, DialogParts& parts)
{
    // The driver dialog reads its list through the host, so the pointer must be set before
    // construction. The parts object outlives the dialog.
    host.drivers = &parts.drivers;
    return std::make_unique<DriverSelectDialog>(host, nullptr);
}

std::unique_ptr<QDialog> Wizard(FakeDialogHost& host, DialogParts& parts)
{
    host.addresses = &parts.addresses;
    return std::make_unique<WizardDialog>(host, nullptr);
}

// Runs a nested event loop in 10 ms slices until the window is active, or 2000 ms have passed. The
// focus check in the test needs the window to be active first.
bool WaitForActive(QWidget& window)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!window.isActiveWindow() && elapsed.elapsed() < 2000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return window.isActiveWindow();
}

// In a temporary current directory with a www/ folder, so that the wizard's OK can write its page.
class ReturnKeyTest : public testing::TestWithParam<ReturnCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
        ASSERT_TRUE(QDir(folder_.path()).mkdir("www"));
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    QTemporaryDir folder_;
    QString previous_;
};

TEST_P(ReturnKeyTest, PressesTheFocusedButtonOrElseTheDefault)
{
    const ReturnCase& c = GetParam();
    FakeDialogHost host;
    host.settings = {1, 0, 60, 12, 8080, "/cam"};
    const Settings before = host.settings;
    // OneDriver keeps a reference to host.calls, so "connect 0" from the driver dialog lands in
    // the host's own record.
    DialogParts parts{OneDriver(host.calls), PublicAddress()};
    std::unique_ptr<QDialog> dialog = c.make(host, parts);
    // Drops anything recorded while the dialog was built, so only what Return causes is compared.
    host.calls.clear();

    // These steps run while the dialog is modal. Press and release are sent straight to the
    // focused control with sendEvent, without the window system.
    const int result = ExecWithSteps(*dialog, [&c](QDialog& open) {
        ASSERT_TRUE(WaitForActive(open));
        auto* target = FindControl<QWidget>(open, c.focused);
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), target);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(host.calls, c.calls);
    std::vector<std::string> captions;
    for (const RecordingPrompt::Box& box : host.prompt.Boxes())
        captions.push_back(box.caption);
    EXPECT_EQ(captions, c.prompts);
    // When Return only closes the dialog, none of the stored settings may change, and the wizard
    // must not have written its page.
    if (c.calls.empty()) {
        EXPECT_EQ(host.settings.port, before.port);
        EXPECT_EQ(host.settings.camUrl, before.camUrl);
        EXPECT_EQ(host.settings.driverIndex, before.driverIndex);
        EXPECT_FALSE(QFile::exists("www/index.html"));
    }
    // The template's default button is still the default once the dialog has closed.
    EXPECT_TRUE(FindControl<QPushButton>(*dialog, ControlRole::Ok)->isDefault());
}

// Each test takes its name from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ReturnKeyTest,
    testing::Values(
        ReturnCase{"SetupOnCancel", Setup, ControlRole::Cancel, QDialog::Rejected, {}, {}},
        ReturnCase{"SetupOnAnEdit", Setup, ControlRole::Port, QDialog::Accepted, {"apply", "save"}, {}},
        ReturnCase{"SetupOnOk", Setup, ControlRole::Ok, QDialog::Accepted, {"apply", "save"}, {}},
        ReturnCase{"DriverSelectOnCancel", DriverSelect, ControlRole::Cancel, QDialog::Rejected, {}, {}},
        ReturnCase{
            "DriverSelectOnOk", DriverSelect, ControlRole::Ok, QDialog::Accepted, {"connect 0", "fit", "save"}, {}},
        // The wizard ends with done(0) after writing its page, as after Cancel.
        ReturnCase{"WizardOnCancel", Wizard, ControlRole::Cancel, QDialog::Rejected, {}, {}},
        ReturnCase{"WizardOnAnEdit", Wizard, ControlRole::Port, QDialog::Rejected, {"apply", "save"}, {"Overwrite?"}}),
    [](const testing::TestParamInfo<ReturnCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brightowl::test
