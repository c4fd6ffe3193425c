#include "capture/CaptureSession.h"

#include "common/SettingsLimits.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace brightowl {

CaptureSession::CaptureSession(const DriverCatalog& catalog, std::chrono::milliseconds reconnectInterval)
    : catalog_(catalog), reconnectInterval_(reconnectInterval)
{
    watcher_ = std::thread(&CaptureSession::Watch, this);
}

CaptureSession::~CaptureSession()
{
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
    Disconnect();
    parallel_.Drain();
}

void CaptureSession::Watch()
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
void CaptureSession::Reconnect()
{
    // A mode change holds the lock while it runs: try again later.
    std::unique_lock lock(driverMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !driver_ || driver_->IsOpen())
        return;
    driverLost_ = true;
    // The lost device is let go at once, so that its node can go and its module be unloaded.
    StopDriver();
    driver_->Close();
    std::unique_ptr<CaptureDriver> driver = catalog_.CreateSame(deviceIds_);
    if (!driver || !driver->Open())
        return;
    driver_ = std::move(driver);
    // The same format and size as before the loss, which the camera starts without.
    if (!(driver_->CurrentMode() == mode_))
        driver_->SetMode(mode_);
    driverLost_ = false;
    const FrameFormat before = format_;
    LoadFormat();
    // Back in the same format, the last picture stays for the viewers until a new one comes.
    if (!(format_ == before))
        SizeSlotLocked();
    // A node that opens is not yet a camera that delivers: it is back only once it runs again
    // (when anything wants its frames). Otherwise it is let go, so that its module can be
    // unloaded, and looked for again.
    if (!UpdateRunning() || !driver_->IsOpen()) {
        StopDriver();
        driver_->Close();
        driverLost_ = true;
        return;
    }
    std::fprintf(stderr, "brightowl: camera \"%s\" is back; capturing again\n", driver_->Name().c_str());
}

bool CaptureSession::Connect(uint32_t driverIndex)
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
    SizeSlotLocked();
    // The preview stays switched on across a change of camera.
    UpdateRunning();
    return true;
}

bool CaptureSession::Disconnect()
{
    std::lock_guard lock(driverMutex_);
    return DisconnectLocked();
}

bool CaptureSession::DisconnectLocked()
{
    if (!driver_)
        return false;
    {
        std::lock_guard lock(streamMutex_);
        streaming_ = false;
    }
    StopDriver();
    parallel_.Drain();
    driver_->Close();
    driver_.reset();
    decompressor_.reset();
    format_ = {};
    driverLost_ = false;
    deviceIds_.clear();
    // A picture of a camera no longer connected would mislead: the preview turns black.
    if (previewSink_ != nullptr)
        previewSink_->Clear();
    return true;
}

bool CaptureSession::Connected() const
{
    std::lock_guard lock(driverMutex_);
    return driver_ != nullptr;
}

bool CaptureSession::DriverLost() const
{
    std::lock_guard lock(driverMutex_);
    return driverLost_;
}

// Read from the driver each time: a camera that has gone says so here first.
FrameFormat CaptureSession::Format() const
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return {};
    CheckDriverLost();
    return format_;
}

std::vector<PixelFormatChoice> CaptureSession::PixelFormats() const
{
    std::lock_guard lock(driverMutex_);
    return driver_ ? driver_->PixelFormats() : std::vector<PixelFormatChoice>{};
}

std::vector<FrameInterval> CaptureSession::FrameIntervals(uint32_t fourcc, FrameSize size) const
{
    std::lock_guard lock(driverMutex_);
    return driver_ ? driver_->FrameIntervals(fourcc, size) : std::vector<FrameInterval>{};
}

VideoMode CaptureSession::CurrentMode() const
{
    std::lock_guard lock(driverMutex_);
    return driver_ ? driver_->CurrentMode() : VideoMode{};
}

bool CaptureSession::SetMode(const VideoMode& mode)
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return false;
    const bool wasRunning = running_;
    StopDriver();
    const bool set = driver_->SetMode(mode);
    LoadFormat();
    SizeSlotLocked();
    if (wasRunning)
        UpdateRunning();
    return set;
}

std::vector<ControlInfo> CaptureSession::Controls() const
{
    std::lock_guard lock(driverMutex_);
    return driver_ ? driver_->Controls() : std::vector<ControlInfo>{};
}

bool CaptureSession::SetControl(uint32_t id, int32_t value)
{
    std::lock_guard lock(driverMutex_);
    return driver_ && driver_->SetControl(id, value);
}

bool CaptureSession::Start()
{
    std::lock_guard driverLock(driverMutex_);
    if (!driver_)
        return false;
    {
        std::lock_guard lock(streamMutex_);
        streaming_ = true;
    }
    if (!UpdateRunning()) {
        std::lock_guard lock(streamMutex_);
        streaming_ = false;
        return false;
    }
    return true;
}

bool CaptureSession::Stop()
{
    {
        // Waits for a frame being encoded; none starts afterwards.
        std::lock_guard lock(streamMutex_);
        if (!streaming_)
            return false;
        streaming_ = false;
    }
    parallel_.Drain(); // pictures already handed to the encoders are published before Stop returns
    std::lock_guard lock(driverMutex_);
    UpdateRunning();
    return true;
}

bool CaptureSession::Running() const
{
    std::lock_guard lock(streamMutex_);
    return streaming_;
}

bool CaptureSession::SetPreview(bool on)
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return false;
    previewOn_ = on;
    if (!UpdateRunning()) {
        previewOn_ = false;
        return false;
    }
    if (previewSink_ != nullptr)
        previewSink_->PreviewStateChanged(on);
    return true;
}

bool CaptureSession::SetPreviewRate(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return false;
    previewRateMs_ = milliseconds;
    if (previewSink_ != nullptr)
        previewSink_->PreviewRateChanged(milliseconds);
    return true;
}

void CaptureSession::SetPassthrough(bool on)
{
    encoder_.SetPassthrough(on);
    parallel_.SetPassthrough(on);
}

void CaptureSession::SetYuvEncoding(bool on)
{
    encoder_.SetYuvEncoding(on);
    parallel_.SetYuvEncoding(on);
}

void CaptureSession::SizeSlot()
{
    std::lock_guard lock(driverMutex_);
    if (!driver_)
        return;
    const bool wasRunning = running_;
    StopDriver();
    SizeSlotLocked();
    if (wasRunning)
        UpdateRunning();
}

void CaptureSession::ReleaseSlot()
{
    std::lock_guard lock(driverMutex_);
    const bool wasRunning = running_;
    StopDriver();
    parallel_.Drain();
    slot_.Release();
    if (wasRunning)
        UpdateRunning();
}

// The driver is stopped: nothing writes into the slot while it is set up again, with no picture of
// the mode before.
void CaptureSession::SizeSlotLocked()
{
    parallel_.Drain();
    const uint64_t capacity = uint64_t{format_.width} * format_.height * 4;
    slot_.Release();
    slot_.Allocate(capacity <= INT32_MAX ? static_cast<int32_t>(capacity) : 0);
}

bool CaptureSession::UpdateRunning()
{
    bool streaming = false;
    {
        std::lock_guard lock(streamMutex_);
        streaming = streaming_;
    }
    const bool wanted = driver_ && (previewOn_ || streaming);
    if (wanted && !running_) {
        lastPreview_ = {};
        running_ = driver_->Start([this](const Frame& frame) { OnFrame(frame); });
        CheckDriverLost();
        return running_;
    }
    if (!wanted && running_)
        StopDriver();
    return true;
}

void CaptureSession::StopDriver()
{
    if (running_ && driver_)
        driver_->Stop();
    running_ = false;
}

void CaptureSession::LoadFormat()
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
// it knows; the session notes it and the watcher looks for the camera again.
void CaptureSession::CheckDriverLost() const
{
    if (driver_ && !driverLost_ && !driver_->IsOpen())
        driverLost_ = true;
}

// One decode per frame, shared by the encoder and the preview; a frame that neither wants is not
// decoded at all.
void CaptureSession::OnFrame(const Frame& frame)
{
    const bool previewDue = PreviewDue();
    PictureSource picture([this, &frame] {
        PictureView decoded = Decode(frame);
        decoded.timestampUs = frame.timestampUs;
        return decoded;
    });
    // A preview of raw frames needs the 24-bit picture anyway: decoded first, the encoder takes it too.
    if (previewDue && !FrameEncoder::IsJpeg(frame.fourcc))
        picture.Picture();
    {
        std::lock_guard lock(streamMutex_);
        if (streaming_)
            Encode(frame, picture);
        else if (!previewDue)
            return;
    }
    if (previewDue)
        Preview(frame, picture);
}

void CaptureSession::Encode(const Frame& frame, PictureSource& picture)
{
    if (parallelEncoding_ && uint64_t{frame.width} * frame.height >= kParallelEncodePixels) {
        parallel_.Submit(frame, picture, slot_.Capacity(), quality_); // dropped when both are busy
        return;
    }
    parallel_.Drain(); // pictures of a larger mode before go first
    Publish(encoder_.Encode(frame, picture, slot_.WriteBuffer(), slot_.Capacity(), quality_), nullptr);
}

// Puts one frame's outcome into the slot; jpeg is where it was encoded, none for the slot's own
// buffer. The lock is held only to swap the new picture in, so readers never wait for an encode.
void CaptureSession::Publish(const FrameEncoder::Result& result, const uint8_t* jpeg)
{
    switch (result.outcome) {
    case FrameEncoder::Outcome::Dropped:
        return; // the slot keeps the picture before it
    case FrameEncoder::Outcome::Undecodable:
        if (errorSink_)
            errorSink_(CaptureError::DecompressFailed, 0);
        slot_.Publish(0);
        return;
    case FrameEncoder::Outcome::Encoded:
        if (jpeg != nullptr) {
            if (slot_.WriteBuffer() == nullptr || result.jpeg.size > slot_.Capacity()) {
                slot_.Publish(0);
                return;
            }
            std::memcpy(slot_.WriteBuffer(), jpeg, static_cast<size_t>(result.jpeg.size));
        }
        slot_.Publish(result.jpeg.size);
        return;
    case FrameEncoder::Outcome::Failed:
        if (errorSink_)
            errorSink_(static_cast<CaptureError>(std::clamp(result.jpeg.failedStage, 0, 2)), result.jpeg.detail);
        slot_.Publish(-1);
        return;
    }
}

// The decoded picture when there is one; a JPEG that the encoder passed on undecoded goes to the
// preview as it is, to be decoded there at the preview's own pace and size.
void CaptureSession::Preview(const Frame& frame, PictureSource& picture)
{
    if (!picture.Decoded() && FrameEncoder::IsJpeg(frame.fourcc)) {
        previewSink_->PresentJpeg(frame);
        return;
    }
    const PictureView view = picture.Picture();
    if (!view.Empty())
        previewSink_->PresentFrame(view);
}

bool CaptureSession::PreviewDue()
{
    if (!previewOn_ || previewSink_ == nullptr)
        return false;
    // A quarter of the period as slack, so that a 33 ms preview takes every frame of a 30 fps camera.
    const auto now = std::chrono::steady_clock::now();
    const auto period = std::chrono::milliseconds(previewRateMs_.load());
    if (now - lastPreview_ < period - period / 4)
        return false;
    lastPreview_ = now;
    return true;
}

// The frame as a picture: decoded (into the decompressor's buffer, valid until the next frame), or
// the driver's own bytes when they already are BGR24 rows of the frame's size. Empty when it cannot
// be decoded or is shorter than such rows.
PictureView CaptureSession::Decode(const Frame& frame)
{
    if (decompressor_)
        return decompressor_->Decompress(frame.data, frame.bytes);
    if (frame.fourcc != kFourCcBgr24 || frame.width == 0 || frame.height == 0)
        return {};
    const uint64_t rowBytes = uint64_t{3} * frame.width;
    const uint64_t stride = frame.stride != 0 ? frame.stride : rowBytes;
    if (frame.data == nullptr || stride < rowBytes || stride > INT32_MAX ||
        frame.bytes < stride * (frame.height - 1) + rowBytes)
        return {};
    return {frame.data, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height),
            static_cast<ptrdiff_t>(stride), 0};
}

} // namespace brightowl
