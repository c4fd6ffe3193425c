#pragma once

#include "capture/CaptureWindow.h"
#include "capture/Decompressor.h"
#include "capture/DriverDialogs.h"
#include "capture/PreviewSink.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace brightowl {

// The capture window's engine: connects one driver of a catalog, runs it while the preview or
// streaming is on, and decodes each frame once into a picture, which goes to the stream sink
// while streaming and to the preview sink at the preview rate. Owns the connected driver. Operations
// run on the user-interface thread; the decoding and the stream sink run on the driver's frame thread.
class DriverCaptureWindow : public CaptureWindow
{
public:
    // The catalog and the dialogs outlive the window; the sink may be null (no preview shown).
    // The driver dialogs are shown as children of dialogParent.
    DriverCaptureWindow(const DriverCatalog& catalog, DriverDialogs& dialogs, PreviewSink* sink,
                        ParentWindow* dialogParent);
    ~DriverCaptureWindow() override;
    DriverCaptureWindow(const DriverCaptureWindow&) = delete;
    DriverCaptureWindow& operator=(const DriverCaptureWindow&) = delete;

    bool Exists() const override { return true; }
    bool DriverConnect(uint32_t driverIndex) override;
    bool DriverDisconnect() override;
    FrameFormat VideoFormat() override;
    bool DialogVideoFormat() override;
    bool DialogVideoSource() override;
    bool SetPreview(bool on) override;
    bool SetPreviewRate(int32_t milliseconds) override;
    std::optional<CaptureStatus> GetStatus() override;
    bool StartStreaming(StreamSink sink) override;
    bool StopStreaming() override;

    // True once the connected driver has gone (its device unplugged or failed).
    bool DriverLost() const { return driverLost_; }

protected:
    // Stops streaming and the preview and closes the driver; no sink call runs once it returns.
    void Shutdown();

private:
    bool IsStreamingOn();
    bool UpdateRunning();
    void StopDriver();
    void LoadFormat();
    void CheckDriverLost();
    void OnFrame(const FrameHeader& frame);
    bool PreviewDue();
    PictureView Decode(const FrameHeader& frame);
    void Preview(const Frame& frame, PictureSource& picture);

    const DriverCatalog& catalog_;
    DriverDialogs& dialogs_;
    PreviewSink* sink_;
    ParentWindow* dialogParent_;
    std::unique_ptr<CaptureDriver> driver_;
    bool running_ = false;
    bool driverLost_ = false;
    std::atomic<bool> previewOn_{false};
    std::atomic<int32_t> previewRateMs_{kPreviewRateMs};

    // Read on the frame thread while the driver runs, replaced only while it is stopped.
    FrameFormat format_;
    std::unique_ptr<Decompressor> decompressor_;
    std::chrono::steady_clock::time_point lastPreview_; // frame thread

    std::mutex streamMutex_; // held while the stream sink runs
    StreamSink streamSink_;  // guarded by streamMutex_
    bool streaming_ = false; // guarded by streamMutex_
};

} // namespace brightowl
