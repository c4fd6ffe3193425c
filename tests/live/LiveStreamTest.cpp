// The live server's pictures: the stream's exact layout, one part per new picture, the newest for a
// slow viewer, the first part as soon as there is a picture; /snapshot and /state; Stop Server
// within half a second whatever the viewers do.
#include "tests/live/LiveFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brightowl {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::ParseAnswer;

constexpr char kStreamHead[] = "GET /video HTTP/1.1\r\nHost: x\r\n\r\n";

struct Part
{
    std::string headers; // the part's header lines, blank line included
    std::string jpeg;
};

// Reads a stream's head and then its parts, as a multipart reader does.
class StreamReader
{
public:
    // A receive buffer of receiveBytes (0: the kernel's own) keeps little of the stream on its way.
    StreamReader(uint32_t port, const std::string& request = kStreamHead, int receiveBytes = 0)
        : socket_(test::ConnectLoopbackFrom(port, receiveBytes))
    {
        test::WriteAll(socket_, request);
        std::string bytes;
        while (bytes.find("\r\n\r\n") == std::string::npos) {
            const std::string more = test::ReadExactly(socket_, 1, 3000);
            if (more.empty())
                break;
            bytes += more;
        }
        head = ParseAnswer(bytes);
        firstDelimiter = test::ReadExactly(socket_, 13, 3000);
    }

    // The next part, or none when nothing (whole) comes within the time.
    std::optional<Part> Next(int timeoutMs = 3000)
    {
        Part part;
        while (part.headers.find("\r\n\r\n") == std::string::npos) {
            const std::string more = test::ReadExactly(socket_, 1, timeoutMs);
            if (more.empty())
                return std::nullopt;
            part.headers += more;
        }
        const size_t at = part.headers.find("Content-Length: ");
        if (at == std::string::npos)
            return std::nullopt;
        const size_t length = std::stoul(part.headers.substr(at + 16));
        part.jpeg = test::ReadExactly(socket_, length, timeoutMs);
        const std::string end = test::ReadExactly(socket_, 15, timeoutMs);
        if (part.jpeg.size() != length || end != "\r\n--Brightowl\r\n")
            return std::nullopt;
        return part;
    }

    Socket& Connection() { return socket_; }

    Answer head;
    std::string firstDelimiter;

private:
    Socket socket_;
};

class LiveStreamTest : public test::LiveFixture
{
};

TEST_F(LiveStreamTest, HeadAndPartsAreLaidOutExactly)
{
    Start();
    const std::string jpeg = test::MakeJpeg(10);
    Publish(jpeg, 1700000000123456);
    StreamReader reader(port_);
    EXPECT_EQ(reader.head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reader.head.Header("content-type"), "multipart/x-mixed-replace;boundary=Brightowl");
    EXPECT_EQ(reader.head.Header("cache-control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(reader.head.Header("pragma"), "no-cache");
    EXPECT_EQ(reader.head.Header("expires"), "0");
    EXPECT_EQ(reader.head.Header("connection"), "close");
    EXPECT_EQ(reader.firstDelimiter, "--Brightowl\r\n");
    const std::optional<Part> part = reader.Next();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->headers, "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                                 "\r\nX-Timestamp: 1700000000.123456\r\n\r\n");
    EXPECT_EQ(part->jpeg, jpeg);
}

TEST_F(LiveStreamTest, TheFirstPartComesAsSoonAsThereIsAPicture)
{
    Start();
    StreamReader reader(port_);
    EXPECT_FALSE(reader.Next(200)) << "no picture yet: nothing but the head";
    const std::string jpeg = test::MakeJpeg(20);
    Publish(jpeg);
    const std::optional<Part> part = reader.Next(1000);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->jpeg, jpeg);
    EXPECT_TRUE(test::DecodedSize(part->jpeg));
}

TEST_F(LiveStreamTest, APartOnlyForANewPictureNeverTheSameTwice)
{
    Start();
    Publish(test::MakeJpeg(1));
    StreamReader reader(port_);
    ASSERT_TRUE(reader.Next());
    EXPECT_FALSE(reader.Next(300)) << "the same picture is not sent again";
    for (uint8_t shade = 2; shade < 6; ++shade) {
        const std::string jpeg = test::MakeJpeg(static_cast<uint8_t>(shade * 40));
        Publish(jpeg);
        const std::optional<Part> part = reader.Next();
        ASSERT_TRUE(part);
        EXPECT_EQ(part->jpeg, jpeg);
    }
}

// A viewer that stops reading while many pictures are published gets, when it reads again, the
// newest picture after whatever was already on its way: never a queue of the ones in between.
TEST_F(LiveStreamTest, ASlowReaderGetsTheNewestPictureNotAQueue)
{
    Start();
    Publish(test::MakeJpeg(0, 320, 240, true));
    StreamReader reader(port_, kStreamHead, 4096);
    ASSERT_TRUE(reader.Next());
    std::string last;
    for (int i = 1; i <= 60; ++i) {
        last = test::MakeJpeg(static_cast<uint8_t>(i), 320, 240, true);
        Publish(last);
        std::this_thread::sleep_for(2ms);
    }
    std::vector<Part> parts;
    while (std::optional<Part> part = reader.Next(400))
        parts.push_back(*part);
    ASSERT_FALSE(parts.empty());
    EXPECT_LE(parts.size(), 4u) << "pictures queued up for the viewer";
    EXPECT_EQ(parts.back().jpeg, last);
}

TEST_F(LiveStreamTest, SnapshotIsTheNewestPictureAndANewerOneLater)
{
    Start();
    const std::string first = test::MakeJpeg(30, 64, 48);
    Publish(first, 1000000);
    const Answer one = ParseAnswer(Exchange("GET /snapshot HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(one.body, first);
    EXPECT_EQ(one.Header("x-timestamp"), "1.000000");
    EXPECT_EQ(test::DecodedSize(one.body), std::make_pair(64, 48));
    const std::string second = test::MakeJpeg(90, 64, 48);
    Publish(second, 2000000);
    const Answer two = ParseAnswer(Exchange("GET /snapshot?cache=2 HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(two.body, second);
    EXPECT_EQ(two.Header("x-timestamp"), "2.000000");
}

TEST_F(LiveStreamTest, SnapshotBeforeTheFirstPictureWaitsThenAnswers503)
{
    Start();
    const Answer unavailable = ParseAnswer(Exchange("GET /snapshot HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(unavailable.statusLine, "HTTP/1.0 503 Service Unavailable");
    EXPECT_EQ(unavailable.Header("retry-after"), "1");
    // A picture that comes while it waits is the answer.
    const std::string jpeg = test::MakeJpeg(50);
    std::thread camera([&] {
        std::this_thread::sleep_for(100ms);
        Publish(jpeg);
    });
    const Answer answered = ParseAnswer(Exchange("GET /snapshot HTTP/1.0\r\n\r\n"));
    camera.join();
    EXPECT_EQ(answered.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(answered.body, jpeg);
}

// Reads a number field of the flat JSON object /state answers.
std::optional<double> NumberField(const std::string& json, const std::string& name)
{
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stod(json.substr(at + name.size() + 3));
}

TEST_F(LiveStreamTest, StateReportsTheCameraAndTheViewers)
{
    Start(5, 0, "/cam\"one\"");
    server_->SetJpegQuality(35);
    for (int i = 0; i < 20; ++i) {
        Publish(test::MakeJpeg(static_cast<uint8_t>(i), 160, 120));
        std::this_thread::sleep_for(10ms);
    }
    StreamReader viewer(port_, "GET /cam\"one\" HTTP/1.1\r\n\r\n");
    StreamReader other(port_, "GET /CAM\"ONE\"?t=1 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return server_->GetStreamViewerCount() == 2; }));
    const Answer state = ParseAnswer(Exchange("GET /state HTTP/1.0\r\n\r\n"));
    const std::string& json = state.body;
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
    EXPECT_NE(json.find(R"("cameraPath":"/cam\"one\"")"), std::string::npos) << json;
    EXPECT_EQ(NumberField(json, "width"), 160);
    EXPECT_EQ(NumberField(json, "height"), 120);
    EXPECT_EQ(NumberField(json, "jpegQuality"), 35);
    EXPECT_GT(NumberField(json, "picturesPerSecond").value_or(0), 10) << json;
    EXPECT_EQ(NumberField(json, "streamViewers"), 2) << json;
    EXPECT_EQ(NumberField(json, "connections"), 3) << json; // two viewers' connections and this one
    EXPECT_GE(NumberField(json, "uptimeSeconds").value_or(-1), 0);
    EXPECT_NE(json.find("\"passwordRequired\":false"), std::string::npos);
}

enum class Behaviour
{
    Streaming, // reads everything
    Stalled,   // a stream it never reads
    Trickling, // a request head a byte at a time
    Silent     // connected, sends nothing
};

struct StopCase
{
    const char* name;
    Behaviour behaviour;
};

class LiveStopTest : public test::LiveFixture, public ::testing::WithParamInterface<StopCase>
{
};

// Stop Server returns within half a second, with pictures still coming, whatever the viewers do;
// every connection is closed by then.
TEST_P(LiveStopTest, StopServerWithinHalfASecond)
{
    Start(20);
    std::atomic<bool> quit{false};
    std::thread camera([&] {
        for (int i = 0; !quit; ++i) {
            Publish(test::MakeJpeg(static_cast<uint8_t>(i), 320, 240));
            std::this_thread::sleep_for(10ms);
        }
    });
    std::vector<Socket> clients;
    for (int i = 0; i < 8; ++i) {
        Socket client = test::ConnectLoopback(port_);
        if (GetParam().behaviour == Behaviour::Streaming || GetParam().behaviour == Behaviour::Stalled)
            test::WriteAll(client, kStreamHead);
        else if (GetParam().behaviour == Behaviour::Trickling)
            test::WriteAll(client, "GET /vi");
        clients.push_back(std::move(client));
    }
    std::thread reader([&] {
        while (!quit && GetParam().behaviour == Behaviour::Streaming) {
            for (Socket& client : clients)
                test::ReadAvailable(client);
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 8; }));
    std::this_thread::sleep_for(200ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server_->StopServer(), ServerResult::Done);
    const auto took = std::chrono::steady_clock::now() - started;
    quit = true;
    camera.join();
    reader.join();
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(server_->GetConnectionCount(), 0);
    EXPECT_FALSE(streaming_.streaming);
    for (Socket& client : clients) {
        // Closed from the server's end: what was on its way, then the end.
        test::ReadUntilClosed(client, 1000);
        EXPECT_EQ(::recv(client.Fd(), nullptr, 0, MSG_DONTWAIT), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Viewers, LiveStopTest,
                         ::testing::Values(StopCase{"Streaming", Behaviour::Streaming},
                                           StopCase{"Stalled", Behaviour::Stalled},
                                           StopCase{"Trickling", Behaviour::Trickling},
                                           StopCase{"Silent", Behaviour::Silent}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brightowl
