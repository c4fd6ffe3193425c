// The live server's own reading of requests: the head parser, the routing of targets, and the
// small pieces of its answers (dates, types, time stamps, picture sizes, JSON strings).
#include "live/HttpRequest.h"
#include "live/HttpAnswer.h"
#include "live/LiveRoute.h"
#include "live/StateReport.h"
#include "tests/live/LiveFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace brightowl {
namespace {

// One head-parser case: the bytes handed over and the status expected. The remaining fields are
// checked only when the status is Complete, and their defaults fit a plain "GET /" over HTTP/1.1.
struct HeadCase
{
    const char* name;
    std::string bytes;
    HeadStatus status;
    // Counts the bytes the head takes, up to and including its closing empty line; bytes after it
    // are not counted. In "WithHeadersAndMore" the 19 bytes of the request line, 9 of the Host
    // line and 2 of the empty line give 30, and the trailing "GET" is left over for a next
    // request.
    size_t length = 0; // with Complete
    std::string method = "GET";
    std::string target = "/";
    int minorVersion = 1;
};

// gtest uses this overload to print a parameter, so a failing case is shown by its name rather
// than by its bytes, which can run to kilobytes.
void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadParseTest : public ::testing::TestWithParam<HeadCase>
{
};

TEST_P(HeadParseTest, ReadsOrRefusesTheHead)
{
    const HeadCase& c = GetParam();
    HttpRequest request;
    // The parse fills the request it is given, and its status decides whether the other fields are
    // compared at all.
    const HeadParse parse = ParseRequestHead(c.bytes, request);
    EXPECT_EQ(parse.status, c.status);
    if (c.status == HeadStatus::Complete) {
        EXPECT_EQ(parse.length, c.length);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.minorVersion, c.minorVersion);
    }
}

// Exactly the limit's worth of bytes in one value, so with the request line and "A: " in front the
// head is over the limit whether or not it is ever ended.
const std::string kLongValue(kMaxRequestHeadBytes, 'v');

// Each case's name becomes the test's name through the lambda at the end, so the names must be
// unique and valid identifiers. Minimal's 18 is a 14-character request line plus two line ends.
// BareLineFeeds reaches 26 by counting single "\n" line ends. EmptyLinesFirst's 22 includes the 4
// bytes of the leading empty lines. ZeroByteInValue is built with an explicit length so the zero
// byte inside is not cut off at the end of a C string.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadParseTest,
    ::testing::Values(
        HeadCase{"Minimal", "GET / HTTP/1.1\r\n\r\n", HeadStatus::Complete, 18},
        HeadCase{"WithHeadersAndMore", "GET /a?b HTTP/1.0\r\nHost: x\r\n\r\nGET", HeadStatus::Complete, 30, "GET",
                 "/a?b", 0},
        HeadCase{"BareLineFeeds", "HEAD /x HTTP/1.1\nHost: y\n\n", HeadStatus::Complete, 26, "HEAD", "/x"},
        HeadCase{"EmptyLinesFirst", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", HeadStatus::Complete, 22},
        HeadCase{"OtherMinorVersion", "GET / HTTP/1.7\r\n\r\n", HeadStatus::Complete, 18},
        HeadCase{"UnknownMethodIsStillAHead", "BREW /pot HTTP/1.1\r\n\r\n", HeadStatus::Complete, 22, "BREW", "/pot"},
        HeadCase{"NotYetEnded", "GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::Incomplete},
        HeadCase{"NothingYet", "", HeadStatus::Incomplete},
        HeadCase{"NoVersion", "GET /\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"HttpTwo", "GET / HTTP/2.0\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"LowerCaseVersion", "GET / http/1.1\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"SpaceInTarget", "GET /a b HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"ControlInTarget", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), HeadStatus::Malformed},
        HeadCase{"BadMethodCharacter", "G(T / HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"FoldedLine", "GET / HTTP/1.1\r\nA: 1\r\n 2\r\n\r\n", HeadStatus::Malformed},
        HeadCase{"ZeroByteInValue", std::string("GET / HTTP/1.1\r\nA: \0\r\n\r\n", 25), HeadStatus::Malformed},
        HeadCase{"OverTheLimitUnended", "GET / HTTP/1.1\r\nA: " + kLongValue, HeadStatus::TooLarge},
        HeadCase{"OverTheLimitEnded", "GET / HTTP/1.1\r\nA: " + kLongValue + "\r\n\r\n", HeadStatus::TooLarge},
        HeadCase{"TooManyHeaders",
                 [] {
                     // Builds a head one header over the limit: the loop runs from 0 through
                     // kMaxRequestHeaders inclusive, so a limit of 100 would give 101 "A: 1"
                     // lines, each small enough that only their count can make the head TooLarge.
                     std::string head = "GET / HTTP/1.1\r\n";
                     for (size_t i = 0; i <= kMaxRequestHeaders; ++i)
                         head += "A: 1\r\n";
                     // The empty line ends the head, so the refusal comes from the header count
                     // and not from a missing end.
                     return head + "\r\n";
                 }(),
                 HeadStatus::TooLarge}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return std::string(param.param.name); });

// Parses a head expected to be whole and returns the filled request. EXPECT is used rather than
// ASSERT because a fatal assertion cannot be used in a function that returns a value, so a failed
// parse is recorded with its head and the test goes on.
HttpRequest Request(const std::string& head)
{
    HttpRequest request;
    EXPECT_EQ(ParseRequestHead(head, request).status, HeadStatus::Complete) << head;
    return request;
}

TEST(HttpRequestTest, KeepAliveFollowsTheVersionAndTheConnectionHeader)
{
    // HTTP/1.1 keeps the connection by default. A Connection header closes it whatever the case of
    // its name or value, and also when "close" is one token in a list.
    EXPECT_TRUE(Request("GET / HTTP/1.1\r\n\r\n").KeepAlive());
    EXPECT_FALSE(Request("GET / HTTP/1.1\r\nConnection: Close\r\n\r\n").KeepAlive());
    EXPECT_FALSE(Request("GET / HTTP/1.1\r\nconnection: TE, close\r\n\r\n").KeepAlive());
    // HTTP/1.0 closes by default, and only an explicit Keep-Alive keeps it.
    EXPECT_FALSE(Request("GET / HTTP/1.0\r\n\r\n").KeepAlive());
    EXPECT_TRUE(Request("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n").KeepAlive());
    // A Content-Length of zero is the only one here that means no body; a non-zero or unreadable
    // length, or a Transfer-Encoding, counts as a body.
    EXPECT_FALSE(Request("GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n").HasBody());
    EXPECT_TRUE(Request("GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n").HasBody());
    EXPECT_TRUE(Request("GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n").HasBody());
    EXPECT_TRUE(Request("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n").HasBody());
}

// One routing case: the request line, the kind of answer expected and the file path, which stays
// empty for every kind but File.
struct RouteCase
{
    const char* name;
    std::string head;
    Route::Kind kind;
    std::string path = {};
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

class RouteTest : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(RouteTest, DecidesWhatTheRequestAsksFor)
{
    // Each case gives only the request line, so the empty line is added here to end the head.
    // "/video" is the camera path, which is why "/video" and its variants route to the stream.
    const Route route = RouteRequest(Request(GetParam().head + "\r\n\r\n"), "/video");
    EXPECT_EQ(route.kind, GetParam().kind);
    EXPECT_EQ(route.path, GetParam().path);
}

// The camera path matches without regard to case, after a query, a fragment, or the scheme and
// host of an absolute target are dropped. Escapes are decoded before the path is checked, so
// "%2e%2e" is refused like "..", and so is a broken escape. The method is checked before the
// target, which is why "OPTIONS *" is MethodNotAllowed while "GET *" is NotFound.
INSTANTIATE_TEST_SUITE_P(
    Targets, RouteTest,
    ::testing::Values(
        RouteCase{"Camera", "GET /video HTTP/1.1", Route::Kind::Stream},
        RouteCase{"CameraOtherCase", "GET /VIDEO HTTP/1.1", Route::Kind::Stream},
        RouteCase{"CameraCacheBuster", "GET /video?1700000000 HTTP/1.1", Route::Kind::Stream},
        RouteCase{"CameraFragment", "HEAD /video#x HTTP/1.1", Route::Kind::Stream},
        RouteCase{"CameraAbsolute", "GET http://cam:8080/video?x HTTP/1.1", Route::Kind::Stream},
        RouteCase{"StreamAlias", "GET /?action=stream HTTP/1.1", Route::Kind::Stream},
        RouteCase{"StreamAliasAmongOthers", "GET /?t=1&action=stream HTTP/1.1", Route::Kind::Stream},
        RouteCase{"SnapshotAlias", "GET /?action=snapshot HTTP/1.1", Route::Kind::Snapshot},
        RouteCase{"Snapshot", "GET /snapshot?t=5 HTTP/1.1", Route::Kind::Snapshot},
        RouteCase{"State", "GET /state HTTP/1.1", Route::Kind::State},
        RouteCase{"Root", "GET / HTTP/1.1", Route::Kind::File, "www/index.html"},
        RouteCase{"RootWithOtherQuery", "GET /?action=other HTTP/1.1", Route::Kind::File, "www/index.html"},
        RouteCase{"File", "GET /a/b.css?v=2 HTTP/1.1", Route::Kind::File, "www/a/b.css"},
        RouteCase{"EscapedFile", "GET /a%20b.html HTTP/1.1", Route::Kind::File, "www/a b.html"},
        RouteCase{"SnapshotIsNotAFolder", "GET /snapshot/x HTTP/1.1", Route::Kind::File, "www/snapshot/x"},
        RouteCase{"Traversal", "GET /%2e%2e/x HTTP/1.1", Route::Kind::NotFound},
        RouteCase{"BadEscape", "GET /a%2 HTTP/1.1", Route::Kind::NotFound},
        RouteCase{"NoLeadingSlash", "GET video HTTP/1.1", Route::Kind::NotFound},
        RouteCase{"Asterisk", "GET * HTTP/1.1", Route::Kind::NotFound},
        RouteCase{"Post", "POST /video HTTP/1.1", Route::Kind::MethodNotAllowed},
        RouteCase{"Options", "OPTIONS * HTTP/1.1", Route::Kind::MethodNotAllowed}),
    [](const ::testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

TEST(HttpAnswerTest, DatesAreWrittenAndReadInTheFixedForm)
{
    // Pins both directions against one known pair of stamp and date; the next line checks that
    // another stamp survives a write followed by a read.
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(ParseHttpDate(HttpDate(1700000000)), 1700000000);
    // Only the fixed form is read. The older dash form, a zone other than GMT, an unknown month
    // name and a one-digit day all read as false.
    for (const char* wrong : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                              "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT"})
        EXPECT_FALSE(ParseHttpDate(wrong)) << wrong;
}

TEST(HttpAnswerTest, ContentTypesByExtensionWithoutCase)
{
    // The type follows the extension after the last dot, without regard to case. A dot in a folder
    // name does not count, and a name with no extension gets the generic octet-stream type.
    EXPECT_EQ(ContentTypeFor("www/index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(ContentTypeFor("www/app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(ContentTypeFor("www/a.JPG"), "image/jpeg");
    EXPECT_EQ(ContentTypeFor("www/live.m3u8"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(ContentTypeFor("www/x.wasm"), "application/wasm");
    EXPECT_EQ(ContentTypeFor("www/dir.png/file"), "application/octet-stream");
    EXPECT_EQ(ContentTypeFor("www/README"), "application/octet-stream");
}

TEST(HttpAnswerTest, TimestampsAreSecondsWithMicroseconds)
{
    // The input is microseconds: 1700000000123456 splits into 1700000000 seconds and 123456
    // microseconds, and 5 gives 0 seconds with the fraction zero-padded to six digits.
    EXPECT_EQ(TimestampText(1700000000123456), "1700000000.123456");
    EXPECT_EQ(TimestampText(5), "0.000005");
}

TEST(StateReportTest, PictureSizeComesFromTheFrameHeader)
{
    // The picture is made with 123 and 45, the width and height read back below from its frame
    // header.
    const std::string jpeg = test::MakeJpeg(1, 123, 45);
    const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
    const std::optional<PictureSize> size = JpegPictureSize(bytes, jpeg.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 123);
    EXPECT_EQ(size->height, 45);
    // The first 20 bytes do not reach the frame header, so no size is read; bytes that are not a
    // JPEG at all give none either.
    EXPECT_FALSE(JpegPictureSize(bytes, 20)) << "cut before its frame header";
    EXPECT_FALSE(JpegPictureSize(reinterpret_cast<const uint8_t*>("GIF89a"), 6));
}

TEST(StateReportTest, JsonStringsAreEscaped)
{
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

} // namespace
} // namespace brightowl
