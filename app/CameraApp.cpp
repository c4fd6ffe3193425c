#include "app/CameraApp.h"

#include "app/MainWindow.h"
#include "app/QtDesktopOpener.h"
#include "app/QtPrompt.h"
#include "app/SignalCatcher.h"
#include "app/SocketLayer.h"
#include "app/UserCommand.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/V4l2DeviceList.h"
#include "capture/qt/QtDriverDialogs.h"
#include "capture/qt/QtPreview.h"
#include "live/LiveServer.h"
#include "resources/AppIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QTimer>

#include <cstdio>

namespace brightowl {
namespace {

constexpr int kMaxModals = 10;
constexpr int kUnwindMs = 50;
// The program ends with this code on every path through its window, the close box's included.
constexpr int kProgramExitCode = 1;

// The live server with --live; otherwise none, and the window runs the classic one.
ServerFactory ServerFor(const LaunchOptions& options)
{
    if (!options.live)
        return {};
    LiveOptions live;
    live.maxClients = options.maxClients;
    live.usersFile = options.usersFile;
    live.tlsCert = options.tlsCert;
    live.tlsKey = options.tlsKey;
    live.bindAddresses = options.bind;
    live.allowOrigin = options.allowOrigin;
    return [live](const Settings& settings, FrameSlot& slot, StreamingControl& streaming, Prompt& prompt) {
        return std::make_unique<LiveServer>(settings.logFlag, settings.maxClients, settings.port, settings.camUrl, slot,
                                            streaming, prompt, live);
    };
}

} // namespace

// The real services: message boxes, the desktop's file opener, the machine's capture drivers
// with their Qt preview and dialogs.
struct CameraApp::PlatformServices
{
    QtPrompt prompt;
    QtDesktopOpener opener{[](const QUrl& url) { return QDesktopServices::openUrl(url); }};
    SystemDriverCatalog catalog{V4l2CameraLister()}; // the V4L2 cameras under /dev, then the test pattern
    QtDriverDialogs driverDialogs;
    QtPreview preview;
};

CameraApp::CameraApp(int& argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // --help, --version and mistakes are answered before the window system is needed (without a
    // display QApplication would abort first). QApplication's own options (-platform, -style, ...)
    // are left out of this first look, and the rest is read again once it has taken them.
    CommandLine early = CommandLine::Read(CommandLine::WithoutQtOptions(arguments));
    if (early.exitCode) {
        EndOnCommandLine(early);
        return;
    }
    // Setting a password is done on the terminal, without a window.
    if (!early.options.setPassword.empty() || !early.options.removeUser.empty()) {
        commandLineExit_ = RunUserCommand(early.options);
        return;
    }
    application_ = std::make_unique<QApplication>(argc, argv);
    CommandLine commandLine = CommandLine::Read(QCoreApplication::arguments());
    if (commandLine.exitCode) {
        EndOnCommandLine(commandLine);
        return;
    }
    options_ = commandLine.options;
    platform_ = std::make_unique<PlatformServices>();
    // The program ends when the main window's destruction is through, not when its last window
    // (the closing dialog, or the first-run wizard before the main window is shown) goes.
    QApplication::setQuitOnLastWindowClosed(false);
    services_ =
        std::make_unique<AppServices>(AppServices{platform_->catalog, platform_->driverDialogs, &platform_->preview,
                                                  platform_->prompt, platform_->opener, &StartSocketLayer});
    signals_ = std::make_unique<SignalCatcher>([this](int) { EndWithoutThanks(); });
}

CameraApp::CameraApp(const AppServices& services, const LaunchOptions& options)
    : options_(options), services_(std::make_unique<AppServices>(services))
{
}

void CameraApp::EndOnCommandLine(const CommandLine& commandLine)
{
    commandLineExit_ = commandLine.exitCode;
    std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
    std::fputs(commandLine.errors.toLocal8Bit().constData(), stderr);
}

CameraApp::~CameraApp()
{
    window_.reset();
    signals_.reset();
}

bool CameraApp::InitInstance()
{
    // The application's icon, so that every window has it: the first-run wizard, which comes up
    // before the main window, and the closing dialog, which has no owner.
    const QIcon icon = LoadIconResource(kAppIconId);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    window_ = std::make_unique<MainWindow>(*services_, ServerFor(options_));
    window_->Capture().SetPassthrough(options_.passthrough);
    if (!window_->IsCreated() || window_->IsClosed())
        return false;
    if (endRequested_) {
        window_->CloseWithoutThanks();
        return false;
    }
    if (platform_)
        platform_->prompt.SetOwner(window_.get());
    QObject::connect(window_.get(), &MainWindow::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    window_->show();
    window_->FitWindowToVideo();
    return true;
}

int CameraApp::ExitInstance()
{
    // A loop that ended with the window still open (the session ending, say) closes it first, so
    // that its destruction steps run as on every other end.
    if (window_ && window_->IsCreated() && !window_->IsClosed()) {
        if (endRequested_)
            window_->CloseWithoutThanks();
        else
            window_->close();
    }
    if (platform_)
        platform_->prompt.SetOwner(nullptr);
    window_.reset();
    return kProgramExitCode;
}

void CameraApp::EndWithoutThanks()
{
    endRequested_ = true;
    // A dialog or box runs its own loop inside the command that opened it: cancel it, and close
    // the window once that command has returned.
    bool cancelled = false;
    for (int i = 0; i < kMaxModals; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            break;
        cancelled = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (cancelled) {
        // Owned here, so that a retry still pending when the start-up has ended the program dies
        // with this object.
        if (!endRetry_) {
            endRetry_ = std::make_unique<QTimer>();
            endRetry_->setSingleShot(true);
            endRetry_->setInterval(kUnwindMs);
            QObject::connect(endRetry_.get(), &QTimer::timeout, [this] { EndWithoutThanks(); });
        }
        endRetry_->start();
        return;
    }
    // Without a window the start-up is still building it (InitInstance closes it), or the
    // program is ending already.
    if (window_ && window_->IsCreated() && !window_->IsClosed())
        window_->CloseWithoutThanks();
}

int CameraApp::Run()
{
    if (commandLineExit_)
        return *commandLineExit_;
    if (InitInstance())
        QApplication::exec();
    return ExitInstance();
}

} // namespace brightowl
