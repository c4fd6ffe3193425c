#pragma once

#include <cstdint>

namespace brightowl {

// One captured frame in V4L2 terms, as it goes from the driver to the encoder: the pixel format
// (V4L2_PIX_FMT_*), the picture's size, the bytes from one row of the first plane to the next (0 when
// packed or compressed), the capture time and the bytes. Valid only during the call that hands it on.
struct Frame
{
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    int64_t timestampUs = 0; // steady-clock time of capture
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
};

} // namespace brightowl
