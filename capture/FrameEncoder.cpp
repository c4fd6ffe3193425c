#include "capture/FrameEncoder.h"

#include "capture/JpegPassthrough.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cstring>

namespace brightowl {

bool FrameEncoder::IsJpeg(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

FrameEncoder::FrameEncoder() = default;
FrameEncoder::~FrameEncoder() = default;

void FrameEncoder::TurboJpegDestroy::operator()(void* handle) const
{
    tjDestroy(handle);
}

bool FrameEncoder::TakesFrame(const Frame& frame, const PictureSource& picture) const
{
    if (passthrough_ && IsJpeg(frame.fourcc))
        return true;
    return yuvEncoding_ && !picture.Decoded() && Yuv420Planes::Takes(frame.fourcc) && frame.width % 2 == 0 &&
           frame.height % 2 == 0;
}

FrameEncoder::Result FrameEncoder::Encode(const Frame& frame, PictureSource& picture, uint8_t* output, int32_t capacity,
                                          int32_t quality)
{
    Result result;
    if (passthrough_ && IsJpeg(frame.fourcc)) {
        const int32_t size = PassThroughJpeg(frame.data, frame.bytes, output, capacity);
        if (size < 0)
            return result; // a truncated picture would show as grey blocks or nothing at all
        result.outcome = Outcome::Encoded;
        result.jpeg.size = size;
        return result;
    }
    if (TakesFrame(frame, picture))
        return EncodeYuv(frame, output, capacity, quality);
    const PictureView view = picture.Picture();
    if (view.Empty()) {
        result.outcome = Outcome::Undecodable;
        return result;
    }
    result.jpeg = EncodeJpegPicture(view, output, capacity, quality);
    result.outcome = result.jpeg.size >= 0 ? Outcome::Encoded : Outcome::Failed;
    return result;
}

// The samples go to the encoder as the camera took them, without a round trip through RGB.
FrameEncoder::Result FrameEncoder::EncodeYuv(const Frame& frame, uint8_t* output, int32_t capacity, int32_t quality)
{
    if (!planes_.Set(frame)) {
        Result result;
        result.outcome = Outcome::Undecodable; // shorter than its format says
        return result;
    }
    return CompressPlanes(frame.width, frame.height, output, capacity, quality);
}

bool FrameEncoder::PreparePlanes(const Frame& frame)
{
    return planes_.Set(frame);
}

FrameEncoder::Result FrameEncoder::EncodePrepared(uint32_t width, uint32_t height, uint8_t* output, int32_t capacity,
                                                  int32_t quality)
{
    return CompressPlanes(width, height, output, capacity, quality);
}

FrameEncoder::Result FrameEncoder::CompressPlanes(uint32_t width32, uint32_t height32, uint8_t* output,
                                                  int32_t capacity, int32_t quality)
{
    Result result;
    result.outcome = Outcome::Failed;
    if (!compressor_)
        compressor_.reset(tjInitCompress());
    if (!compressor_) {
        result.jpeg = {-1, 0, -1};
        return result;
    }
    const auto width = static_cast<int>(width32);
    const auto height = static_cast<int>(height32);
    // TurboJPEG writes up to its worst case whatever room it is told of: a smaller buffer takes
    // the picture by way of a spill buffer of that size.
    const unsigned long worstCase = tjBufSize(width, height, TJSAMP_420);
    const bool direct = output != nullptr && capacity > 0 && worstCase <= static_cast<unsigned long>(capacity);
    if (!direct)
        spill_.resize(worstCase);
    unsigned char* destination = direct ? output : spill_.data();
    unsigned long size = worstCase;
    // As the libjpeg path: the fast integer DCT below quality 96.
    const int flags = TJFLAG_NOREALLOC | (quality >= 96 ? 0 : TJFLAG_FASTDCT);
    // TurboJPEG takes non-const planes but only reads them.
    if (tjCompressFromYUVPlanes(compressor_.get(), const_cast<const unsigned char**>(planes_.Planes()), width,
                                planes_.Strides(), height, TJSAMP_420, &destination, &size, quality, flags) != 0) {
        result.jpeg = {-1, 1, -1};
        return result;
    }
    if (!direct) {
        if (size > static_cast<unsigned long>(capacity) || output == nullptr) {
            result.jpeg = {-1, 1, -1}; // as the libjpeg path: a picture that does not fit fails the write
            return result;
        }
        std::memcpy(output, spill_.data(), size);
    }
    result.outcome = Outcome::Encoded;
    result.jpeg = {static_cast<int32_t>(size), -1, 0};
    return result;
}

} // namespace brightowl
