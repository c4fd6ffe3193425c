#include "capture/Yuv420Planes.h"

#include <linux/videodev2.h>

#include <cmath>
#include <cstring>

namespace brightowl {
namespace {

// libv4lconvert turns YUYV, UYVY, YU12 and YV12 to RGB with more chroma than JFIF's equations
// (blue 2.016 x Cb, red 1.5 x Cr where a JPEG decoder takes 1.772 and 1.402), and NV12 with JFIF's
// own. Its RGB taken back to YCbCr by JFIF's equations is the camera's luma and 1.132 x Cb,
// 1.064 x Cr (the cross terms are below a hundredth): the chroma is scaled so, and a JPEG of these
// samples looks like the picture made through RGB.
struct ChromaScale
{
    uint8_t cb[256];
    uint8_t cr[256];
};

ChromaScale MakeChromaScale(double cbGain, double crGain)
{
    ChromaScale scale{};
    for (int v = 0; v < 256; ++v) {
        const auto scaled = [v](double gain) {
            const long s = std::lround(128 + (v - 128) * gain);
            return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
        };
        scale.cb[v] = scaled(cbGain);
        scale.cr[v] = scaled(crGain);
    }
    return scale;
}

const ChromaScale& LibV4lConvertChroma()
{
    static const ChromaScale scale = MakeChromaScale(1.132, 1.064);
    return scale;
}

} // namespace

bool Yuv420Planes::CopiesWhole(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY;
}

bool Yuv420Planes::Takes(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        return true;
    default:
        return false;
    }
}

bool Yuv420Planes::Set(const Frame& frame)
{
    const uint32_t width = frame.width;
    const uint32_t height = frame.height;
    if (frame.data == nullptr || width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 ||
        width > INT32_MAX / 4)
        return false;
    const bool packed = frame.fourcc == V4L2_PIX_FMT_YUYV || frame.fourcc == V4L2_PIX_FMT_UYVY;
    const uint32_t stride = frame.stride != 0 ? frame.stride : (packed ? 2 * width : width);
    if (stride < (packed ? 2 * width : width))
        return false;
    // The driver's bytesperline holds for the luma; the planar formats' chroma rows are half of it.
    const uint64_t lumaBytes = uint64_t{stride} * height;
    const uint64_t needed = packed ? lumaBytes : lumaBytes + lumaBytes / 2;
    if (frame.bytes < needed)
        return false;
    switch (frame.fourcc) {
    case V4L2_PIX_FMT_YUYV:
        FromPacked(frame, stride, 0, 1, 3);
        return true;
    case V4L2_PIX_FMT_UYVY:
        FromPacked(frame, stride, 1, 0, 2);
        return true;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
        FromSemiPlanar(frame, stride, frame.fourcc == V4L2_PIX_FMT_NV21);
        return true;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        FromPlanar(frame, stride, frame.fourcc == V4L2_PIX_FMT_YVU420);
        return true;
    default:
        return false;
    }
}

std::array<uint8_t*, 3> Yuv420Planes::Allocate(const Frame& frame)
{
    const size_t luma = size_t{frame.width} * frame.height;
    buffer_.resize(luma + luma / 2);
    uint8_t* y = buffer_.data();
    const std::array<uint8_t*, 3> planes = {y, y + luma, y + luma + luma / 4};
    planes_ = {planes[0], planes[1], planes[2]};
    strides_ = {static_cast<int>(frame.width), static_cast<int>(frame.width / 2), static_cast<int>(frame.width / 2)};
    return planes;
}

// Two rows at a time: the luma copied, each pair's chroma averaged over the two rows.
void Yuv420Planes::FromPacked(const Frame& frame, uint32_t stride, int lumaOffset, int cbOffset, int crOffset)
{
    const auto [luma, cb, cr] = Allocate(frame);
    const ChromaScale& scale = LibV4lConvertChroma();
    const uint32_t pairs = frame.width / 2;
    for (uint32_t y = 0; y < frame.height; y += 2) {
        const uint8_t* top = frame.data + size_t{stride} * y;
        const uint8_t* bottom = top + stride;
        uint8_t* lumaTop = luma + size_t{frame.width} * y;
        uint8_t* lumaBottom = lumaTop + frame.width;
        uint8_t* cbRow = cb + size_t{pairs} * (y / 2);
        uint8_t* crRow = cr + size_t{pairs} * (y / 2);
        for (uint32_t x = 0; x < pairs; ++x) {
            const uint8_t* t = top + 4 * x;
            const uint8_t* b = bottom + 4 * x;
            lumaTop[2 * x] = t[lumaOffset];
            lumaTop[2 * x + 1] = t[lumaOffset + 2];
            lumaBottom[2 * x] = b[lumaOffset];
            lumaBottom[2 * x + 1] = b[lumaOffset + 2];
            cbRow[x] = scale.cb[(t[cbOffset] + b[cbOffset] + 1) >> 1];
            crRow[x] = scale.cr[(t[crOffset] + b[crOffset] + 1) >> 1];
        }
    }
}

// The luma stays where it is; the interleaved chroma is taken apart.
void Yuv420Planes::FromSemiPlanar(const Frame& frame, uint32_t stride, bool crFirst)
{
    const auto [luma, cb, cr] = Allocate(frame);
    static_cast<void>(luma); // the frame's own luma is used as it lies
    const uint8_t* chroma = frame.data + size_t{stride} * frame.height;
    const uint32_t pairs = frame.width / 2;
    for (uint32_t y = 0; y < frame.height / 2; ++y) {
        const uint8_t* row = chroma + size_t{stride} * y;
        uint8_t* cbRow = cb + size_t{pairs} * y;
        uint8_t* crRow = cr + size_t{pairs} * y;
        for (uint32_t x = 0; x < pairs; ++x) {
            cbRow[x] = row[2 * x + (crFirst ? 1 : 0)];
            crRow[x] = row[2 * x + (crFirst ? 0 : 1)];
        }
    }
    planes_[0] = frame.data;
    strides_[0] = static_cast<int>(stride);
}

// The luma stays where it is; the chroma planes (a quarter of the bytes) are scaled into the buffer.
void Yuv420Planes::FromPlanar(const Frame& frame, uint32_t stride, bool crFirst)
{
    const auto [luma, cb, cr] = Allocate(frame);
    static_cast<void>(luma);
    const ChromaScale& scale = LibV4lConvertChroma();
    const uint32_t chromaStride = stride / 2;
    const uint8_t* first = frame.data + size_t{stride} * frame.height;
    const uint8_t* second = first + size_t{chromaStride} * (frame.height / 2);
    const uint8_t* cbPlane = crFirst ? second : first;
    const uint8_t* crPlane = crFirst ? first : second;
    const uint32_t pairs = frame.width / 2;
    for (uint32_t y = 0; y < frame.height / 2; ++y) {
        const uint8_t* cbIn = cbPlane + size_t{chromaStride} * y;
        const uint8_t* crIn = crPlane + size_t{chromaStride} * y;
        uint8_t* cbOut = cb + size_t{pairs} * y;
        uint8_t* crOut = cr + size_t{pairs} * y;
        for (uint32_t x = 0; x < pairs; ++x) {
            cbOut[x] = scale.cb[cbIn[x]];
            crOut[x] = scale.cr[crIn[x]];
        }
    }
    planes_[0] = frame.data;
    strides_[0] = static_cast<int>(stride);
}

} // namespace brightowl
