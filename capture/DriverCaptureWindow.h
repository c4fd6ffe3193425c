#pragma once

#include "capture/CaptureWindow.h"
#include "capture/Decompressor.h"
#include "capture/DriverDialogs.h"
#include "capture/PreviewSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brightowl {

// The capture window's engine: connects one driver of a catalog, runs it while the preview or
// streaming is on, and decodes each frame once into a picture, which goes to the stream sink
// while streaming and to the preview sink at the preview rate. Owns the connected driver. Operations
// run on the user-interface thread; the decoding and the stream sink run on the driver's frame thread.
// A camera that goes away is watched for on a thread of the window's own, and taken up again in the
// same mode when it is back, with the preview and streaming as they were.
class DriverCaptureWindow : public CaptureWindow
{
public:
    // How often a window whose camera has gone looks for it again.
    static constexpr std::chrono::milliseconds kReconnectInterval{250};

    // The catalog and the dialogs outlive the window; the sink may be null (no preview shown).
    // The driver dialogs are shown as children of dialogParent.
    DriverCaptureWindow(const DriverCatalog& catalog, DriverDialogs& dialogs, PreviewSink* sink,
                        ParentWindow* dialogParent, std::chrono::milliseconds reconnectInterval = kReconnectInterval);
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

    // True once the connected driver has gone (its device unplugged or failed), until it is back.
    bool DriverLost() const;

protected:
    // Stops streaming and the preview and closes the driver; no sink call runs once it returns.
    void Shutdown();

private:
    bool DisconnectLocked();
    void Watch();
    void Reconnect();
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
    // Guards the driver and what goes with it (running_, driverLost_, mode_, deviceIds_, and the
    // replacement of format_ and decompressor_): the watcher thread replaces a driver that came back.
    mutable std::mutex driverMutex_;
    std::unique_ptr<CaptureDriver> driver_;
    bool running_ = false;
    bool driverLost_ = false;
    VideoMode mode_;                     // the connected driver's, to set again on its return
    std::vector<std::string> deviceIds_; // the connected driver's
    std::atomic<bool> previewOn_{false};
    std::atomic<int32_t> previewRateMs_{kPreviewRateMs};

    // Read on the frame thread while the driver runs, replaced only while it is stopped.
    FrameFormat format_;
    std::unique_ptr<Decompressor> decompressor_;
    std::chrono::steady_clock::time_point lastPreview_; // frame thread

    const std::chrono::milliseconds reconnectInterval_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchStop_ = false; // guarded by watchMutex_
    std::thread watcher_;

    std::mutex streamMutex_; // held while the stream sink runs
    StreamSink streamSink_;  // guarded by streamMutex_
    bool streaming_ = false; // guarded by streamMutex_
};

} // namespace brightowl
