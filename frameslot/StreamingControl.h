#pragma once

#include <cstdint>

namespace brightowl {

// Turns the camera's frame streaming into the latest-frame slot on and off; what the server needs
// of the capture device besides the slot itself.
class StreamingControl
{
public:
    virtual ~StreamingControl() = default;
    // 0 (the capture device's kCaptureOk) when frames flow into the slot, negative when streaming
    // could not start.
    virtual int32_t StartStreaming() = 0;
    virtual void StopStreaming() = 0;
};

} // namespace brightowl
