#pragma once

#include "capture/Decompressor.h"
#include "capture/FrameFormat.h"

#include <cstdint>
#include <memory>

struct libv4l_dev_ops;

namespace brightowl {

// True when libv4lconvert converts frames of this V4L2 pixel format to 24-bit BGR (the library is
// asked, once per format).
bool V4lConvertConverts(uint32_t fourcc);

// A decompressor over libv4lconvert from a driver's format (a V4L2 pixel format: YUYV, MJPG, RGB3,
// XR24, BA81, ..., its size and the driver's row stride of the first plane, 0 when packed) to 24-bit
// BGR pictures of the same size, top row first and rows packed. fd, devOpsPriv and devOps are the
// camera's own descriptor and device operations, so that libv4lconvert can ask the camera about
// itself; with fd -1 a built-in stand-in answers for a device that only converts. None when
// libv4lconvert cannot convert the format.
std::unique_ptr<Decompressor> CreateV4lConvertDecompressor(const FrameFormat& in, int fd = -1,
                                                           void* devOpsPriv = nullptr,
                                                           const struct libv4l_dev_ops* devOps = nullptr);

} // namespace brightowl
