// Live mode's stream: its delimiter lines, one part per new picture, the newest for a slow viewer,
// and Stop Server that no viewer can hold up (in both modes, each within its own bound).
#include "server/CameraStream.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/StreamReading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace brightowl {
namespace {

using test::ReadExactly;
using test::ReadPart;
using test::ServerFixture;
using test::WriteAll;

constexpr size_t kBigPicture = 256 * 1024;

class LiveStreamTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        live_ = true;
        ServerFixture::SetUp();
        // Room for pictures far larger than a socket's buffers, so that a viewer that does not
        // read really holds the server's send up.
        slot_.Allocate(static_cast<int32_t>(kBigPicture));
    }

    // Bytes that are no JPEG, but a picture to the stream: it sends what the slot holds.
    static std::string Bytes(size_t size, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    }
};

TEST_F(LiveStreamTest, HeaderIsTheSameAndDelimiterLinesCarryTwoHyphens)
{
    Start();
    const std::vector<uint8_t> rows = Picture(1);
    Deliver(rows);
    Socket client = OpenStream();
    const std::string header = "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace;boundary=Brightowl\r\n\r\n";
    ASSERT_EQ(header.size(), 79u);
    ASSERT_EQ(ReadExactly(client, 79 + 13), header + "--Brightowl\r\n");
    const std::string jpeg = Jpeg(rows);
    const std::string part = PartHeader(static_cast<int32_t>(jpeg.size())) + jpeg + "\r\n--Brightowl\r\n";
    EXPECT_TRUE(ReadExactly(client, part.size()) == part);
}

TEST_F(LiveStreamTest, APartOnlyForANewPictureNeverTheSameTwice)
{
    Start();
    Publish(Bytes(1000, 1));
    Socket client = OpenStream();
    ASSERT_EQ(ReadExactly(client, StreamStart().size()), StreamStart());
    EXPECT_EQ(ReadPart(client, Delimiter()), Bytes(1000, 1));
    // No new picture, no part.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(test::ReadAvailable(client), "");
    // Every new picture makes one part, each different from the one before.
    std::string previous = Bytes(1000, 1);
    for (uint32_t seed = 2; seed < 40; ++seed) {
        Publish(Bytes(1000 + seed, seed));
        const std::optional<std::string> picture = ReadPart(client, Delimiter());
        ASSERT_TRUE(picture.has_value());
        EXPECT_NE(*picture, previous);
        EXPECT_EQ(*picture, Bytes(1000 + seed, seed));
        previous = *picture;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::ReadAvailable(client), "");
}

TEST_F(LiveStreamTest, SlowReaderGetsTheNewestPictureNotAQueue)
{
    // Made beforehand: the viewer must not stall longer than the send's time-out.
    std::vector<std::string> pictures;
    for (uint32_t seed = 0; seed <= 50; ++seed)
        pictures.push_back(Bytes(kBigPicture, seed));
    Start();
    Publish(pictures[0]);
    Socket client = ConnectSmallWindow();
    WriteAll(client, "GET /video HTTP/1.0\r\n\r\n");
    ASSERT_EQ(ReadExactly(client, StreamStart().size()), StreamStart());
    ASSERT_TRUE(ReadPart(client, Delimiter()) == pictures[0]);
    // Fifty pictures while the viewer reads nothing.
    for (size_t seed = 1; seed <= 50; ++seed) {
        Publish(pictures[seed]);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What was already on its way (the send buffer holds about two parts, and one may be half
    // sent), then the newest; not the fifty in a queue.
    const std::string& newest = pictures[50];
    std::vector<std::string> parts;
    while (parts.size() < 10) {
        std::optional<std::string> picture = ReadPart(client, Delimiter(), 10000);
        if (!picture)
            break;
        parts.push_back(std::move(*picture));
        if (parts.back() == newest)
            break;
    }
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(parts.back() == newest);
    EXPECT_LE(parts.size(), 4u);
    // And nothing after it until a newer picture comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::ReadAvailable(client), "");
}

TEST_F(LiveStreamTest, StopWhileWaitingForAPictureEndsTheStream)
{
    Start();
    Publish(Bytes(1000, 1));
    Socket client = OpenStream();
    ASSERT_EQ(ReadExactly(client, StreamStart().size()), StreamStart());
    ASSERT_TRUE(ReadPart(client, Delimiter()).has_value());
    server_->StopServer();
    EXPECT_EQ(test::ReadUntilClosed(client, 2000), "");
}

TEST_F(LiveStreamTest, AViewerBeforeTheFirstPictureWaitsForIt)
{
    Start();
    Socket client = OpenStream();
    ASSERT_EQ(ReadExactly(client, StreamStart().size()), StreamStart());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::ReadAvailable(client), "") << "no part while the slot is empty";
    ASSERT_TRUE(WaitForConnections(1)) << "and the stream stays open";
    Publish(Bytes(1000, 1));
    EXPECT_EQ(ReadPart(client, Delimiter()), Bytes(1000, 1));
}

TEST_F(LiveStreamTest, AViewerThatLeavesWhileNoNewPictureComesFreesItsSlot)
{
    Start();
    Publish(Bytes(1000, 1));
    {
        Socket client = OpenStream();
        ASSERT_EQ(ReadExactly(client, StreamStart().size()), StreamStart());
        ASSERT_TRUE(ReadPart(client, Delimiter()).has_value());
        ASSERT_TRUE(WaitForConnections(1));
    } // the viewer closes; the camera shows nothing new, so no send would notice
    EXPECT_TRUE(WaitForConnections(0));
}

// What a viewer does while the server is told to stop.
enum class Behaviour
{
    Streaming,        // reads all it gets
    Stalled,          // asked for the stream, reads nothing
    TricklingWindow,  // reads a few kilobytes now and then: every send makes some progress
    Silent,           // connected, sends nothing
    TricklingRequest, // sends its request a byte at a time, never a line end
};

struct StopCase
{
    const char* name;
    Behaviour behaviour;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whether the peer has closed (or reset) the connection, without taking any byte.
bool PeerClosed(Socket& socket)
{
    char byte;
    const ssize_t n = ::recv(socket.Fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Stop Server with a viewer doing one thing, in either mode: within half a second in live mode,
// within the request time-out and a polling interval (6.5 s of the server's clock) in the classic.
class StopTest : public LiveStreamTest, public ::testing::WithParamInterface<std::tuple<StopCase, bool>>
{
protected:
    void SetUp() override
    {
        LiveStreamTest::SetUp();
        live_ = std::get<1>(GetParam());
    }

    // Live mode is timed in real time; the classic mode's seconds-long bound on a faster clock.
    Clock& ServerClock() override { return std::get<1>(GetParam()) ? SystemClock() : fastClock_; }

    void Act(Behaviour behaviour, const std::atomic<bool>& quit)
    {
        Socket client = ConnectSmallWindow();
        const auto wait = [&quit, &client](int milliseconds) {
            for (int i = 0; i < milliseconds / 10 && !quit; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !quit && !PeerClosed(client);
        };
        if (behaviour == Behaviour::TricklingRequest) {
            const std::string request = "GET /video HTTP/1.0" + std::string(500, 'x');
            for (size_t i = 0; i < request.size() && wait(150); ++i)
                WriteAll(client, request.substr(i, 1));
            return;
        }
        if (behaviour != Behaviour::Silent)
            WriteAll(client, "GET /video HTTP/1.0\r\n\r\n");
        char buffer[65536];
        while (!quit) {
            if (behaviour == Behaviour::Streaming) {
                if (ReadExactly(client, sizeof buffer, 100).empty() && PeerClosed(client))
                    return;
            } else if (behaviour == Behaviour::TricklingWindow) {
                if (!wait(150) || ::recv(client.Fd(), buffer, 4096, MSG_DONTWAIT) == 0)
                    return;
            } else if (!wait(50)) {
                return;
            }
        }
    }
};

TEST_P(StopTest, StopServerEndsWithinItsBound)
{
    const Behaviour behaviour = std::get<0>(GetParam()).behaviour;
    Start();
    Publish(Bytes(kBigPicture, 0)); // before the viewer comes: a stream without a picture ends at once
    std::atomic<bool> quit{false};
    std::thread camera([this, &quit] {
        for (uint32_t seed = 1; !quit; ++seed) {
            const std::string bytes = Bytes(kBigPicture, seed);
            std::memcpy(slot_.WriteBuffer(), bytes.data(), bytes.size());
            slot_.Publish(static_cast<int32_t>(bytes.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });
    std::thread viewer([this, behaviour, &quit] { Act(behaviour, quit); });
    struct Joiner
    {
        std::atomic<bool>& quit;
        std::thread& a;
        std::thread& b;
        ~Joiner()
        {
            quit = true;
            a.join();
            b.join();
        }
    } joiner{quit, viewer, camera};
    ASSERT_TRUE(WaitForConnections(1));
    // Long enough for the viewer to settle into what it does (the send stalled, bytes trickling).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    const auto realStart = std::chrono::steady_clock::now();
    const int64_t clockStart = ServerClock().NowMs();
    auto stopped = std::async(std::launch::async, [this] { return server_->StopServer(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart).count();
    const int64_t clockMs = ServerClock().NowMs() - clockStart;
    quit = true;
    stopped.wait();
    ASSERT_TRUE(ended) << "Stop Server waited for the viewer";
    if (live_)
        EXPECT_LT(realMs, 500) << "live mode";
    else
        EXPECT_LE(clockMs, 6500 + 200) << "classic mode, in the server's clock";
    RecordProperty("stop_ms", static_cast<int>(live_ ? realMs : clockMs));
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, StopTest,
    ::testing::Combine(::testing::Values(StopCase{"Streaming", Behaviour::Streaming},
                                         StopCase{"Stalled", Behaviour::Stalled},
                                         StopCase{"TricklingWindow", Behaviour::TricklingWindow},
                                         StopCase{"Silent", Behaviour::Silent},
                                         StopCase{"TricklingRequest", Behaviour::TricklingRequest}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<StopCase, bool>>& param) {
        return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "Live" : "Classic");
    });

} // namespace
} // namespace brightowl
