/*
 * Checks the About and Thank You dialogs: each finds its link by role, that link is attached and
 * shows the site address as text, target and tooltip. A fake opener records what was opened and
 * can be made to fail, and a recording prompt captures the message then shown. Modal runs go
 * through `ExecWithSteps`, which hands the open dialog to a callback that must end it. The last
 * two tests check where each dialog opens, with and without an owner.
 */
#include "dialogs/AboutDialog.h"
#include "dialogs/ThankYouDialog.h"

#include "dialogs/HyperlinkLabel.h"
#include "resources/DialogBuilder.h"
#include "tests/dialogs/FakeDesktopOpener.h"
#include "tests/dialogs/ModalRunner.h"
#include "tests/support/RecordingPrompt.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace brightowl::test {
namespace {

constexpr char kSite[] = "http://www.quillmoor.example/brightowl/";

// Sends a left-button press and then a release at point (1, 1) of the widget; the release carries
// no held buttons.
void Click(QWidget& widget)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF local(1, 1);
        QMouseEvent event(type, local, widget.mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
}

template <typename Dialog> void ExpectLinkAttached(Dialog& dialog)
{
    // The control found by role must be the dialog's own `Link()`, not some other label.
    HyperlinkLabel* link = FindControl<HyperlinkLabel>(dialog, ControlRole::Link);
    ASSERT_EQ(link, &dialog.Link());
    EXPECT_TRUE(link->IsAttached());
    EXPECT_EQ(link->text(), kSite);
    EXPECT_EQ(link->Url(), kSite);
    EXPECT_EQ(link->toolTip(), kSite);
}

TEST(AboutDialogTest, AttachesItsLink)
{
    FakeDesktopOpener opener;
    AboutDialog dialog(opener);
    EXPECT_EQ(dialog.windowTitle(), "About");
    ExpectLinkAttached(dialog);
}

TEST(AboutDialogTest, AFailedOpenShowsTheMessageAndTheDialogStaysOpen)
{
    FakeDesktopOpener opener;
    // The next open will report the file as not found.
    opener.addressResult = OpenResult::NotFound;
    AboutDialog dialog(opener);
    RecordingPrompt prompt;
    dialog.Link().SetPrompt(&prompt);
    const int result = ExecWithSteps(dialog, [&](QDialog& open) {
        // The click happens while the dialog runs modally, so the dialog must still be visible
        // after the error prompt.
        Click(dialog.Link());
        EXPECT_TRUE(open.isVisible());
        EXPECT_EQ(prompt.Texts(),
                  (std::vector<std::string>{"Unable to open hyperlink:\n\nThe specified file was not found."}));
        FindControl<QPushButton>(open, ControlRole::Ok)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The site address was still passed to the opener once.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{kSite}));
}

TEST(ThankYouDialogTest, AttachesItsLinkAndEndsWithItsButton)
{
    FakeDesktopOpener opener;
    ThankYouDialog dialog(opener);
    EXPECT_EQ(dialog.windowTitle(), "Thank You!");
    ExpectLinkAttached(dialog);
    const int result = ExecWithSteps(dialog, [](QDialog& open) {
        auto* button = FindControl<QPushButton>(open, ControlRole::Ok);
        EXPECT_EQ(button->text(), "Thank You!");
        button->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(ThankYouDialogTest, WithoutAnOwnerOpensCentredOnTheScreen)
{
    // Shown as the program's last window, when the main window is already gone.
    auto owner = std::make_unique<QWidget>();
    // Shown and then destroyed before the dialog is made, leaving no window for it to open over.
    owner->show();
    owner.reset();
    FakeDesktopOpener opener;
    ThankYouDialog dialog(opener);
    ExecWithSteps(dialog, [](QDialog& open) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Within 2 pixels, counting both axes, of the centre of the available area of the primary
        // screen.
        EXPECT_LE((open.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        open.reject();
    });
}

// Constructed with an owner this time, at an owner placed well away from the screen's centre.
TEST(AboutDialogTest, OpensCentredOverAVisibleOwner)
{
    QWidget owner;
    owner.setGeometry(50, 60, 700, 500);
    owner.show();
    FakeDesktopOpener opener;
    AboutDialog dialog(opener, &owner);
    ExecWithSteps(dialog, [&owner](QDialog& open) {
        EXPECT_LE((open.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
        open.reject();
    });
}

} // namespace
} // namespace brightowl::test
