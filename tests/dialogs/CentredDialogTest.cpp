// The dialogs that open centred over their owner, whatever else they do.
#include "dialogs/AboutDialog.h"
#include "dialogs/AddressSource.h"
#include "dialogs/SetupDialog.h"
#include "dialogs/ThankYouDialog.h"
#include "dialogs/WizardDialog.h"
#include "tests/dialogs/FakeDialogHost.h"
#include "tests/dialogs/ModalRunner.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace brightowl::test {
namespace {

// Always answers with the same single IPv4 address.
class PublicAddress : public AddressSource
{
public:
    std::optional<std::vector<std::string>> Ipv4Addresses() override { return std::vector<std::string>{"192.0.2.7"}; }
};

using DialogMaker = std::function<std::unique_ptr<QDialog>(FakeDialogHost&, QWidget* owner)>;

struct CentredCase
{
    const char* name;
    DialogMaker make;
};

void PrintTo(const CentredCase& c, std::ostream* out)
{
    *out << c.name;
}

class CentredDialogTest : public testing::TestWithParam<CentredCase>
{
};

// The owner is placed off the screen's centre, so a dialog that only centred on the screen would
// fail.
TEST_P(CentredDialogTest, OpensCentredOverAVisibleOwner)
{
    QWidget owner;
    owner.setGeometry(40, 70, 720, 520);
    owner.show();
    FakeDialogHost host;
    PublicAddress addresses;
    // The host is given this fixed address source before any dialog is built from it.
    host.addresses = &addresses;
    std::unique_ptr<QDialog> dialog = GetParam().make(host, &owner);
    ExecWithSteps(*dialog, [&owner](QDialog& open) {
        // The dialog's frame centre must lie within 2 pixels, counting both axes, of the owner's
        // frame centre.
        EXPECT_LE((open.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
        open.reject();
    });
}

// Unlike Qt's own placement, which would centre it over the minimised window's place.
TEST_P(CentredDialogTest, OpensCentredOnTheScreenWhenItsOwnerIsMinimised)
{
    QWidget owner;
    owner.setGeometry(40, 70, 300, 200);
    owner.showMinimized();
    // Stops here if the platform did not minimise the owner, as the check below would mean
    // nothing.
    ASSERT_TRUE(owner.isMinimized());
    FakeDialogHost host;
    PublicAddress addresses;
    host.addresses = &addresses;
    std::unique_ptr<QDialog> dialog = GetParam().make(host, &owner);
    ExecWithSteps(*dialog, [](QDialog& open) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((open.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        open.reject();
    });
}

// Setup and Wizard are built from the whole host; About and Thank You take only its opener.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, CentredDialogTest,
    testing::Values(CentredCase{"Setup",
                                [](FakeDialogHost& host, QWidget* owner) -> std::unique_ptr<QDialog> {
                                    return std::make_unique<SetupDialog>(host, owner);
                                }},
                    CentredCase{"Wizard",
                                [](FakeDialogHost& host, QWidget* owner) -> std::unique_ptr<QDialog> {
                                    return std::make_unique<WizardDialog>(host, owner);
                                }},
                    CentredCase{"About",
                                [](FakeDialogHost& host, QWidget* owner) -> std::unique_ptr<QDialog> {
                                    // The same `AboutDialog` as in the About tests, made from the
                                    // host's opener.
                                    return std::make_unique<AboutDialog>(host.opener, owner);
                                }},
                    CentredCase{"ThankYou",
                                [](FakeDialogHost& host, QWidget* owner) -> std::unique_ptr<QDialog> {
                                    return std::make_unique<ThankYouDialog>(host.opener, owner);
                                }}),
    [](const testing::TestParamInfo<CentredCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brightowl::test
