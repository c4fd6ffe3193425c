/*
 * Tests a MainWindow built directly from the stored settings rather than through the program's
 * start-up: the menu, the three status panes and their layout, the commands refused while the
 * server runs, starting and stopping the server, the user count and the idle event loop, and
 * refitting to a new video size. OpenWindow repeats the steps start-up takes (show, fit to the
 * video, free port, apply), and TearDown closes any window a test left in window_, queuing the
 * answer for the closing dialog. StreamViewer is a plain loopback socket client that counts as one
 * connected user. The parameterised suites reuse this fixture for pane sizes and for the guarded
 * commands.
 */
#include "app/MainWindow.h"
#include "resources/MenuTable.h"
#include "resources/StringTable.h"
#include "server/ServerController.h"
#include "tests/app/AppFixture.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace brightowl {
namespace {

using test::ModalAnswerer;
using test::SpinUntil;

// A TCP client on 127.0.0.1 that asks for the camera stream and holds the connection.
class StreamViewer
{
public:
    // connected_ is true only if both the connect and the send of the request succeed.
    explicit StreamViewer(uint32_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // The request ends with an empty line, and the send leaves out the array's trailing NUL.
        const char request[] = "GET /video HTTP/1.0\r\n\r\n";
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        connected_ = connected_ && ::send(fd_, request, sizeof request - 1, MSG_NOSIGNAL) > 0;
    }
    // Closing the socket ends the connection, which frees the server thread serving this viewer.
    ~StreamViewer() { ::close(fd_); }
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;
    bool Connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class MainWindowTest : public test::AppFixture
{
protected:
    // A main window built from the stored settings (no first run), shown as the start-up shows it,
    // its server on a free port.
    std::unique_ptr<MainWindow> OpenWindow(Settings settings = {})
    {
        // Storing settings first means the window reads them and no first run takes place.
        StoreSettings(settings);
        auto window = std::make_unique<MainWindow>(Services());
        window->show();
        window->FitWindowToVideo();
        // Port 0 leaves the choice of port to the system; ApplySettings passes it on to the
        // controller.
        window->HostSettings().port = 0;
        window->ApplySettings();
        return window;
    }

    void CloseWindow(std::unique_ptr<MainWindow>& window)
    {
        // Queued before close() because closing shows the closing dialog modally, which would
        // otherwise wait for an answer.
        answerer_.Then(ModalAnswerer::Accept()); // the closing dialog
        window->close();
        window.reset();
    }

    void TearDown() override
    {
        // Closes a window left in window_ before the fixture tears down the services the window
        // uses.
        if (window_)
            CloseWindow(window_);
        AppFixture::TearDown();
    }

    bool PanesRead(const char* users, const char* server, const char* preview)
    {
        // Polls for up to 2 s until all three panes match together, and returns false on time-out
        // so callers can assert on it.
        return SpinUntil(
            [&] {
                return PaneText(*window_, StringId::UsersPane) == users &&
                       PaneText(*window_, StringId::ServerPane) == server &&
                       PaneText(*window_, StringId::PreviewPane) == preview;
            },
            2000);
    }

    void StartServer()
    {
        window_->RunCommand(Command::StartServer);
        ASSERT_TRUE(window_->IsServerRunning());
        // The listening thread binds the port soon after the start.
        ASSERT_TRUE(SpinUntil([&] { return window_->Controller()->GetListeningPort() != 0; }, 3000));
        // Clears boxes from the start, so later box counts see only the command under test.
        prompt_.Clear();
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, StartsPreviewingInAFixedWindowWithTheMenuAndThreePanes)
{
    window_ = OpenWindow();
    EXPECT_EQ(window_->windowTitle(), QString("Brightowl v1.2"));
    EXPECT_TRUE(window_->Capture().IsPreviewing());
    EXPECT_FALSE(window_->IsServerRunning());
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Previewing"));
    EXPECT_TRUE(prompt_.Boxes().empty());

    // Equal minimum and maximum sizes make the window fixed in size.
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window_->statusBar()->isSizeGripEnabled());

    QStringList popups;
    int items = 0;
    for (QAction* popup : window_->menuBar()->actions()) {
        popups << popup->text();
        for (QAction* item : popup->menu()->actions())
            items += item->isSeparator() ? 0 : 1;
    }
    EXPECT_EQ(popups, (QStringList{"&File", "&Video", "&Server", "&Help"}));
    // Twelve commands across the four menus, separators not counted.
    EXPECT_EQ(items, 12);
}

TEST_F(MainWindowTest, PanesAreAsWideAsTheirWidestTextsAndKeepTheirWidths)
{
    window_ = OpenWindow();
    const QFontMetrics metrics = window_->statusBar()->fontMetrics();
    int widestUsers = 0;
    // The widest users text over counts 0 to 99; for example, "88 user(s) connected" can be wider
    // than "11 user(s) connected" in a proportional font.
    for (int count = 0; count <= 99; ++count)
        widestUsers =
            std::max(widestUsers, metrics.horizontalAdvance(QStringLiteral("%1 user(s) connected").arg(count)));
    for (uint32_t id : {StringId::UsersPane, StringId::ServerPane, StringId::PreviewPane}) {
        // Each pane is a QLabel named "pane" followed by its string id.
        const auto* pane = window_->findChild<QLabel*>(QStringLiteral("pane%1").arg(id));
        ASSERT_NE(pane, nullptr);
        const int textWidth = id == StringId::UsersPane
                                  ? widestUsers
                                  : metrics.horizontalAdvance(QString::fromLatin1(LoadResourceString(id)));
        EXPECT_GE(pane->contentsRect().width(), textWidth);
        // Pane width may exceed its text by at most 16 pixels for frame and margins, and the
        // minimum and maximum widths must be equal so the width never changes.
        EXPECT_LE(pane->width(), textWidth + 16);
        EXPECT_EQ(pane->minimumWidth(), pane->maximumWidth());
    }
}

struct PaneCase
{
    const char* name;
    QSize video;
    int users;
};

// Lets gtest print a case by its name.
void PrintTo(const PaneCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaneLayoutTest : public MainWindowTest, public testing::WithParamInterface<PaneCase>
{
};

// The panes lie side by side from the left, never on top of one another, the users pane whole with
// its text; what the window's width leaves no room for is cut off at its edge.
TEST_P(PaneLayoutTest, PanesNeverOverlapAndTheUsersTextIsWhole)
{
    const PaneCase& c = GetParam();
    window_ = OpenWindow();
    // 640x480 is the opening size; any other size is chosen through the fake format dialog.
    if (c.video != QSize(640, 480)) {
        driverDialogs_.modeToChoose = VideoMode{
            kFourCcBgr24, {static_cast<uint32_t>(c.video.width()), static_cast<uint32_t>(c.video.height())}, {1, 30}};
        window_->RunCommand(Command::Format);
    }
    // Waits for the refit to reach the video area, then the window must be exactly as wide as the
    // video.
    ASSERT_TRUE(SpinUntil([&] { return window_->VideoArea()->size() == c.video; }, 1000));
    ASSERT_EQ(window_->width(), c.video.width());

    std::vector<QRect> rects;
    for (uint32_t id : {StringId::UsersPane, StringId::ServerPane, StringId::PreviewPane}) {
        const auto* pane = window_->findChild<QLabel*>(QStringLiteral("pane%1").arg(id));
        ASSERT_NE(pane, nullptr);
        rects.emplace_back(pane->mapTo(window_.get(), QPoint(0, 0)), pane->size());
    }
    // Each pair of neighbouring panes must not reach into each other and must share one top edge.
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
        EXPECT_LE(rects[i].right(), rects[i + 1].left()) << "pane " << i << " reaches into the next";
        EXPECT_EQ(rects[i].top(), rects[i + 1].top());
    }

    auto* users = window_->findChild<QLabel*>(QStringLiteral("pane%1").arg(StringId::UsersPane));
    const QString text = QStringLiteral("%1 user(s) connected").arg(c.users);
    users->setText(text);
    // The users pane must fit its text even at the larger count of the case.
    EXPECT_GE(users->contentsRect().width(), users->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    EXPECT_TRUE(window_->rect().contains(rects[0])) << "the users pane is cut off by the window's edge";
    EXPECT_TRUE(window_->statusBar()->geometry().contains(rects[0]));
}

// Two video widths, each with 20 and with 99 users; the generator names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(Sizes, PaneLayoutTest,
                         testing::Values(PaneCase{"Video640x480With20Users", {640, 480}, 20},
                                         PaneCase{"Video640x480With99Users", {640, 480}, 99},
                                         PaneCase{"Video320x240With20Users", {320, 240}, 20},
                                         PaneCase{"Video320x240With99Users", {320, 240}, 99}),
                         [](const testing::TestParamInfo<PaneCase>& param) { return std::string(param.param.name); });

TEST_F(MainWindowTest, MenuItemsRunTheirCommands)
{
    window_ = OpenWindow();
    QAction* preview = nullptr;
    // A menu action holds its command id in data(), which finds the Preview item wherever it sits.
    for (QAction* action : window_->menuBar()->findChildren<QAction*>())
        if (action->data().toInt() == Command::Preview)
            preview = action;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), QString("&Preview"));
    // The first trigger turns preview off and the second turns it back on.
    preview->trigger();
    EXPECT_FALSE(window_->Capture().IsPreviewing());
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Not Previewing"));
    preview->trigger();
    EXPECT_TRUE(window_->Capture().IsPreviewing());
}

struct GuardCase
{
    const char* name;
    int32_t command;
    const char* message;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowGuardTest : public MainWindowTest, public testing::WithParamInterface<GuardCase>
{
};

// While the server runs, each guarded command shows exactly one "Server Message" box with its own
// text, runs no dialog or driver dialog, and leaves preview and server as they were.
TEST_P(MainWindowGuardTest, RefusesWithItsMessageWhileTheServerRuns)
{
    window_ = OpenWindow();
    StartServer();
    window_->RunCommand(GetParam().command);

    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Server Message");
    EXPECT_EQ(boxes[0].text, GetParam().message);
    EXPECT_EQ(boxes[0].icon, PromptIcon::None);
    EXPECT_TRUE(answerer_.Seen().empty()); // no dialog ran
    EXPECT_EQ(driverDialogs_.formatDialogs + driverDialogs_.sourceDialogs, 0);
    EXPECT_TRUE(window_->Capture().IsPreviewing());
    EXPECT_TRUE(window_->IsServerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MainWindowGuardTest,
    testing::Values(
        GuardCase{"Preview", Command::Preview, "Please shut down the server before changing preview mode."},
        GuardCase{"SelectDriver", Command::SelectDriver, "Please shut down the server before changing video drivers."},
        GuardCase{"Format", Command::Format, "Please shut down the server before making changes to the Video Format."},
        GuardCase{"Source", Command::Source, "Please shut down the server before making changes to the Video Source."},
        GuardCase{"Wizard", Command::Wizard, "Please shut down the server before using the wizard."}),
    [](const testing::TestParamInfo<GuardCase>& param) { return std::string(param.param.name); });

TEST_F(MainWindowTest, SetupAboutViewLogReadmeAndStopStillWorkWhileTheServerRuns)
{
    window_ = OpenWindow();
    StartServer();
    // Setup and About still run their dialogs while serving; the setup dialog is cancelled and
    // About is accepted.
    answerer_.Then(ModalAnswerer::Reject());
    window_->RunCommand(Command::Setup);
    answerer_.Then(ModalAnswerer::Accept());
    window_->RunCommand(Command::About);
    EXPECT_EQ(answerer_.Seen(), (std::vector<QString>{"brightowl::SetupDialog", "brightowl::AboutDialog"}));

    // An empty readme.pdf in the current folder is enough for Readme to hand its absolute path to
    // the opener.
    QFile readme("readme.pdf");
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.close();
    window_->RunCommand(Command::Readme);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("readme.pdf")));
    window_->RunCommand(Command::ViewLog);
    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].text, "No log file exists!");

    window_->RunCommand(Command::StopServer);
    EXPECT_FALSE(window_->IsServerRunning());
    // The controller still exists after a stop and reports kNotRunning.
    EXPECT_EQ(window_->Controller()->IsRunning(), ServerController::kNotRunning);
}

TEST_F(MainWindowTest, ViewLogOpensAnExistingLogAndReadmeReportsAMissingFile)
{
    window_ = OpenWindow();
    QFile log("Brightowl.log");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    window_->RunCommand(Command::ViewLog);
    ASSERT_EQ(opened_.size(), 1u);
    // With a log file present, ViewLog opens it and shows no box; the missing readme then gives an
    // error box and opens nothing.
    EXPECT_EQ(opened_[0].fileName(), QString("Brightowl.log"));
    EXPECT_TRUE(prompt_.Boxes().empty());

    window_->RunCommand(Command::Readme);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].caption, "ERROR");
    EXPECT_EQ(prompt_.Boxes()[0].text, "Readme file missing!");
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(MainWindowTest, StartAndStopTwiceChangeOnlyOnce)
{
    window_ = OpenWindow();
    window_->RunCommand(Command::StopServer); // not running: nothing
    EXPECT_FALSE(window_->IsServerRunning());
    StartServer();
    // Kept so the check after the second start can show that the server was not restarted on
    // another port.
    const uint32_t port = window_->Controller()->GetListeningPort();
    window_->RunCommand(Command::StartServer); // running: nothing, no message
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_EQ(window_->Controller()->GetListeningPort(), port);
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Running", "Previewing"));

    window_->RunCommand(Command::StopServer);
    EXPECT_FALSE(window_->IsServerRunning());
    EXPECT_FALSE(window_->Capture().IsStreaming());
    window_->RunCommand(Command::StopServer);
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Previewing"));

    StartServer(); // and again after a stop
    window_->RunCommand(Command::StopServer);
    EXPECT_FALSE(window_->IsServerRunning());
}

TEST_F(MainWindowTest, StartServerWithoutACameraReportsItAndStaysStopped)
{
    Settings noCamera;
    // No driver exists at index 7, so the window falls back to 640x480 and starting the server
    // fails with one error box.
    noCamera.driverIndex = 7; // no driver there
    window_ = OpenWindow(noCamera);
    EXPECT_EQ(window_->VideoWidth(), 640);
    EXPECT_EQ(window_->VideoHeight(), 480);
    window_->RunCommand(Command::StartServer);
    const auto boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "There was an error starting the server.  Your camera may not be working properly.");
    EXPECT_FALSE(window_->IsServerRunning());
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Not Previewing"));

    prompt_.Clear();
    window_->RunCommand(Command::Format); // no driver: nothing, and no message
    window_->RunCommand(Command::Preview);
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_EQ(driverDialogs_.formatDialogs, 0);
}

TEST_F(MainWindowTest, PreviewStaysAsItWasWhileTheServerRuns)
{
    window_ = OpenWindow();
    // Preview turned off before serving stays off while the server runs and after it stops, and
    // preview left on stays on.
    window_->RunCommand(Command::Preview);
    ASSERT_FALSE(window_->Capture().IsPreviewing());
    StartServer();
    EXPECT_FALSE(window_->Capture().IsPreviewing());
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Running", "Not Previewing"));
    window_->RunCommand(Command::StopServer);
    EXPECT_FALSE(window_->Capture().IsPreviewing());
    window_->RunCommand(Command::Preview);
    EXPECT_TRUE(window_->Capture().IsPreviewing());
    StartServer();
    EXPECT_TRUE(window_->Capture().IsPreviewing());
}

TEST_F(MainWindowTest, OneConnectedViewerShowsAsOneUserWithinASecondWithoutOtherEvents)
{
    window_ = OpenWindow();
    window_->RunCommand(Command::Preview); // no preview frames to wake the loop
    StartServer();
    ASSERT_TRUE(PanesRead("0 user(s) connected", "Server Running", "Not Previewing"));

    // The viewer connects to the port the listening thread actually bound.
    auto viewer = std::make_unique<StreamViewer>(window_->Controller()->GetListeningPort());
    ASSERT_TRUE(viewer->Connected());
    // One event loop pass with nothing of its own to do for 1.5 s: only the window's own nudge
    // can bring the count, which a server thread changed, to the pane.
    answerer_.Pause();
    QEventLoop idle;
    QTimer::singleShot(1500, &idle, &QEventLoop::quit);
    idle.exec();
    answerer_.Resume();
    // The count reached the pane within the idle 1.5 s, and the controller agrees.
    EXPECT_EQ(PaneText(*window_, StringId::UsersPane), QString("1 user(s) connected"));
    EXPECT_EQ(window_->Controller()->GetConnectionCount(), 1);

    viewer.reset(); // a viewer that reads nothing would hold its thread until the send time-out
    window_->RunCommand(Command::StopServer);
    EXPECT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Not Previewing"));
}

TEST_F(MainWindowTest, AnIdleWindowLetsTheEventLoopSleep)
{
    window_ = OpenWindow();
    window_->RunCommand(Command::Preview);
    ASSERT_TRUE(PanesRead("0 user(s) connected", "Server Not Running", "Not Previewing"));
    int passes = 0;
    answerer_.Pause();
    // aboutToBlock fires once for each pass in which the loop is about to sleep, so the count
    // measures passes during the idle 300 ms.
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++passes; });
    QEventLoop idle;
    QTimer::singleShot(300, &idle, &QEventLoop::quit);
    idle.exec();
    QObject::disconnect(counting);
    answerer_.Resume();
    // A pane set on every pass repaints and wakes the loop again: thousands of passes.
    EXPECT_LT(passes, 10);
}

TEST_F(MainWindowTest, FitWindowToVideoGivesTheVideoAndTheStatusBarAndKeepsTheCorner)
{
    window_ = OpenWindow();
    EXPECT_EQ(window_->VideoWidth(), 640);
    EXPECT_EQ(window_->VideoHeight(), 480);
    // The window manager may apply the move later, so the test waits and then takes the real
    // position as the corner to keep.
    window_->move(120, 90);
    SpinUntil([&] { return window_->pos() == QPoint(120, 90); }, 500);
    const QPoint corner = window_->pos();

    // The fake format dialog picks 320x240, and the window must refit to it.
    driverDialogs_.modeToChoose = VideoMode{kFourCcBgr24, {320, 240}, {1, 30}};
    window_->RunCommand(Command::Format);
    EXPECT_EQ(driverDialogs_.formatDialogs, 1);
    SpinUntil([&] { return window_->VideoArea()->size() == QSize(320, 240); }, 1000);

    EXPECT_EQ(window_->VideoWidth(), 320);
    EXPECT_EQ(window_->VideoHeight(), 240);
    EXPECT_EQ(window_->VideoArea()->size(), QSize(320, 240));
    // The capture window fills the client area above the status bar, at its top-left corner.
    const auto captureWindows = window_->VideoArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(captureWindows.size(), 1);
    EXPECT_EQ(captureWindows[0]->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(window_->width(), 320);
    // The video area ends right where the status bar starts, and the status bar ends at the
    // window's bottom edge.
    EXPECT_EQ(window_->VideoArea()->geometry().bottom() + 1, window_->statusBar()->geometry().top());
    EXPECT_EQ(window_->statusBar()->geometry().bottom() + 1, window_->height());
    // The height is the menu bar, 240 video rows and the status bar; the width is just the 320
    // video columns, and the top-left corner stays in place.
    EXPECT_EQ(window_->height(), window_->menuBar()->height() + 240 + window_->statusBar()->height());
    EXPECT_EQ(window_->pos(), corner);
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());

    window_->RunCommand(Command::Source); // the source dialog refits too, to the same size
    EXPECT_EQ(driverDialogs_.sourceDialogs, 1);
    EXPECT_EQ(window_->VideoArea()->size(), QSize(320, 240));
}

} // namespace
} // namespace brightowl
