// Time per 1280x720 camera frame from dequeue to JPEG in the slot, through the whole capture path
// (simulated camera, V4L2 driver and its capture thread, capture window, libv4lconvert, JPEG
// encoder, slot), against the bare libv4lconvert conversion plus the bare TurboJPEG encoding of the
// same frame. The camera delivers as fast as it is asked, so the capture thread never waits.
#include "bench/HeadlessServices.h"
#include "capture/CaptureDevice.h"
#include "capture/Decompressor.h"
#include "capture/DriverDialogs.h"
#include "capture/JpegEncoder.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/V4l2DeviceList.h"
#include "capture/V4lConvertDecompressor.h"
#include "tests/support/SimulatedV4l2Device.h"

#include <fcntl.h>
#include <libv4lconvert.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace brightowl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Both the capture path and the bare libraries encode at this one quality, so they do the same
// JPEG work.
constexpr int32_t kQuality = 35; // the program's default
constexpr int kRounds = 5;
constexpr auto kRoundTime = std::chrono::milliseconds(1500);
constexpr int kBareFrames = 60;

// The CPU time of every thread in the process, so the capture thread's work counts while the
// measuring thread only sleeps.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Only differences of this value are used, so the steady clock's arbitrary epoch does not matter.
double WallSeconds()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Milliseconds per frame, on the wall clock and on the process CPU clock.
struct PerFrame
{
    double wallMs = 0;
    double cpuMs = 0;
};

// One round of the whole path: streaming on, frames counted at the camera, streaming off.
PerFrame PipelineRound(test::SimulatedV4l2Device& camera, CaptureDevice& capture)
{
    capture.StartStreaming();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // warm: first frames, caches
    // Frames are counted where the camera hands them out, so the per-frame time is the round time
    // divided by deliveries: 1500 ms over 300 frames gives 5 ms.
    const uint64_t framesBefore = camera.FramesDelivered("video0");
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    std::this_thread::sleep_for(kRoundTime);
    const uint64_t frames = camera.FramesDelivered("video0") - framesBefore;
    // CPU time here includes every thread of the process during the sleep, which is mostly the
    // capture thread.
    const PerFrame result{(WallSeconds() - wall) * 1000 / static_cast<double>(frames),
                          (CpuSeconds() - cpu) * 1000 / static_cast<double>(frames)};
    capture.StopStreaming();
    return result;
}

// One round of the bare libraries on the same frame: convert to BGR, encode.
PerFrame BareRound(v4lconvert_data* convert, const v4l2_format& source, const std::vector<uint8_t>& frame)
{
    // The destination keeps the source's size but asks for unpadded BGR24: 1280 × 3 = 3840 bytes a
    // row, 3840 × 720 = 2764800 bytes in all.
    v4l2_format destination = source;
    destination.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    destination.fmt.pix.bytesperline = source.fmt.pix.width * 3;
    destination.fmt.pix.sizeimage = destination.fmt.pix.bytesperline * source.fmt.pix.height;
    std::vector<uint8_t> bgr(destination.fmt.pix.sizeimage);
    const auto width = static_cast<int>(source.fmt.pix.width);
    const auto height = static_cast<int>(source.fmt.pix.height);
    tjhandle encoder = tjInitCompress();
    // tjBufSize gives the largest 4:2:0 JPEG for this size, so TJFLAG_NOREALLOC never needs a
    // larger buffer.
    std::vector<uint8_t> jpeg(tjBufSize(width, height, TJSAMP_420));
    // v4lconvert_convert takes a non-const source pointer, although the frame is only read.
    auto* input = const_cast<uint8_t*>(frame.data());
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    for (int i = 0; i < kBareFrames; ++i) {
        v4lconvert_convert(convert, &source, &destination, input, static_cast<int>(frame.size()), bgr.data(),
                           static_cast<int>(bgr.size()));
        // Both are reset on every pass because tjCompress2 writes the encoded length back into
        // size.
        unsigned char* out = jpeg.data();
        unsigned long size = jpeg.size();
        tjCompress2(encoder, bgr.data(), width, width * 3, height, TJPF_BGR, &out, &size, TJSAMP_420, kQuality,
                    TJFLAG_NOREALLOC);
    }
    // Both clocks are divided by the 60 frames of the loop.
    const PerFrame result{(WallSeconds() - wall) * 1000 / kBareFrames, (CpuSeconds() - cpu) * 1000 / kBareFrames};
    tjDestroy(encoder);
    return result;
}

// One round of the project's decompressor and encoder on the same frame, without driver, thread or slot.
PerFrame PartsRound(Decompressor& decompressor, const std::vector<uint8_t>& frame)
{
    // Four bytes a pixel, 1280 × 720 × 4 = 3686400 bytes, the same capacity
    // CaptureDevice::SetUpFormats gives the slot for this format.
    std::vector<uint8_t> jpeg(1280 * 720 * 4);
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    for (int i = 0; i < kBareFrames; ++i) {
        // The picture and the encoded size are not kept; only the time of the work is measured.
        const PictureView picture = decompressor.Decompress(frame.data(), static_cast<uint32_t>(frame.size()));
        EncodeJpegPicture(picture, jpeg.data(), static_cast<int32_t>(jpeg.size()), kQuality);
    }
    return {(WallSeconds() - wall) * 1000 / kBareFrames, (CpuSeconds() - cpu) * 1000 / kBareFrames};
}

// Sorts its own copy and takes the element at size / 2, the third of the five rounds.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(const char* label, uint32_t fourcc)
{
    // A directory per process id, so two runs at once do not share it; it is removed at the end of
    // Measure.
    const fs::path dev = fs::temp_directory_path() / ("brightowl-bench-" + std::to_string(::getpid()));
    fs::create_directories(dev);
    // A one-byte file named video0 gives the node a path under the directory that V4l2CameraLister
    // is given.
    std::ofstream(dev / "video0").put('\0');
    test::SimulatedV4l2Device camera;
    camera.AddNode(test::SimulatedV4l2Device::Camera("video0", "Bench Camera"));
    camera.SetFrameGap(std::chrono::microseconds(0));
    SystemDriverCatalog catalog(V4l2CameraLister(camera, dev.string()));
    bench::NoDialogs dialogs;
    CaptureDevice capture(catalog, dialogs);
    capture.CreateCaptureWindow(nullptr, 0, kQuality);
    // 1280 × 720 in the given pixel format at an interval of 1/30 s.
    capture.Session().SetMode({fourcc, {1280, 720}, {1, 30}});

    // The bare path on its own descriptor of the same camera, as the driver gives libv4lconvert.
    const int fd = camera.Open((dev / "video0").string(), O_RDWR);
    // The device table sends libv4lconvert's device calls to the simulated camera through the
    // descriptor fd.
    v4lconvert_data* convert = v4lconvert_create_with_dev_ops(fd, &camera, V4lConvertDeviceTable());
    v4l2_format source{};
    source.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    source.fmt.pix = camera.Format("video0");
    // YUYV rows are two bytes a pixel, 2560 bytes; a compressed MJPEG frame has no row length, so
    // 0.
    source.fmt.pix.bytesperline = fourcc == V4L2_PIX_FMT_YUYV ? 1280 * 2 : 0;
    // One picture from the camera is converted and encoded over and over in the bare and parts
    // rounds.
    const std::vector<uint8_t> frame = camera.Picture("video0");
    auto decompressor = CreateV4lConvertDecompressor(FrameFormat{fourcc, 1280, 720, source.fmt.pix.bytesperline}, fd,
                                                     &camera, V4lConvertDeviceTable());

    std::vector<double> pipelineWall, pipelineCpu, bareWall, bareCpu, partsWall, partsCpu;
    // Each round runs the three measurements one after another, so the five medians of each come
    // from the same stretch of time.
    for (int round = 0; round < kRounds; ++round) {
        const PerFrame pipeline = PipelineRound(camera, capture);
        const PerFrame bare = BareRound(convert, source, frame);
        const PerFrame parts = PartsRound(*decompressor, frame);
        pipelineWall.push_back(pipeline.wallMs);
        pipelineCpu.push_back(pipeline.cpuMs);
        bareWall.push_back(bare.wallMs);
        bareCpu.push_back(bare.cpuMs);
        partsWall.push_back(parts.wallMs);
        partsCpu.push_back(parts.cpuMs);
    }
    // The decompressor and the converter are destroyed before fd, which they were given, is
    // closed; the directory goes last.
    decompressor.reset();
    v4lconvert_destroy(convert);
    camera.Close(fd);
    capture.ShutdownCapture();
    fs::remove_all(dev);

    // Above 1 means the capture path costs more per frame than the bare libraries: 12 ms against
    // 10 ms gives 1.200.
    const double wallRatio = Median(pipelineWall) / Median(bareWall);
    const double cpuRatio = Median(pipelineCpu) / Median(bareCpu);
    std::printf("%s\n  capture path        %6.2f ms wall %6.2f ms cpu\n"
                "  bare convert+encode %6.2f ms wall %6.2f ms cpu   ratio %.3f wall %.3f cpu\n"
                "  decompressor+encoder alone %6.2f ms wall %6.2f ms cpu   ratio %.3f wall %.3f cpu\n",
                label, Median(pipelineWall), Median(pipelineCpu), Median(bareWall), Median(bareCpu), wallRatio,
                cpuRatio, Median(partsWall), Median(partsCpu), Median(pipelineWall) / Median(partsWall),
                Median(pipelineCpu) / Median(partsCpu));
}

} // namespace
} // namespace brightowl

int main()
{
    // The same device setup is measured once for an uncompressed and once for a compressed camera
    // format.
    std::printf("1280x720 frame, quality %d, median of %d rounds\n", brightowl::kQuality, brightowl::kRounds);
    brightowl::Measure("YUYV 1280x720", V4L2_PIX_FMT_YUYV);
    brightowl::Measure("MJPEG 1280x720", V4L2_PIX_FMT_MJPEG);
    return 0;
}
