#pragma once

#include "app/AppServices.h"
#include "app/CommandLine.h"

#include <memory>
#include <optional>

class QApplication;
class QTimer;

namespace brightowl {

class MainWindow;
class SignalCatcher;

// The application object: owns the QApplication (in the program) and the main window, runs the
// start-up, the event loop and the exit. User-interface thread.
class CameraApp
{
public:
    // The program: reads the command line, then makes the QApplication and the real platform
    // services, unless the command line ends the program (--help, --version, a mistake).
    CameraApp(int& argc, char** argv);
    // Runs on the QApplication that exists already, with the given services (tests).
    explicit CameraApp(const AppServices& services, const LaunchOptions& options = {});
    ~CameraApp();
    CameraApp(const CameraApp&) = delete;
    CameraApp& operator=(const CameraApp&) = delete;

    // Start-up, the event loop until the main window has closed, exit; the program's exit code.
    // When the command line ended the program, only its exit code.
    int Run();

    // Icon, main window, show, fit; false when the main window did not come up (it closed or was
    // never made during its construction), in which case no event loop runs.
    bool InitInstance();
    // Closes and deletes the main window if it still exists; 1, the program's exit code.
    int ExitInstance();

    // Ends the program as the close box does (settings saved, server stopped, capture shut down,
    // the same exit code) but without the closing dialog: for SIGTERM, SIGINT and SIGHUP. Dialogs
    // and message boxes that are up are cancelled first; during the start-up the window closes as
    // soon as it exists.
    void EndWithoutThanks();

    // The main window while it exists.
    MainWindow* Window() const { return window_.get(); }

private:
    struct PlatformServices;

    // Prints what the command line says and keeps its exit code for Run.
    void EndOnCommandLine(const CommandLine& commandLine);

    LaunchOptions options_;
    std::optional<int> commandLineExit_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<PlatformServices> platform_;
    std::unique_ptr<SignalCatcher> signals_; // the program's only
    bool endRequested_ = false;
    std::unique_ptr<QTimer> endRetry_; // EndWithoutThanks again once the cancelled dialogs are gone
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace brightowl
