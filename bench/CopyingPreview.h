#pragma once

#include "capture/Frame.h"
#include "capture/PictureView.h"
#include "capture/PreviewSink.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace brightowl::bench {

// Takes preview frames as the preview widget's store does (one copy of the picture, or of a camera's
// JPEG as its bytes), without painting them: the capture path's share of the preview.
class CopyingPreview : public PreviewSink
{
public:
    void PresentFrame(const PictureView& picture) override
    {
        const auto rowBytes = 3 * static_cast<size_t>(picture.width);
        copy.resize(rowBytes * static_cast<size_t>(picture.height));
        for (int32_t y = 0; y < picture.height; ++y)
            std::memcpy(copy.data() + rowBytes * static_cast<size_t>(y), picture.Row(y), rowBytes);
    }
    void PresentJpeg(const Frame& frame) override { copy.assign(frame.data, frame.data + frame.bytes); }

    std::vector<uint8_t> copy;
};

} // namespace brightowl::bench
