/*
 * Tests the whole program's life from start-up to exit: the order of start-up steps, the first-run
 * wizard, each way of ending (the Exit command, the close box, a loop that simply quits,
 * EndWithoutThanks) and start-up failures, and what is saved and shown at the end. RunProgram
 * builds a CameraApp from the fixture's services, optionally with another prompt, and runs its
 * event loop. A 20 ms poll runs the test body once, as soon as the main window is visible. Modal
 * dialogs are answered in the order their answers were queued with answerer_.Then, and Seen lists
 * the classes of the dialogs answered so far. A 20 s watchdog fails and quits a run that hangs.
 */
#include "app/CameraApp.h"
#include "app/MainWindow.h"
#include "app/QtPrompt.h"
#include "live/LiveServer.h"
#include "resources/MenuTable.h"
#include "resources/StringTable.h"
#include "server/ServerController.h"
#include "tests/app/AppFixture.h"
#include "tests/app/SettingsTesting.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace brightowl {
namespace {

using test::ModalAnswerer;

class LifecycleTest : public test::AppFixture
{
protected:
    // Runs the program: once its main window is shown, whenShown runs on the event loop. A run that
    // has not ended after a while is ended and fails the test.
    int RunProgram(const std::function<void(MainWindow&)>& whenShown = {}, const LaunchOptions& options = {},
                   Prompt* prompt = nullptr)
    {
        // The fixture's services are copied unchanged except the prompt, which a caller may
        // replace, for example with QtPrompt so that real message boxes appear.
        const AppServices own = Services();
        const AppServices services{own.cameras, own.cameraDialogs,
                                   own.preview, prompt != nullptr ? *prompt : own.prompt,
                                   own.opener,  own.startSocketLayer};
        CameraApp app(services, options);
        // app_ points at this stack object only while Run runs, so callbacks inside the loop can
        // call app_->EndWithoutThanks(); it is reset before the object goes away.
        app_ = &app;
        QTimer poll;
        poll.setInterval(20);
        bool ran = false;
        // The timer keeps firing, but the ran flag lets whenShown run at most once. If the window
        // is never shown, as in the start-up failure tests, whenShown never runs at all.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!ran && app.Window() != nullptr && app.Window()->isVisible()) {
                ran = true;
                if (whenShown)
                    whenShown(*app.Window());
            }
        });
        poll.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Without this, a loop that never ends would hang the whole test binary; quitting lets Run
        // return so the failure is reported.
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the program did not end";
            QCoreApplication::quit();
        });
        watchdog.start(20000);
        // Every test here expects exit code 1 whichever way the program ends.
        const int code = app.Run();
        app_ = nullptr;
        return code;
    }

    // Exit answered with OK, and the closing dialog with its button.
    void ExitThroughTheMenu(MainWindow& window)
    {
        // The answer is set before the command because Exit asks its question at once; the queued
        // Accept then closes the closing dialog that follows.
        prompt_.AnswerQuestionsWith(true);
        answerer_.Then(ModalAnswerer::Accept());
        window.RunCommand(Command::Exit);
    }

    // The list grows across RunProgram calls within one test, so a second run adds to the first
    // run's entries.
    std::vector<QString> Seen() const { return answerer_.Seen(); }

    CameraApp* app_ = nullptr; // while RunProgram runs
};

TEST_F(LifecycleTest, FirstRunShowsTheWizardAloneThenTheWindowPreviewingAndTheNextRunDoesNot)
{
    // With no key folder yet, this run is a first run and must show the wizard.
    ASSERT_FALSE(std::filesystem::exists(KeyFolder()));
    bool windowHiddenAtWizard = false;
    bool previewOffAtWizard = false;
    // While the wizard is up, the window and its controller already exist (video width 640), but
    // the window is still hidden and not previewing; Reject then dismisses the wizard.
    answerer_.Then([&](QWidget* wizard) {
        events_.push_back("wizard");
        MainWindow* window = FindMainWindow();
        windowHiddenAtWizard = window != nullptr && !window->isVisible();
        previewOffAtWizard = window != nullptr && !window->Capture().IsPreviewing();
        EXPECT_NE(window->Controller(), nullptr);
        EXPECT_EQ(window->VideoWidth(), 640);
        ModalAnswerer::Reject()(wizard);
    });
    QString users, server, preview;
    const int code = RunProgram([&](MainWindow& window) {
        events_.push_back("shown");
        // Waits up to 2 s, since the preview pane may read "Previewing" only some time after the
        // window is shown.
        test::SpinUntil([&] { return PaneText(window, StringId::PreviewPane) == "Previewing"; }, 2000);
        users = PaneText(window, StringId::UsersPane);
        server = PaneText(window, StringId::ServerPane);
        preview = PaneText(window, StringId::PreviewPane);
        ExitThroughTheMenu(window);
    });
    EXPECT_EQ(code, 1);
    // The socket layer starts only after the settings are loaded, the capture window comes next,
    // and the wizard comes before the window is shown.
    EXPECT_EQ(events_, (std::vector<std::string>{"socket layer after settings", "capture window", "wizard", "shown"}));
    EXPECT_TRUE(windowHiddenAtWizard);
    EXPECT_TRUE(previewOffAtWizard);
    EXPECT_EQ(users, QString("0 user(s) connected"));
    EXPECT_EQ(server, QString("Server Not Running"));
    EXPECT_EQ(preview, QString("Previewing"));
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::WizardDialog", "brightowl::ThankYouDialog"}));

    // The end saved "frun" as zero: no wizard the next time.
    EXPECT_EQ(RunProgram([&](MainWindow& window) { ExitThroughTheMenu(window); }), 1);
    // The second run adds exactly one dialog, the closing one, so a second wizard would make the
    // count 4.
    EXPECT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Seen().back(), QString("brightowl::ThankYouDialog"));
}

TEST_F(LifecycleTest, ExitAnsweredCancelChangesNothing)
{
    StoreSettings(Settings{});
    bool stillOpen = false;
    const int code = RunProgram([&](MainWindow& window) {
        // Answering the quit question with No must leave the window open and previewing; the menu
        // exit that follows asks again, which makes the second box.
        prompt_.AnswerQuestionsWith(false);
        window.RunCommand(Command::Exit);
        stillOpen = window.isVisible() && !window.IsClosed() && window.Capture().IsPreviewing();
        ExitThroughTheMenu(window);
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(stillOpen);
    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Quit?");
    EXPECT_EQ(boxes[0].text, "Are you sure you want to quit?");
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].icon, PromptIcon::None);
}

TEST_F(LifecycleTest, ExitWithTheServerRunningStopsItHidesTheWindowAndSavesBeforeThanking)
{
    StoreSettings(Settings{});
    bool hiddenAtThanks = false;
    bool controllerGoneAtThanks = false;
    Settings savedAtThanks;
    const int code = RunProgram([&](MainWindow& window) {
        // Port 0 lets the server take any free port, so the test never clashes with a port in use.
        window.HostSettings().port = 0;
        window.HostSettings().maxClients = 9; // a change that only the closing save stores
        window.ApplySettings();
        window.RunCommand(Command::StartServer);
        ASSERT_TRUE(window.IsServerRunning());
        prompt_.AnswerQuestionsWith(true);
        // Runs while the closing dialog is up, so the checks see the state at thanking time:
        // window hidden, controller destroyed, streaming stopped and settings already stored.
        answerer_.Then([&](QWidget* thanks) {
            hiddenAtThanks = !window.isVisible();
            controllerGoneAtThanks = window.Controller() == nullptr;
            EXPECT_FALSE(window.Capture().IsStreaming());
            savedAtThanks = StoredSettings();
            ModalAnswerer::Accept()(thanks);
        });
        window.RunCommand(Command::Exit);
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(hiddenAtThanks);
    EXPECT_TRUE(controllerGoneAtThanks);
    EXPECT_EQ(savedAtThanks.maxClients, 9u);
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::ThankYouDialog"}));
}

// Closing through the close box skips the quit question, so no prompt box appears, yet the server
// is still stopped before the thanks.
TEST_F(LifecycleTest, TheCloseBoxAsksNothingAndStillStopsTheServerAndThanks)
{
    StoreSettings(Settings{});
    bool controllerGoneAtThanks = false;
    const int code = RunProgram([&](MainWindow& window) {
        window.HostSettings().port = 0;
        window.ApplySettings();
        window.RunCommand(Command::StartServer);
        ASSERT_TRUE(window.IsServerRunning());
        answerer_.Then([&](QWidget* thanks) {
            controllerGoneAtThanks = window.Controller() == nullptr;
            ModalAnswerer::Accept()(thanks);
        });
        window.close();
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_TRUE(controllerGoneAtThanks);
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::ThankYouDialog"}));
}

TEST_F(LifecycleTest, ALoopThatEndsWithTheWindowOpenStillRunsTheDestructionSteps)
{
    StoreSettings(Settings{});
    answerer_.Then(ModalAnswerer::Accept());
    const int code = RunProgram([&](MainWindow& window) {
        // No ApplySettings follows, so 7 can reach the store only through the save at the end.
        window.HostSettings().maxClients = 7;
        // Ends the loop while the window is still open; the closing steps must still run,
        // including the thanks and the save.
        QCoreApplication::quit();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::ThankYouDialog"}));
    EXPECT_EQ(StoredSettings().maxClients, 7u);
}

TEST_F(LifecycleTest, SocketLayerFailureStopsTheStartUpSavesThanksAndEndsWithoutTheWindow)
{
    Settings stored;
    stored.port = 8081;
    StoreSettings(stored);
    // Removing the "frun" entry shows that the end writes it again even when start-up stops early.
    std::filesystem::remove(KeyFolder() / "frun");
    // The fixture's socket layer start fails, which must stop the start-up before the capture
    // window.
    socketsWork_ = false;
    bool windowShownAtThanks = true;
    answerer_.Then([&](QWidget* thanks) {
        MainWindow* window = FindMainWindow();
        // Starts as true, so only a window that exists and is hidden at thanking time passes.
        windowShownAtThanks = window == nullptr || window->isVisible();
        ModalAnswerer::Accept()(thanks);
    });
    bool loopRan = false;
    EXPECT_EQ(RunProgram([&](MainWindow&) { loopRan = true; }), 1);
    EXPECT_FALSE(loopRan);
    EXPECT_FALSE(windowShownAtThanks);
    EXPECT_EQ(events_, (std::vector<std::string>{"socket layer after settings"})); // no capture window
    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].text, "Fatal error initializing sockets!");
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::ThankYouDialog"}));
    // The settings as loaded were saved.
    EXPECT_TRUE(std::filesystem::exists(KeyFolder() / "frun"));
    // The settings are saved exactly as loaded, port 8081 included.
    EXPECT_EQ(StoredSettings(), stored);
}

TEST_F(LifecycleTest, CaptureWindowFailureStopsTheStartUpBeforeTheWizardAndStillSavesAndThanks)
{
    // First run with a failing capture window: the events stop at "capture window", before any
    // wizard.
    preview_.fail = true; // and a first run: the wizard must not come
    answerer_.Then(ModalAnswerer::Accept());
    bool loopRan = false;
    EXPECT_EQ(RunProgram([&](MainWindow&) { loopRan = true; }), 1);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(events_, (std::vector<std::string>{"socket layer after settings", "capture window"}));
    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].text,
              "Error initializing vfw capture window!\nTry reinstalling camera drivers and ensure it is plugged in.");
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::ThankYouDialog"}));
    EXPECT_TRUE(std::filesystem::exists(KeyFolder() / "frun"));
}

TEST_F(LifecycleTest, ApplySettingsBeforeTheControllerExistsDoesNothing)
{
    socketsWork_ = false;
    answerer_.Then(ModalAnswerer::Accept());
    // A MainWindow built without CameraApp; with the socket layer failing it closes at once and
    // never creates a controller.
    MainWindow window(Services()); // stops before the controller, closed at once
    ASSERT_TRUE(window.IsClosed());
    ASSERT_EQ(window.Controller(), nullptr);
    window.HostSettings().jpegQuality = 5;
    // Must neither create a controller nor undo the HostSettings change.
    window.ApplySettings();
    EXPECT_EQ(window.Controller(), nullptr);
    EXPECT_EQ(window.HostSettings().jpegQuality, 5u);
}

TEST_F(LifecycleTest, EndWithoutThanksSavesStopsTheServerAndShutsTheCaptureDownWithoutTheClosingDialog)
{
    StoreSettings(Settings{});
    bool closed = false;
    bool controllerGone = false;
    bool captureDown = false;
    const int code = RunProgram([&](MainWindow& window) {
        window.HostSettings().port = 0;
        window.HostSettings().maxClients = 7; // a change that only the closing save stores
        window.ApplySettings();
        window.RunCommand(Command::StartServer);
        ASSERT_TRUE(window.IsServerRunning());
        // Called synchronously inside the shown callback; by the time it returns, the window is
        // closed and hidden, the controller is gone and the capture is down.
        app_->EndWithoutThanks();
        closed = window.IsClosed() && !window.isVisible();
        controllerGone = window.Controller() == nullptr;
        captureDown = !window.Capture().IsStreaming() && !window.Capture().IsPreviewing();
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(controllerGone);
    EXPECT_TRUE(captureDown);
    // No dialog and no box at all: neither the thanks nor the quit question.
    EXPECT_TRUE(Seen().empty());
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_EQ(StoredSettings().maxClients, 7u);
}

TEST_F(LifecycleTest, EndWithoutThanksCancelsAnOpenDialogFirst)
{
    StoreSettings(Settings{});
    bool closedWithTheDialogUp = true;
    // Runs while the setup dialog is modal; EndWithoutThanks cancels the dialog, but the window
    // may close only after the setup command has returned.
    answerer_.Then([&](QWidget*) {
        MainWindow* window = FindMainWindow();
        app_->EndWithoutThanks();
        // The dialog's command has not returned yet: the window closes after it.
        closedWithTheDialogUp = window == nullptr || window->IsClosed();
    });
    const int code = RunProgram([&](MainWindow& window) {
        window.HostSettings().maxClients = 8;
        // Queued so that the setup command and its modal loop start from the event loop after the
        // shown callback has returned, not nested inside the poll.
        QTimer::singleShot(0, &window, [&window] { window.RunCommand(Command::Setup); });
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(closedWithTheDialogUp);
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::SetupDialog"}));
    // Cancelling the setup dialog does not drop the change, and the end still saves it.
    EXPECT_EQ(StoredSettings().maxClients, 8u);
}

TEST_F(LifecycleTest, EndWithoutThanksDuringTheFirstRunWizardEndsWithoutShowingTheWindow)
{
    // Ending during the wizard: the window is never shown and no closing dialog follows, yet
    // "frun" is written.
    answerer_.Then([&](QWidget*) { app_->EndWithoutThanks(); });
    bool shown = false;
    EXPECT_EQ(RunProgram([&](MainWindow&) { shown = true; }), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(Seen(), (std::vector<QString>{"brightowl::WizardDialog"}));
    EXPECT_TRUE(std::filesystem::exists(KeyFolder() / "frun"));
}

TEST_F(LifecycleTest, TheWindowManagerPlacesTheWindow)
{
    StoreSettings(Settings{});
    answerer_.Then(ModalAnswerer::Accept());
    bool moved = true;
    const int code = RunProgram([&](MainWindow& window) {
        // A move() before the first show is a position the user asked for (WA_Moved), which window
        // managers keep instead of placing the window themselves.
        moved = window.testAttribute(Qt::WA_Moved);
        window.close();
    });
    EXPECT_EQ(code, 1);
    // The window must not carry WA_Moved, which a move() before the first show would set.
    EXPECT_FALSE(moved);
}

// The first run with the real message boxes: the wizard owns its boxes, and the wizard and the
// closing dialog carry the program's icon.
TEST_F(LifecycleTest, TheFirstRunWizardOwnsItsBoxesAndEveryWindowHasTheIcon)
{
    QtPrompt boxes;
    std::map<QString, QString> ownerOf; // box title -> owner class
    std::map<QString, bool> iconOf;     // window class -> has an icon
    // Records each modal's icon and, for message boxes, the class of its parent widget, keyed by
    // box title; the click itself is queued.
    auto answer = [&](QWidget* modal) {
        const QString className = QString::fromLatin1(modal->metaObject()->className());
        iconOf[className] = !modal->windowIcon().isNull();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QWidget* owner = box->parentWidget();
            ownerOf[box->windowTitle()] =
                owner != nullptr ? QString::fromLatin1(owner->metaObject()->className()) : QString("none");
        }
        // From the event loop, not from inside the answerer: a box that the answer opens runs its
        // own loop, in which the answerer must go on answering.
        QTimer::singleShot(0, modal, [modal] {
            // Message boxes are answered with their OK button; every other modal is accepted
            // through the answerer.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Ok)->click();
            else
                ModalAnswerer::Accept()(modal);
        });
    };
    // The wizard (OK), perhaps a word about a private address first, "Overwrite?" (OK), "Error"
    // (there is no www/ folder here), the closing dialog.
    for (int i = 0; i < 5; ++i)
        answerer_.Then(answer);
    // The prompt is the QtPrompt above, so the wizard's message boxes are real QMessageBox objects
    // that the answerer sees.
    const int code = RunProgram([&](MainWindow& window) { window.close(); }, {}, &boxes);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ownerOf["Overwrite?"], QString("brightowl::WizardDialog"));
    EXPECT_EQ(ownerOf["Error"], QString("brightowl::WizardDialog"));
    EXPECT_TRUE(iconOf["brightowl::WizardDialog"]);
    EXPECT_TRUE(iconOf["brightowl::ThankYouDialog"]);
}

TEST_F(LifecycleTest, TheLiveServerRunsOnlyWhenAsked)
{
    // Both launch modes, with the fixture state stored again at the start of each pass.
    for (const bool live : {false, true}) {
        StoreSettings(Settings{});
        answerer_.Then(ModalAnswerer::Accept());
        LaunchOptions options;
        options.live = live;
        // Both flags start at the wrong value, so a callback that never ran fails both checks.
        bool liveServer = !live;
        bool classicServer = live;
        EXPECT_EQ(RunProgram(
                      [&](MainWindow& window) {
                          // The controller's dynamic type shows which server the launch option
                          // chose: LiveServer with live set, ServerController without it.
                          liveServer = dynamic_cast<LiveServer*>(window.Controller()) != nullptr;
                          classicServer = dynamic_cast<ServerController*>(window.Controller()) != nullptr;
                          window.close();
                      },
                      options),
                  1);
        EXPECT_EQ(liveServer, live) << (live ? "with --live" : "without --live");
        EXPECT_EQ(classicServer, !live) << (live ? "with --live" : "without --live");
    }
}

} // namespace
} // namespace brightowl
