#pragma once

#include "capture/PictureView.h"

#include <cstdint>

namespace brightowl {

// Turns a driver's frames of one input format into 24-bit pictures of the same size.
// Used by one thread at a time.
class Decompressor
{
public:
    virtual ~Decompressor() = default;
    // The decoded picture in a buffer of the decompressor's own, valid until the next call or its end;
    // an empty picture when the frame cannot be decoded.
    virtual PictureView Decompress(const uint8_t* data, uint32_t bytes) = 0;
};

} // namespace brightowl
