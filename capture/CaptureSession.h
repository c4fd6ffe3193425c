#pragma once

#include "capture/CameraModel.h"
#include "capture/CaptureDriver.h"
#include "capture/CaptureError.h"
#include "capture/Decompressor.h"
#include "capture/Frame.h"
#include "capture/FrameEncoder.h"
#include "capture/ParallelEncoder.h"
#include "capture/PictureSource.h"
#include "capture/PreviewSink.h"
#include "frameslot/FrameSlot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brightowl {

// How often the preview shows the newest frame, in milliseconds (about 30 a second).
inline constexpr int32_t kPreviewRateMs = 33;

// One camera's pipeline, from the driver to the frame slot: connects a driver of the catalog, runs
// it while the preview or the stream needs its frames, and turns each frame into the slot's JPEG
// picture (the camera's own with passthrough, from its YUV planes, or from its 24-bit picture,
// decoded once for the encoder and the preview alike). Owns the driver, its decoder, the encoders
// and the slot.
//
// Operations run on the thread that owns the session (the user interface's); the encoding and the
// preview sink run on the driver's frame thread. A camera that goes away is looked for again on a
// thread of the session's own and taken up in the same mode when it is back, with the preview and
// the stream as they were.
class CaptureSession : public CameraModel
{
public:
    // How often a session whose camera has gone looks for it again.
    static constexpr std::chrono::milliseconds kReconnectInterval{250};
    // From this many pixels up a picture is encoded by two threads in turn.
    static constexpr uint64_t kParallelEncodePixels = uint64_t{1920} * 1080;

    // Told of an encoding failure, on the frame thread or an encoder's.
    using ErrorSink = std::function<void(CaptureError code, int32_t detail)>;

    // The catalog outlives the session.
    explicit CaptureSession(const DriverCatalog& catalog,
                            std::chrono::milliseconds reconnectInterval = kReconnectInterval);
    ~CaptureSession() override;
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Name and version texts of the catalog's driver at index; false when there is none.
    bool Describe(int index, std::string& name, std::string& version) const
    {
        return catalog_.Describe(index, name, version);
    }
    // The camera. Connect replaces the connected one; false when the driver cannot be opened.
    bool Connect(uint32_t driverIndex);
    // False when no driver was connected.
    bool Disconnect();
    bool Connected() const;
    // True once the connected camera has gone (unplugged, failed), until it is back.
    bool DriverLost() const;
    // The connected camera's format; width 0 without one.
    FrameFormat Format() const;

    // The camera's modes and controls. A new mode goes through the whole pipeline: the driver is
    // stopped for it, the slot sized for it, and the driver started again if it ran.
    std::vector<PixelFormatChoice> PixelFormats() const override;
    std::vector<FrameInterval> FrameIntervals(uint32_t fourcc, FrameSize size) const override;
    VideoMode CurrentMode() const override;
    bool SetMode(const VideoMode& mode) override;
    std::vector<ControlInfo> Controls() const override;
    bool SetControl(uint32_t id, int32_t value) override;

    // Pictures into the slot. Start is false without a camera or when it refuses to capture; once
    // Stop returns no picture is published any more.
    bool Start();
    bool Stop();
    bool Running() const;

    // The preview: where its frames go (none: no preview), set before the first Connect.
    void SetPreviewSink(PreviewSink* sink) { previewSink_ = sink; }
    // False without a camera, or when it refuses to capture.
    bool SetPreview(bool on);
    bool Previewing() const { return previewOn_; }
    // Milliseconds between preview frames; false for 0 or less.
    bool SetPreviewRate(int32_t milliseconds);

    // Encoding; any thread, the next frame takes the new setting.
    void SetQuality(int32_t quality) { quality_ = quality; }
    // A Motion-JPEG camera's pictures go to the slot as they come; the quality then does not apply.
    void SetPassthrough(bool on);
    // Encoding from YUV planes where no preview needs the 24-bit picture (on by default).
    void SetYuvEncoding(bool on);
    // Two encoders for large pictures (on by default); off, every picture is encoded on the frame thread.
    void SetParallelEncoding(bool on) { parallelEncoding_ = on; }
    void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }

    // The slot, which readers take pictures from.
    FrameSlot& Slot() { return slot_; }
    // Sizes the slot for the camera's format (four bytes a pixel; none for a format too large for
    // a 32-bit length), stopping the driver for it if it runs; nothing without a camera.
    void SizeSlot();
    // Empties the slot once the pictures on their way are published.
    void ReleaseSlot();

private:
    void Watch();
    void Reconnect();
    bool DisconnectLocked();
    // Runs the driver while the preview or the stream needs its frames; false when it refuses.
    bool UpdateRunning();
    void StopDriver();
    void LoadFormat();
    void SizeSlotLocked();
    void CheckDriverLost() const;
    void OnFrame(const Frame& frame);
    bool PreviewDue();
    PictureView Decode(const Frame& frame);
    void Encode(const Frame& frame, PictureSource& picture);
    void Publish(const FrameEncoder::Result& result, const uint8_t* jpeg);
    void Preview(const Frame& frame, PictureSource& picture);

    const DriverCatalog& catalog_;
    PreviewSink* previewSink_ = nullptr;
    ErrorSink errorSink_;

    // Guards the driver and what goes with it: the watcher thread replaces a camera that came back.
    mutable std::mutex driverMutex_;
    std::unique_ptr<CaptureDriver> driver_;
    bool running_ = false;               // the driver delivers frames
    mutable bool driverLost_ = false;    // found out by reads too
    VideoMode mode_;                     // the camera's, to set again on its return
    std::vector<std::string> deviceIds_; // the camera's, to know it again
    std::atomic<bool> previewOn_{false};
    std::atomic<int32_t> previewRateMs_{kPreviewRateMs};

    // Read on the frame thread while the driver runs, replaced only while it is stopped.
    FrameFormat format_;
    std::unique_ptr<Decompressor> decompressor_;
    std::chrono::steady_clock::time_point lastPreview_; // frame thread

    mutable std::mutex streamMutex_; // held while a frame is encoded
    bool streaming_ = false;         // guarded by streamMutex_

    std::atomic<int32_t> quality_{35};
    std::atomic<bool> parallelEncoding_{true};
    FrameSlot slot_;
    FrameEncoder encoder_; // the frame thread's
    // After the slot: it publishes there.
    ParallelEncoder parallel_{[this](const FrameEncoder::Result& r, const uint8_t* jpeg) { Publish(r, jpeg); }};

    const std::chrono::milliseconds reconnectInterval_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchStop_ = false; // guarded by watchMutex_
    std::thread watcher_;
};

} // namespace brightowl
