#pragma once

#include "capture/BitmapInfoHeader.h"
#include "capture/CaptureDriver.h"
#include "capture/CaptureResult.h"
#include "capture/FrameEncoder.h"
#include "capture/JpegEncoder.h"
#include "capture/ParallelEncoder.h"
#include "capture/ParentWindow.h"
#include "capture/PictureView.h"
#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brightowl {

class CaptureWindow;
class CaptureWindowFactory;

// What failed last; the texts are CaptureErrorText(code).
enum class CaptureError : int32_t
{
    JpegInit = 0,
    JpegWrite = 1,
    JpegFree = 2,
    CloseCompressor = 3,
    NoDriver = 4,
    ConnectFailed = 5,
    AlreadyStreaming = 6,
    StartCaptureFailed = 7,
    AlreadyPreviewing = 8,
    DecompressFailed = 9
};

struct CaptureErrorRecord
{
    int32_t detail = 0;
    CaptureError code = CaptureError::JpegInit;
    bool set = false; // false until a first failure is stored
};

const char* CaptureErrorText(CaptureError code);

// The program's link to the camera: owns the capture window, the formats and the latest-frame slot. Every operation
// runs on the user-interface thread except the encoding of each frame (the capture window's streaming thread) and
// LockFrame / CopyFrameAndUnlock (client threads).
class CaptureDevice : public StreamingControl
{
public:
    // The factory makes the platform's capture window (the Qt preview window, or a test's stand-in).
    explicit CaptureDevice(CaptureWindowFactory& windowFactory);
    ~CaptureDevice() override;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // The operations answering int32_t answer kCaptureOk or one of the negative results of
    // capture/CaptureResult.h, the reason stored as the last error.
    // The capture window is made as a child of parentWindow.
    int32_t CreateCaptureWindow(ParentWindow* parentWindow, uint32_t driverIndex, int32_t quality);
    int32_t ConnectDriver(uint32_t driverIndex);
    int32_t GetImageSize(int32_t& width, int32_t& height);
    int32_t StartPreview();
    void StopPreview();
    bool IsPreviewing() const;
    int32_t StartStreaming() override;
    void StopStreaming() override;
    bool IsStreaming() const;
    int32_t ShowFormatDialog();
    int32_t ShowSourceDialog();
    bool GetDriverDescription(int32_t index, char* name, int32_t nameSize, char* version, int32_t versionSize);
    void SetQuality(int32_t quality);
    // A Motion-JPEG camera's pictures go to the slot as they come, without a new encode; the quality
    // then does not apply.
    void SetPassthrough(bool on);
    // Encoding from YUV planes where no preview needs the 24-bit picture (on by default).
    void SetYuvEncoding(bool on);

    // Two encoders for large pictures (on by default); off, every picture is encoded on the capture thread.
    void SetParallelEncoding(bool on) { parallelEncoding_ = on; }
    // From this many pixels up a picture is encoded by two threads in turn.
    static constexpr uint64_t kParallelEncodePixels = uint64_t{1920} * 1080;
    void ShutdownCapture();
    int32_t SetUpFormats();
    int32_t ReleaseFormats();

    // The latest-frame slot, which client threads read.
    FrameSlot& Slot() { return slot_; }
    int32_t LockFrame() { return slot_.LockFrame(); }
    void CopyFrameAndUnlock(uint8_t* destination) { slot_.CopyFrameAndUnlock(destination); }
    int32_t EncodeJpeg(const BitmapInfoHeader& header, const uint8_t* rows, uint8_t* output, int32_t capacity,
                       int32_t quality);

    CaptureErrorRecord LastError() const;

private:
    void StoreError(CaptureError code, int32_t detail);
    // Runs one operation on the capture window while it exists; a window that is gone answers as
    // one that did nothing (false, none, 0).
    template <typename Operation> auto Send(Operation operation);
    void EncodeFrame(const Frame& frame, PictureSource& picture);
    // Puts one frame's outcome into the slot; jpeg is where it was encoded, none for the slot's own buffer.
    void PublishResult(const FrameEncoder::Result& result, const uint8_t* jpeg);
    // The encoder's size, or -1 with the failed stage recorded as the last error.
    int32_t Recorded(const JpegResult& result);

    CaptureWindowFactory& windowFactory_;

    mutable std::mutex errorMutex_;                       // the record is written by the capture thread too
    int32_t lastErrorDetail_ = 0;                         // guarded by errorMutex_
    CaptureError lastErrorCode_ = CaptureError::JpegInit; // guarded by errorMutex_
    bool lastErrorSet_ = false;                           // guarded by errorMutex_

    std::atomic<bool> connected_{false};
    std::atomic<bool> previewing_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<int32_t> quality_{35};
    std::atomic<bool> parallelEncoding_{true};
    FrameSlot slot_;
    FrameEncoder encoder_; // the capture thread's while streaming
    // Before the window: the window's capture thread submits to it. After the slot: it publishes there.
    ParallelEncoder parallel_{[this](const FrameEncoder::Result& r, const uint8_t* jpeg) { PublishResult(r, jpeg); }};
    std::unique_ptr<CaptureWindow> captureWindow_;
};

} // namespace brightowl
