#pragma once

#include <functional>

namespace brightowl {

class DesktopOpener;
class DriverCatalog;
class DriverDialogs;
class PreviewHost;
class Prompt;

// The platform services the main window is built on: the real ones in the program, stand-ins at
// these seams in tests. Each outlives the window.
struct AppServices
{
    const DriverCatalog& cameras;
    DriverDialogs& cameraDialogs;
    PreviewHost* preview; // none: the camera runs without a preview on screen
    Prompt& prompt;
    DesktopOpener& opener;
    std::function<bool()> startSocketLayer;
};

} // namespace brightowl
