// Camera stream fan-out and slow-viewer benchmark: the real server, capture device and test pattern
// (640 x 480, 30 frames a second), with viewers on loopback that parse every part.
//
//   stream_bench [--clients N] [--seconds S] [--rate BYTES_PER_SECOND] [--rcvbuf BYTES]
//                [--sndbuf BYTES (-1: fits the part, 0: kernel autotuning)] [--nodelay] [--coalesce] [--quality Q]
//                [--viewer-nice N]
//
// --rate makes every viewer read at most that many bytes a second (a slow link); --rcvbuf sets the
// viewers' receive buffer (a slow link holds little in the receiver, so the queue is the server's).
#include "bench/BenchArgs.h"
#include "bench/BenchUtil.h"
#include "bench/HeadlessServices.h"
#include "capture/CaptureDevice.h"
#include "capture/DriverDialogs.h"
#include "capture/TestPatternDriver.h"
#include "common/Prompt.h"
#include "server/ServerController.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brightowl::bench {
namespace {

// The one time base for encode times and arrival times, so their differences are delays in
// microseconds.
int64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Tells pictures apart cheaply: the length, every 61st byte and the last 512 bytes (the test
// pattern's counter and clock change the entropy-coded data from their rows to the end).
uint64_t Hash(const uint8_t* data, size_t size)
{
    // The length is folded into the seed, and each byte is mixed by xor then multiply; a
    // 10000-byte picture mixes 164 strided bytes (0, 61, …, 9943) plus the last 512, 676 in all.
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
    for (size_t i = 0; i < size; i += 61)
        mix(data[i]);
    for (size_t i = size > 512 ? size - 512 : 0; i < size; ++i)
        mix(data[i]);
    return hash;
}

// When each picture was in the slot: the test pattern's sink returns once the frame is encoded.
class EncodeLog
{
public:
    // A hash recorded twice keeps its first time in encodedAt_ but is listed each time in order_.
    void Record(uint64_t hash, int64_t us)
    {
        std::lock_guard lock(mutex_);
        encodedAt_.emplace(hash, us);
        order_.push_back({us, hash});
    }
    // A copy, so the caller can look up times without holding the lock.
    std::map<uint64_t, int64_t> EncodedAt() const
    {
        std::lock_guard lock(mutex_);
        return encodedAt_;
    }
    bool Empty() const
    {
        std::lock_guard lock(mutex_);
        return order_.empty();
    }
    // Counts records in the half-open span [from, to), repeats of one hash included.
    size_t CountBetween(int64_t from, int64_t to) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(
            order_.begin(), order_.end(), [&](const auto& entry) { return entry.first >= from && entry.first < to; }));
    }

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, int64_t> encodedAt_;           // guarded by mutex_
    std::vector<std::pair<int64_t, uint64_t>> order_; // guarded by mutex_
};

// The test pattern, with the moment each frame's JPEG is in the slot noted.
class TimingDriver : public TestPatternDriver
{
public:
    // device_ refers to the caller's pointer, so the driver sees the device once Main sets it and
    // stops reading it once Main clears it.
    TimingDriver(EncodeLog& log, CaptureDevice*& device) : log_(log), device_(device) {}

    bool Start(FrameSink sink) override
    {
        // Note runs on the thread that calls the sink, right after the sink returns for that
        // frame.
        return TestPatternDriver::Start([this, sink = std::move(sink)](const Frame& frame) {
            sink(frame);
            Note();
        });
    }

private:
    void Note()
    {
        // The pointer is read once, so one frame uses a single value even if Main clears it
        // meanwhile.
        CaptureDevice* device = device_;
        if (device == nullptr)
            return;
        // Every LockFrame is followed by CopyFrameAndUnlock, with no destination when there is
        // nothing to copy.
        const int32_t length = device->LockFrame();
        if (length < 1) {
            device->CopyFrameAndUnlock(nullptr);
            return;
        }
        // picture_ is reused from frame to frame and only resized to the current length.
        picture_.resize(static_cast<size_t>(length));
        device->CopyFrameAndUnlock(picture_.data());
        // The hash of the slot's bytes is what a viewer computes from the part body, which links
        // each arrival to its encode time.
        log_.Record(Hash(picture_.data(), picture_.size()), NowUs());
    }

    EncodeLog& log_;
    CaptureDevice*& device_;
    std::vector<uint8_t> picture_;
};

class OneDriverCatalog : public DriverCatalog
{
public:
    OneDriverCatalog(EncodeLog& log, CaptureDevice*& device) : log_(log), device_(device) {}
    bool Describe(int index, std::string& name, std::string& version) const override
    {
        // One driver only, at index 0.
        if (index != 0)
            return false;
        name = TestPatternDriver::DriverName();
        version = TestPatternDriver::DriverVersion();
        return true;
    }
    std::unique_ptr<CaptureDriver> Create(int index) const override
    {
        // Each TimingDriver shares the log and the device pointer; any other index yields no
        // driver.
        return index == 0 ? std::make_unique<TimingDriver>(log_, device_) : nullptr;
    }

private:
    EncodeLog& log_;
    CaptureDevice*& device_;
};

struct Options
{
    int clients = 1;
    int seconds = 10;
    int64_t rate = 0; // bytes a second a viewer reads; 0: as fast as it can
    // 0 leaves the socket's receive buffer at the kernel's choice; only a positive value is set.
    int rcvbuf = 0;
    StreamTuning tuning;
    int32_t quality = 35;
    // 19 is also the nice value that ServerThreadCpuSeconds sums over.
    int viewerNice = 19;
};

struct Arrival
{
    uint64_t hash;
    int64_t us;
};

// One viewer: reads the stream (paced when a rate is given) and notes every picture that arrives.
class Viewer
{
public:
    Viewer(uint32_t port, const Options& options) : port_(port), options_(options) {}

    void Run(const std::atomic<bool>& quit)
    {
        // By default viewers compete with the server threads as equals.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), options_.viewerNice);
        // SO_RCVBUF is set before connect because TCP window scaling is agreed in the handshake.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (options_.rcvbuf > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.rcvbuf, sizeof options_.rcvbuf);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        // Asks for the "/video" path the server is given in Main.
        const char request[] = "GET /video HTTP/1.0\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        // A 100 ms receive timeout lets recv return now and then, so the loop sees quit; a
        // timed-out recv returns -1.
        timeval timeout{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<uint8_t> buffer(8 << 20);
        size_t filled = 0;
        size_t parsed = 0;
        const int64_t start = NowUs();
        while (!quit) {
            // With less than 1 MiB free, the unparsed tail moves to the front; the buffer doubles
            // only if that still leaves under 1 MiB, as when one unparsed part fills it.
            if (buffer.size() - filled < (1u << 20)) {
                // Keep what is not parsed yet at the front.
                std::memmove(buffer.data(), buffer.data() + parsed, filled - parsed);
                filled -= parsed;
                parsed = 0;
                if (buffer.size() - filled < (1u << 20))
                    buffer.resize(buffer.size() * 2);
            }
            size_t want = buffer.size() - filled;
            if (options_.rate > 0) {
                // A byte budget growing with time: at rate 1000000, 500000 µs in and 400000 bytes
                // read, 100000 bytes may be read now.
                const int64_t allowed = (NowUs() - start) * options_.rate / 1000000 - static_cast<int64_t>(bytes_);
                if (allowed <= 0) {
                    // Over budget, the viewer waits 2 ms and reads nothing, so the server's side
                    // of the connection fills.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                want = std::min(want, static_cast<size_t>(allowed));
            }
            ssize_t n = ::recv(fd, buffer.data() + filled, want, 0);
            // The server closed the connection.
            if (n == 0)
                break;
            // A timeout or error: read again, after the quit check.
            if (n < 0)
                continue;
            bytes_ += static_cast<uint64_t>(n);
            filled += static_cast<size_t>(n);
            // Parse moves parsed past every complete part, leaving a partial one for the next
            // call.
            Parse(buffer.data(), filled, parsed);
        }
        ::close(fd);
    }

    const std::vector<Arrival>& Arrivals() const { return arrivals_; }
    uint64_t PictureBytes() const { return pictureBytes_; }

private:
    // Parts: header lines up to the empty line, Content-Length picture bytes, then the line end
    // and the delimiter line (which also precede the first part).
    void Parse(const uint8_t* buffer, size_t size, size_t& at)
    {
        // wanted_ survives between calls: -1 means the header block's end is sought, any other
        // value is the body length still awaited.
        static const char kLength[] = "Content-Length: ";
        static const char kEnd[] = "\r\n\r\n";
        for (;;) {
            if (wanted_ < 0) {
                // The line end and delimiter after a body lie before the next blank line, so they
                // are passed over with the next part's headers.
                const uint8_t* stop = std::search(buffer + at, buffer + size, kEnd, kEnd + 4);
                // An incomplete header block leaves at unchanged, and the search starts over from
                // there once more bytes arrive.
                if (stop == buffer + size)
                    return;
                // Content-Length is sought only inside this header block.
                const uint8_t* field = std::search(buffer + at, stop, kLength, kLength + sizeof kLength - 1);
                // at passes the blank line even without a length, so a part with no Content-Length
                // is skipped as headers.
                at = static_cast<size_t>(stop - buffer) + 4;
                if (field != stop)
                    wanted_ = std::atol(std::string(field + sizeof kLength - 1, stop).c_str());
            } else {
                // The body is not complete yet; wait for more bytes.
                if (size - at < static_cast<size_t>(wanted_))
                    return;
                // The arrival time is when the whole body has been read and parsed.
                arrivals_.push_back({Hash(buffer + at, static_cast<size_t>(wanted_)), NowUs()});
                pictureBytes_ += static_cast<uint64_t>(wanted_);
                at += static_cast<size_t>(wanted_);
                wanted_ = -1;
            }
        }
    }

    uint32_t port_;
    Options options_;
    uint64_t bytes_ = 0;
    uint64_t pictureBytes_ = 0;
    long wanted_ = -1;
    std::vector<Arrival> arrivals_;
};

// CPU seconds of this process's threads at the lowest priority (the server's threads).
double ServerThreadCpuSeconds()
{
    double total = 0;
    // utime and stime are in clock ticks, this many per second.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name field is in parentheses and may hold spaces or ')', so the fields are split
        // after the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        // From the state field on: utime is the 12th, stime the 13th, nice the 17th.
        if (f.size() > 16 && f[16] == "19" && entry->d_name != std::to_string(::gettid()))
            total += (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(ticks);
    }
    ::closedir(tasks);
    // Only threads alive at the call have an entry, so a thread that exited between two readings
    // drops out of the difference.
    return total;
}

// User plus system time of every thread in the process, viewers and server alike.
double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The two flag options are read with Has, the others with Integer, each falling back to Options'
// default.
Options Parse(int argc, char** argv)
{
    const BenchArgs args(argc, argv, {"--nodelay", "--coalesce"});
    Options options;
    options.clients = static_cast<int>(args.Integer("--clients", options.clients));
    options.seconds = static_cast<int>(args.Integer("--seconds", options.seconds));
    options.rate = args.Integer("--rate", options.rate);
    options.rcvbuf = static_cast<int>(args.Integer("--rcvbuf", options.rcvbuf));
    options.tuning.sendBufferBytes = static_cast<int32_t>(args.Integer("--sndbuf", options.tuning.sendBufferBytes));
    options.tuning.noDelay = args.Has("--nodelay");
    options.tuning.coalesce = args.Has("--coalesce");
    options.viewerNice = static_cast<int>(args.Integer("--viewer-nice", options.viewerNice));
    options.quality = static_cast<int32_t>(args.Integer("--quality", options.quality));
    return options;
}

int Main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    EncodeLog encodeLog;
    // Starts null because the catalog must exist before the device it is given, and the drivers
    // read this pointer.
    CaptureDevice* devicePointer = nullptr;
    OneDriverCatalog catalog(encodeLog, devicePointer);
    bench::NoDialogs dialogs;
    CaptureDevice device(catalog, dialogs);
    devicePointer = &device;
    // A non-zero result means no capture window was made.
    if (device.CreateCaptureWindow(nullptr, 0, options.quality) != 0)
        return 1;
    bench::PrintingPrompt prompt;
    ServerController server(0, 99, 0, "/video", device.Slot(), device, prompt);
    server.SetStreamTuning(options.tuning);
    if (server.StartServer() != ServerResult::Done) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    uint32_t port = 0;
    // Up to 5000 polls of 1 ms while the port reads 0; if it stays 0, every viewer's connect fails
    // and the viewer returns at once.
    for (int i = 0; i < 5000 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        port = server.GetListeningPort();
    }

    // The viewers come once the slot holds a picture: a stream asked for before the camera's first
    // frame ends at once, which would measure the start, not the stream.
    for (int i = 0; i < 5000 && encodeLog.Empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> quit{false};
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::vector<std::thread> threads;
    for (int i = 0; i < options.clients; ++i) {
        viewers.push_back(std::make_unique<Viewer>(port, options));
        // Each thread takes its viewer's raw pointer by value, as the vector of unique_ptr may
        // reallocate while the viewers stay put.
        threads.emplace_back([&, viewer = viewers.back().get()] { viewer->Run(quit); });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // warm-up
    // The measured span starts after the warm-up, and only encodes and arrivals inside [from, to)
    // count.
    const int64_t from = NowUs();
    const double serverCpu0 = ServerThreadCpuSeconds();
    const double processCpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const int64_t to = NowUs();
    const double serverCpu = ServerThreadCpuSeconds() - serverCpu0;
    const double processCpu = ProcessCpuSeconds() - processCpu0;
    // Viewers see quit within about one 100 ms receive timeout.
    quit = true;
    for (std::thread& thread : threads)
        thread.join();
    server.StopServer();

    const std::map<uint64_t, int64_t> encodedAt = encodeLog.EncodedAt();
    const size_t encoded = encodeLog.CountBetween(from, to);
    const double seconds = static_cast<double>(to - from) / 1e6;
    std::vector<double> delays, ages, rates, shares;
    for (const auto& viewer : viewers) {
        std::set<uint64_t> seen;
        size_t received = 0;
        for (const Arrival& arrival : viewer->Arrivals()) {
            if (arrival.us < from || arrival.us >= to)
                continue;
            ++received;
            auto encodedTime = encodedAt.find(arrival.hash);
            // An arrival with no recorded encode counts as received but gives no delay or age.
            if (encodedTime == encodedAt.end())
                continue;
            // Age counts every arrival, repeats included; delay counts only the first arrival of a
            // picture encoded in the span: encoded at 1000000 µs and arriving at 1030000 and
            // 1063000 gives ages 30 and 63 ms, delay 30 ms.
            ages.push_back(static_cast<double>(arrival.us - encodedTime->second) / 1000.0);
            if (seen.insert(arrival.hash).second && encodedTime->second >= from)
                delays.push_back(static_cast<double>(arrival.us - encodedTime->second) / 1000.0);
        }
        rates.push_back(static_cast<double>(received) / seconds);
        size_t distinct = 0;
        // Distinct pictures this viewer saw that were encoded in the span: 150 of 300 encoded
        // gives a share of 0.500.
        for (uint64_t hash : seen) {
            auto at = encodedAt.find(hash);
            distinct += at != encodedAt.end() && at->second >= from && at->second < to ? 1u : 0u;
        }
        // With nothing encoded in the span, the share is 0.
        shares.push_back(encoded > 0 ? static_cast<double>(distinct) / static_cast<double>(encoded) : 0);
    }
    uint64_t pictureBytes = 0, pictures = 0;
    // The mean picture size uses every arrival, not just those in the span.
    for (const auto& viewer : viewers) {
        pictureBytes += viewer->PictureBytes();
        pictures += viewer->Arrivals().size();
    }
    double meanRate = 0, meanShare = 0;
    for (double r : rates)
        meanRate += r / static_cast<double>(rates.size());
    for (double s : shares)
        meanShare += s / static_cast<double>(shares.size());
    // CPU is seconds over the span times 100, so 2.5 s over 10 s prints 25%, and several busy
    // threads can exceed 100%.
    std::printf("clients %d rate %lld sndbuf %d nodelay %d coalesce %d | encoded %.1f/s | pictures/client/s %.1f | "
                "distinct share mean %.3f min %.3f | new-picture delay ms median %.1f p99 %.1f | age ms median "
                "%.1f p99 %.1f max %.1f | server threads CPU %.0f%% | process CPU %.0f%% | picture %llu bytes\n",
                options.clients, static_cast<long long>(options.rate), options.tuning.sendBufferBytes,
                options.tuning.noDelay ? 1 : 0, options.tuning.coalesce ? 1 : 0, static_cast<double>(encoded) / seconds,
                meanRate, meanShare, shares.empty() ? 0 : *std::min_element(shares.begin(), shares.end()),
                bench::Percentile(delays, 0.5), bench::Percentile(delays, 0.99), bench::Percentile(ages, 0.5),
                bench::Percentile(ages, 0.99), bench::Percentile(ages, 1.0), 100 * serverCpu / seconds,
                100 * processCpu / seconds,
                static_cast<unsigned long long>(pictures > 0 ? pictureBytes / pictures : 0));
    // Note returns early once this is null, so frames that arrive while the device is torn down
    // read no slot.
    devicePointer = nullptr;
    return 0;
}

} // namespace
} // namespace brightowl::bench

int main(int argc, char** argv)
{
    return brightowl::bench::Main(argc, argv);
}
