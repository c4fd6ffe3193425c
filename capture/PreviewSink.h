#pragma once

#include "capture/Frame.h"
#include "capture/PictureView.h"

#include <cstdint>

namespace brightowl {

// Where a capture window's preview frames go (the preview widget, or a test's recorder).
class PreviewSink
{
public:
    virtual ~PreviewSink() = default;
    // A decoded frame. Called on the driver's frame thread; the picture is valid only during the call.
    virtual void PresentFrame(const PictureView& picture) = 0;
    // A frame that is a JPEG picture and was not decoded for the encoder (passthrough): the sink
    // decodes it at its own pace, if at all. Frame thread; the bytes are valid only during the call.
    virtual void PresentJpeg(const Frame&) {}
    // The preview was switched on or off; user-interface thread.
    virtual void PreviewStateChanged(bool) {}
    // Milliseconds between preview frames; user-interface thread.
    virtual void PreviewRateChanged(int32_t) {}
};

} // namespace brightowl
