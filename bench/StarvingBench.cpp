// A camera faster than the encoder: the simulated camera delivers 1280x720 YUYV frames as fast as
// they are asked for, and the capture thread decodes and encodes without pause, while viewer threads
// wait for each new picture and copy it out of the slot as the server's client threads do. Reports
// what each viewer got and how long it waited for the slot's lock. With the whole process on one core
// (the default; "all" uses every core) it stands for a slow machine.
// Usage: bench_starving [seconds] [viewers] [one|all]
#include "bench/BenchUtil.h"
#include "bench/HeadlessServices.h"
#include "capture/CaptureDevice.h"
#include "capture/DriverDialogs.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/V4l2DeviceList.h"
#include "tests/support/SimulatedV4l2Device.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace brightowl;

namespace {

struct ViewerResult
{
    int pictures = 0;
    std::vector<double> lockWaitsMs;
};

// One viewer: waits for a newer picture, copies it under the lock, and again until stopped.
void Watch(FrameSlot& slot, const std::atomic<bool>& stop, ViewerResult& result)
{
    std::vector<uint8_t> copy(static_cast<size_t>(slot.Capacity()));
    uint64_t seen = 0;
    while (!stop) {
        if (!slot.WaitForNewer(seen, [&stop] { return stop.load(); }))
            break;
        const double before = bench::NowSeconds();
        const int32_t length = slot.LockFrame();
        result.lockWaitsMs.push_back((bench::NowSeconds() - before) * 1000);
        seen = slot.LockedSequence();
        slot.CopyFrameAndUnlock(copy.data());
        if (length > 0)
            ++result.pictures;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 6.0;
    const int viewers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const bool oneCore = argc <= 3 || std::strcmp(argv[3], "all") != 0;
    if (oneCore) {
        cpu_set_t set;
        CPU_ZERO(&set);
        const auto cpu = static_cast<size_t>(std::max(0, sched_getcpu()));
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set); // threads made from here on inherit it
    }

    namespace fs = std::filesystem;
    const fs::path dev = fs::temp_directory_path() / ("brightowl-starving-" + std::to_string(::getpid()));
    fs::create_directories(dev);
    std::ofstream(dev / "video0").put('\0');
    test::SimulatedV4l2Device camera;
    camera.AddNode(test::SimulatedV4l2Device::Camera("video0", "Fast Camera"));
    camera.SetFrameGap(std::chrono::microseconds(0)); // a frame whenever one is asked for
    SystemDriverCatalog catalog(V4l2CameraLister(camera, dev.string()));
    bench::NoDialogs dialogs;
    CaptureDevice capture(catalog, dialogs);
    capture.CreateCaptureWindow(nullptr, 0, 35);
    capture.Session().SetMode({V4L2_PIX_FMT_YUYV, {1280, 720}, {1, 30}});
    if (capture.StartStreaming() != 0) {
        std::printf("streaming did not start\n");
        return 1;
    }

    std::atomic<bool> stop{false};
    std::vector<ViewerResult> results(static_cast<size_t>(viewers));
    std::vector<std::thread> threads;
    const uint64_t frames0 = camera.FramesDelivered("video0");
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::NowSeconds();
    for (auto& result : results)
        threads.emplace_back([&capture, &stop, &result] { Watch(capture.Slot(), stop, result); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    capture.Slot().WakeWaiters();
    for (auto& thread : threads)
        thread.join();
    const double wall = bench::NowSeconds() - t0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const uint64_t frames = camera.FramesDelivered("video0") - frames0;
    capture.ShutdownCapture();
    fs::remove_all(dev);

    std::printf("camera faster than the encoder: 1280x720 YUYV, %d viewers, %.1f s, %s\n", viewers, wall,
                oneCore ? "one core" : "all cores");
    std::printf("  camera frames encoded %8.1f /s   process cpu %.0f %% of one core\n",
                static_cast<double>(frames) / wall, 100 * cpu / wall);
    std::printf("  %-8s %10s %14s %14s %14s\n", "viewer", "pictures/s", "lock wait p50", "lock wait p99", "max");
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        std::printf("  %-8zu %10.1f %11.3f ms %11.3f ms %11.3f ms\n", i, r.pictures / wall,
                    bench::Percentile(r.lockWaitsMs, 0.5), bench::Percentile(r.lockWaitsMs, 0.99),
                    bench::Percentile(r.lockWaitsMs, 1.0));
    }
    return 0;
}
