#pragma once

#include <cstdint>

namespace brightowl {

// A V4L2 four-character pixel format code.
constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// V4L2's BGR24 (V4L2_PIX_FMT_BGR24): 24-bit blue-green-red pixels, top row first; frames of it need
// no decoding.
inline constexpr uint32_t kFourCcBgr24 = FourCc('B', 'G', 'R', '3');

// A video format as a driver captures it, from the driver to the decoder in one value: the V4L2
// pixel format, the picture's size, and the bytes from the start of one row to the next (0 when
// packed or compressed). A width of 0 means no format.
struct FrameFormat
{
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
    friend bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

} // namespace brightowl
