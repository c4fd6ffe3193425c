/*
 * Drives one V4L2 capture device through V4l2DeviceOps. Open checks the node and caches its
 * current format and by-id links. Start hands the descriptor to a V4l2Stream whose lost callback,
 * OnLost, marks the device gone and drops the descriptor. Queries and control changes go straight
 * to the descriptor as ioctls. mutex_ guards the descriptor, the cached format and links, and the
 * lost flag, while the stream and sink_ are changed outside it, so that ending a stream never
 * waits on mutex_.
 */
#include "capture/V4l2Driver.h"

#include "capture/Decompressor.h"
#include "capture/V4l2Queries.h"
#include "capture/V4l2Stream.h"
#include "capture/V4lConvertDecompressor.h"

#include <fcntl.h>

#include <cstring>
#include <filesystem>

namespace brightowl {

namespace {

// The struct is zeroed with only the buffer type set, which V4L2 reads to know which stream a
// format or parameter ioctl is about.
v4l2_format CaptureFormat()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return format;
}

v4l2_streamparm CaptureParameters()
{
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return parameters;
}

} // namespace

// ops_ is held by reference, so the operations must outlive the driver.
V4l2Driver::V4l2Driver(V4l2DeviceOps& ops, V4l2DeviceInfo device) : ops_(ops), device_(std::move(device)) {}

V4l2Driver::~V4l2Driver()
{
    Close();
}

std::string V4l2Driver::Name() const
{
    return device_.card;
}

std::string V4l2Driver::Version() const
{
    return V4l2VersionText(device_.version);
}

namespace {

// The udev links of /dev/v4l/by-id (beside the node's own folder) that point at path: the name a
// USB camera keeps on every port and after every reconnect.
std::vector<std::string> ByIdLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    std::vector<std::string> links;
    std::error_code error;
    const fs::path node = fs::path(path);
    // Both sides are fully resolved, so a link is matched by the node it ends at; a node that
    // cannot be resolved has no links.
    const fs::path target = fs::canonical(node, error);
    if (error)
        return links;
    // For /dev/video0 this reads /dev/v4l/by-id. A missing folder sets error, and the loop then
    // runs no times.
    for (const auto& entry : fs::directory_iterator(node.parent_path() / "v4l" / "by-id", error)) {
        std::error_code linkError;
        if (entry.is_symlink(linkError) && fs::canonical(entry.path(), linkError) == target && !linkError)
            links.push_back("by-id " + entry.path().filename().string());
    }
    return links;
}

} // namespace

std::vector<std::string> V4l2Driver::DeviceIds() const
{
    std::vector<std::string> ids;
    if (!device_.busInfo.empty())
        ids.push_back("bus " + device_.busInfo + " card " + device_.card);
    std::lock_guard lock(mutex_);
    // While open, and after the device is lost, the links cached at Open are used, because a lost
    // node may no longer resolve. A driver that is neither open nor lost looks them up afresh.
    const std::vector<std::string> links = fd_.Valid() || lost_ ? byIdLinks_ : ByIdLinks(device_.path);
    ids.insert(ids.end(), links.begin(), links.end());
    return ids;
}

bool V4l2Driver::Open()
{
    // Any earlier descriptor and stream are closed first, so Open on an open driver reopens it.
    Close();
    V4l2Fd fd(ops_, ops_.Open(device_.path, O_RDWR | O_NONBLOCK));
    if (!fd.Valid()) {
        return false;
    }
    v4l2_capability caps{};
    if (ops_.Ioctl(fd.Get(), VIDIOC_QUERYCAP, &caps) != 0) {
        return false;
    }
    const uint32_t nodeCaps = V4l2NodeCaps(caps);
    if ((nodeCaps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (nodeCaps & V4L2_CAP_STREAMING) == 0) {
        return false;
    }
    v4l2_format format = CaptureFormat();
    if (ops_.Ioctl(fd.Get(), VIDIOC_G_FMT, &format) != 0) {
        return false;
    }
    // The links are read before mutex_ is taken, so file-system access does not hold it. The
    // descriptor moves into fd_ only after every check has passed, so a failed Open leaves the
    // driver closed.
    std::vector<std::string> links = ByIdLinks(device_.path);
    std::lock_guard lock(mutex_);
    byIdLinks_ = std::move(links);
    format_ = format;
    fd_ = std::move(fd);
    lost_ = false;
    return true;
}

void V4l2Driver::Close()
{
    Stop();
    std::lock_guard lock(mutex_);
    fd_.Reset();
}

bool V4l2Driver::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return fd_.Valid() && !lost_;
}

FrameFormat V4l2Driver::VideoFormat() const
{
    std::lock_guard lock(mutex_);
    const v4l2_pix_format& pix = format_.fmt.pix;
    if (pix.width == 0) {
        return {};
    }
    return {pix.pixelformat, pix.width, pix.height, pix.bytesperline};
}

std::unique_ptr<Decompressor> V4l2Driver::LocateDecompressor(const FrameFormat& input)
{
    // libv4lconvert works on the camera's own descriptor, through the same device operations, so
    // that it knows the camera (its formats, and the per-model fixes it keeps, such as upside-down
    // sensors) as the driver does.
    std::lock_guard lock(mutex_);
    if (!fd_.Valid()) {
        return nullptr;
    }
    return CreateV4lConvertDecompressor(input, fd_.Get(), &ops_, V4lConvertDeviceTable());
}

bool V4l2Driver::Start(FrameSink sink)
{
    // A running stream answers true and keeps its first sink. A lost stream is stopped and a new
    // one is started.
    if (stream_ != nullptr && !stream_->Lost()) {
        return true;
    }
    Stop();
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (!fd_.Valid() || lost_) {
            return false;
        }
        // Only the number is taken, and mutex_ is released before the stream starts, because
        // OnLost itself takes mutex_.
        fd = fd_.Get();
    }
    stream_ = V4l2Stream::Start(ops_, fd, device_.card, sink, [this] { OnLost(); });
    if (stream_ == nullptr) {
        return false;
    }
    // The sink is kept so that SetMode can restart the stream with it.
    sink_ = std::move(sink);
    return true;
}

void V4l2Driver::Stop()
{
    // Never under mutex_: the capture thread may be waiting for it to close the descriptor.
    stream_.reset();
    sink_ = nullptr;
}

void V4l2Driver::OnLost()
{
    std::lock_guard lock(mutex_);
    // From here IsOpen answers false, Start refuses, and the queries find no descriptor until Open
    // succeeds again.
    lost_ = true;
    fd_.Reset();
}

std::vector<PixelFormatChoice> V4l2Driver::PixelFormats() const
{
    // Only what the decompressor converts is offered: any other format would leave the slot empty.
    std::vector<PixelFormatChoice> formats;
    {
        std::lock_guard lock(mutex_);
        if (fd_.Valid()) {
            formats = QueryV4l2PixelFormats(ops_, fd_.Get());
        }
    }
    std::erase_if(formats, [](const PixelFormatChoice& choice) { return !V4lConvertConverts(choice.fourcc); });
    return formats;
}

std::vector<FrameInterval> V4l2Driver::FrameIntervals(uint32_t fourcc, FrameSize size) const
{
    std::lock_guard lock(mutex_);
    return fd_.Valid() ? QueryV4l2FrameIntervals(ops_, fd_.Get(), fourcc, size) : std::vector<FrameInterval>{};
}

VideoMode V4l2Driver::CurrentMode() const
{
    std::lock_guard lock(mutex_);
    // The format cached at Open or at the last SetMode is the fallback when the descriptor is gone
    // or VIDIOC_G_FMT fails.
    v4l2_format format = format_;
    v4l2_streamparm parameters = CaptureParameters();
    VideoMode mode;
    if (fd_.Valid()) {
        if (ops_.Ioctl(fd_.Get(), VIDIOC_G_FMT, &format) != 0) {
            format = format_;
        }
        const v4l2_fract& perFrame = parameters.parm.capture.timeperframe;
        // perFrame refers into parameters, so it reads what VIDIOC_G_PARM filled in. A failed call
        // or a zero fraction leaves the interval at VideoMode's default.
        if (ops_.Ioctl(fd_.Get(), VIDIOC_G_PARM, &parameters) == 0 && perFrame.numerator != 0 &&
            perFrame.denominator != 0) {
            mode.interval = {perFrame.numerator, perFrame.denominator};
        }
    }
    mode.fourcc = format.fmt.pix.pixelformat;
    mode.size = {format.fmt.pix.width, format.fmt.pix.height};
    return mode;
}

bool V4l2Driver::SetMode(const VideoMode& mode)
{
    // The device refuses a new format while it holds buffers (EBUSY): a running preview is
    // stopped for the change and started again with the same sink.
    FrameSink sink = sink_;
    // The sink is copied and wasRunning is taken before Stop, because Stop clears sink_ and ends
    // the stream.
    const bool wasRunning = stream_ != nullptr && !stream_->Lost();
    Stop();
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (fd_.Valid() && !lost_) {
            v4l2_format format = CaptureFormat();
            format.fmt.pix.width = mode.size.width;
            format.fmt.pix.height = mode.size.height;
            format.fmt.pix.pixelformat = mode.fourcc;
            format.fmt.pix.field = V4L2_FIELD_ANY;
            changed = ops_.Ioctl(fd_.Get(), VIDIOC_S_FMT, &format) == 0;
            if (changed) {
                format_ = format; // what the driver chose, which may differ from the request
            }
        }
    }
    // The interval is set only after the format change succeeds, and its own result does not
    // change the answer.
    if (changed) {
        SetInterval(mode.interval);
    }
    // A stream that was running is restarted whether or not the change took.
    if (wasRunning) {
        Start(std::move(sink));
    }
    return changed;
}

bool V4l2Driver::SetInterval(FrameInterval interval)
{
    std::lock_guard lock(mutex_);
    v4l2_streamparm parameters = CaptureParameters();
    // The current parameters are read first, so the write keeps every other field as the device
    // reported it. Only timeperframe is replaced: 1/15, for example, asks for 15 frames a second.
    if (interval.numerator == 0 || interval.denominator == 0 ||
        ops_.Ioctl(fd_.Get(), VIDIOC_G_PARM, &parameters) != 0 ||
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) {
        return false; // a device without frame-rate control runs at its own rate
    }
    parameters.parm.capture.timeperframe = {interval.numerator, interval.denominator};
    return ops_.Ioctl(fd_.Get(), VIDIOC_S_PARM, &parameters) == 0;
}

std::vector<ControlInfo> V4l2Driver::Controls() const
{
    std::lock_guard lock(mutex_);
    return fd_.Valid() ? QueryV4l2Controls(ops_, fd_.Get()) : std::vector<ControlInfo>{};
}

bool V4l2Driver::SetControl(uint32_t id, int32_t value)
{
    std::lock_guard lock(mutex_);
    if (!fd_.Valid()) {
        return false;
    }
    // Id and value go to VIDIOC_S_CTRL unchecked; a value the device refuses makes the ioctl fail
    // and the answer false.
    v4l2_control control{id, value};
    return ops_.Ioctl(fd_.Get(), VIDIOC_S_CTRL, &control) == 0;
}

} // namespace brightowl
