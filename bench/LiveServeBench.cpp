// The live server as a process of its own, for side-by-side runs against other servers: LiveServer
// on a synthetic camera that encodes a moving picture with TurboJPEG at F frames a second into the
// slot, as the capture thread would, serving the stream at /video and the files of www/ in the
// current folder.
//
//   live_serve_bench [--fps 30] [--width 640] [--height 480] [--quality 35] [--max-clients 2000]
//                    [--seconds S] [--users FILE] [--tls-cert PEM --tls-key PEM] [--auth-attempts N]
//
// Prints "port N" once it listens, then serves until standard input closes or S seconds have
// passed. Lines on standard input: "count" is answered with "connections N viewers M", "usage" with
// "rss_kib R cpu_s C camera_cpu_s K picture_bytes B" (the camera's own CPU, so that a runner can
// tell the serving apart). At the end it prints "stopped_ms T connections N viewers M": how long
// StopServer took with N connections (M of them on the stream) open when it began.
#include "bench/BenchArgs.h"
#include "bench/BenchUtil.h"
#include "bench/PrintingPrompt.h"
#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"
#include "live/LiveOptions.h"
#include "live/LiveServer.h"

#include <csignal>
#include <poll.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::bench {
namespace {

struct Options
{
    int fps = 30;
    int width = 640;
    int height = 480;
    int quality = 35;
    uint32_t maxClients = 2000;
    double seconds = 3600;
    std::string usersFile;
    std::string tlsCert;
    std::string tlsKey;
    int authAttempts = 0;
};

Options Parse(int argc, char** argv)
{
    const BenchArgs args(argc, argv);
    Options options;
    options.fps = std::max(1, static_cast<int>(args.Integer("--fps", options.fps)));
    options.width = std::max(16, static_cast<int>(args.Integer("--width", options.width)));
    options.height = std::max(16, static_cast<int>(args.Integer("--height", options.height)));
    options.quality = static_cast<int>(args.Integer("--quality", options.quality));
    options.maxClients = static_cast<uint32_t>(args.Integer("--max-clients", options.maxClients));
    options.seconds = args.Number("--seconds", options.seconds);
    options.usersFile = args.Text("--users", "");
    options.tlsCert = args.Text("--tls-cert", "");
    options.tlsKey = args.Text("--tls-key", "");
    options.authAttempts = static_cast<int>(args.Integer("--auth-attempts", 0));
    return options;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A camera without a device: a fixed noisy texture (so that pictures are as large as a real
// scene's) with a bar that moves every frame, encoded at the frame rate on a thread of its own.
class SyntheticCamera : public StreamingControl
{
public:
    SyntheticCamera(FrameSlot& slot, const Options& options) : slot_(slot), options_(options)
    {
        const auto w = static_cast<size_t>(options.width);
        const auto h = static_cast<size_t>(options.height);
        texture_.resize(w * h * 3);
        uint32_t seed = 12345;
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = static_cast<uint8_t>(seed >> 27);
                uint8_t* p = &texture_[(y * w + x) * 3];
                p[0] = static_cast<uint8_t>((x * 255 / w) ^ noise);
                p[1] = static_cast<uint8_t>((y * 255 / h) + noise);
                p[2] = static_cast<uint8_t>(((x + y) & 0x3f) * 4 + noise);
            }
        }
        handle_ = tjInitCompress();
        slot_.Allocate(static_cast<int32_t>(tjBufSize(options.width, options.height, TJSAMP_420)));
    }
    ~SyntheticCamera() override
    {
        StopStreaming();
        tjDestroy(handle_);
    }
    SyntheticCamera(const SyntheticCamera&) = delete;
    SyntheticCamera& operator=(const SyntheticCamera&) = delete;

    int32_t StartStreaming() override
    {
        if (thread_.joinable())
            return 0;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return 0;
    }
    void StopStreaming() override
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    double CpuSeconds() const { return cpuSeconds_.load(std::memory_order_relaxed); }
    int32_t PictureBytes() const { return pictureBytes_.load(std::memory_order_relaxed); }

private:
    void Run()
    {
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / options_.fps));
        auto next = std::chrono::steady_clock::now();
        std::vector<uint8_t> frame(texture_);
        for (int frameNumber = 0;; ++frameNumber) {
            Encode(frame, frameNumber);
            cpuSeconds_.store(ThreadCpuSeconds(), std::memory_order_relaxed);
            next += interval;
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stop_; }))
                return;
        }
    }

    void Encode(std::vector<uint8_t>& frame, int frameNumber)
    {
        const auto w = static_cast<size_t>(options_.width);
        const auto h = static_cast<size_t>(options_.height);
        const size_t bar = static_cast<size_t>(frameNumber * 8) % w;
        std::memcpy(frame.data(), texture_.data(), frame.size());
        for (size_t y = 0; y < h; ++y)
            std::memset(&frame[(y * w + bar) * 3], 255, std::min<size_t>(24, w - bar) * 3);
        unsigned char* out = slot_.WriteBuffer();
        unsigned long size = static_cast<unsigned long>(slot_.Capacity());
        if (tjCompress2(handle_, frame.data(), options_.width, 0, options_.height, TJPF_RGB, &out, &size, TJSAMP_420,
                        options_.quality, TJFLAG_NOREALLOC) != 0) {
            slot_.Publish(-1);
            return;
        }
        pictureBytes_.store(static_cast<int32_t>(size), std::memory_order_relaxed);
        slot_.Publish(static_cast<int32_t>(size));
    }

    FrameSlot& slot_;
    const Options& options_;
    std::vector<uint8_t> texture_;
    tjhandle handle_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // guarded by mutex_
    std::atomic<double> cpuSeconds_{0};
    std::atomic<int32_t> pictureBytes_{0};
};

long ResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

void Answer(const std::string& line, const LiveServer& server, const SyntheticCamera& camera)
{
    if (line == "count")
        std::printf("connections %d viewers %d\n", server.GetConnectionCount(), server.GetStreamViewerCount());
    else if (line == "usage")
        std::printf("rss_kib %ld cpu_s %.4f camera_cpu_s %.4f picture_bytes %d\n", ResidentKib(), ProcessCpuSeconds(),
                    camera.CpuSeconds(), camera.PictureBytes());
    else
        return;
    std::fflush(stdout);
}

// Reads what the runner wrote on standard input: false once it has closed it.
bool InputOpen(int timeoutMs, const LiveServer& server, const SyntheticCamera& camera, std::string& pending)
{
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) <= 0)
        return true;
    char bytes[256];
    const ssize_t n = ::read(0, bytes, sizeof bytes);
    if (n <= 0)
        return false;
    pending.append(bytes, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        Answer(pending.substr(0, end), server, camera);
    return true;
}

int Main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    // A viewer that leaves while its part is being written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    FrameSlot slot;
    SyntheticCamera camera(slot, options);
    PrintingPrompt prompt;
    LiveOptions liveOptions;
    liveOptions.maxClients = options.maxClients;
    liveOptions.usersFile = options.usersFile;
    liveOptions.tlsCert = options.tlsCert;
    liveOptions.tlsKey = options.tlsKey;
    // A load of wrong passwords from 127.0.0.1 would otherwise be answered 429 after ten.
    if (options.authAttempts > 0)
        liveOptions.authLimits.attempts = options.authAttempts;
    LiveServer server(0, 50, 0, "/video", slot, camera, prompt, liveOptions);
    if (server.StartServer() != ServerResult::Done) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    std::printf("port %u\n", server.GetListeningPort());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    std::string pending;
    while (std::chrono::steady_clock::now() < end && InputOpen(200, server, camera, pending)) {
    }
    const int32_t connections = server.GetConnectionCount();
    const int32_t viewers = server.GetStreamViewerCount();
    const auto stopStart = std::chrono::steady_clock::now();
    server.StopServer();
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopStart).count();
    std::printf("stopped_ms %.1f connections %d viewers %d\n", stopMs, connections, viewers);
    std::fflush(stdout);
    return 0;
}

} // namespace
} // namespace brightowl::bench

int main(int argc, char** argv)
{
    return brightowl::bench::Main(argc, argv);
}
