/*
 * Tests two steps of request handling. ParseRequest turns a request's text into a kind and a
 * target, splitting only at spaces. ReadRequest gathers bytes from the server's non-blocking end
 * of a loopback pair until a line end or its cap. It gives up after six seconds without progress
 * and ends early once a stop flag is raised. A ManualClock makes those seconds independent of real
 * time.
 */
#include "server/Request.h"

#include "tests/server/LoopbackPair.h"
#include "tests/server/TestClocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace brightowl {
namespace {

using test::LoopbackPair;
using test::ManualClock;
using test::WriteAll;
using Kind = RequestLine::Kind;

struct ParseCase
{
    const char* name;
    std::string request;
    Kind kind;
    std::string target;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.request) << " -> kind " << static_cast<int>(c.kind) << " target "
        << ::testing::PrintToString(c.target);
}

class ParseRequestTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseRequestTest, SplitsAtSpacesOnly)
{
    RequestLine line = ParseRequest(GetParam().request);
    EXPECT_EQ(line.kind, GetParam().kind);
    EXPECT_EQ(line.target, GetParam().target);
}

// A target needs a space after it, so "GET /video\r\n" gets no answer, while with headers the
// target runs on to the next space. Only the exact word GET, in any case, is a Get: with a tab or
// a line end attached it is another method. The 18-byte string keeps its zero byte, which ends the
// text at "GET /a".
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseRequestTest,
    ::testing::Values(ParseCase{"Get", "GET /index.html HTTP/1.0\r\n\r\n", Kind::Get, "/index.html"},
                      ParseCase{"LowerCaseGet", "get / HTTP/1.0\r\n", Kind::Get, "/"},
                      ParseCase{"MixedCaseGet", "gEt /a HTTP/1.1\r\n", Kind::Get, "/a"},
                      ParseCase{"RunsOfSpaces", "  GET    /a   x\r\n", Kind::Get, "/a"},
                      ParseCase{"Post", "POST /form HTTP/1.0\r\n", Kind::NotImplemented, ""},
                      ParseCase{"MethodAlone", "HEAD\r\n", Kind::NotImplemented, ""},
                      ParseCase{"GetWithLineEndIsNoGet", "GET\r\n", Kind::NotImplemented, ""},
                      ParseCase{"OnlySpaces", "   ", Kind::NoAnswer, ""},
                      ParseCase{"GetAloneThenSpace", "GET \r\n", Kind::NoAnswer, ""},
                      ParseCase{"NoVersion", "GET /video\r\n", Kind::NoAnswer, ""},
                      ParseCase{"NoVersionLaterSpace", "GET /video\r\nHost: a\r\n\r\n", Kind::Get, "/video\r\nHost:"},
                      ParseCase{"TabIsNoSeparator", "GET\t/a HTTP/1.0\r\n", Kind::NotImplemented, ""},
                      ParseCase{"ZeroByteEndsText", std::string("GET /a\0 HTTP/1.0\r\n", 18), Kind::NoAnswer, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// The first piece is already waiting when the reader starts, and the rest arrive while it polls.
// The clock does not move, so these pauses cannot end the read.
TEST(ReadRequestTest, GathersSegmentsUntilTheLineEnd)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock; // never advances by itself: no time-out while the test pauses
    std::string request;
    bool complete = false;
    WriteAll(pair.client, "GET /a");
    std::thread reader([&] { complete = ReadRequest(pair.server, clock, request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(pair.client, " HTTP/1.0\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(pair.client, "\nHost: x\r\n");
    reader.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ(request, "GET /a HTTP/1.0\r\nHost: x\r\n");
}

// "GET /" plus 1019 letters is exactly 1024 bytes. The read ends there as a success without any
// line end and leaves 1500 + 5 - 1024 = 481 bytes in the socket.
TEST(ReadRequestTest, StopsAtTheCapWithoutLineEnd)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock;
    WriteAll(pair.client, "GET /" + std::string(1500, 'a'));
    std::string request;
    ASSERT_TRUE(ReadRequest(pair.server, clock, request));
    EXPECT_EQ(request, "GET /" + std::string(1019, 'a'));
    std::optional<int32_t> left = pair.server.BytesWaiting();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 1500 + 5 - 1024);
}

// Everything already waiting is taken, headers and blank line included, not just the first line.
TEST(ReadRequestTest, ReadsWhatIsWaitingBeyondTheLineEnd)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock;
    WriteAll(pair.client, "GET / HTTP/1.0\r\nUser-Agent: t\r\n\r\n");
    std::string request;
    ASSERT_TRUE(ReadRequest(pair.server, clock, request));
    EXPECT_EQ(request, "GET / HTTP/1.0\r\nUser-Agent: t\r\n\r\n");
}

// The reader polls without sleeping while nothing is waiting; the clock moves 1 ms per reading.
TEST(ReadRequestTest, SilentClientGivesUpAfterSixSeconds)
{
    // With 1 ms per reading, the read ends between 6000 and 6010 ms of the clock. It never calls
    // the clock's sleep.
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock(1);
    const int64_t start = clock.NowMs();
    std::string request;
    EXPECT_FALSE(ReadRequest(pair.server, clock, request));
    const int64_t waited = clock.NowMs() - start;
    EXPECT_GE(waited, 6000);
    EXPECT_LT(waited, 6010);
    EXPECT_EQ(clock.Sleeps(), 0);
}

// The client's half-close is treated like silence: the read still lasts the full six seconds and
// reports failure.
TEST(ReadRequestTest, ClientClosingBeforeLineEndTimesOut)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock(1);
    WriteAll(pair.client, "GET / HTTP");
    ::shutdown(pair.client.Fd(), SHUT_WR);
    const int64_t start = clock.NowMs();
    std::string request;
    EXPECT_FALSE(ReadRequest(pair.server, clock, request));
    EXPECT_GE(clock.NowMs() - start, 6000);
}

// Each gap of 5900 ms stays under the limit, while the four together make 23600 ms. The read
// succeeds only because each new byte restarts the count.
TEST(ReadRequestTest, ProgressRestartsTheTimeOut)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock;
    std::string request;
    bool complete = false;
    std::thread reader([&] { complete = ReadRequest(pair.server, clock, request); });
    for (const char* piece : {"G", "E", "T", " / x\r\n"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clock.Advance(5900); // almost six seconds between bytes, never more
        WriteAll(pair.client, piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ(request, "GET / x\r\n");
}

// A request that trickles in without a line end gets no answer once the server stops.
TEST(ReadRequestStopTest, TricklingRequestEndsOnceTheStopFlagIsUp)
{
    LoopbackPair pair = LoopbackPair::Make();
    ManualClock clock(1);
    // The flag is raised before the call, so the first wait sees it. "GE" never gets a line end
    // and ends in under 100 ms of the clock, not six seconds.
    std::atomic<int32_t> stopFlag{1};
    WriteAll(pair.client, "GE");
    std::string request;
    const int64_t start = clock.NowMs();
    EXPECT_FALSE(ReadRequest(pair.server, clock, request, ConnectionWait{&stopFlag}));
    EXPECT_LT(clock.NowMs() - start, 100);
}

} // namespace
} // namespace brightowl
