// The test pattern through the decompressor and the encoder, as the capture thread runs it:
// frames per second delivered and encoded, the CPU share of one core the whole process used, and
// the capture thread's CPU per frame, with the preview off and on (the preview shares the decode).
// Usage: bench_pipeline [seconds per setting] [rounds]   (default 10 seconds in 5 rounds)
#include "bench/BenchUtil.h"
#include "bench/CopyingPreview.h"
#include "bench/HeadlessServices.h"
#include "capture/CaptureDevice.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/TestPatternDriver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace brightowl;

namespace {

// The test pattern, with every frame counted and the capture thread's CPU time in the frame
// callback (decode and encode) summed, so that the figures need no polling reader.
class CountingDriver : public TestPatternDriver
{
public:
    bool Start(FrameSink sink) override
    {
        return TestPatternDriver::Start([this, sink = std::move(sink)](const Frame& frame) {
            const double before = ThreadCpuSeconds();
            sink(frame);
            callbackSeconds += ThreadCpuSeconds() - before;
            ++frames;
        });
    }
    static double ThreadCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    std::atomic<int> frames{0};
    std::atomic<double> callbackSeconds{0};
};

struct Round
{
    double fps = 0;
    double jpegKb = 0;
    double cpuPercent = 0;
    double frameMs = 0; // the capture thread's CPU per frame: decode, encode and the preview's copy
};

// The Qt-free capture path with a preview sink that copies, so that the figures are those of the
// capture path without painting.
Round Measure(const DriverCatalog& catalog, CountingDriver*& driver, uint32_t w, uint32_t h, bool preview,
              double seconds)
{
    bench::NoDialogs dialogs;
    bench::CopyingPreview sink;
    CaptureDevice device(catalog, dialogs);
    device.Session().SetPreviewSink(&sink);
    device.CreateCaptureWindow(nullptr, 0, 35);
    if (preview)
        device.StartPreview();
    device.Session().SetMode({kFourCcYuyv, {w, h}, {1, 30}});
    if (device.StartStreaming() != 0 || driver == nullptr)
        return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // settle
    const int frames0 = driver->frames;
    const double callback0 = driver->callbackSeconds;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = bench::NowSeconds() - t0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const int frames = driver->frames - frames0;
    const double callback = driver->callbackSeconds - callback0;
    const int32_t length = device.LockFrame();
    device.CopyFrameAndUnlock(nullptr);
    device.ShutdownCapture();
    return {frames / wall, length / 1024.0, 100.0 * cpu / wall, 1e3 * callback / frames};
}

} // namespace

// Preview off and on alternate, so that a machine shared with other work loads both alike; the
// medians of the rounds are reported.
int main(int argc, char** argv)
{
    const double total = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double seconds = std::max(0.2, total / rounds);
    CountingDriver* driver = nullptr;
    SystemDriverCatalog catalog([&driver] {
        return std::vector<DriverEntry>{{"Counting test pattern", "1", [&driver] {
                                             auto made = std::make_unique<CountingDriver>();
                                             driver = made.get();
                                             return std::unique_ptr<CaptureDriver>(std::move(made));
                                         }}};
    });
    std::printf("YUYV test pattern, median of %d alternating rounds of %.1f s\n", rounds, seconds);
    std::printf("%-10s %8s %8s %9s %8s %15s\n", "size", "preview", "fps", "jpeg kB", "cpu %", "frame cpu ms");
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, std::pair<uint32_t, uint32_t>{1280, 720}}) {
        std::vector<Round> off, on;
        for (int round = 0; round < rounds; ++round) {
            off.push_back(Measure(catalog, driver, w, h, false, seconds));
            on.push_back(Measure(catalog, driver, w, h, true, seconds));
        }
        auto median = [](const std::vector<Round>& all, double Round::*field) {
            std::vector<double> values;
            for (const Round& r : all)
                values.push_back(r.*field);
            return bench::Median(values);
        };
        for (const auto* results : {&off, &on})
            std::printf("%4ux%-5u %8s %8.2f %9.1f %8.2f %15.3f\n", w, h, results == &on ? "on" : "off",
                        median(*results, &Round::fps), median(*results, &Round::jpegKb),
                        median(*results, &Round::cpuPercent), median(*results, &Round::frameMs));
        std::printf("%ux%u: capture-thread CPU per frame, preview on / off = %.3f\n", w, h,
                    median(on, &Round::frameMs) / median(off, &Round::frameMs));
    }
    return 0;
}
