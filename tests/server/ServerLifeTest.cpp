// The server's life: start and stop, the client limit, reaping, the port, the log and messages.
#include "capture/CaptureResult.h"
#include "server/ConnectionLog.h"
#include "server/ListenThread.h"
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace brightowl {
namespace {

using test::ConnectLoopback;
using test::ReadExactly;
using test::ReadUntilClosed;
using test::ServerFixture;

// The exact text each port test compares against the recorded box text: when the listener cannot
// bind, this one message is expected, with an empty caption and a warning icon.
const char kPortMessage[] = "An error occurred starting network communications.\nThe port chosen may be in use, shut "
                            "down the server and change the port number.";
// 36 bytes: the 34-byte status line and the blank line, with no body, as checked in the
// client-limit test.
const std::string kServiceUnavailable = "HTTP/1.0 503 Service Unavailable\r\n\r\n";
// The same 90 bytes as the fixture's StreamStart(), held as a constant so that the free function
// EndsWithCompletePart can check a stream's opening without a fixture.
const std::string kStreamStart =
    "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace;boundary=Brightowl\r\n\r\nBrightowl\r\n";

class ServerLifeTest : public ServerFixture
{
protected:
    // A stream that stays open: a picture is in the slot and the viewer reads on.
    std::unique_ptr<test::Viewer> OpenStayingStream()
    {
        // OpenViewer reads the header bytes before its reader thread starts, so Header() is
        // complete when this returns; a picture must already be in the slot for the stream to keep
        // flowing.
        std::unique_ptr<test::Viewer> viewer = OpenViewer();
        EXPECT_EQ(viewer->Header(), StreamStart());
        return viewer;
    }

    std::string ReadLog()
    {
        // The log name is relative, so it lands in the fixture's temporary current directory; when
        // no log exists the stream stays closed and the result is an empty string.
        std::ifstream in(kLogFileName, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ServerLifeTest, StartAndStopAreIdempotent)
{
    Start();
    EXPECT_EQ(server_->IsRunning(), ServerController::kRunning);
    EXPECT_TRUE(streaming_.streaming);
    // Stopping clears the streaming flag through StreamingControl, and the listening port reads 0,
    // the value WaitForListener takes as no listener.
    EXPECT_EQ(server_->StartServer(), ServerResult::Done); // already running: nothing new starts
    EXPECT_EQ(server_->StopServer(), ServerResult::Done);
    EXPECT_EQ(server_->IsRunning(), ServerController::kNotRunning);
    EXPECT_FALSE(streaming_.streaming);
    EXPECT_EQ(server_->GetListeningPort(), 0u);
    EXPECT_EQ(server_->StopServer(), ServerResult::Done);
}

// The window, the capture device and the server threads know these results and flags by their
// numbers; the names must keep them.
TEST(ServerResultsTest, KeepTheirNumbers)
{
    EXPECT_EQ(static_cast<int32_t>(ServerResult::Done), 0);
    EXPECT_EQ(static_cast<int32_t>(ServerResult::Failed), -1);
    EXPECT_EQ(ServerController::kRunning, 1);
    EXPECT_EQ(ServerController::kNotRunning, 0);
    // The flag pair and the capture codes are compared as plain integers, so a renumbering fails
    // here rather than in the callers.
    EXPECT_EQ(kFlagUp, 1);
    EXPECT_EQ(kFlagDown, 0);
    EXPECT_EQ(kCaptureOk, 0);
    EXPECT_EQ(kCaptureFailed, -1);
    EXPECT_EQ(kCaptureStartFailed, -2);
    EXPECT_EQ(kCaptureConnectFailed, -3);
}

TEST_F(ServerLifeTest, StartFailsWhenStreamingCannotStart)
{
    // StartStreaming now returns -1; the controller is built by hand because Start() asserts that
    // starting succeeds.
    streaming_.refuseStart = true;
    ServerController server(0, 5, 0, "/video", slot_, streaming_, prompt_, fastClock_);
    EXPECT_EQ(server.StartServer(), ServerResult::Failed);
    EXPECT_EQ(server.IsRunning(), ServerController::kNotRunning);
}

TEST_F(ServerLifeTest, ClientLimitRefusesWithServiceUnavailable)
{
    Start(0, 1);
    Deliver(Picture(1));
    auto first = OpenStayingStream();
    // The first connection must be counted before the second arrives, or the second might be let
    // in and the 503 never sent.
    ASSERT_TRUE(WaitForConnections(1));
    const std::string refused = Exchange("GET /video HTTP/1.0\r\n\r\n");
    EXPECT_EQ(refused, kServiceUnavailable);
    EXPECT_EQ(refused.size(), 36u);
    // A refused connection never adds to the count: it stays at the one open stream.
    EXPECT_EQ(server_->GetConnectionCount(), 1);
}

TEST_F(ServerLifeTest, LimitCountsThreadsUntilTheyAreReaped)
{
    Start(0, 1);
    Deliver(Picture(1));
    {
        // Leaving this scope destroys the viewer, which stops its reader thread and closes the
        // socket.
        auto first = OpenStayingStream();
        ASSERT_TRUE(WaitForConnections(1));
    }
    // The viewer has gone; its thread notices at its next send, ends and is reaped.
    ASSERT_TRUE(WaitForConnections(0));
    auto second = OpenStayingStream();
    EXPECT_TRUE(WaitForConnections(1));
}

TEST_F(ServerLifeTest, ReapingEmptiesTheListAfterAnswers)
{
    WriteWwwFile("index.html", "x");
    Start(0, 3);
    // Six answers in a row under a limit of three pass only if finished connections stop counting
    // against the limit.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    EXPECT_TRUE(WaitForConnections(0));
}

TEST_F(ServerLifeTest, MaxClientsTakesOnlyOneToNinetyNine)
{
    Start(0, 1);
    Deliver(Picture(1));
    auto first = OpenStayingStream();
    ASSERT_TRUE(WaitForConnections(1));
    // 0 and 100 lie outside the accepted range, so the limit stays at 1 and both requests are
    // refused while the first stream is open.
    server_->SetMaxClients(0);
    EXPECT_EQ(Exchange("GET /video HTTP/1.0\r\n\r\n"), kServiceUnavailable);
    server_->SetMaxClients(100);
    EXPECT_EQ(Exchange("GET /video HTTP/1.0\r\n\r\n"), kServiceUnavailable);
    server_->SetMaxClients(2); // while running, for the next connection
    auto second = OpenStayingStream();
    EXPECT_TRUE(WaitForConnections(2));
    EXPECT_EQ(Exchange("GET /video HTTP/1.0\r\n\r\n"), kServiceUnavailable);
    server_->SetMaxClients(99);
    auto third = OpenStayingStream();
    EXPECT_TRUE(WaitForConnections(3));
}

TEST_F(ServerLifeTest, NewPortAppliesAtTheNextStart)
{
    Start();
    const uint32_t first = port_;
    // The kernel picks a free port for the probe; it is closed again so the server can bind that
    // port at its next start.
    Socket probe = Socket::CreateListener(0);
    const uint32_t next = probe.LocalPort();
    probe.Close();
    server_->SetPort(next);
    // SetPort while running leaves the listener where it was.
    EXPECT_EQ(server_->GetListeningPort(), first);
    WriteWwwFile("index.html", "x");
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    ASSERT_EQ(server_->StartServer(), ServerResult::Done);
    port_ = WaitForListener();
    EXPECT_EQ(port_, next);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
}

TEST_F(ServerLifeTest, RestartOnTheSamePortRightAfterServing)
{
    WriteWwwFile("index.html", "x");
    Start();
    // Pins the port the kernel chose at the first start, so the restart asks for the same number.
    server_->SetPort(port_);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    // The server closed first, so its side of each connection is in TIME_WAIT now.
    ASSERT_EQ(server_->StartServer(), ServerResult::Done);
    ASSERT_EQ(WaitForListener(), port_);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    // No box means the second bind succeeded despite the connections left in TIME_WAIT.
    EXPECT_TRUE(prompt_.Boxes().empty());
}

TEST_F(ServerLifeTest, PortInUseShowsThePortMessageAndStaysRunning)
{
    Socket holder = Socket::CreateListener(0);
    ASSERT_TRUE(holder.Listen(5));
    // StartServer still returns Done on a taken port: the bind failure arrives later as a box, so
    // the loop below polls for up to about three seconds.
    server_ =
        std::make_unique<ServerController>(0, 5, holder.LocalPort(), "/video", slot_, streaming_, prompt_, fastClock_);
    ASSERT_EQ(server_->StartServer(), ServerResult::Done);
    for (int i = 0; i < 3000 && prompt_.Boxes().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    const test::RecordingPrompt::Box box = prompt_.Boxes()[0];
    EXPECT_EQ(box.text, kPortMessage);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.icon, PromptIcon::Warning);
    EXPECT_EQ(server_->IsRunning(), ServerController::kRunning);
    EXPECT_EQ(server_->GetConnectionCount(), 0);
    EXPECT_EQ(server_->StopServer(), ServerResult::Done);
    EXPECT_EQ(server_->IsRunning(), ServerController::kNotRunning);
}

TEST(PrivilegedPortHintTest, NamesTheCapabilityAndTheCommand)
{
    // The hint ends with the executable path it is given, so the command can be pasted as shown.
    EXPECT_EQ(PrivilegedPortHint("/usr/bin/brightowl"),
              "Ports below 1024 need the cap_net_bind_service capability; grant it with: sudo setcap "
              "'cap_net_bind_service=+ep' /usr/bin/brightowl");
}

// Port 80 without the right to bind it: the same box as for a port in use, and one line on stderr.
TEST_F(ServerLifeTest, PortRefusedForWantOfTheCapabilityAlsoSaysHowToGrantIt)
{
    std::ifstream start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int firstFree = 1024;
    // When the file cannot be opened the extraction does nothing and 1024 stands, so the test
    // runs.
    start >> firstFree;
    if (firstFree <= 80)
        GTEST_SKIP() << "port 80 needs no privilege on this machine";
    // The threadsafe style runs the child in a fresh process of the test binary, which suits a
    // child that starts server threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 3 when it cannot drop to an ordinary user, 4 when the box texts differ,
    // and 0 otherwise; the stderr pattern escapes the plus and matches any path ending in the test
    // binary's name.
    EXPECT_EXIT(
        {
            // An ordinary user: root would be allowed the port.
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                std::_Exit(3);
            ServerController server(0, 5, 80, "/video", slot_, streaming_, prompt_, fastClock_);
            server.StartServer();
            for (int i = 0; i < 3000 && prompt_.Boxes().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server.StopServer();
            std::_Exit(prompt_.Texts() == std::vector<std::string>{kPortMessage} ? 0 : 4);
        },
        ::testing::ExitedWithCode(0),
        "Ports below 1024 need the cap_net_bind_service capability; grant it with: sudo setcap "
        "'cap_net_bind_service=\\+ep' /.*server_tests");
}

// Parses a stream into its parts; false when it does not end with a complete part and delimiter.
bool EndsWithCompletePart(const std::string& stream, int& parts)
{
    if (stream.compare(0, kStreamStart.size(), kStreamStart) != 0)
        return false;
    size_t at = kStreamStart.size();
    parts = 0;
    const std::regex header("Content-Type: image/jpeg\r\nContent-Length: ([0-9]+)\r\n\r\n");
    while (at < stream.size()) {
        std::smatch match;
        // 64 bytes cover a part header (26 bytes of type line, 16 of length label, the digits and
        // four line-end bytes), and match_continuous anchors the match at the part's first byte.
        const std::string rest = stream.substr(at, 64);
        if (!std::regex_search(rest, match, header, std::regex_constants::match_continuous))
            return false;
        const size_t length = std::stoul(match[1].str());
        // For a picture of 1234 bytes the header is 50 bytes, so the part's trailing line is
        // looked for 1284 bytes on.
        at += static_cast<size_t>(match.length(0)) + length;
        // 13 bytes: the line end closing the picture and the 11-byte delimiter line; a stream cut
        // inside them compares unequal and fails.
        if (stream.compare(at, 13, "\r\nBrightowl\r\n") != 0)
            return false;
        at += 13;
        ++parts;
    }
    return at == stream.size();
}

TEST_F(ServerLifeTest, StopEndsAStreamAfterACompletePart)
{
    Start();
    Deliver(Picture(3));
    Socket client = OpenStream();
    // Reading runs on its own thread so that the stream keeps draining while StopServer waits for
    // the connection to end.
    auto received = std::async(std::launch::async, [&] { return ReadUntilClosed(client); });
    // 100 ms lets several parts go out before the stop, which the later check on parts needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server_->StopServer();
    ASSERT_EQ(received.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string stream = received.get();
    int parts = 0;
    EXPECT_TRUE(EndsWithCompletePart(stream, parts)) << stream.size() << " bytes";
    EXPECT_GT(parts, 1);
}

TEST_F(ServerLifeTest, LogHasBothLinesOfEveryConnection)
{
    WriteWwwFile("index.html", "x");
    Start(1);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    EXPECT_EQ(Exchange("POST / HTTP/1.0\r\n\r\n"), "HTTP/1.0 501 Not Implemented\r\n");
    // Stopping first means every connection thread has ended and written its closing line before
    // the log is read.
    server_->StopServer();
    const std::string stamp = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d )";
    const std::string pair =
        stamp + "Connection received from: 127\\.0\\.0\\.1\n" + stamp + "Connection closed: 127\\.0\\.0\\.1\n";
    // regex_match covers the whole file: exactly two connections, each a received line then a
    // closed line, each with a two-digit date and time stamp.
    EXPECT_TRUE(std::regex_match(ReadLog(), std::regex(pair + pair))) << ReadLog();
    EXPECT_TRUE(prompt_.Boxes().empty());
}

TEST_F(ServerLifeTest, RefusedConnectionWritesNoLine)
{
    Start(1, 1);
    Deliver(Picture(1));
    auto first = OpenStayingStream();
    ASSERT_TRUE(WaitForConnections(1));
    EXPECT_EQ(Exchange("GET /video HTTP/1.0\r\n\r\n"), kServiceUnavailable);
    const std::string log = ReadLog();
    // The one line is the open stream's received line; the refused connection adds none, and the
    // stream's closed line is not written yet.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(ServerLifeTest, NoLogFileWithLoggingOff)
{
    WriteWwwFile("index.html", "x");
    Start(0);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    EXPECT_FALSE(std::filesystem::exists(kLogFileName));
}

TEST_F(ServerLifeTest, LoggingTurnedOnAppliesToLaterConnections)
{
    WriteWwwFile("index.html", "x");
    Start(0);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->SetLogConnections(1);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    const std::string log = ReadLog();
    // Only the second connection was logged: two lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(ServerLifeTest, UnwritableLogWarnsTwicePerConnectionAndServes)
{
    std::filesystem::create_directory(kLogFileName); // no one can open a folder for appending
    WriteWwwFile("index.html", "x");
    Start(1);
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    const std::vector<std::string> texts = prompt_.Texts();
    // Two connections with two failed lines each give four boxes, and both requests are still
    // answered.
    EXPECT_EQ(texts, std::vector<std::string>(4, "Error writing to log file!"));
    for (const test::RecordingPrompt::Box& box : prompt_.Boxes()) {
        EXPECT_EQ(box.caption, "");
        EXPECT_EQ(box.icon, PromptIcon::Warning);
    }
}

// A FIFO would block its reader until something writes to it, a device may never end: anything
// but a regular file under www/ is answered as a missing file, and Stop Server is not held up.
TEST_F(ServerLifeTest, SpecialFilesAreAnsweredAsMissing)
{
    // A FIFO under www/ and a link to an endless device, both reachable by name.
    ASSERT_EQ(::mkfifo("www/pipe", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "www/zero");
    WriteWwwFile("404.html", "<p>gone</p>");
    Start();
    const std::string notFound = "HTTP/1.0 404 File Not Found\r\n\r\n<p>gone</p>";
    // The requests run on their own thread with a ten-second bound, so a blocked open fails the
    // test instead of hanging it.
    auto answers = std::async(std::launch::async, [this] {
        return std::vector<std::string>{Exchange("GET /pipe HTTP/1.0\r\n\r\n"), Exchange("GET /zero HTTP/1.0\r\n\r\n")};
    });
    ASSERT_EQ(answers.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answers.get(), (std::vector<std::string>{notFound, notFound}));
    auto stopped = std::async(std::launch::async, [this] { return server_->StopServer(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// The log in a FIFO's place, with a reader on it or not: a failed write, and nothing goes into it.
TEST_F(ServerLifeTest, LogThatIsAFifoCountsAsAFailedWrite)
{
    ASSERT_EQ(::mkfifo(kLogFileName, 0644), 0);
    WriteWwwFile("index.html", "x");
    Start(1);
    const auto served = [this] {
        auto answer = std::async(std::launch::async, [this] { return Exchange("GET / HTTP/1.0\r\n\r\n"); });
        // The marker string stands for an answer that did not come within ten seconds.
        return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? answer.get() : "(held up)";
    };
    // No reader: opening it for writing would wait for one.
    EXPECT_EQ(served(), "HTTP/1.0 200 OK\r\n\r\nx");
    // A reader: the lines would go into the pipe.
    const int reader = ::open(kLogFileName, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(served(), "HTTP/1.0 200 OK\r\n\r\nx");
    server_->StopServer();
    // Two connections, each with two failed log writes, with a reader present or not.
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>(4, "Error writing to log file!"));
    char byte;
    // With nothing written into the pipe, the non-blocking read returns 0 or -1, never a byte.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// Waits, as the application's box does, until dismissed or until the stop flag reads 1.
class UnansweredPrompt : public test::RecordingPrompt
{
public:
    void MessageFromWorker(const std::string& caption, const std::string& text, PromptIcon icon,
                           const std::atomic<int32_t>& stopFlag) override
    {
        // The box is recorded first, so Boxes() shows it while this call still waits.
        RecordingPrompt::MessageFromWorker(caption, text, icon, stopFlag);
        // The wait is bounded at about 30 s, so a stop that never sets the flag makes the test
        // slow and then fail its ten-second checks.
        for (int i = 0; i < 30000 && stopFlag.load() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

class PendingMessageTest : public ServerLifeTest
{
protected:
    UnansweredPrompt pendingPrompt_; // outlives the server: TearDown stops it first
};

// StopServer runs on the thread the boxes belong to: it must not wait for a box nobody answers.
TEST_F(PendingMessageTest, StopDuringPendingMessagesEndsPromptly)
{
    // A folder in the log's place makes each connection's log write fail and raise a box that
    // waits.
    std::filesystem::create_directory(kLogFileName);
    Socket holder = Socket::CreateListener(0);
    ASSERT_TRUE(holder.Listen(5));
    // A listener whose port is taken waits in its message.
    server_ = std::make_unique<ServerController>(1, 5, holder.LocalPort(), "/video", slot_, streaming_, pendingPrompt_,
                                                 fastClock_);
    ASSERT_EQ(server_->StartServer(), ServerResult::Done);
    for (int i = 0; i < 3000 && pendingPrompt_.Boxes().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only the port message: no connection has been made yet to write a log line.
    ASSERT_EQ(pendingPrompt_.Texts(), std::vector<std::string>{kPortMessage});
    auto stopped = std::async(std::launch::async, [&] { return server_->StopServer(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), ServerResult::Done);

    // A connection thread that waits in its log message.
    server_->SetPort(0);
    ASSERT_EQ(server_->StartServer(), ServerResult::Done);
    port_ = WaitForListener();
    Socket client = ConnectLoopback(port_);
    // The second box is the new connection's failed log line, which now waits with the connection
    // thread inside it.
    for (int i = 0; i < 3000 && pendingPrompt_.Boxes().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pendingPrompt_.Boxes().size(), 2u);
    auto stoppedAgain = std::async(std::launch::async, [&] { return server_->StopServer(); });
    ASSERT_EQ(stoppedAgain.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
} // namespace brightowl
