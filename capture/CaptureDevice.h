#pragma once

#include "capture/BitmapInfoHeader.h"
#include "capture/CaptureDriver.h"
#include "capture/CaptureError.h"
#include "capture/CaptureResult.h"
#include "capture/CaptureSession.h"
#include "capture/DriverDialogs.h"
#include "capture/JpegEncoder.h"
#include "capture/ParentWindow.h"
#include "capture/PreviewHost.h"
#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace brightowl {

// The preview's size before a camera reports its video, and the size the main window fits itself
// to whenever the video size cannot be had.
inline constexpr int32_t kDefaultVideoWidth = 640;
inline constexpr int32_t kDefaultVideoHeight = 480;

// The program's link to the camera, as the main window and the servers see it: the thin face of one
// capture session (which owns the camera, the encoders and the latest-frame slot), with the results,
// last-error record and dialogs the window relies on. Every operation runs on the user-interface
// thread except LockFrame / CopyFrameAndUnlock (client threads).
class CaptureDevice : public StreamingControl
{
public:
    // The catalog and the dialogs outlive the device; without a preview host the device only
    // streams (benchmarks, tests, a program without a window). A camera that has gone is looked
    // for again every reconnectInterval.
    CaptureDevice(const DriverCatalog& catalog, DriverDialogs& dialogs, PreviewHost* previews = nullptr,
                  std::chrono::milliseconds reconnectInterval = CaptureSession::kReconnectInterval);
    ~CaptureDevice() override;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // The operations answering int32_t answer kCaptureOk or one of the negative results of
    // capture/CaptureResult.h, the reason stored as the last error.
    // The preview is made as a child of parentWindow.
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
    void SetPassthrough(bool on) { session_.SetPassthrough(on); }
    void ShutdownCapture();
    int32_t SetUpFormats();
    int32_t ReleaseFormats();

    // The pipeline behind the device: its mode, encoding and slot, for whoever drives it without dialogs.
    CaptureSession& Session() { return session_; }
    // The latest-frame slot, which client threads read.
    FrameSlot& Slot() { return session_.Slot(); }
    int32_t LockFrame() { return Slot().LockFrame(); }
    void CopyFrameAndUnlock(uint8_t* destination) { Slot().CopyFrameAndUnlock(destination); }
    int32_t EncodeJpeg(const BitmapInfoHeader& header, const uint8_t* rows, uint8_t* output, int32_t capacity,
                       int32_t quality);

    CaptureErrorRecord LastError() const;

private:
    void StoreError(CaptureError code, int32_t detail);

    DriverDialogs& dialogs_;
    PreviewHost* previews_;
    ParentWindow* dialogParent_ = nullptr; // the window the preview and the dialogs are children of

    mutable std::mutex errorMutex_;                       // the record is written by the capture thread too
    int32_t lastErrorDetail_ = 0;                         // guarded by errorMutex_
    CaptureError lastErrorCode_ = CaptureError::JpegInit; // guarded by errorMutex_
    bool lastErrorSet_ = false;                           // guarded by errorMutex_

    bool windowMade_ = false; // CreateCaptureWindow has succeeded
    std::atomic<bool> previewing_{false};
    std::atomic<bool> streaming_{false};
    CaptureSession session_;
};

} // namespace brightowl
