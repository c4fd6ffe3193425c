#pragma once

#include "capture/CaptureDriver.h"
#include "capture/Frame.h"
#include "capture/ParentWindow.h"
#include "capture/PictureSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brightowl {

class CaptureWindow;

// The capture window's size before a driver reports its video, and the size the main window fits
// itself to whenever the video size cannot be had.
inline constexpr int32_t kDefaultVideoWidth = 640;
inline constexpr int32_t kDefaultVideoHeight = 480;
// How often the preview shows the newest frame, in milliseconds (about 30 a second).
inline constexpr int32_t kPreviewRateMs = 33;

// What the capture window reports about the picture it captures.
struct CaptureStatus
{
    uint32_t uiImageWidth = 0;
    uint32_t uiImageHeight = 0;
};

// Receives the frames while streaming, on the window's frame thread, one at a time: the frame as the
// driver delivered it, and its picture, which the window decodes when the sink or the preview asks.
// Both are valid only during the call.
using StreamSink = std::function<void(const Frame& frame, PictureSource& picture)>;

// The capture window: shows the live preview of one connected driver and streams its frames to a
// sink. Every operation runs on the user-interface thread; those that answer true or false answer
// whether they were done. The caller sends an operation only while Exists() is true; a window that
// no longer exists takes none.
class CaptureWindow
{
public:
    virtual ~CaptureWindow() = default;

    // False once the platform window behind it has been destroyed (with its parent).
    virtual bool Exists() const = 0;

    virtual bool DriverConnect(uint32_t driverIndex) = 0;
    // False when no driver was connected.
    virtual bool DriverDisconnect() = 0;

    // The connected driver's current video format; width 0 when there is no driver or no format.
    virtual FrameFormat VideoFormat() = 0;

    // The driver's modal dialogs; return when the dialog has closed.
    virtual bool DialogVideoFormat() = 0;
    virtual bool DialogVideoSource() = 0;

    virtual bool SetPreview(bool on) = 0;
    // Milliseconds between preview frames; false for a rate of 0 or less.
    virtual bool SetPreviewRate(int32_t milliseconds) = 0;
    // None when no driver is connected.
    virtual std::optional<CaptureStatus> GetStatus() = 0;

    // Streams the connected driver's frames to sink on a thread of the window's own and returns at
    // once; false when there is no driver or sink, or the driver cannot capture (nothing streams then).
    virtual bool StartStreaming(StreamSink sink) = 0;
    // Ends streaming; once it returns no sink call is running or will start. False when none was on.
    virtual bool StopStreaming() = 0;
};

// Makes the platform's capture windows and lists the installed drivers.
class CaptureWindowFactory
{
public:
    virtual ~CaptureWindowFactory() = default;
    // A capture window as a child of parentWindow at x, y with the given size, or none when it cannot
    // be made.
    virtual std::unique_ptr<CaptureWindow> Create(const std::string& name, ParentWindow* parentWindow, int32_t x,
                                                  int32_t y, int32_t width, int32_t height) = 0;
    // Name and version texts of the driver at index (0 to 9); false when there is none.
    virtual bool GetDriverDescription(uint32_t index, std::string& name, std::string& version) const = 0;
};

} // namespace brightowl
