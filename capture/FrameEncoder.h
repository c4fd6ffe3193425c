#pragma once

#include "capture/Frame.h"
#include "capture/JpegEncoder.h"
#include "capture/PictureSource.h"
#include "capture/Yuv420Planes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace brightowl {

// Turns captured frames into the slot's JPEG pictures: a Motion-JPEG camera's own picture as it
// came when passthrough is on; a YUV camera's frame encoded from its YUV planes when nobody has
// needed its 24-bit picture (no preview); otherwise the frame's 24-bit picture encoded at the chosen
// quality. Owns a TurboJPEG compressor and the planes it reuses; used by one thread at a time.
class FrameEncoder
{
public:
    enum class Outcome
    {
        Encoded,     // jpeg.size bytes in output
        Failed,      // the encoder failed (jpeg says at which stage)
        Undecodable, // the frame could not be decoded to a picture
        Dropped,     // a camera's picture that is not a whole JPEG: nothing to publish
    };
    struct Result
    {
        Outcome outcome = Outcome::Dropped;
        JpegResult jpeg;
    };

    // Passthrough: a Motion-JPEG camera's pictures go to the slot without a decode and a new encode
    // (the quality then does not apply).
    // Any thread: the next frame takes the new setting.
    void SetPassthrough(bool on) { passthrough_ = on; }
    bool Passthrough() const { return passthrough_; }

    // Encoding from YUV planes (on by default); off, every raw frame goes through its 24-bit picture.
    void SetYuvEncoding(bool on) { yuvEncoding_ = on; }

    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    Result Encode(const Frame& frame, PictureSource& picture, uint8_t* output, int32_t capacity, int32_t quality);
    // True when Encode would take the frame's own bytes (passthrough, or YUV planes), false when it
    // would take its 24-bit picture.
    bool TakesFrame(const Frame& frame, const PictureSource& picture) const;

    // The YUV path in two steps, for a frame whose planes stay valid without it
    // (Yuv420Planes::CopiesWhole): the planes made now, on the thread that has the frame; false when
    // the frame is shorter than its format. Then the picture encoded from them, on any one thread.
    bool PreparePlanes(const Frame& frame);
    Result EncodePrepared(uint32_t width, uint32_t height, uint8_t* output, int32_t capacity, int32_t quality);

    // True for the pixel formats whose frames are JPEG pictures.
    static bool IsJpeg(uint32_t fourcc);

private:
    struct TurboJpegDestroy
    {
        void operator()(void* handle) const;
    };

    Result EncodeYuv(const Frame& frame, uint8_t* output, int32_t capacity, int32_t quality);
    Result CompressPlanes(uint32_t width, uint32_t height, uint8_t* output, int32_t capacity, int32_t quality);

    std::atomic<bool> passthrough_{false};
    std::atomic<bool> yuvEncoding_{true};
    Yuv420Planes planes_;
    std::unique_ptr<void, TurboJpegDestroy> compressor_; // made on first use
    std::vector<uint8_t> spill_;                         // for a picture whose worst case exceeds the caller's capacity
};

} // namespace brightowl
