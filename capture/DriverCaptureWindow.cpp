#include "capture/DriverCaptureWindow.h"

#include "capture/FrameEncoder.h"
#include "common/SettingsLimits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brightowl {

DriverCaptureWindow::DriverCaptureWindow(const DriverCatalog& catalog, DriverDialogs& dialogs, PreviewSink* sink,
                                         ParentWindow* dialogParent, std::chrono::milliseconds reconnectInterval)
    : catalog_(catalog), dialogs_(dialogs), sink_(sink), dialogParent_(dialogParent),
      reconnectInterval_(reconnectInterval)
{
    watcher_ = std::thread(&DriverCaptureWindow::Watch, this);
}

DriverCaptureWindow::~DriverCaptureWindow()
{
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
    Shutdown();
}

void DriverCaptureWindow::Watch()
{
    std::unique_lock lock(watchMutex_);
    while (!watchWake_.wait_for(lock, reconnectInterval_, [this] { return watchStop_; })) {
        lock.unlock();
        Reconnect();
        lock.lock();
    }
}

// A camera that has gone is looked for among the catalog's devices by what names it across an
// unplug (bus and card, or its by-id link), not by index: the kernel may give it another node.
void DriverCaptureWindow::Reconnect()
{
    // A modal dialog of the driver holds the lock for as long as it is open: try again later.
    std::unique_lock lock(driverMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !driver_ || driver_->IsOpen())
        return;
    driverLost_ = true;
    std::unique_ptr<CaptureDriver> driver = catalog_.CreateSame(deviceIds_);
    if (!driver || !driver->Open())
        return;
    StopDriver();
    driver_->Close();
    driver_ = std::move(driver);
    // The same format and size as before the loss, which the camera starts without.
    if (!(driver_->CurrentMode() == mode_))
        driver_->SetMode(mode_);
    driverLost_ = false;
    LoadFormat();
    // A node that opens is not yet a camera that delivers: it is back only once it runs again
    // (when anything wants its frames). Otherwise it is let go, so the module can be unloaded,
    // and looked for again.
    if (!UpdateRunning() || !driver_->IsOpen()) {
        StopDriver();
        driver_->Close();
        driverLost_ = true;
        return;
    }
    std::fprintf(stderr, "brightowl: camera \"%s\" is back; capturing again\n", driver_->Name().c_str());
}

bool DriverCaptureWindow::DriverLost() const
{
    std::lock_guard lock(driverMutex_);
    return driverLost_;
}

void DriverCaptureWindow::Shutdown()
{
    {
        std::lock_guard lock(streamMutex_);
        streaming_ = false;
        streamSink_ = nullptr;
    }
    previewOn_ = false;
    std::lock_guard lock(driverMutex_);
    DisconnectLocked();
}

bool DriverCaptureWindow::IsStreamingOn()
{
    std::lock_guard lock(streamMutex_);
    return streaming_;
}

// The driver runs while the preview or streaming needs its frames.
bool DriverCaptureWindow::UpdateRunning()
{
    const bool wanted = driver_ && (previewOn_ || IsStreamingOn());
    if (wanted && !running_) {
        lastPreview_ = {};
        running_ = driver_->Start([this](const FrameHeader& frame) { OnFrame(frame); });
        CheckDriverLost();
        return running_;
    }
    if (!wanted && running_)
        StopDriver();
    return true;
}

void DriverCaptureWindow::StopDriver()
{
    if (running_ && driver_)
        driver_->Stop();
    running_ = false;
}

void DriverCaptureWindow::LoadFormat()
{
    format_ = {};
    decompressor_.reset();
    if (!driver_)
        return;
    format_ = driver_->VideoFormat();
    mode_ = driver_->CurrentMode();
    if (format_.width != 0)
        decompressor_ = driver_->LocateDecompressor(format_);
}

// A camera that is unplugged stops delivering. The driver says so on stderr, once, with the reason
// it knows; the window only notes it.
void DriverCaptureWindow::CheckDriverLost()
{
    if (driver_ && !driverLost_ && !driver_->IsOpen())
        driverLost_ = true;
}

bool DriverCaptureWindow::DriverConnect(uint32_t driverIndex)
{
    std::lock_guard lock(driverMutex_);
    DisconnectLocked();
    if (driverIndex >= limits::kDriverCount)
        return false;
    std::unique_ptr<CaptureDriver> driver = catalog_.Create(static_cast<int>(driverIndex));
    if (!driver || !driver->Open())
        return false;
    driver_ = std::move(driver);
    driverLost_ = false;
    deviceIds_ = driver_->DeviceIds();
    LoadFormat();
    // The preview stays switched on across a change of driver, as the window's own state.
    UpdateRunning();
    return true;
}

bool DriverCaptureWindow::DriverDisconnect()
{
    std::lock_guard lock(driverMutex_);
    return DisconnectLocked();
}

bool DriverCaptureWindow::DisconnectLocked()
{
    if (!driver_)
        return false;
    {
        std::lock_guard lock(streamMutex_);
        streaming_ = false;
        streamSink_ = nullptr;
    }
    StopDriver();
    driver_->Close();
    driver_.reset();
    decompressor_.reset();
    format_ = {};
    driverLost_ = false;
    deviceIds_.clear();
    return true;
}

// Read from the driver each time: the dialogs may have changed it.
FrameFormat DriverCaptureWindow::VideoFormat()
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return {};
    CheckDriverLost();
    return driver_->VideoFormat();
}

bool DriverCaptureWindow::DialogVideoFormat()
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return false;
    // A driver takes a new mode only while it is stopped.
    const bool wasRunning = running_;
    StopDriver();
    dialogs_.ShowFormatDialog(*driver_, dialogParent_);
    LoadFormat();
    if (wasRunning)
        UpdateRunning();
    return true;
}

bool DriverCaptureWindow::DialogVideoSource()
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return false;
    dialogs_.ShowSourceDialog(*driver_, dialogParent_);
    return true;
}

bool DriverCaptureWindow::SetPreview(bool on)
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return false;
    previewOn_ = on;
    if (!UpdateRunning()) {
        previewOn_ = false;
        return false;
    }
    if (sink_ != nullptr)
        sink_->PreviewStateChanged(on);
    return true;
}

bool DriverCaptureWindow::SetPreviewRate(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return false;
    previewRateMs_ = milliseconds;
    if (sink_ != nullptr)
        sink_->PreviewRateChanged(milliseconds);
    return true;
}

std::optional<CaptureStatus> DriverCaptureWindow::GetStatus()
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return std::nullopt;
    CheckDriverLost();
    CaptureStatus status;
    status.uiImageWidth = format_.width;
    status.uiImageHeight = format_.height;
    return status;
}

bool DriverCaptureWindow::StartStreaming(StreamSink sink)
{
    std::lock_guard driverLock(driverMutex_);
    if (!driver_ || !sink)
        return false;
    {
        std::lock_guard lock(streamMutex_);
        streamSink_ = std::move(sink);
        streaming_ = true;
    }
    if (!UpdateRunning()) {
        std::lock_guard lock(streamMutex_);
        streaming_ = false;
        streamSink_ = nullptr;
        return false;
    }
    return true;
}

bool DriverCaptureWindow::StopStreaming()
{
    {
        // Waits for a running sink call; none starts afterwards.
        std::lock_guard lock(streamMutex_);
        if (!streaming_)
            return false;
        streaming_ = false;
        streamSink_ = nullptr;
    }
    std::lock_guard lock(driverMutex_);
    UpdateRunning();
    return true;
}

// One decode per frame, shared by the stream sink (the encoder) and the preview; a frame that neither
// wants is not decoded at all.
void DriverCaptureWindow::OnFrame(const FrameHeader& header)
{
    const bool previewDue = PreviewDue();
    const Frame frame{format_.fourcc,     format_.width, format_.height,  format_.bytesPerLine,
                      header.timestampUs, header.data,   header.bytesUsed};
    PictureSource picture([this, &header] {
        PictureView decoded = Decode(header);
        decoded.timestampUs = header.timestampUs;
        return decoded;
    });
    // A preview of raw frames needs the 24-bit picture anyway: decoded first, the encoder takes it too.
    if (previewDue && !FrameEncoder::IsJpeg(frame.fourcc))
        picture.Picture();
    {
        std::lock_guard lock(streamMutex_);
        const bool stream = streaming_ && streamSink_;
        if (!stream && !previewDue)
            return;
        if (stream)
            streamSink_(frame, picture);
    }
    if (previewDue)
        Preview(frame, picture);
}

// The decoded picture when there is one; a JPEG that the encoder passed on undecoded goes to the
// preview as it is, to be decoded there at the preview's own pace and size.
void DriverCaptureWindow::Preview(const Frame& frame, PictureSource& picture)
{
    if (!picture.Decoded() && FrameEncoder::IsJpeg(frame.fourcc)) {
        sink_->PresentJpeg(frame);
        return;
    }
    const PictureView view = picture.Picture();
    if (!view.Empty())
        sink_->PresentFrame(view);
}

bool DriverCaptureWindow::PreviewDue()
{
    if (!previewOn_ || sink_ == nullptr)
        return false;
    // A quarter of the period as slack, so that a 33 ms preview takes every frame of a 30 fps driver.
    const auto now = std::chrono::steady_clock::now();
    const auto period = std::chrono::milliseconds(previewRateMs_.load());
    if (now - lastPreview_ < period - period / 4)
        return false;
    lastPreview_ = now;
    return true;
}

// The frame as a picture: decoded (into the decompressor's buffer, valid until the next frame), or
// the driver's own bytes when they already are BGR24 rows of the format's size. Empty when it cannot
// be decoded or is shorter than such rows.
PictureView DriverCaptureWindow::Decode(const FrameHeader& frame)
{
    if (decompressor_)
        return decompressor_->Decompress(frame.data, frame.bytesUsed);
    if (format_.fourcc != kFourCcBgr24 || format_.width == 0 || format_.height == 0)
        return {};
    const uint64_t rowBytes = uint64_t{3} * format_.width;
    const uint64_t stride = format_.bytesPerLine != 0 ? format_.bytesPerLine : rowBytes;
    if (frame.data == nullptr || stride < rowBytes || stride > INT32_MAX ||
        frame.bytesUsed < stride * (format_.height - 1) + rowBytes)
        return {};
    return {frame.data, static_cast<int32_t>(format_.width), static_cast<int32_t>(format_.height),
            static_cast<ptrdiff_t>(stride), 0};
}

} // namespace brightowl
