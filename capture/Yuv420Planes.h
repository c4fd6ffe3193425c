#pragma once

#include "capture/Frame.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brightowl {

// A YUV frame's picture as the three planes of 4:2:0 YCbCr that a JPEG encoder takes: the camera's
// own luma plane where it has one (NV12, NV21, YU12, YV12), with the chroma taken apart or scaled
// into a buffer of its own, or both planes made in one pass from packed 4:2:2 (YUYV, UYVY, chroma
// averaged over two rows). The buffer is reused from frame to frame. The chroma is scaled as
// libv4lconvert reads it, so that the picture matches the one made through RGB. One thread at a time.
class Yuv420Planes
{
public:
    // The pixel formats it takes.
    static bool Takes(uint32_t fourcc);
    // True for the formats whose planes it makes whole in its own buffer (packed 4:2:2): they stay
    // valid once the frame is gone.
    static bool CopiesWhole(uint32_t fourcc);

    // False when the frame is shorter than its format and size say, or its width or height is odd.
    // The planes may point into the frame: valid as long as it is.
    bool Set(const Frame& frame);

    const uint8_t* const* Planes() const { return planes_.data(); }
    const int* Strides() const { return strides_.data(); }

private:
    void FromPacked(const Frame& frame, uint32_t stride, int lumaOffset, int cbOffset, int crOffset);
    void FromSemiPlanar(const Frame& frame, uint32_t stride, bool crFirst);
    void FromPlanar(const Frame& frame, uint32_t stride, bool crFirst);
    // The buffer's three planes, made the planes handed out.
    std::array<uint8_t*, 3> Allocate(const Frame& frame);

    std::vector<uint8_t> buffer_;
    std::array<const uint8_t*, 3> planes_{};
    std::array<int, 3> strides_{};
};

} // namespace brightowl
