/*
 * Holds the newest preview frame between the frame thread that writes it and the user-interface
 * thread that takes it. The frame thread leaves either copied BGR rows or a camera's raw JPEG
 * bytes, and a newer frame of either kind replaces an older one that has not been taken.
 * TakeNewest swaps buffers with the caller under the mutex, and any JPEG decoding runs after the
 * lock is released, on the taking thread. The TurboJPEG decoder is created on first use and
 * destroyed with the store.
 */
#include "capture/qt/PreviewFrameStore.h"

#include <turbojpeg.h>

#include <cstring>

namespace brightowl {

PreviewFrameStore::PreviewFrameStore() = default;

PreviewFrameStore::~PreviewFrameStore()
{
    if (decoder_ != nullptr)
        tjDestroy(decoder_);
}

// The one copy the preview makes: into top-down rows the widget paints as they are.
void PreviewFrameStore::PresentFrame(const PictureView& picture)
{
    if (picture.Empty())
        return;
    // Each row is padded to RowStride24, so the widget can wrap the buffer in a QImage without
    // copying it.
    const auto stride = static_cast<size_t>(RowStride24(picture.width));
    const size_t rowBytes = 3 * static_cast<size_t>(picture.width);
    std::lock_guard lock(mutex_);
    width_ = picture.width;
    height_ = picture.height;
    rows_.resize(stride * static_cast<size_t>(picture.height)); // reuses the buffer the widget handed back
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(rows_.data() + stride * static_cast<size_t>(y), picture.Row(y), rowBytes);
    fresh_ = true;
    // The two flags exclude each other: the frame that arrived last is the one TakeNewest hands
    // out.
    jpegFresh_ = false;
}

// Only the bytes are kept: a copy of a compressed picture costs the frame thread next to nothing.
void PreviewFrameStore::PresentJpeg(const Frame& frame)
{
    if (frame.data == nullptr || frame.bytes == 0)
        return;
    std::lock_guard lock(mutex_);
    jpeg_.assign(frame.data, frame.data + frame.bytes);
    jpegFresh_ = true;
    // Clears fresh_ so that an older set of decoded rows does not win over this newer JPEG.
    fresh_ = false;
}

bool PreviewFrameStore::TakeNewest(int32_t& width, int32_t& height, std::vector<uint8_t>& rows, int32_t maxWidth,
                                   int32_t maxHeight)
{
    {
        std::lock_guard lock(mutex_);
        if (fresh_) {
            width = width_;
            height = height_;
            // The swap hands the caller the new rows and leaves the caller's old buffer here for
            // the next PresentFrame to reuse.
            rows.swap(rows_);
            fresh_ = false;
            return true;
        }
        if (!jpegFresh_)
            return false;
        // The bytes are moved out of jpeg_ under the lock so that decoding can happen outside it
        // while the frame thread goes on writing.
        taken_.swap(jpeg_);
        jpegFresh_ = false;
    }
    // If decoding fails, this frame is already used up and the call returns false.
    return DecodeJpeg(taken_, width, height, rows, maxWidth, maxHeight);
}

bool PreviewFrameStore::DecodeJpeg(const std::vector<uint8_t>& jpeg, int32_t& shownWidth, int32_t& shownHeight,
                                   std::vector<uint8_t>& rows, int32_t maxWidth, int32_t maxHeight)
{
    // If the handle cannot be created, it stays null and creation is tried again on the next call.
    if (decoder_ == nullptr)
        decoder_ = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // TurboJPEG takes non-const input but only reads it.
    auto* bytes = const_cast<uint8_t*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    if (decoder_ == nullptr ||
        tjDecompressHeader3(decoder_, bytes, size, &width, &height, &subsampling, &colorspace) != 0)
        return false;
    // The largest of libjpeg-turbo's scales (1/8 to 1) at which the picture fits the bound, else the smallest.
    int scaledWidth = width, scaledHeight = height;
    // Example: a 1920x1080 picture with an 800x600 bound. Scaling by 1/2 gives 960 pixels wide,
    // which is too wide. Scaling by 3/8 gives 720x405, the widest size that fits, so it is chosen.
    if ((maxWidth > 0 && width > maxWidth) || (maxHeight > 0 && height > maxHeight)) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int fitWidth = 0, fitHeight = 0;
        for (int i = 0; i < count; ++i) {
            // Factors above 1 would enlarge the picture, so they are skipped.
            if (factors[i].num > factors[i].denom)
                continue;
            const int w = TJSCALED(width, factors[i]);
            const int h = TJSCALED(height, factors[i]);
            if ((maxWidth <= 0 || w <= maxWidth) && (maxHeight <= 0 || h <= maxHeight) && w > fitWidth) {
                fitWidth = w;
                fitHeight = h;
            }
            // Tracks the smallest size seen, to use when no factor fits. With a 100x100 bound, a
            // 1920x1080 picture ends up decoded at 1/8, which is 240x135.
            if (w < scaledWidth) {
                scaledWidth = w;
                scaledHeight = h;
            }
        }
        if (fitWidth > 0) {
            scaledWidth = fitWidth;
            scaledHeight = fitHeight;
        }
    }
    const int stride = RowStride24(scaledWidth);
    rows.resize(static_cast<size_t>(stride) * static_cast<size_t>(scaledHeight));
    // Passing the scaled size makes TurboJPEG choose that scaling factor itself, and the output
    // rows have the same padded layout as the ones PresentFrame writes.
    if (tjDecompress2(decoder_, bytes, size, rows.data(), scaledWidth, stride, scaledHeight, TJPF_BGR, 0) != 0)
        return false;
    shownWidth = scaledWidth;
    shownHeight = scaledHeight;
    return true;
}

void PreviewFrameStore::Drop()
{
    // Only the flags are cleared; the buffers stay allocated for reuse.
    std::lock_guard lock(mutex_);
    fresh_ = false;
    jpegFresh_ = false;
}

} // namespace brightowl
