#include "capture/CaptureDevice.h"

#include "capture/CaptureWindow.h"
#include "capture/JpegEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace brightowl {
namespace {

// Ten fixed entries of 64 bytes, indexed by the code.
constexpr char kErrorTexts[10][64] = {
    "Error initializing JPEG compression library",
    "Error compressing JPEG data",
    "Error cleaning up JPEG compression library",
    "Error closing compressor",
    "Error. No capture driver has been allocated",
    "Error. Unable to connect to capture driver specified.",
    "Error. Already grabbing images.",
    "Error. Unable to start image capture.",
    "Error. Already previewing images.",
    "Error. Unable to decompress image.",
};

// Copies text into a caller's buffer of size bytes, cut short if need be, always terminated.
void CopyText(const std::string& text, char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0)
        return;
    const size_t bytes = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), bytes);
    buffer[bytes] = '\0';
}

} // namespace

const char* CaptureErrorText(CaptureError code)
{
    const auto index = static_cast<int32_t>(code);
    if (index < 0 || index >= 10)
        return "";
    return kErrorTexts[index];
}

CaptureDevice::CaptureDevice(CaptureWindowFactory& windowFactory) : windowFactory_(windowFactory) {}

CaptureDevice::~CaptureDevice()
{
    ShutdownCapture();
    // The window goes first: once it is gone no frame callback can reach this device.
    captureWindow_.reset();
}

template <typename Operation> auto CaptureDevice::Send(Operation operation)
{
    using Result = std::invoke_result_t<Operation, CaptureWindow&>;
    if (!captureWindow_ || !captureWindow_->Exists())
        return Result{};
    return operation(*captureWindow_);
}

void CaptureDevice::StoreError(CaptureError code, int32_t detail)
{
    std::lock_guard lock(errorMutex_);
    lastErrorCode_ = code;
    lastErrorDetail_ = detail;
    lastErrorSet_ = true;
}

CaptureErrorRecord CaptureDevice::LastError() const
{
    std::lock_guard lock(errorMutex_);
    CaptureErrorRecord record;
    record.detail = lastErrorDetail_;
    record.code = lastErrorCode_;
    record.set = lastErrorSet_;
    return record;
}

int32_t CaptureDevice::CreateCaptureWindow(ParentWindow* parentWindow, uint32_t driverIndex, int32_t quality)
{
    if (captureWindow_)
        ShutdownCapture();
    captureWindow_ =
        windowFactory_.Create("Capture Window", parentWindow, 0, 0, kDefaultVideoWidth, kDefaultVideoHeight);
    if (!captureWindow_)
        return kCaptureFailed;
    ConnectDriver(driverIndex); // a missing camera does not stop the start
    quality_ = quality;
    return kCaptureOk;
}

int32_t CaptureDevice::ConnectDriver(uint32_t driverIndex)
{
    if (connected_)
        Send([](CaptureWindow& w) { return w.DriverDisconnect(); });
    connected_ = false;
    if (Send([driverIndex](CaptureWindow& w) { return w.DriverConnect(driverIndex); })) {
        connected_ = true;
        SetUpFormats();
        return kCaptureOk;
    }
    StoreError(CaptureError::ConnectFailed, 0);
    return kCaptureConnectFailed;
}

int32_t CaptureDevice::SetUpFormats()
{
    if (!connected_)
        return kCaptureOk;
    if (slot_.Capacity() > 0)
        ReleaseFormats();
    const FrameFormat format = Send([](CaptureWindow& w) { return w.VideoFormat(); });
    // Four bytes per pixel; a format too large for a 32-bit length gets no buffer.
    const uint64_t capacity = uint64_t{format.width} * format.height * 4;
    slot_.Allocate(capacity <= INT32_MAX ? static_cast<int32_t>(capacity) : 0);
    return kCaptureOk;
}

int32_t CaptureDevice::ReleaseFormats()
{
    parallel_.Drain();
    slot_.Release();
    // The window owns the decoder; closing it cannot fail, so "Error closing compressor" has no cause here.
    return kCaptureOk;
}

int32_t CaptureDevice::GetImageSize(int32_t& width, int32_t& height)
{
    if (!captureWindow_ || !captureWindow_->Exists())
        return kCaptureOk;
    if (!connected_) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    const CaptureStatus status = Send([](CaptureWindow& w) { return w.GetStatus(); }).value_or(CaptureStatus{});
    width = static_cast<int32_t>(status.uiImageWidth);
    height = static_cast<int32_t>(status.uiImageHeight);
    return kCaptureOk;
}

int32_t CaptureDevice::StartPreview()
{
    if (!connected_) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    if (previewing_) {
        StoreError(CaptureError::AlreadyPreviewing, 0);
        return kCaptureFailed;
    }
    Send([](CaptureWindow& w) { return w.SetPreviewRate(kPreviewRateMs); });
    if (Send([](CaptureWindow& w) { return w.SetPreview(true); }))
        previewing_ = true;
    return kCaptureOk;
}

void CaptureDevice::StopPreview()
{
    if (!connected_ || !previewing_)
        return;
    if (Send([](CaptureWindow& w) { return w.SetPreview(false); }))
        previewing_ = false;
}

bool CaptureDevice::IsPreviewing() const
{
    return previewing_;
}

int32_t CaptureDevice::StartStreaming()
{
    if (!connected_) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    if (streaming_) {
        StoreError(CaptureError::AlreadyStreaming, 0);
        return kCaptureFailed;
    }
    // The window streams on a thread of its own; each frame is encoded into the slot there.
    if (!Send([this](CaptureWindow& w) {
            return w.StartStreaming([this](const Frame& f, PictureSource& p) { EncodeFrame(f, p); });
        })) {
        StoreError(CaptureError::StartCaptureFailed, 0);
        return kCaptureStartFailed;
    }
    streaming_ = true;
    return kCaptureOk;
}

void CaptureDevice::StopStreaming()
{
    if (!connected_ || !streaming_)
        return;
    Send([](CaptureWindow& w) { return w.StopStreaming(); });
    parallel_.Drain(); // frames already handed over are published before StopStreaming returns
    streaming_ = false;
}

bool CaptureDevice::IsStreaming() const
{
    return streaming_;
}

int32_t CaptureDevice::ShowFormatDialog()
{
    if (!connected_) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    Send([](CaptureWindow& w) { return w.DialogVideoFormat(); });
    SetUpFormats();
    return kCaptureOk;
}

int32_t CaptureDevice::ShowSourceDialog()
{
    if (!connected_) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    Send([](CaptureWindow& w) { return w.DialogVideoSource(); });
    SetUpFormats();
    return kCaptureOk;
}

bool CaptureDevice::GetDriverDescription(int32_t index, char* name, int32_t nameSize, char* version,
                                         int32_t versionSize)
{
    std::string driverName, driverVersion;
    if (index < 0 || !windowFactory_.GetDriverDescription(static_cast<uint32_t>(index), driverName, driverVersion))
        return false;
    CopyText(driverName, name, nameSize);
    CopyText(driverVersion, version, versionSize);
    return true;
}

void CaptureDevice::SetQuality(int32_t quality)
{
    if (quality >= 0 && quality <= 100)
        quality_ = quality;
}

void CaptureDevice::ShutdownCapture()
{
    if (streaming_)
        StopStreaming();
    if (previewing_)
        StopPreview();
    ReleaseFormats();
    // The flag is cleared too, so that a second run sends nothing even while the window still exists.
    if (connected_) {
        Send([](CaptureWindow& w) { return w.DriverDisconnect(); });
        connected_ = false;
    }
}

// The writer's side of the slot: encoded into the capture thread's own buffer, so the lock is held
// only to swap the new picture in and readers never wait for an encode.
void CaptureDevice::SetPassthrough(bool on)
{
    encoder_.SetPassthrough(on);
    parallel_.SetPassthrough(on);
}

void CaptureDevice::SetYuvEncoding(bool on)
{
    encoder_.SetYuvEncoding(on);
    parallel_.SetYuvEncoding(on);
}

void CaptureDevice::EncodeFrame(const Frame& frame, PictureSource& picture)
{
    if (parallelEncoding_ && uint64_t{frame.width} * frame.height >= kParallelEncodePixels) {
        parallel_.Submit(frame, picture, slot_.Capacity(), quality_); // dropped when both are busy
        return;
    }
    parallel_.Drain(); // pictures of a larger mode before go first
    PublishResult(encoder_.Encode(frame, picture, slot_.WriteBuffer(), slot_.Capacity(), quality_), nullptr);
}

void CaptureDevice::PublishResult(const FrameEncoder::Result& result, const uint8_t* jpeg)
{
    switch (result.outcome) {
    case FrameEncoder::Outcome::Dropped:
        return; // the slot keeps the picture before it
    case FrameEncoder::Outcome::Undecodable:
        StoreError(CaptureError::DecompressFailed, 0);
        slot_.Publish(0);
        return;
    case FrameEncoder::Outcome::Encoded:
        if (jpeg != nullptr) {
            if (slot_.WriteBuffer() == nullptr || result.jpeg.size > slot_.Capacity()) {
                slot_.Publish(0); // the slot was set up again for a smaller format meanwhile
                return;
            }
            std::memcpy(slot_.WriteBuffer(), jpeg, static_cast<size_t>(result.jpeg.size));
        }
        slot_.Publish(result.jpeg.size);
        return;
    case FrameEncoder::Outcome::Failed:
        slot_.Publish(Recorded(result.jpeg));
        return;
    }
}

int32_t CaptureDevice::Recorded(const JpegResult& result)
{
    if (result.size < 0) {
        StoreError(static_cast<CaptureError>(std::clamp(result.failedStage, 0, 2)), result.detail);
        return -1;
    }
    return result.size;
}

int32_t CaptureDevice::EncodeJpeg(const BitmapInfoHeader& header, const uint8_t* rows, uint8_t* output,
                                  int32_t capacity, int32_t quality)
{
    return Recorded(EncodeJpegPicture(header, rows, output, capacity, quality));
}

} // namespace brightowl
