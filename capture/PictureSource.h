#pragma once

#include "capture/PictureView.h"

#include <functional>
#include <utility>

namespace brightowl {

// A frame's 24-bit picture, decoded when it is first asked for and kept for whoever asks next, so
// that the encoder and the preview share one decode and a frame that neither needs is never decoded.
// Lives on the frame thread for the duration of one frame's hand-over.
class PictureSource
{
public:
    explicit PictureSource(std::function<PictureView()> decode) : decode_(std::move(decode)) {}
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;

    // The decoded picture; empty when the frame cannot be decoded.
    PictureView Picture()
    {
        if (!decoded_) {
            picture_ = decode_ ? decode_() : PictureView{};
            decoded_ = true;
        }
        return picture_;
    }
    bool Decoded() const { return decoded_; }

private:
    std::function<PictureView()> decode_;
    PictureView picture_;
    bool decoded_ = false;
};

} // namespace brightowl
