#pragma once

#include "capture/BitmapInfoHeader.h"
#include "capture/Decompressor.h"
#include "capture/FrameFormat.h"

#include <cstdint>
#include <memory>

struct libv4l_dev_ops;

namespace brightowl {

// True when libv4lconvert converts frames of this V4L2 pixel format to 24-bit BGR (the library is
// asked, once per format). False for 0 (BI_RGB), which needs no conversion.
bool V4lConvertConverts(uint32_t fourcc);

// A decompressor over libv4lconvert from a driver's pixel format (biCompression holds the V4L2
// four-character code: YUYV, MJPG, RGB3, XR24, BA81, ...) to 24-bit BGR pictures, top row first
// and rows packed, of the input's size (out.biWidth and out.biHeight must match it).
// fd, devOpsPriv and devOps are the camera's own descriptor and device operations, so that
// libv4lconvert can ask the camera about itself; with fd -1 a built-in stand-in answers for a
// device that only converts. bytesPerLine is the driver's row stride of the first plane (0: rows
// packed). None when the input already is 24-bit BGR rows (BI_RGB) or when libv4lconvert cannot
// convert the format.
std::unique_ptr<Decompressor> CreateV4lConvertDecompressor(const BitmapInfoHeader& in, const BitmapInfoHeader& out,
                                                           int fd = -1, void* devOpsPriv = nullptr,
                                                           const struct libv4l_dev_ops* devOps = nullptr,
                                                           uint32_t bytesPerLine = 0);

// The same from a driver's format to 24-bit BGR pictures of its size.
std::unique_ptr<Decompressor> CreateV4lConvertDecompressor(const FrameFormat& in, int fd = -1,
                                                           void* devOpsPriv = nullptr,
                                                           const struct libv4l_dev_ops* devOps = nullptr);

} // namespace brightowl
