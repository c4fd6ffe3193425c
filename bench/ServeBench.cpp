// The real server as a process of its own, for side-by-side runs against other servers: the
// ServerController with the test pattern (or a replayed Motion-JPEG file) serving the camera stream
// at /video and the files of www/ in the current folder, on 127.0.0.1 only.
//
//   serve_bench [--replay FILE.mjpeg] [--fps N] [--quality Q] [--seconds S]
//
// Prints "port N" once it listens, then serves until standard input
// closes or S seconds have passed; a line "count" on standard input is answered with
// "connections N". At the end it prints "stopped_ms T connections N": how long Stop Server took
// (the time the window would be frozen) with N connections open when it began.
#include "bench/BenchArgs.h"
#include "bench/HeadlessServices.h"
#include "bench/ReplayDriver.h"
#include "capture/CaptureDevice.h"
#include "capture/DriverDialogs.h"
#include "capture/TestPatternDriver.h"
#include "common/Prompt.h"
#include "server/ServerController.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace brightowl::bench {
namespace {

struct Options
{
    std::string replay; // a Motion-JPEG file; none: the test pattern
    int fps = 30;
    int32_t quality = 35;
    double seconds = 3600;
};

class OneDriverCatalog : public DriverCatalog
{
public:
    explicit OneDriverCatalog(const Options& options) : options_(options) {}
    bool Describe(int index, std::string& name, std::string& version) const override
    {
        if (index != 0)
            return false;
        name = TestPatternDriver::DriverName();
        version = TestPatternDriver::DriverVersion();
        return true;
    }
    std::unique_ptr<CaptureDriver> Create(int index) const override
    {
        if (index != 0)
            return nullptr;
        if (!options_.replay.empty())
            return std::make_unique<ReplayDriver>(ReplayDriver::ReadPictures(options_.replay.c_str()), options_.fps);
        return std::make_unique<TestPatternDriver>();
    }

private:
    const Options& options_;
};

Options Parse(int argc, char** argv)
{
    const BenchArgs args(argc, argv);
    Options options;
    options.replay = args.Text("--replay", options.replay);
    options.fps = std::max(1, static_cast<int>(args.Integer("--fps", options.fps)));
    options.quality = static_cast<int32_t>(args.Integer("--quality", options.quality));
    options.seconds = args.Number("--seconds", options.seconds);
    return options;
}

// Reads what the runner wrote on standard input: false once it has closed it. Answers every
// "count" line with the number of open connections.
bool InputOpen(int timeoutMs, const ServerController& server, std::string& pending)
{
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) <= 0)
        return true;
    char bytes[256];
    const ssize_t n = ::read(0, bytes, sizeof bytes);
    if (n <= 0)
        return false;
    pending.append(bytes, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        if (pending.compare(0, end, "count") == 0) {
            std::printf("connections %d\n", server.GetConnectionCount());
            std::fflush(stdout);
        }
    }
    return true;
}

int Main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    OneDriverCatalog catalog(options);
    bench::NoDialogs dialogs;
    CaptureDevice device(catalog, dialogs);
    if (device.CreateCaptureWindow(nullptr, 0, options.quality) != 0) {
        std::fprintf(stderr, "the capture device did not start\n");
        return 1;
    }
    bench::PrintingPrompt prompt;
    ServerController server(0, 99, 0, "/video", device.Slot(), device, prompt);
    if (server.StartServer() != ServerResult::Done) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    uint32_t port = 0;
    for (int i = 0; i < 5000 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        port = server.GetListeningPort();
    }
    std::printf("port %u\n", port);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    std::string pending;
    while (port != 0 && std::chrono::steady_clock::now() < end && InputOpen(200, server, pending)) {
    }
    const int32_t connections = server.GetConnectionCount();
    const auto stopStart = std::chrono::steady_clock::now();
    server.StopServer();
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopStart).count();
    std::printf("stopped_ms %.1f connections %d\n", stopMs, connections);
    std::fflush(stdout);
    return port != 0 ? 0 : 1;
}

} // namespace
} // namespace brightowl::bench

int main(int argc, char** argv)
{
    return brightowl::bench::Main(argc, argv);
}
