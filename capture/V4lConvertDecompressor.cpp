#include "capture/V4lConvertDecompressor.h"

#include "capture/FrameLayout.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace brightowl {
namespace {

// The one format a probing stand-in offers, so that libv4lconvert can be asked whether it converts it.
struct ProbeFormat
{
    uint32_t fourcc = 0;
    uint32_t width = 64;
    uint32_t height = 48;
};

// libv4lconvert asks the device what it is before it converts anything, and refuses to start when
// VIDIOC_QUERYCAP fails. For frames that come from elsewhere (the test pattern) this stand-in answers
// that one question as a plain capture device and refuses every other request; given a ProbeFormat
// it also offers that one format at one size, as a camera would.
int StandInIoctl(void* priv, int, unsigned long int request, void* arg)
{
    const auto* probe = static_cast<const ProbeFormat*>(priv);
    if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof *caps);
        std::strncpy(reinterpret_cast<char*>(caps->driver), "brightowl", sizeof caps->driver - 1);
        std::strncpy(reinterpret_cast<char*>(caps->card), "converter", sizeof caps->card - 1);
        caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    if (probe != nullptr && request == VIDIOC_ENUM_FMT) {
        auto* description = static_cast<v4l2_fmtdesc*>(arg);
        if (description->index == 0 && description->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
            description->pixelformat = probe->fourcc;
            return 0;
        }
    }
    if (probe != nullptr && request == VIDIOC_ENUM_FRAMESIZES) {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        if (size->index == 0 && size->pixel_format == probe->fourcc) {
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {probe->width, probe->height};
            return 0;
        }
    }
    if (probe != nullptr && (request == VIDIOC_TRY_FMT || request == VIDIOC_G_FMT)) {
        auto* format = static_cast<v4l2_format*>(arg);
        if (format->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
            format->fmt.pix.pixelformat = probe->fourcc;
            format->fmt.pix.width = probe->width;
            format->fmt.pix.height = probe->height;
            format->fmt.pix.field = V4L2_FIELD_NONE;
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

ssize_t StandInRead(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t StandInWrite(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

const libv4l_dev_ops kStandInOps = {nullptr, nullptr, StandInIoctl, StandInRead, StandInWrite, nullptr,
                                    nullptr, nullptr, nullptr,      nullptr,     nullptr,      nullptr};

// Asks libv4lconvert, through a stand-in camera that offers only this format, what it would capture
// to give 24-bit BGR: the format itself when it converts it.
bool AskV4lConvert(uint32_t fourcc)
{
    ProbeFormat probe;
    probe.fourcc = fourcc;
    v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, &probe, &kStandInOps);
    if (data == nullptr)
        return false;
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    wanted.fmt.pix.width = probe.width;
    wanted.fmt.pix.height = probe.height;
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    v4l2_format source{};
    const bool converts = v4lconvert_try_format(data, &wanted, &source) == 0 &&
                          wanted.fmt.pix.pixelformat == V4L2_PIX_FMT_BGR24 && source.fmt.pix.pixelformat == fourcc;
    v4lconvert_destroy(data);
    return converts;
}

// Owns one libv4lconvert context; converts on the thread that calls Decompress.
class V4lConvertDecompressor : public Decompressor
{
public:
    V4lConvertDecompressor(v4lconvert_data* data, const FrameFormat& in) : data_(data)
    {
        width_ = in.width;
        height_ = in.height;
        layout_ = FrameLayout::Of(in.fourcc, width_, height_, in.bytesPerLine);
        std::memset(&source_, 0, sizeof source_);
        source_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        source_.fmt.pix.width = width_;
        source_.fmt.pix.height = height_;
        source_.fmt.pix.pixelformat = in.fourcc;
        source_.fmt.pix.field = V4L2_FIELD_NONE;
        // libv4lconvert is handed packed rows: it honours a larger stride for a few formats only.
        source_.fmt.pix.bytesperline = layout_ ? layout_->PackedBytesPerLine() : 0;
        source_.fmt.pix.sizeimage = layout_ ? static_cast<uint32_t>(layout_->PackedFrameBytes()) : 0;
        if (layout_ && layout_->Padded())
            packed_.resize(static_cast<size_t>(layout_->PackedFrameBytes()));
        destination_ = source_;
        destination_.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        destination_.fmt.pix.bytesperline = 3 * width_;
        destination_.fmt.pix.sizeimage = 3 * width_ * height_;
        rows_.resize(destination_.fmt.pix.sizeimage);
    }

    ~V4lConvertDecompressor() override { v4lconvert_destroy(data_); }
    V4lConvertDecompressor(const V4lConvertDecompressor&) = delete;
    V4lConvertDecompressor& operator=(const V4lConvertDecompressor&) = delete;

    PictureView Decompress(const uint8_t* data, uint32_t bytes) override
    {
        if (data == nullptr || bytes == 0 || bytes > static_cast<uint32_t>(INT32_MAX))
            return {};
        if (layout_ && bytes < layout_->FrameBytes())
            return {}; // a short frame of a raw format: libv4lconvert would read past its end
        if (!packed_.empty()) {
            layout_->Pack(data, packed_.data());
            data = packed_.data();
            bytes = static_cast<uint32_t>(packed_.size());
        }
        // libv4lconvert takes a non-const source but only reads it.
        int written = v4lconvert_convert(data_, &source_, &destination_, const_cast<uint8_t*>(data),
                                         static_cast<int>(bytes), rows_.data(), static_cast<int>(rows_.size()));
        if (written < 0 || static_cast<size_t>(written) < rows_.size())
            return {};
        // libv4lconvert writes the top row first, packed: the picture is read as it lies.
        return {rows_.data(), static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                static_cast<ptrdiff_t>(3) * width_, 0};
    }

private:
    v4lconvert_data* data_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::optional<FrameLayout> layout_; // none for compressed formats
    v4l2_format source_;
    v4l2_format destination_;
    std::vector<uint8_t> packed_; // a padded frame with its rows packed, reused
    std::vector<uint8_t> rows_;   // one converted frame, reused; the picture handed out
};

} // namespace

bool V4lConvertConverts(uint32_t fourcc)
{
    // HSV cameras disagree on what a "default" hue scale is (vivid sends 0-255 where libv4lconvert
    // reads 0-179) and the colours come out turned, so HSV is not offered.
    if (fourcc == 0 || fourcc == V4L2_PIX_FMT_HSV24 || fourcc == V4L2_PIX_FMT_HSV32)
        return false;
    // The answer depends only on the library, so it is asked once per format.
    static std::mutex mutex;
    static std::map<uint32_t, bool> answers;
    std::lock_guard lock(mutex);
    auto found = answers.find(fourcc);
    if (found == answers.end())
        found = answers.emplace(fourcc, AskV4lConvert(fourcc)).first;
    return found->second;
}

std::unique_ptr<Decompressor> CreateV4lConvertDecompressor(const FrameFormat& in, int fd, void* devOpsPriv,
                                                           const libv4l_dev_ops* devOps)
{
    if (!V4lConvertConverts(in.fourcc) || in.width == 0 || in.height == 0 || in.width > INT32_MAX / 4 ||
        in.height > INT32_MAX / 4)
        return nullptr;
    if (devOps == nullptr) {
        devOps = &kStandInOps;
        devOpsPriv = nullptr;
    }
    v4lconvert_data* data = v4lconvert_create_with_dev_ops(fd, devOpsPriv, devOps);
    if (data == nullptr)
        return nullptr;
    return std::make_unique<V4lConvertDecompressor>(data, in);
}

} // namespace brightowl
