#pragma once

#include "capture/Frame.h"
#include "capture/JpegEncoder.h"
#include "capture/PictureSource.h"

#include <atomic>
#include <cstdint>

namespace brightowl {

// Turns captured frames into the slot's JPEG pictures: a Motion-JPEG camera's own picture as it
// came when passthrough is on, otherwise the frame's picture encoded at the chosen quality. Holds
// nothing between frames but its settings; used by one thread at a time.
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

    Result Encode(const Frame& frame, PictureSource& picture, uint8_t* output, int32_t capacity, int32_t quality);

    // True for the pixel formats whose frames are JPEG pictures.
    static bool IsJpeg(uint32_t fourcc);

private:
    std::atomic<bool> passthrough_{false};
};

} // namespace brightowl
