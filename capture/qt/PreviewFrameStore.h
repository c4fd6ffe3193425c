#pragma once

#include "capture/PreviewSink.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace brightowl {

// The newest preview frame, handed from the driver's frame thread to the preview widget. The frame
// thread writes it (PresentFrame, or PresentJpeg for a camera's own JPEG), the user-interface thread
// takes it (TakeNewest) and decodes a JPEG there, at the preview's pace; the mutex guards it.
class PreviewFrameStore : public PreviewSink
{
public:
    PreviewFrameStore();
    ~PreviewFrameStore() override;
    PreviewFrameStore(const PreviewFrameStore&) = delete;
    PreviewFrameStore& operator=(const PreviewFrameStore&) = delete;

    void PresentFrame(const PictureView& picture) override;
    void PresentJpeg(const Frame& frame) override;

    // Swaps the newest frame into rows (24-bit BGR, top row first, rows padded to 4 bytes) and gives
    // its size when one has arrived since the last call; false when there is none new. A JPEG larger
    // than maxWidth x maxHeight (0: no bound) is decoded scaled down to fit, by libjpeg-turbo's own
    // scaling, which skips most of the work.
    bool TakeNewest(int32_t& width, int32_t& height, std::vector<uint8_t>& rows, int32_t maxWidth = 0,
                    int32_t maxHeight = 0);
    // Forgets a frame not yet taken.
    void Drop();

private:
    bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int32_t& width, int32_t& height, std::vector<uint8_t>& rows,
                    int32_t maxWidth, int32_t maxHeight);

    std::mutex mutex_;
    int32_t width_ = 0;          // guarded by mutex_
    int32_t height_ = 0;         // guarded by mutex_
    std::vector<uint8_t> rows_;  // guarded by mutex_
    std::vector<uint8_t> jpeg_;  // guarded by mutex_; the newest frame when jpegFresh_
    bool fresh_ = false;         // guarded by mutex_
    bool jpegFresh_ = false;     // guarded by mutex_
    std::vector<uint8_t> taken_; // the JPEG being decoded; user-interface thread
    void* decoder_ = nullptr;    // TurboJPEG handle, made on first use; user-interface thread
};

} // namespace brightowl
