#include "frameslot/FrameSlot.h"
#include "frameslot/StreamingControl.h"
#include "live/LiveServer.h"
#include "live/UsersFile.h"
#include "tests/reliability/ProcessCounts.h"
#include "tests/reliability/ScaledClock.h"
#include "tests/server/LoopbackPair.h"
#include "tests/server/TempFolder.h"
#include "tests/support/RecordingPrompt.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brightowl {
namespace {

using namespace std::chrono_literals;
using test::ConnectLoopback;
using test::ProcessCounts;
using test::Scale;
using test::WriteAll;
using Steady = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Base64(const std::string& text)
{
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Bytes of the heap in use; the sanitizers' allocators keep freed memory back, so only without them.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

long ResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    long kib = 0;
    while (status >> word)
        if (word == "VmRSS:" && status >> kib)
            break;
    return kib;
}

struct CameraSwitch : StreamingControl
{
    int32_t StartStreaming() override { return 0; }
    void StopStreaming() override {}
};

// A TLS client on a blocking socket whose every wait is bounded by the socket's time-outs.
class TlsClient
{
public:
    TlsClient(SSL_CTX* context, uint32_t port) : socket_(ConnectLoopback(port))
    {
        const timeval wait{3, 0};
        ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, socket_.Fd());
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClient() { SSL_free(ssl_); }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool Connected() const { return connected_; }
    bool Write(const std::string& bytes)
    {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // Some bytes, or empty at the end, an error or the time-out.
    std::string Read()
    {
        char buffer[16384];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    Socket socket_;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

// A stream viewer on a thread of its own: counts the parts it reads whole and notes the longest
// time between two of them while Watch() is on.
class StreamViewer
{
public:
    StreamViewer(SSL_CTX* context, uint32_t port, const std::string& authorization)
        : thread_([this, context, port, authorization] { Run(context, port, authorization); })
    {
    }
    ~StreamViewer()
    {
        stop_ = true;
        thread_.join();
    }
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;

    int Parts() const { return parts_; }
    bool Failed() const { return failed_; }
    void Watch(bool on)
    {
        longestGapMs_ = 0;
        watching_ = on;
    }
    int64_t LongestGapMs() const { return longestGapMs_; }

private:
    void Run(SSL_CTX* context, uint32_t port, const std::string& authorization)
    {
        TlsClient client(context, port);
        if (!client.Connected() || !client.Write("GET /video HTTP/1.1\r\nAuthorization: " + authorization + "\r\n\r\n"))
            return Fail();
        std::string bytes;
        Steady::time_point last = Steady::now();
        while (!stop_) {
            const std::string more = client.Read();
            if (more.empty())
                return Fail();
            bytes += more;
            // Each part ends with its picture, then the next boundary line: count boundaries after the head.
            for (size_t at; (at = bytes.find("Content-Length:", 1)) != std::string::npos; bytes.erase(0, at)) {
                const size_t end = bytes.find("\r\n\r\n", at);
                if (end == std::string::npos)
                    break;
                const size_t length = std::strtoul(bytes.c_str() + at + 15, nullptr, 10);
                if (bytes.size() < end + 4 + length)
                    break;
                at = end + 4 + length;
                const Steady::time_point now = Steady::now();
                const int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                if (watching_ && gap > longestGapMs_)
                    longestGapMs_ = gap;
                last = now;
                ++parts_;
            }
        }
    }
    void Fail() { failed_ = true; }

    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> watching_{false};
    std::atomic<int> parts_{0};
    std::atomic<int64_t> longestGapMs_{0};
    std::thread thread_;
};

// The live server with TLS and a users file, fed pictures as a camera would, and stream viewers
// that keep watching while other clients send garbage or guess passwords.
class LiveTlsAbuseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the openssl program is not installed";
        std::filesystem::create_directory("www");
        ASSERT_EQ(std::system("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem "
                              "-out cert.pem -days 1 -subj /CN=localhost "
                              "-addext subjectAltName=IP:127.0.0.1,DNS:localhost >/dev/null 2>&1"),
                  0);
        const std::optional<std::string> hash = HashPassword("wonderland");
        ASSERT_TRUE(hash);
        std::string error;
        ASSERT_TRUE(SetUserHash("users", "alice", *hash, error)) << error;
        options_.tlsCert = "cert.pem";
        options_.tlsKey = "key.pem";
        options_.usersFile = "users";
        // The guessing limit is tested on its own; here it would answer 429 instead of checking.
        options_.authLimits.attempts = 1 << 30;
        // A half greeting is ended by this wait, as a head that does not come.
        options_.timings.headTimeout = 300ms;
        slot_.Allocate(1 << 16);
        camera_ = std::thread([this] { Camera(); });
        server_ = std::make_unique<LiveServer>(0, 200, 0, "/video", slot_, streaming_, prompt_, options_);
        ASSERT_EQ(server_->StartServer(), ServerResult::Done);
        port_ = server_->GetListeningPort();
        client_.reset(SSL_CTX_new(TLS_client_method()));
        ASSERT_EQ(SSL_CTX_load_verify_locations(client_.get(), "cert.pem", nullptr), 1);
        SSL_CTX_set_verify(client_.get(), SSL_VERIFY_PEER, nullptr);
    }

    void TearDown() override
    {
        if (server_)
            server_->StopServer();
        cameraStop_ = true;
        if (camera_.joinable())
            camera_.join();
    }

    // A new 4 KB picture every 20 ms.
    void Camera()
    {
        for (uint8_t shade = 0; !cameraStop_; ++shade) {
            std::memset(slot_.WriteBuffer(), shade, 4096);
            slot_.Publish(4096);
            std::this_thread::sleep_for(20ms);
        }
    }

    // The start of a real ClientHello, as OpenSSL writes it.
    std::string HalfClientHello()
    {
        SSL* ssl = SSL_new(client_.get());
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_connect(ssl);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        std::string hello(data, static_cast<size_t>(size) / 2);
        SSL_free(ssl);
        return hello;
    }

    // Sends each greeting on a connection of its own, twenty at a time, and checks that the server
    // ends every one of them by itself; the number it did not end.
    int Garbage(int count)
    {
        std::mt19937 random(7);
        const std::string halfHello = HalfClientHello();
        int kept = 0;
        for (int first = 0; first < count; first += 20) {
            std::vector<Socket> wave;
            for (int i = first; i < std::min(count, first + 20); ++i) {
                wave.push_back(ConnectLoopback(port_));
                std::string bytes;
                if (i % 3 == 0) {
                    for (int b = 0; b < 517; ++b)
                        bytes.push_back(static_cast<char>(random()));
                } else if (i % 3 == 1) {
                    bytes = "GET /video HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                } else {
                    bytes = halfHello;
                }
                WriteAll(wave.back(), bytes);
            }
            for (Socket& socket : wave)
                kept += EndedByServer(socket) ? 0 : 1;
        }
        return kept;
    }

    static bool EndedByServer(Socket& socket)
    {
        const timeval wait{3, 0};
        ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

    // Wrong passwords on connections of their own, ten at a time; how many were answered 401.
    int WrongPasswords(int count)
    {
        int refused = 0;
        for (int first = 0; first < count; first += 10) {
            std::vector<std::unique_ptr<TlsClient>> wave;
            for (int i = first; i < std::min(count, first + 10); ++i) {
                wave.push_back(std::make_unique<TlsClient>(client_.get(), port_));
                wave.back()->Write("GET /snapshot HTTP/1.1\r\nAuthorization: Basic " +
                                   Base64("alice:guess" + std::to_string(i)) + "\r\n\r\n");
            }
            for (auto& client : wave)
                refused += client->Read().rfind("HTTP/1.1 401 ", 0) == 0 ? 1 : 0;
        }
        return refused;
    }

    test::TempFolder folder_;
    FrameSlot slot_;
    CameraSwitch streaming_;
    test::RecordingPrompt prompt_;
    LiveOptions options_;
    std::thread camera_;
    std::atomic<bool> cameraStop_{false};
    std::unique_ptr<LiveServer> server_;
    uint32_t port_ = 0;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client_{nullptr, SSL_CTX_free};
};

// Garbage greetings (random bytes, plain HTTP, half a ClientHello and then silence) and wrong
// passwords: every one is ended or refused, the viewers keep getting pictures throughout, and
// afterwards the process holds the descriptors, threads and heap it held before.
TEST_F(LiveTlsAbuseTest, GarbageAndWrongPasswordsLeaveViewersServedAndNothingBehind)
{
    const std::string authorization = "Basic " + Base64("alice:wonderland");
    std::vector<std::unique_ptr<StreamViewer>> viewers;
    for (int i = 0; i < 3; ++i)
        viewers.push_back(std::make_unique<StreamViewer>(client_.get(), port_, authorization));
    const auto watching = [&](int parts) {
        const Steady::time_point end = Steady::now() + 5s;
        for (auto& viewer : viewers)
            while (viewer->Parts() < parts && !viewer->Failed() && Steady::now() < end)
                std::this_thread::sleep_for(5ms);
        for (auto& viewer : viewers)
            if (viewer->Parts() < parts)
                return false;
        return true;
    };
    ASSERT_TRUE(watching(5)) << "the viewers did not get their first pictures";
    const ProcessCounts baseline = ProcessCounts::Now();
    const long residentBefore = ResidentKib();
    std::vector<int> partsBefore;
    for (auto& viewer : viewers) {
        viewer->Watch(true);
        partsBefore.push_back(viewer->Parts());
    }

    // In two halves: the first fills what the allocator, libevent and OpenSSL keep for re-use, the
    // second must then leave the heap where the first did; a leak grows it in both.
    const int greetings = 100 * Scale();
    const int guesses = 50 * Scale();
    const Steady::time_point start = Steady::now();
    size_t heapAfterFirstHalf = 0;
    for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(Garbage(greetings / 2), 0) << "greetings the server did not end";
        EXPECT_EQ(WrongPasswords(guesses / 2), guesses / 2) << "wrong passwords not answered 401";
        ProcessCounts::SettleAt(baseline, 3s);
        if (half == 0)
            heapAfterFirstHalf = HeapInUse();
    }
    const int64_t abuseMs = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();

    for (size_t i = 0; i < viewers.size(); ++i) {
        EXPECT_FALSE(viewers[i]->Failed()) << "viewer " << i << " lost its stream";
        EXPECT_GT(viewers[i]->Parts(), partsBefore[i]) << "viewer " << i;
        // Pictures come every 20 ms; a second without one is a viewer left waiting.
        EXPECT_LT(viewers[i]->LongestGapMs(), 1000) << "viewer " << i;
        RecordProperty("longest_gap_ms_" + std::to_string(i), static_cast<int>(viewers[i]->LongestGapMs()));
    }
    const ProcessCounts after = ProcessCounts::SettleAt(baseline, 3s);
    EXPECT_EQ(after.descriptors, baseline.descriptors);
    EXPECT_EQ(after.threads, baseline.threads);
    const auto heapGrowth = static_cast<long long>(HeapInUse()) - static_cast<long long>(heapAfterFirstHalf);
    // The first half leaves some 400 KB in pools at full size, the second some 20 KB (the guesses
    // still within the limit's window). A kilobyte or two kept per connection shows even at the
    // smallest size; at full size, tens of bytes.
    if (!kSanitized) {
        EXPECT_LT(heapGrowth, 128 * 1024) << "heap in use grew in the second half";
    }
    EXPECT_TRUE(watching(partsBefore[0] + 5)) << "the viewers stopped getting pictures";
    RecordProperty("greetings", greetings);
    RecordProperty("wrong_passwords", guesses);
    RecordProperty("abuse_ms", static_cast<int>(abuseMs));
    RecordProperty("heap_growth_bytes", static_cast<int>(heapGrowth));
    RecordProperty("rss_before_kib", static_cast<int>(residentBefore));
    RecordProperty("rss_after_kib", static_cast<int>(ResidentKib()));
    RecordProperty("descriptors", after.descriptors);
    RecordProperty("threads", after.threads);
    EXPECT_TRUE(prompt_.Boxes().empty());
}

} // namespace
} // namespace brightowl
