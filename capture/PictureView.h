#pragma once

#include "capture/BitmapInfoHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace brightowl {

// A decoded picture as it travels from the decoder to the encoder and the preview: 24-bit BGR
// pixels, width x height, borrowed from whoever made it and valid only as long as they say. Row y
// (0 is the top row) starts at top + y * stride; the stride is negative when the rows lie bottom row
// first in memory, so pictures of either order are read upright without a copy. An empty picture
// (no top row) is a frame that could not be decoded.
struct PictureView
{
    const uint8_t* top = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;
    int64_t timestampUs = 0; // steady-clock time the frame was captured, when known

    bool Empty() const { return top == nullptr || width <= 0 || height <= 0; }
    const uint8_t* Row(int32_t y) const { return top + static_cast<ptrdiff_t>(y) * stride; }

    // The rows a 24-bit bitmap header describes (padded to 4 bytes, bottom-up when biHeight is positive).
    static PictureView OfBitmap(const BitmapInfoHeader& header, const uint8_t* rows)
    {
        if (rows == nullptr || header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
            return {};
        const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        const auto stride = static_cast<ptrdiff_t>(RowStride24(header.biWidth));
        if (header.biHeight < 0)
            return {rows, header.biWidth, height, stride, 0};
        return {rows + stride * (height - 1), header.biWidth, height, -stride, 0};
    }
};

} // namespace brightowl
