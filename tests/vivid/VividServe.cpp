// The program as it starts, with Start Server run from its menu once the main window is up: the
// same application object, platform services and settings, for checks that need the server
// running without anyone at the menu.
#include "app/CameraApp.h"
#include "app/MainWindow.h"
#include "resources/MenuTable.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    brightowl::CameraApp app(argc, argv);
    if (!app.InitInstance())
        return app.ExitInstance();
    // A benchmark measures capture and serving alone: BRIGHTOWL_VIVID_PREVIEW=off switches the preview off.
    if (std::getenv("BRIGHTOWL_VIVID_PREVIEW") != nullptr &&
        std::string(std::getenv("BRIGHTOWL_VIVID_PREVIEW")) == "off" && app.Window()->Capture().IsPreviewing())
        app.Window()->RunCommand(brightowl::Command::Preview);
    app.Window()->RunCommand(brightowl::Command::StartServer);
    if (!app.Window()->IsServerRunning()) {
        std::fprintf(stderr, "vivid_serve: the server did not start\n");
        return 2;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    QApplication::exec();
    return app.ExitInstance();
}
