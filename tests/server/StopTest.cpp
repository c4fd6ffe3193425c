// Stop Server that no viewer can hold up: whatever a viewer does, the stop ends within the request
// time-out and a polling interval.
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>

namespace brightowl {
namespace {

using test::ReadExactly;
using test::ServerFixture;
using test::WriteAll;

constexpr size_t kBigPicture = 256 * 1024;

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

// Stop Server with a viewer doing one thing: within the request time-out and a polling interval
// (6.5 s of the server's clock, which runs faster than real time).
class StopTest : public ServerFixture, public ::testing::WithParamInterface<StopCase>
{
protected:
    void SetUp() override
    {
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
    const Behaviour behaviour = GetParam().behaviour;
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

    const int64_t clockStart = ServerClock().NowMs();
    auto stopped = std::async(std::launch::async, [this] { return server_->StopServer(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const int64_t clockMs = ServerClock().NowMs() - clockStart;
    quit = true;
    stopped.wait();
    ASSERT_TRUE(ended) << "Stop Server waited for the viewer";
    EXPECT_LE(clockMs, 6500 + 200) << "in the server's clock";
    RecordProperty("stop_ms", static_cast<int>(clockMs));
}

INSTANTIATE_TEST_SUITE_P(Viewers, StopTest,
                         ::testing::Values(StopCase{"Streaming", Behaviour::Streaming},
                                           StopCase{"Stalled", Behaviour::Stalled},
                                           StopCase{"TricklingWindow", Behaviour::TricklingWindow},
                                           StopCase{"Silent", Behaviour::Silent},
                                           StopCase{"TricklingRequest", Behaviour::TricklingRequest}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brightowl
