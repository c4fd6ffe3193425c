#include "capture/qt/PreviewFrameStore.h"

#include <cstring>

namespace brightowl {

// The one copy the preview makes: into top-down rows the widget paints as they are.
void PreviewFrameStore::PresentFrame(const PictureView& picture)
{
    if (picture.Empty())
        return;
    const auto stride = static_cast<size_t>(RowStride24(picture.width));
    const size_t rowBytes = 3 * static_cast<size_t>(picture.width);
    std::lock_guard lock(mutex_);
    header_ = BitmapInfoHeader{};
    header_.biWidth = picture.width;
    header_.biHeight = -picture.height;
    header_.biBitCount = 24;
    header_.biCompression = kBiRgb;
    rows_.resize(stride * static_cast<size_t>(picture.height)); // reuses the buffer the widget handed back
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(rows_.data() + stride * static_cast<size_t>(y), picture.Row(y), rowBytes);
    fresh_ = true;
}

bool PreviewFrameStore::TakeNewest(BitmapInfoHeader& header, std::vector<uint8_t>& rows)
{
    std::lock_guard lock(mutex_);
    if (!fresh_)
        return false;
    header = header_;
    rows.swap(rows_);
    fresh_ = false;
    return true;
}

void PreviewFrameStore::Drop()
{
    std::lock_guard lock(mutex_);
    fresh_ = false;
}

} // namespace brightowl
