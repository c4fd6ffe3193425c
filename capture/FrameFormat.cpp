/*
 * Builds the bitmap header for a captured format. kBiRgb gets a padded 24-bit row size. Any other
 * format takes its bit depth and frame size from its raw layout, or keeps 24 bits and the header's
 * defaults when it has none.
 */
#include "capture/FrameFormat.h"

#include "capture/FrameLayout.h"

namespace brightowl {

BitmapInfoHeader BitmapHeaderOf(const FrameFormat& format)
{
    BitmapInfoHeader header;
    header.biWidth = static_cast<int32_t>(format.width);
    header.biHeight = static_cast<int32_t>(format.height);
    header.biCompression = format.fourcc;
    header.biBitCount = 24;
    if (format.fourcc == kBiRgb) {
        header.biSizeImage = static_cast<uint32_t>(RowStride24(header.biWidth)) * format.height;
        return header;
    }
    const auto layout = FrameLayout::Of(format.fourcc, format.width, format.height, format.bytesPerLine);
    if (layout) {
        // For example, YUYV at 640 wide packs 1280 bytes a line, so 1280 * 8 / 640 = 16 bits.
        header.biBitCount = static_cast<uint16_t>(layout->PackedBytesPerLine() * 8 / format.width);
        header.biSizeImage = static_cast<uint32_t>(layout->FrameBytes());
    }
    return header;
}

} // namespace brightowl
