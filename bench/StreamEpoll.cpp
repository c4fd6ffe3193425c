// Viewers of a multipart JPEG stream on 127.0.0.1, for any server, from one thread: N non-blocking
// sockets on one epoll, so that a thousand viewers cost the reader little and it is not what sets
// the pace. A picture is new when it differs from the one before on the same connection (by its
// X-Timestamp when the server sends one, else by a sample of its bytes). Prints per viewer and
// second the new pictures and all parts, the age of each picture at its arrival (arrival minus
// X-Timestamp, both on the real-time clock: from Publish to the last byte of the part, and to the
// end of its head), how long after its first delivery a picture reached the other viewers, the stream's
// bytes a second, the reader's own CPU and, with --pid, the server's CPU per new picture delivered.
//
//   stream_epoll --port P [--path /video] [--clients N] [--seconds S] [--warmup S] [--pid PID]
//                [--rate BYTES_PER_S] [--rcvbuf BYTES] [--tls] [--auth NAME:PASSWORD]
//
// --rate makes each viewer take at most that many bytes a second (a slow link with --rcvbuf; not
// with --tls). --tls speaks TLS to the server (OpenSSL, non-blocking, the certificate not checked);
// --auth sends HTTP Basic credentials. The run ends early when every connection has closed (the
// server stopped).
#include "bench/BenchArgs.h"
#include "bench/BenchUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using brightowl::bench::BenchArgs;
using brightowl::bench::Percentile;
using brightowl::bench::ProcessCpuSeconds;

struct Options
{
    uint16_t port = 0;
    std::string path = "/video";
    int clients = 1;
    double seconds = 5;
    double warmup = 2;
    long pid = 0;
    double rate = 0;
    int rcvbuf = 0;
    bool tls = false;
    std::string auth; // NAME:PASSWORD
};

// Seconds of the real-time clock, the one X-Timestamp is written in.
double RealNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The server's user and system CPU seconds from /proc/PID/stat.
double ServerCpuSeconds(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What all viewers share: the window, the figures, and when each picture first arrived anywhere.
struct Tally
{
    double from = 0;
    double to = 0;
    std::vector<double> ages;      // ms, Publish to the part's last byte
    std::vector<double> firstAges; // ms, Publish to the end of the part's head
    std::vector<double> lags;      // ms, first delivery anywhere to this one
    std::unordered_map<uint64_t, double> firstArrival;
    uint64_t bytes = 0;
    uint64_t partBytes = 0;
};

bool HeadFieldValue(std::string_view head, std::string_view name, std::string_view& value)
{
    for (size_t at = 0; at < head.size();) {
        size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            end = head.size();
        const std::string_view line = head.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return true;
        }
        at = end + 2;
    }
    return false;
}

// One viewer's connection and where its reading of the stream stands.
class Viewer
{
public:
    enum class State
    {
        Connecting,
        Handshake, // TLS's, when the server speaks it
        Answer,    // the HTTP answer's head
        PartHead,  // a boundary line and the part's head
        Body,
        Failed,
        Closed
    };

    int fd = -1;
    SSL* ssl = nullptr;
    State state = State::Connecting;
    bool paused = false;
    double tokens = 0;
    uint64_t parts = 0;
    uint64_t newParts = 0;

    // Takes bytes just read at real time 'now'; false when the stream cannot be read.
    bool Take(const char* data, size_t size, double now, Tally& tally)
    {
        const bool counted = now >= tally.from && now < tally.to;
        if (counted)
            tally.bytes += size;
        while (size > 0) {
            if (state == State::Body) {
                const size_t n = std::min(size, bodyLeft_);
                Sample(data, n);
                data += n;
                size -= n;
                bodyLeft_ -= n;
                if (bodyLeft_ == 0)
                    EndPart(now, tally);
                continue;
            }
            if (state == State::PartHead && head_.empty()) {
                while (size > 0 && (*data == '\r' || *data == '\n')) {
                    ++data;
                    --size;
                }
                if (size == 0)
                    break;
            }
            const size_t before = head_.size();
            head_.append(data, std::min<size_t>(size, 4096));
            const size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
            if (end == std::string::npos) {
                if (head_.size() > 16384)
                    return false;
                data += head_.size() - before;
                size -= head_.size() - before;
                continue;
            }
            const size_t used = end + 4 - before;
            data += used;
            size -= used;
            head_.resize(end + 2);
            if (!EndHead(now))
                return false;
            head_.clear();
        }
        return true;
    }

private:
    bool EndHead(double now)
    {
        if (state == State::Answer) {
            if (head_.compare(0, 12, "HTTP/1.1 200") != 0 && head_.compare(0, 12, "HTTP/1.0 200") != 0)
                return false;
            state = State::PartHead;
            return true;
        }
        std::string_view value;
        if (!HeadFieldValue(head_, "Content-Length", value))
            return false;
        bodyLeft_ = static_cast<size_t>(std::strtoull(std::string(value).c_str(), nullptr, 10));
        partLength_ = bodyLeft_;
        // Servers may send the next boundary line with the picture before: the part starts with its head.
        partFirstByte_ = now;
        timestamp_ = HeadFieldValue(head_, "X-Timestamp", value) ? std::atof(std::string(value).c_str()) : 0;
        hash_ = 0xcbf29ce484222325ull ^ bodyLeft_;
        sampled_ = 0;
        state = State::Body;
        return true;
    }

    // Motion-JPEG pictures differ all over: every 61st byte tells them apart well enough.
    void Sample(const char* data, size_t n)
    {
        size_t i = (61 - sampled_ % 61) % 61;
        for (; i < n; i += 61)
            hash_ = (hash_ ^ static_cast<uint8_t>(data[i])) * 0x100000001B3ull;
        sampled_ += n;
    }

    void EndPart(double now, Tally& tally)
    {
        state = State::PartHead;
        const uint64_t key = timestamp_ > 0 ? static_cast<uint64_t>(timestamp_ * 1e6) : hash_;
        const bool isNew = parts == 0 || key != lastKey_;
        lastKey_ = key;
        ++parts;
        if (partFirstByte_ < tally.from || now >= tally.to)
            return;
        tally.partBytes += partLength_;
        if (!isNew)
            return;
        ++newParts;
        if (timestamp_ > 0) {
            tally.ages.push_back((now - timestamp_) * 1000);
            tally.firstAges.push_back((partFirstByte_ - timestamp_) * 1000);
        }
        auto [entry, inserted] = tally.firstArrival.emplace(key, now);
        if (!inserted)
            tally.lags.push_back((now - entry->second) * 1000);
    }

    std::string head_;
    size_t bodyLeft_ = 0;
    size_t partLength_ = 0;
    size_t sampled_ = 0;
    double timestamp_ = 0;
    double partFirstByte_ = 0;
    uint64_t hash_ = 0;
    uint64_t lastKey_ = 0;
};

Options Parse(int argc, char** argv)
{
    const BenchArgs args(argc, argv, {"--tls"});
    Options options;
    options.port = static_cast<uint16_t>(args.Integer("--port", 0));
    options.path = args.Text("--path", options.path);
    options.clients = std::max(1, static_cast<int>(args.Integer("--clients", options.clients)));
    options.seconds = args.Number("--seconds", options.seconds);
    options.warmup = args.Number("--warmup", options.warmup);
    options.pid = static_cast<long>(args.Integer("--pid", 0));
    options.rate = args.Number("--rate", 0);
    options.rcvbuf = static_cast<int>(args.Integer("--rcvbuf", 0));
    options.tls = args.Has("--tls");
    options.auth = args.Text("--auth", "");
    if (options.tls)
        options.rate = 0;
    return options;
}

// Each viewer needs a descriptor; the soft limit of 1024 would stop short of a thousand.
void AllowDescriptors(int clients)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(clients) + 64;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool Connect(Viewer& viewer, const Options& options, int epoll, uint32_t index)
{
    viewer.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (viewer.fd < 0)
        return false;
    if (options.rcvbuf > 0)
        ::setsockopt(viewer.fd, SOL_SOCKET, SO_RCVBUF, &options.rcvbuf, sizeof options.rcvbuf);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options.port);
    if (::connect(viewer.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        return false;
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u32 = index;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, viewer.fd, &event) == 0;
}

void Watch(int epoll, Viewer& viewer, uint32_t index, uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.u32 = index;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, viewer.fd, &event);
}

std::string Request(const Options& options)
{
    std::string request = "GET " + options.path + " HTTP/1.0\r\n";
    if (!options.auth.empty()) {
        std::string encoded(4 * ((options.auth.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                      reinterpret_cast<const unsigned char*>(options.auth.data()),
                                      static_cast<int>(options.auth.size()));
        encoded.resize(static_cast<size_t>(n));
        request += "Authorization: Basic " + encoded + "\r\n";
    }
    return request + "\r\n";
}

void Close(Viewer& viewer, Viewer::State state, int& open)
{
    SSL_free(viewer.ssl);
    viewer.ssl = nullptr;
    ::close(viewer.fd);
    viewer.fd = -1;
    viewer.state = state;
    --open;
}

// Handles one readiness report; buffer is the one read buffer all viewers share.
// Moves the TLS handshake on; once it is done, sends the request.
void Handshake(const Options& options, int epoll, Viewer& viewer, uint32_t index, int& open)
{
    const int done = SSL_do_handshake(viewer.ssl);
    if (done == 1) {
        // The request is far smaller than an empty send buffer: it goes in one write.
        const std::string request = Request(options);
        if (SSL_write(viewer.ssl, request.data(), static_cast<int>(request.size())) <= 0)
            return Close(viewer, Viewer::State::Failed, open);
        viewer.state = Viewer::State::Answer;
        return Watch(epoll, viewer, index, EPOLLIN);
    }
    const int error = SSL_get_error(viewer.ssl, done);
    if (error == SSL_ERROR_WANT_READ)
        return Watch(epoll, viewer, index, EPOLLIN);
    if (error == SSL_ERROR_WANT_WRITE)
        return Watch(epoll, viewer, index, EPOLLOUT);
    Close(viewer, Viewer::State::Failed, open);
}

// Reads what TLS has decrypted until it wants more from the socket: level-triggered epoll does not
// see bytes already inside OpenSSL.
void ReadTls(Viewer& viewer, std::vector<char>& buffer, Tally& tally, int& open)
{
    for (;;) {
        const int n = SSL_read(viewer.ssl, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) {
            const int error = SSL_get_error(viewer.ssl, n);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                Close(viewer, Viewer::State::Closed, open);
            ERR_clear_error();
            return;
        }
        if (!viewer.Take(buffer.data(), static_cast<size_t>(n), RealNow(), tally))
            return Close(viewer, Viewer::State::Failed, open);
    }
}

void Ready(const Options& options, SSL_CTX* tls, int epoll, std::vector<Viewer>& viewers, uint32_t index,
           uint32_t events, std::vector<char>& buffer, Tally& tally, int& open)
{
    Viewer& viewer = viewers[index];
    if (viewer.fd < 0)
        return;
    if (viewer.state == Viewer::State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(viewer.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return Close(viewer, Viewer::State::Failed, open);
        if (tls != nullptr) {
            viewer.ssl = SSL_new(tls);
            if (viewer.ssl == nullptr || SSL_set_fd(viewer.ssl, viewer.fd) != 1)
                return Close(viewer, Viewer::State::Failed, open);
            SSL_set_connect_state(viewer.ssl);
            viewer.state = Viewer::State::Handshake;
            return Handshake(options, epoll, viewer, index, open);
        }
        const std::string request = Request(options);
        if (::send(viewer.fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return Close(viewer, Viewer::State::Failed, open);
        viewer.state = Viewer::State::Answer;
        return Watch(epoll, viewer, index, EPOLLIN);
    }
    if (viewer.state == Viewer::State::Handshake)
        return Handshake(options, epoll, viewer, index, open);
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0)
        return;
    if (viewer.ssl != nullptr)
        return ReadTls(viewer, buffer, tally, open);
    size_t room = buffer.size();
    if (options.rate > 0) {
        if (viewer.tokens < 1) {
            viewer.paused = true;
            return Watch(epoll, viewer, index, 0);
        }
        room = std::min(room, static_cast<size_t>(viewer.tokens));
    }
    const ssize_t n = ::recv(viewer.fd, buffer.data(), room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0)
        return Close(viewer, Viewer::State::Closed, open);
    viewer.tokens -= static_cast<double>(n);
    if (!viewer.Take(buffer.data(), static_cast<size_t>(n), RealNow(), tally))
        Close(viewer, Viewer::State::Failed, open);
}

// Gives rate-limited viewers what their link carried since the last call.
void Refill(const Options& options, int epoll, std::vector<Viewer>& viewers, double elapsed)
{
    const double cap = std::max(4096.0, options.rate / 50);
    for (uint32_t i = 0; i < viewers.size(); ++i) {
        Viewer& viewer = viewers[i];
        viewer.tokens = std::min(cap, viewer.tokens + options.rate * elapsed);
        if (viewer.paused && viewer.fd >= 0 && viewer.tokens >= 1) {
            viewer.paused = false;
            Watch(epoll, viewer, i, EPOLLIN);
        }
    }
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void Report(const Options& options, const std::vector<Viewer>& viewers, const Tally& tally, double serverCpu,
            double readerCpu)
{
    std::vector<double> perViewer;
    uint64_t newTotal = 0;
    uint64_t parts = 0;
    int served = 0;
    for (const Viewer& viewer : viewers) {
        perViewer.push_back(static_cast<double>(viewer.newParts) / options.seconds);
        newTotal += viewer.newParts;
        served += viewer.newParts > 0 ? 1 : 0;
        parts += viewer.parts;
    }
    const double seconds = options.seconds;
    const double newPerViewer = Mean(perViewer);
    std::printf("clients %d served %d new_per_client_s %.3f new_min_client_s %.3f age_p50_ms %.2f age_p99_ms %.2f "
                "age_max_ms %.2f head_age_p50_ms %.2f head_age_p99_ms %.2f lag_p50_ms %.2f lag_p99_ms %.2f "
                "mbytes_s %.2f part_bytes %.0f server_cpu_ms_per_new %.4f server_cpu_pct %.1f reader_cpu_pct %.1f "
                "parts_total %llu\n",
                options.clients, served, newPerViewer,
                perViewer.empty() ? 0 : *std::min_element(perViewer.begin(), perViewer.end()),
                Percentile(tally.ages, 0.5), Percentile(tally.ages, 0.99), Percentile(tally.ages, 1.0),
                Percentile(tally.firstAges, 0.5), Percentile(tally.firstAges, 0.99), Percentile(tally.lags, 0.5),
                Percentile(tally.lags, 0.99), static_cast<double>(tally.bytes) / seconds / 1e6,
                newTotal ? static_cast<double>(tally.partBytes) / static_cast<double>(newTotal) : 0,
                newTotal ? serverCpu * 1000 / static_cast<double>(newTotal) : 0, serverCpu * 100 / seconds,
                readerCpu * 100 / seconds, static_cast<unsigned long long>(parts));
}

int Main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    if (options.port == 0) {
        std::fprintf(stderr, "usage: stream_epoll --port P [--path /video] [--clients N] [--seconds S]\n");
        return 2;
    }
    AllowDescriptors(options.clients);
    SSL_CTX* tls = options.tls ? SSL_CTX_new(TLS_client_method()) : nullptr;
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Viewer> viewers(static_cast<size_t>(options.clients));
    int open = 0;
    for (uint32_t i = 0; i < viewers.size(); ++i)
        open += Connect(viewers[i], options, epoll, i) ? 1 : 0;
    Tally tally;
    const double start = RealNow();
    tally.from = start + options.warmup;
    tally.to = tally.from + options.seconds;
    std::vector<char> buffer(256 * 1024);
    std::vector<epoll_event> events(1024);
    double serverCpuFrom = 0;
    double readerCpuFrom = 0;
    bool inWindow = false;
    double last = start;
    while (open > 0) {
        const double now = RealNow();
        if (!inWindow && now >= tally.from) {
            inWindow = true;
            serverCpuFrom = options.pid ? ServerCpuSeconds(options.pid) : 0;
            readerCpuFrom = ProcessCpuSeconds();
        }
        if (now >= tally.to)
            break;
        if (options.rate > 0) {
            Refill(options, epoll, viewers, now - last);
            last = now;
        }
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), options.rate > 0 ? 2 : 50);
        for (int i = 0; i < n; ++i)
            Ready(options, tls, epoll, viewers, events[static_cast<size_t>(i)].data.u32,
                  events[static_cast<size_t>(i)].events, buffer, tally, open);
    }
    const double serverCpu = options.pid && inWindow ? ServerCpuSeconds(options.pid) - serverCpuFrom : 0;
    const double readerCpu = inWindow ? ProcessCpuSeconds() - readerCpuFrom : 0;
    Report(options, viewers, tally, serverCpu, readerCpu);
    for (Viewer& viewer : viewers) {
        SSL_free(viewer.ssl);
        if (viewer.fd >= 0)
            ::close(viewer.fd);
    }
    SSL_CTX_free(tls);
    ::close(epoll);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Main(argc, argv);
}
