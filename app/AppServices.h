#pragma once

#include <functional>

namespace brightowl {

class CaptureWindowFactory;
class DesktopOpener;
class Prompt;

// The platform services the main window is built on: the real ones in the program, stand-ins at
// these seams in tests. Each outlives the window.
struct AppServices
{
    CaptureWindowFactory& captureWindows;
    Prompt& prompt;
    DesktopOpener& opener;
    std::function<bool()> startSocketLayer;
};

} // namespace brightowl
