#pragma once

#include "capture/CaptureDriver.h"
#include "capture/V4l2DeviceList.h"
#include "capture/V4l2DeviceOps.h"
#include "capture/V4l2Fd.h"

#include <linux/videodev2.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace brightowl {

class V4l2Stream;

// A capture driver for one V4L2 video node. Owns the node's descriptor and, while it runs, the
// memory-mapped stream with its capture thread. Every operation runs on the user-interface thread;
// only the frame sink and the loss of the device happen on the capture thread.
class V4l2Driver final : public CaptureDriver
{
public:
    V4l2Driver(V4l2DeviceOps& ops, V4l2DeviceInfo device);
    ~V4l2Driver() override;
    V4l2Driver(const V4l2Driver&) = delete;
    V4l2Driver& operator=(const V4l2Driver&) = delete;

    std::string Name() const override;
    std::string Version() const override;
    // The bus and card, and the /dev/v4l/by-id links that point at the node (as when it was opened).
    std::vector<std::string> DeviceIds() const override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;

    FrameFormat VideoFormat() const override;
    std::unique_ptr<Decompressor> LocateDecompressor(const FrameFormat& input) override;

    bool Start(FrameSink sink) override;
    void Stop() override;

    std::vector<PixelFormatChoice> PixelFormats() const override;
    std::vector<FrameInterval> FrameIntervals(uint32_t fourcc, FrameSize size) const override;
    VideoMode CurrentMode() const override;
    bool SetMode(const VideoMode& mode) override;

    std::vector<ControlInfo> Controls() const override;
    bool SetControl(uint32_t id, int32_t value) override;

private:
    void OnLost();
    bool SetInterval(FrameInterval interval);

    V4l2DeviceOps& ops_;
    const V4l2DeviceInfo device_;
    // Guards fd_: the capture thread closes it when the camera goes away.
    mutable std::mutex mutex_;
    V4l2Fd fd_;
    std::atomic<bool> lost_{false};
    v4l2_format format_{};               // the format read at Open or chosen by SetMode
    std::vector<std::string> byIdLinks_; // taken at Open, while the links still exist
    std::unique_ptr<V4l2Stream> stream_;
    FrameSink sink_; // the running stream's, kept to restart it after a mode change
};

} // namespace brightowl
