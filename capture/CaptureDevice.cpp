#include "capture/CaptureDevice.h"

#include "capture/JpegEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brightowl {
namespace {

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

CaptureDevice::CaptureDevice(const DriverCatalog& catalog, DriverDialogs& dialogs, PreviewHost* previews,
                             std::chrono::milliseconds reconnectInterval)
    : dialogs_(dialogs), previews_(previews), session_(catalog, reconnectInterval)
{
    session_.SetErrorSink([this](CaptureError code, int32_t detail) { StoreError(code, detail); });
}

CaptureDevice::~CaptureDevice()
{
    ShutdownCapture();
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
    if (windowMade_)
        ShutdownCapture();
    if (previews_ != nullptr) {
        PreviewSink* sink = previews_->Show(parentWindow, 0, 0, kDefaultVideoWidth, kDefaultVideoHeight);
        if (sink == nullptr)
            return kCaptureFailed;
        session_.SetPreviewSink(sink);
    }
    windowMade_ = true;
    dialogParent_ = parentWindow;
    ConnectDriver(driverIndex); // a missing camera does not stop the start
    session_.SetQuality(quality);
    return kCaptureOk;
}

int32_t CaptureDevice::ConnectDriver(uint32_t driverIndex)
{
    if (windowMade_ && session_.Connect(driverIndex)) {
        SetUpFormats();
        return kCaptureOk;
    }
    StoreError(CaptureError::ConnectFailed, 0);
    return kCaptureConnectFailed;
}

// The session sizes the slot for each mode it takes; this sizes it for the current one.
int32_t CaptureDevice::SetUpFormats()
{
    session_.SizeSlot();
    return kCaptureOk;
}

int32_t CaptureDevice::ReleaseFormats()
{
    session_.ReleaseSlot();
    // The session owns the decoder; closing it cannot fail, so "Error closing compressor" has no cause here.
    return kCaptureOk;
}

int32_t CaptureDevice::GetImageSize(int32_t& width, int32_t& height)
{
    if (!windowMade_)
        return kCaptureOk;
    if (!session_.Connected()) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    const FrameFormat format = session_.Format();
    width = static_cast<int32_t>(format.width);
    height = static_cast<int32_t>(format.height);
    return kCaptureOk;
}

int32_t CaptureDevice::StartPreview()
{
    if (!session_.Connected()) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    if (previewing_) {
        StoreError(CaptureError::AlreadyPreviewing, 0);
        return kCaptureFailed;
    }
    session_.SetPreviewRate(kPreviewRateMs);
    if (session_.SetPreview(true))
        previewing_ = true;
    return kCaptureOk;
}

void CaptureDevice::StopPreview()
{
    if (!session_.Connected() || !previewing_)
        return;
    if (session_.SetPreview(false))
        previewing_ = false;
}

bool CaptureDevice::IsPreviewing() const
{
    return previewing_;
}

int32_t CaptureDevice::StartStreaming()
{
    if (!session_.Connected()) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    if (streaming_) {
        StoreError(CaptureError::AlreadyStreaming, 0);
        return kCaptureFailed;
    }
    if (!session_.Start()) {
        StoreError(CaptureError::StartCaptureFailed, 0);
        return kCaptureStartFailed;
    }
    streaming_ = true;
    return kCaptureOk;
}

void CaptureDevice::StopStreaming()
{
    if (!session_.Connected() || !streaming_)
        return;
    session_.Stop(); // pictures already on their way are published before it returns
    streaming_ = false;
}

bool CaptureDevice::IsStreaming() const
{
    return streaming_;
}

// The dialogs work on the session: a mode chosen there goes through the whole pipeline.
int32_t CaptureDevice::ShowFormatDialog()
{
    if (!session_.Connected()) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    dialogs_.ShowFormatDialog(session_, dialogParent_);
    SetUpFormats();
    return kCaptureOk;
}

int32_t CaptureDevice::ShowSourceDialog()
{
    if (!session_.Connected()) {
        StoreError(CaptureError::NoDriver, 0);
        return kCaptureFailed;
    }
    dialogs_.ShowSourceDialog(session_, dialogParent_);
    SetUpFormats();
    return kCaptureOk;
}

bool CaptureDevice::GetDriverDescription(int32_t index, char* name, int32_t nameSize, char* version,
                                         int32_t versionSize)
{
    std::string driverName, driverVersion;
    if (index < 0 || !session_.Describe(index, driverName, driverVersion))
        return false;
    CopyText(driverName, name, nameSize);
    CopyText(driverVersion, version, versionSize);
    return true;
}

void CaptureDevice::SetQuality(int32_t quality)
{
    if (quality >= 0 && quality <= 100)
        session_.SetQuality(quality);
}

void CaptureDevice::ShutdownCapture()
{
    if (streaming_)
        StopStreaming();
    if (previewing_)
        StopPreview();
    ReleaseFormats();
    session_.Disconnect();
}

int32_t CaptureDevice::EncodeJpeg(const BitmapInfoHeader& header, const uint8_t* rows, uint8_t* output,
                                  int32_t capacity, int32_t quality)
{
    const JpegResult result = EncodeJpegPicture(header, rows, output, capacity, quality);
    if (result.size < 0) {
        StoreError(static_cast<CaptureError>(std::clamp(result.failedStage, 0, 2)), result.detail);
        return -1;
    }
    return result.size;
}

} // namespace brightowl
