#pragma once

#include "capture/BitmapInfoHeader.h"

#include <cstdint>

namespace brightowl {

// A video format as a driver captures it, from the driver to the decoder in one value: the V4L2
// pixel format (0, kBiRgb, for 24-bit BGR rows bottom-up and padded to 4 bytes), the picture's size,
// and the bytes from the start of one row to the next (0 when packed or compressed). A width of 0
// means no format.
struct FrameFormat
{
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
    friend bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

// The bitmap header that describes the format to code that reads bitmap rows: bits per pixel
// without row padding (24 for compressed formats, which become 24-bit pictures), the bytes of one
// frame (0 when compressed).
BitmapInfoHeader BitmapHeaderOf(const FrameFormat& format);

} // namespace brightowl
