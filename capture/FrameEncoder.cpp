#include "capture/FrameEncoder.h"

#include "capture/JpegPassthrough.h"

#include <linux/videodev2.h>

namespace brightowl {

bool FrameEncoder::IsJpeg(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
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
    const PictureView view = picture.Picture();
    if (view.Empty()) {
        result.outcome = Outcome::Undecodable;
        return result;
    }
    result.jpeg = EncodeJpegPicture(view, output, capacity, quality);
    result.outcome = result.jpeg.size >= 0 ? Outcome::Encoded : Outcome::Failed;
    return result;
}

} // namespace brightowl
