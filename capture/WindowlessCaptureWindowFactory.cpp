/*
 * Builds capture windows that have no preview on screen, each a DriverCaptureWindow over the
 * stored catalog, dialogs and reconnect interval; driver descriptions come straight from the
 * catalog.
 */
#include "capture/WindowlessCaptureWindowFactory.h"

#include "capture/CaptureDriver.h"
#include "capture/DriverCaptureWindow.h"

namespace brightowl {

WindowlessCaptureWindowFactory::WindowlessCaptureWindowFactory(const DriverCatalog& catalog, DriverDialogs& dialogs,
                                                               std::chrono::milliseconds reconnectInterval)
    : catalog_(catalog), dialogs_(dialogs), reconnectInterval_(reconnectInterval)
{
}

std::unique_ptr<CaptureWindow> WindowlessCaptureWindowFactory::Create(const std::string&, ParentWindow*, int32_t,
                                                                      int32_t, int32_t, int32_t)
{
    // The name, parent and geometry are ignored, so every window is made the same way.
    return std::make_unique<DriverCaptureWindow>(catalog_, dialogs_, nullptr, nullptr, reconnectInterval_);
}

bool WindowlessCaptureWindowFactory::GetDriverDescription(uint32_t index, std::string& name, std::string& version) const
{
    // The catalog's answer for this index is passed back as is.
    return catalog_.Describe(static_cast<int>(index), name, version);
}

} // namespace brightowl
