/*
 * Works out where the planes of a raw V4L2 frame lie from its pixel format, size and bytes per
 * line, and repacks padded rows. Of builds one plane for packed formats, or two or three for
 * planar YUV. It refuses any plane whose stride is shorter than its pixels. The byte totals and
 * Pack then walk those planes in the order Of made them.
 */
#include "capture/FrameLayout.h"

#include <linux/videodev2.h>

#include <cstring>

namespace brightowl {
namespace {

// Bits per pixel of formats stored as one plane of whole-byte pixels.
uint32_t PackedBits(uint32_t fourcc)
{
    // A 0 sends Of on to its planar cases, or to rejecting the format.
    switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
    case V4L2_PIX_FMT_Y4:
    case V4L2_PIX_FMT_Y6:
        return 8;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_RGB565X:
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_XRGB555:
    case V4L2_PIX_FMT_ARGB555:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_SBGGR10: // 10 and 16-bit Bayer: each sample in two bytes
    case V4L2_PIX_FMT_SGBRG10:
    case V4L2_PIX_FMT_SGRBG10:
    case V4L2_PIX_FMT_SRGGB10:
    case V4L2_PIX_FMT_SBGGR16:
    case V4L2_PIX_FMT_SGBRG16:
    case V4L2_PIX_FMT_SGRBG16:
    case V4L2_PIX_FMT_SRGGB16:
        return 16;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_HSV24:
        return 24;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XRGB32:
    case V4L2_PIX_FMT_ARGB32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_RGBX32:
    case V4L2_PIX_FMT_RGBA32:
    case V4L2_PIX_FMT_BGRX32:
    case V4L2_PIX_FMT_BGRA32:
    case V4L2_PIX_FMT_HSV32:
        return 32;
    default:
        return 0;
    }
}

} // namespace

std::optional<FrameLayout> FrameLayout::Of(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t bytesPerLine)
{
    if (width == 0 || height == 0)
        return std::nullopt;
    FrameLayout layout;
    auto plane = [&layout](uint32_t rows, uint32_t rowBytes, uint32_t stride) {
        layout.planes_.push_back({rows, rowBytes, stride});
    };
    const uint32_t bits = PackedBits(fourcc);
    // The chroma planes of planar formats have their strides from the luma plane's, as V4L2 defines them.
    const uint32_t luma = bytesPerLine != 0 ? bytesPerLine : width;
    if (bits != 0) {
        // For example, RGB565 at 641 wide gives 641 * 16 / 8 = 1282 bytes; with a bytes per line
        // of 0 the stride is the same.
        const uint32_t rowBytes = width * bits / 8;
        plane(height, rowBytes, bytesPerLine != 0 ? bytesPerLine : rowBytes);
    } else if (fourcc == V4L2_PIX_FMT_YUV420 || fourcc == V4L2_PIX_FMT_YVU420) {
        plane(height, width, luma);
        plane((height + 1) / 2, (width + 1) / 2, luma / 2);
        plane((height + 1) / 2, (width + 1) / 2, luma / 2);
    } else if (fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_NV21) {
        plane(height, width, luma);
        // NV12 and NV21 interleave both chroma samples in one plane of half the rows but the full
        // width.
        plane((height + 1) / 2, width, luma);
    } else if (fourcc == V4L2_PIX_FMT_NV16 || fourcc == V4L2_PIX_FMT_NV61) {
        plane(height, width, luma);
        // NV16 and NV61 keep full height for their interleaved chroma.
        plane(height, width, luma);
    } else {
        return std::nullopt;
    }
    // A stride shorter than its row would make rows overlap, so such a layout is refused.
    for (const Plane& p : layout.planes_) {
        if (p.stride < p.rowBytes)
            return std::nullopt;
    }
    return layout;
}

bool FrameLayout::Padded() const
{
    for (const Plane& p : planes_) {
        if (p.stride != p.rowBytes)
            return true;
    }
    return false;
}

uint64_t FrameLayout::FrameBytes() const
{
    uint64_t bytes = 0;
    for (const Plane& p : planes_)
        bytes += uint64_t{p.stride} * p.rows;
    return bytes;
}

uint64_t FrameLayout::PackedFrameBytes() const
{
    uint64_t bytes = 0;
    for (const Plane& p : planes_)
        bytes += uint64_t{p.rowBytes} * p.rows;
    return bytes;
}

void FrameLayout::Pack(const uint8_t* frame, uint8_t* packed) const
{
    for (const Plane& p : planes_) {
        for (uint32_t y = 0; y < p.rows; ++y) {
            // Copies only a row's pixel bytes and skips its padding; the planes follow one another
            // in both buffers.
            std::memcpy(packed, frame, p.rowBytes);
            packed += p.rowBytes;
            frame += p.stride;
        }
    }
}

} // namespace brightowl
