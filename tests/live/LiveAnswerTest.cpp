// The live server's answers to single requests, byte for byte where it matters: files, HEAD, 304,
// 404, 405, 400, 431, the camera path and its aliases; keep-alive, the time-outs, the client limit
// and the connection log.
#include "live/HttpAnswer.h"
#include "server/ConnectionLog.h"
#include "tests/live/LiveFixture.h"
#include "tests/server/PathCases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brightowl {
namespace {

using test::Answer;
using test::ParseAnswer;

// These texts are used both as file contents and as what a body must contain; sizeof minus one
// gives their length without the terminating zero.
constexpr char kIndex[] = "<html><body>index</body></html>";
constexpr char kMissingPage[] = "<html><body>no such page</body></html>";
// Written beside www rather than inside it, so finding this text in any answer means a target got
// out of the served folder.
constexpr char kSecret[] = "TOPSECRET";

// One request, sent over a fresh connection, with the status, headers and piece of body its answer
// must show.
struct AnswerCase
{
    const char* name;
    std::string request;
    int status;
    // Headers the answer must carry: an empty value only asks for the header to be there.
    std::vector<std::pair<std::string, std::string>> headers;
    // A piece of the body; empty: the body must be empty.
    std::string body;
    // When false, SetUp writes no www/404.html, so the server must make its own Not Found page.
    bool with404Page = true;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveAnswerTest : public test::LiveFixture, public ::testing::WithParamInterface<AnswerCase>
{
protected:
    // Every case gets the same www tree. secret.txt sits beside www, and www/folder is an empty
    // directory that checks folders are not served. After Start a picture is published, so the
    // snapshot cases have a frame to answer with.
    void SetUp() override
    {
        LiveFixture::SetUp();
        WriteWwwFile("index.html", kIndex);
        WriteWwwFile("style.css", "body{}");
        WriteWwwFile("data.json", "{}");
        WriteWwwFile("movie.webm", "webm");
        WriteWwwFile("blob.bin", "bytes");
        std::ofstream(std::string("secret.txt")) << kSecret;
        std::filesystem::create_directory("www/folder");
        if (GetParam().with404Page)
            WriteWwwFile("404.html", kMissingPage);
        Start();
        Publish(test::MakeJpeg(200));
    }
};

TEST_P(LiveAnswerTest, StatusHeadersAndBody)
{
    const AnswerCase& c = GetParam();
    // The whole request is sent at once, and the parsed answer must be complete before anything
    // else is compared.
    const Answer answer = ParseAnswer(Exchange(c.request));
    ASSERT_TRUE(answer.complete) << c.request;
    // The answer speaks the request's version.
    const bool oneZero = c.request.substr(0, c.request.find('\r')).find("HTTP/1.0") != std::string::npos;
    EXPECT_EQ(answer.statusLine, std::string(oneZero ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(c.status) + " " +
                                     std::string(HttpAnswer::Reason(c.status)));
    // Every answer, whatever its status, must carry a Date header.
    EXPECT_TRUE(answer.Has("date"));
    for (const auto& [name, value] : c.headers) {
        EXPECT_TRUE(answer.Has(name)) << name;
        if (!value.empty()) {
            EXPECT_EQ(answer.Header(name), value) << name;
        }
    }
    if (c.body.empty()) {
        EXPECT_EQ(answer.body, "");
    } else {
        EXPECT_NE(answer.body.find(c.body), std::string::npos) << answer.body;
    }
    // rfind from position 0 tests whether the request starts with HEAD. An answer to HEAD states
    // the length of a body it does not send, so the length check applies only to the other
    // methods.
    if (answer.Has("content-length") && c.request.rfind("HEAD", 0) != 0) {
        EXPECT_EQ(answer.body.size(), std::stoul(answer.Header("content-length")));
    }
}

// The three headers that keep the stream, the snapshot and the state from being cached.
const std::vector<std::pair<std::string, std::string>> kNoCache = {
    {"cache-control", "no-cache, no-store, must-revalidate"}, {"pragma", "no-cache"}, {"expires", "0"}};

// Joins two header lists; the first is taken by value, so the copy is extended and returned
// without touching the caller's list.
std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> a,
                                                      const std::vector<std::pair<std::string, std::string>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An If-Modified-Since in 2100 lies after the file was written and gives 304 with an empty body.
// 1970 lies before it, and an unreadable date is ignored; both give 200. Methods are case
// sensitive, so "get" gets 405. A 9000-byte header value is over the head limit and gets 431 with
// the connection closed. HEAD on the camera path or its alias gets the stream's headers but no
// body.
INSTANTIATE_TEST_SUITE_P(
    Requests, LiveAnswerTest,
    ::testing::Values(
        AnswerCase{"Root",
                   "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                   200,
                   {{"content-type", "text/html; charset=utf-8"},
                    {"content-length", std::to_string(sizeof kIndex - 1)},
                    {"last-modified", ""},
                    {"connection", "close"}},
                   kIndex},
        AnswerCase{"CssByExtension",
                   "GET /style.css HTTP/1.0\r\n\r\n",
                   200,
                   {{"content-type", "text/css; charset=utf-8"}, {"content-length", "6"}},
                   "body{}"},
        AnswerCase{
            "JsonByExtension", "GET /data.json HTTP/1.0\r\n\r\n", 200, {{"content-type", "application/json"}}, "{}"},
        AnswerCase{
            "WebmByExtension", "GET /movie.webm HTTP/1.0\r\n\r\n", 200, {{"content-type", "video/webm"}}, "webm"},
        AnswerCase{"UnknownExtension",
                   "GET /blob.bin HTTP/1.0\r\n\r\n",
                   200,
                   {{"content-type", "application/octet-stream"}},
                   "bytes"},
        AnswerCase{"QueryStringOnAFile", "GET /style.css?v=3 HTTP/1.0\r\n\r\n", 200, {}, "body{}"},
        AnswerCase{"HeadHasLengthButNoBody",
                   "HEAD /index.html HTTP/1.0\r\n\r\n",
                   200,
                   {{"content-length", std::to_string(sizeof kIndex - 1)}},
                   ""},
        AnswerCase{"NotModifiedSince",
                   "GET /index.html HTTP/1.0\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n",
                   304,
                   {{"last-modified", ""}},
                   ""},
        AnswerCase{"ModifiedSince",
                   "GET /index.html HTTP/1.0\r\nIf-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n",
                   200,
                   {},
                   kIndex},
        AnswerCase{"UnreadableDateIgnored",
                   "GET /index.html HTTP/1.0\r\nIf-Modified-Since: yesterday\r\n\r\n",
                   200,
                   {},
                   kIndex},
        AnswerCase{"MissingWith404Page",
                   "GET /nothing.html HTTP/1.0\r\n\r\n",
                   404,
                   {{"content-type", "text/html; charset=utf-8"}},
                   kMissingPage},
        AnswerCase{"MissingWithout404Page",
                   "GET /nothing.html HTTP/1.0\r\n\r\n",
                   404,
                   {{"content-type", "text/html; charset=utf-8"}},
                   "Not Found",
                   false},
        AnswerCase{"FolderIsMissing", "GET /folder HTTP/1.0\r\n\r\n", 404, {}, kMissingPage},
        AnswerCase{"Traversal", "GET /../secret.txt HTTP/1.0\r\n\r\n", 404, {}, kMissingPage},
        AnswerCase{"Post", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, {{"allow", "GET, HEAD"}}, "405"},
        AnswerCase{"Delete", "DELETE /index.html HTTP/1.0\r\n\r\n", 405, {{"allow", "GET, HEAD"}}, "405"},
        AnswerCase{"LowerCaseGetIsAnotherMethod", "get / HTTP/1.0\r\n\r\n", 405, {{"allow", "GET, HEAD"}}, "405"},
        AnswerCase{"NoVersion", "GET /\r\n\r\n", 400, {{"connection", "close"}}, "400"},
        AnswerCase{"HttpTwo", "GET / HTTP/2.0\r\n\r\n", 400, {}, "400"},
        AnswerCase{"FoldedHeader", "GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", 400, {}, "400"},
        AnswerCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nBroken\r\n\r\n", 400, {}, "400"},
        AnswerCase{"HeadOver8KiB",
                   "GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
                   431,
                   {{"connection", "close"}},
                   "431"},
        AnswerCase{
            "StreamHead", "HEAD /video HTTP/1.1\r\n\r\n", 200,
            With({{"content-type", "multipart/x-mixed-replace;boundary=Brightowl"}, {"connection", "close"}}, kNoCache),
            ""},
        AnswerCase{"StreamHeadWithQueryAndOtherCase",
                   "HEAD /ViDeO?t=12345 HTTP/1.1\r\n\r\n",
                   200,
                   {{"content-type", "multipart/x-mixed-replace;boundary=Brightowl"}},
                   ""},
        AnswerCase{"StreamAliasHead",
                   "HEAD /?action=stream HTTP/1.1\r\n\r\n",
                   200,
                   {{"content-type", "multipart/x-mixed-replace;boundary=Brightowl"}},
                   ""},
        AnswerCase{"Snapshot", "GET /snapshot HTTP/1.1\r\nConnection: close\r\n\r\n", 200,
                   With({{"content-type", "image/jpeg"}, {"x-timestamp", ""}}, kNoCache), "\xFF\xD8"},
        AnswerCase{"SnapshotAlias",
                   "GET /?action=snapshot HTTP/1.0\r\n\r\n",
                   200,
                   {{"content-type", "image/jpeg"}},
                   "\xFF\xD8"},
        AnswerCase{"State", "GET /state HTTP/1.0\r\n\r\n", 200, With({{"content-type", "application/json"}}, kNoCache),
                   "\"cameraPath\":\"/video\""}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// Every target of the path mapping's table: a file below www/ or 404, never a byte from outside.
class LiveTraversalTest : public test::LiveFixture, public ::testing::WithParamInterface<test::PathCase>
{
};

// A secret.txt also sits inside www/a with other content, so a target that maps to it is served
// "inside", and only a byte of the outer file counts as a leak.
TEST_P(LiveTraversalTest, NeverServesAByteFromOutsideWww)
{
    std::ofstream(std::string("secret.txt")) << kSecret;
    std::filesystem::create_directory("www/a");
    WriteWwwFile("a/secret.txt", "inside");
    Start(5, 0, "/camera"); // no target of the table is the camera's: each answer ends
    // Both methods go through the same mapping. HEAD sends no body, so for HEAD the leak check
    // covers the status line and headers.
    for (const char* method : {"GET", "HEAD"}) {
        const std::string bytes = Exchange(std::string(method) + " " + GetParam().target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(bytes.find(kSecret), std::string::npos) << bytes;
        const Answer answer = ParseAnswer(bytes);
        // Any target yields a file, a 404 or a 400, never another status.
        EXPECT_TRUE(answer.statusLine == "HTTP/1.0 404 Not Found" || answer.statusLine == "HTTP/1.0 200 OK" ||
                    answer.statusLine == "HTTP/1.0 400 Bad Request")
            << answer.statusLine;
        // Targets the table marks as not mapped must never be served.
        if (!GetParam().mapped) {
            EXPECT_NE(answer.statusLine, "HTTP/1.0 200 OK");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, LiveTraversalTest, ::testing::ValuesIn(test::PathCases()),
                         [](const ::testing::TestParamInfo<test::PathCase>& param) {
                             return std::string(param.param.name);
                         });

class LiveConnectionTest : public test::LiveFixture
{
};

TEST_F(LiveConnectionTest, KeepAliveServesTwoRequestsOnOneConnectionAndPipelined)
{
    WriteWwwFile("a.txt", "first");
    WriteWwwFile("b.txt", "second");
    Start();
    // One connection carries all three requests, so each answer shows that the server kept the
    // connection open.
    Socket client = test::ConnectLoopback(port_);
    test::WriteAll(client, "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    Answer first = ReadAnswer(client);
    EXPECT_EQ(first.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(first.Header("connection"), "keep-alive");
    EXPECT_EQ(first.body, "first");
    // Two at once: answered in order.
    test::WriteAll(client, "GET /b.txt HTTP/1.1\r\n\r\nHEAD /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n");
    // Answers are read one at a time, so "second" arriving first shows that pipelined requests are
    // answered in the order they were sent.
    Answer second = ReadAnswer(client);
    EXPECT_EQ(second.body, "second");
    // The third answer belongs to the HEAD request, which asked to close; its body is never sent.
    Answer third = ReadAnswer(client, true);
    EXPECT_EQ(third.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(third.Header("connection"), "close");
    // Nothing more arrives after that answer, and the server closes within the 3000 ms wait.
    EXPECT_EQ(test::ReadUntilClosed(client, 3000), "") << "closed after the last answer";
    // The closed connection must also leave the server's count.
    EXPECT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
}

TEST_F(LiveConnectionTest, HttpOneZeroClosesUnlessAskedToKeepAlive)
{
    WriteWwwFile("a.txt", "x");
    Start();
    // Exchange uses a fresh connection. HTTP/1.0 without a Connection header is answered with
    // close.
    EXPECT_EQ(ParseAnswer(Exchange("GET /a.txt HTTP/1.0\r\n\r\n")).Header("connection"), "close");
    Socket client = test::ConnectLoopback(port_);
    test::WriteAll(client, "GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client).Header("connection"), "keep-alive");
    // A second request on the same connection is still answered, so keep-alive held for HTTP/1.0
    // as well.
    test::WriteAll(client, "GET /a.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ReadAnswer(client).body, "x");
}

// A head that does not come whole in time, and a kept-alive connection left idle, are closed
// without an answer; the short waits stand in for the real ten seconds.
TEST_F(LiveConnectionTest, HeadAndIdleTimeOutsCloseWithoutAnAnswer)
{
    WriteWwwFile("a.txt", "x");
    Start();
    // Time is taken before connecting, so the measured wait covers the whole head time-out.
    const auto started = std::chrono::steady_clock::now();
    Socket trickling = test::ConnectLoopback(port_);
    test::WriteAll(trickling, "GET /a.txt HTTP/1.1\r\n");
    // Twelve bytes sent 50 ms apart keep the head coming for about 600 ms without ever ending it.
    // MSG_NOSIGNAL keeps a send on a connection the server has already closed from raising SIGPIPE
    // in the test process.
    std::thread trickle([&] {
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::send(trickling.Fd(), "X", 1, MSG_NOSIGNAL);
        }
    });
    // The head is never ended, so the server closes without writing anything.
    EXPECT_EQ(test::ReadUntilClosed(trickling, 3000), "");
    const auto waited = std::chrono::steady_clock::now() - started;
    // The thread writes on the socket, so it is joined while the socket still exists; the time was
    // taken before the join, so its remaining sends are not counted.
    trickle.join();
    EXPECT_GE(waited, std::chrono::milliseconds(350)) << "a byte now and then does not extend the head's time";
    // The upper bound fails the test if the head time-out does not close the connection well
    // within the three-second read.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));

    Socket idle = test::ConnectLoopback(port_);
    // A whole HTTP/1.1 request without close is answered and then stays open until the idle
    // time-out.
    test::WriteAll(idle, "GET /a.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(idle).body, "x");
    EXPECT_EQ(test::ReadUntilClosed(idle, 3000), "") << "closed when idle";
    EXPECT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
}

TEST_F(LiveConnectionTest, PastTheClientLimitAnswers503WithRetryAfter)
{
    // The 2 is the client limit, which the two connections below fill.
    Start(2);
    Socket first = test::ConnectLoopback(port_);
    Socket second = test::ConnectLoopback(port_);
    // Connections count only once the server has taken them, so the test waits for both before
    // making a third.
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 2; }));
    // Exchange opens a third connection, which is refused with 503 and not added to the count.
    const Answer refused = ParseAnswer(Exchange("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(refused.Header("retry-after"), "1");
    EXPECT_EQ(server_->GetConnectionCount(), 2);
    first.Close();
    // Closing one connection frees its place, so the next connection is served.
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 1; }));
    EXPECT_EQ(ParseAnswer(Exchange("GET /state HTTP/1.0\r\n\r\n")).statusLine, "HTTP/1.0 200 OK");
}

TEST_F(LiveConnectionTest, LogsOneReceivedAndOneClosedLinePerConnection)
{
    Start(5, 1);
    Exchange("GET /missing HTTP/1.0\r\n\r\n");
    Exchange("GET /state HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
    // After Start(5, 1) the server writes its connection log to this file.
    std::ifstream log(kLogFileName);
    std::vector<std::string> messages;
    // Each line begins with an 18-character stamp: 8 for the date, 8 for the time and a space
    // after each; substr(18) keeps only the message.
    for (std::string line; std::getline(log, line);)
        messages.push_back(line.substr(18)); // after "MM/DD/YY HH:MM:SS "
    // The second connection may come before the first has closed: one pair each, in any order.
    ASSERT_EQ(messages.size(), 4u);
    // Whatever the interleaving, the first line is a received one and the last a closed one.
    EXPECT_EQ(messages.front(), "Connection received from: 127.0.0.1");
    EXPECT_EQ(messages.back(), "Connection closed: 127.0.0.1");
    // Sorting turns the check into one of counts: two of each message.
    std::sort(messages.begin(), messages.end());
    const std::vector<std::string> expected = {"Connection closed: 127.0.0.1", "Connection closed: 127.0.0.1",
                                               "Connection received from: 127.0.0.1",
                                               "Connection received from: 127.0.0.1"};
    EXPECT_EQ(messages, expected);
}

TEST_F(LiveConnectionTest, ThePortInUseIsToldAndTheServerDoesNotStart)
{
    Start();
    // A second server on the port the first already holds.
    LiveServer second(0, 5, port_, "/video", slot_, streaming_, prompt_, options_);
    // Failing to take the port is reported as Failed and leaves the server not running.
    EXPECT_EQ(second.StartServer(), ServerResult::Failed);
    EXPECT_EQ(second.IsRunning(), CameraServer::kNotRunning);
    // The failure is told once through the prompt, in a text that names the port.
    const std::vector<std::string> texts = prompt_.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("The port chosen may be in use"), std::string::npos);
}

} // namespace
} // namespace brightowl
