// The live server over TLS and on chosen addresses: curl, ffmpeg, GStreamer and Chromium over
// HTTPS with a test CA made here by openssl; plain HTTP to the TLS port, a stalled handshake, TLS
// 1.1 refused, files that cannot be used; a viewer on ::1, and --bind keeping the others out.
#include "server/ConnectionLog.h"
#include "tests/live/LiveFixture.h"
#include "tests/live/RealClients.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace brightowl {
namespace {

// The tools are named by absolute path so that each test can check with std::filesystem::exists
// whether a tool is installed and skip when it is not; the ffmpeg and GStreamer test skips each
// tool on its own and prints why.
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kGstLaunch = "/usr/bin/gst-launch-1.0";
constexpr const char* kChromium = "/usr/bin/chromium";

using test::CommandResult;
using test::RunCommand;

// A test CA and a certificate it signed for 127.0.0.1 and localhost, made with openssl in the
// current (temporary) folder: ca.pem, server.pem (the chain, as certbot writes it), server.key;
// other.key is a key that belongs to no certificate.
bool MakeCertificates()
{
    const std::string openssl = kOpenssl;
    // Appended to every command so that openssl's progress and prompts stay out of the test
    // output; only the exit status is looked at.
    const char* quiet = " >/dev/null 2>&1";
    const std::string commands[] = {
        openssl + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=Test-CA "
                  "-keyout ca.key -out ca.pem",
        openssl + " req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost "
                  "-keyout server.key -out server.csr",
        "printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\\n' > san.ext",
        openssl + " x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
                  "-out leaf.pem",
        "cat leaf.pem ca.pem > server.pem",
        openssl + " genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out other.key",
    };
    // Each command runs in a subshell so that the quiet redirect covers the whole line, including
    // the redirects of printf and cat inside it; the first nonzero status stops the loop, because
    // each later step reads files that earlier steps write.
    for (const std::string& command : commands) {
        if (std::system(("(" + command + ")" + quiet).c_str()) != 0)
            return false;
    }
    return true;
}

class LiveTlsTest : public test::LiveFixture
{
protected:
    void SetUp() override
    {
        // This check comes before LiveFixture::SetUp, so a machine without openssl skips before
        // the fixture is set up. The certificates are made in the current folder and read back
        // through folder_.Path(), so these two folders must be the same.
        if (!std::filesystem::exists(kOpenssl))
            GTEST_SKIP() << "openssl is not installed (Debian package openssl)";
        LiveFixture::SetUp();
        ASSERT_TRUE(MakeCertificates());
        options_.tlsCert = (folder_.Path() / "server.pem").string();
        options_.tlsKey = (folder_.Path() / "server.key").string();
        WriteWwwFile("index.html", "<html>secure</html>");
    }

    void StartWithCamera()
    {
        Start(20);
        // Publishes a 64x48 JPEG about every 33 ms until TearDown sets quit_. The uint8_t shade
        // wraps from 255 to 0, so the value passed keeps changing for as long as the test runs.
        camera_ = std::thread([this] {
            for (uint8_t shade = 1; !quit_; ++shade) {
                Publish(test::MakeJpeg(shade, 64, 48, true));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }

    void TearDown() override
    {
        // quit_ is set and the thread joined before LiveFixture::TearDown, so publishing stops
        // before the fixture is torn down. Destroying a thread that is still joinable would call
        // std::terminate.
        quit_ = true;
        if (camera_.joinable())
            camera_.join();
        LiveFixture::TearDown();
    }

    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::string Ca() const { return (folder_.Path() / "ca.pem").string(); }

    std::atomic<bool> quit_{false};
    std::thread camera_;
};

TEST_F(LiveTlsTest, CurlWithTheTestCaGetsFilesSnapshotAndState)
{
    if (!std::filesystem::exists(kCurl))
        GTEST_SKIP() << "curl is not installed (Debian package curl)";
    StartWithCamera();
    const CommandResult page = RunCommand(std::string(kCurl) + " -sS --cacert " + Ca() + " " + Url("/"), 30);
    EXPECT_EQ(page.exitCode, 0) << page.output;
    EXPECT_EQ(page.output, "<html>secure</html>");
    const CommandResult state =
        RunCommand(std::string(kCurl) + " -sS --tlsv1.2 --cacert " + Ca() + " " + Url("/state"), 30);
    // The width 64 is the camera thread's picture width, which shows that /state reflects the
    // published frames over TLS.
    EXPECT_NE(state.output.find("\"width\":64"), std::string::npos) << state.output;
    // With -o /dev/null and -w, curl prints only the status code, so the output is exactly "200"
    // when /snapshot succeeds over TLS 1.3 or later.
    const CommandResult tls13 = RunCommand(
        std::string(kCurl) + " -sS -o /dev/null -w '%{http_code}' --tlsv1.3 --cacert " + Ca() + " " + Url("/snapshot"),
        30);
    EXPECT_EQ(tls13.output, "200");
}

TEST_F(LiveTlsTest, FfmpegAndGstreamerReadTheStreamOverHttps)
{
    StartWithCamera();
    if (std::filesystem::exists(kFfmpeg)) {
        const CommandResult run =
            RunCommand(std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -tls_verify 1 -ca_file " + Ca() +
                           " -i " + Url("/video") + " -frames:v 20 -f framemd5 -",
                       60);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // framemd5 prints one line per frame, beginning with the stream index; the check looks for
        // a line for stream 0 whose next field is 19, after asking for 20 frames.
        EXPECT_NE(run.output.find("0,         19,"), std::string::npos) << run.output;
    } else {
        std::printf("ffmpeg is not installed (Debian package ffmpeg): its case is skipped\n");
    }
    // gst-inspect-1.0 is found through the shell's PATH; an exit status of 0 means the souphttpsrc
    // element can be loaded.
    if (std::filesystem::exists(kGstLaunch) && RunCommand("gst-inspect-1.0 souphttpsrc", 30).exitCode == 0) {
        const CommandResult run =
            RunCommand(std::string(kGstLaunch) + " -q souphttpsrc ssl-strict=false location=" + Url("/video") +
                           " ! multipartdemux ! jpegdec ! videoconvert ! fakesink num-buffers=20",
                       60);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    } else {
        std::printf("GStreamer's souphttpsrc is not installed (Debian package gstreamer1.0-plugins-good): its case "
                    "is skipped\n");
    }
}

TEST_F(LiveTlsTest, ChromiumShowsTheStreamWithCertificateErrorsIgnored)
{
    if (!std::filesystem::exists(kChromium))
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    StartWithCamera();
    // The id "camera" is the element that ShownPictures reads. The page and /video come from the
    // same origin, so the canvas it draws into stays readable.
    WriteWwwFile("img.html", "<!DOCTYPE html><html><body><img id=\"camera\" src=\"/video\"></body></html>");
    // A fresh profile inside the temporary folder keeps Chromium away from any existing profile.
    const std::string profile = (folder_.Path() / "profile").string();
    std::filesystem::create_directory(profile);
    test::ChromiumPage page(kChromium, profile, Url("/img.html"), {"--ignore-certificate-errors"});
    const std::set<std::string> seen = test::ShownPictures(page, 3);
    // ShownPictures stops at 3 different pictures or after about fifteen seconds, so fewer than 3
    // means the stream stalled or never showed.
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(LiveTlsTest, PlainHttpAndStalledHandshakesAreDroppedWithoutDisturbingOthers)
{
    // Shortened so that the stalled handshake is cut off well within the 2000 ms allowed below; it
    // is set before the server starts.
    options_.timings.headTimeout = std::chrono::milliseconds(300);
    StartWithCamera();
    // Plain HTTP to the TLS port: closed at once, not answered in the clear.
    const std::string plain = Exchange("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(plain.find("HTTP/1."), std::string::npos) << plain;
    EXPECT_EQ(plain.find("secure"), std::string::npos);
    // A handshake that stalls halfway is dropped when the head's time is up.
    Socket stalled = test::ConnectLoopback(port_);
    // The length is passed so that the zero bytes inside the literal are kept; after these bytes
    // the client stays silent.
    test::WriteAll(stalled, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
    const auto started = std::chrono::steady_clock::now();
    // ReadUntilClosed would wait up to 3000 ms, so returning in under 2000 ms shows that the
    // server closed the connection and the read did not simply time out.
    test::ReadUntilClosed(stalled, 3000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    // The count falling to zero shows that both dropped connections were released, not just left
    // idle.
    EXPECT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
    if (std::filesystem::exists(kCurl)) {
        const CommandResult page = RunCommand(std::string(kCurl) + " -sS --cacert " + Ca() + " " + Url("/"), 30);
        EXPECT_EQ(page.output, "<html>secure</html>") << "others are served";
    }
}

TEST_F(LiveTlsTest, TlsOnePointOneIsRefused)
{
    Start();
    // "echo |" gives s_client an immediate end of input, so it quits after the handshake instead
    // of waiting; its exit status then depends on whether the handshake succeeded.
    const CommandResult old =
        RunCommand("echo | " + std::string(kOpenssl) + " s_client -connect 127.0.0.1:" + std::to_string(port_) +
                       " -tls1_1 -CAfile " + Ca(),
                   30);
    EXPECT_NE(old.exitCode, 0) << old.output;
    // TLS 1.2 to the same port and CA must succeed, so the refusal above comes from the protocol
    // version alone.
    const CommandResult current =
        RunCommand("echo | " + std::string(kOpenssl) + " s_client -connect 127.0.0.1:" + std::to_string(port_) +
                       " -tls1_2 -CAfile " + Ca(),
                   30);
    EXPECT_EQ(current.exitCode, 0) << current.output;
}

// Each case pairs certificate and key file names, relative to folder_, with the file name that the
// single error message must contain.
struct BadFilesCase
{
    const char* name;
    const char* cert;
    const char* key;
    const char* named; // the file the message names
};

TEST_F(LiveTlsTest, FilesThatCannotBeUsedAreToldAndTheServerDoesNotStart)
{
    // absent.pem and absent.key are never created; garbage.pem is a file that exists but holds no
    // certificate.
    std::ofstream("garbage.pem") << "not a certificate\n";
    for (const BadFilesCase& c : {BadFilesCase{"MissingCert", "absent.pem", "server.key", "absent.pem"},
                                  BadFilesCase{"GarbageCert", "garbage.pem", "server.key", "garbage.pem"},
                                  BadFilesCase{"MissingKey", "server.pem", "absent.key", "absent.key"},
                                  BadFilesCase{"KeyOfAnother", "server.pem", "other.key", "other.key"}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that Texts() holds only this case's message, and exactly one.
        prompt_.Clear();
        options_.tlsCert = (folder_.Path() / c.cert).string();
        options_.tlsKey = (folder_.Path() / c.key).string();
        // A local server is used instead of Start so that the failure is seen directly in
        // StartServer's result and in streaming_.
        LiveServer server(0, 5, 0, "/video", slot_, streaming_, prompt_, options_);
        EXPECT_EQ(server.StartServer(), ServerResult::Failed);
        EXPECT_EQ(server.IsRunning(), CameraServer::kNotRunning);
        EXPECT_FALSE(streaming_.streaming);
        const std::vector<std::string> texts = prompt_.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.named), std::string::npos) << texts[0];
    }
}

// Where the server listens.
class LiveAddressTest : public test::LiveFixture
{
protected:
    // Connects to addressText (IPv4 or IPv6) on the server's port; true when it is taken and answered.
    bool Answers(const char* addressText)
    {
        // sockaddr_storage is large enough for either family, so both casts share one zeroed
        // buffer.
        sockaddr_storage address{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        // IPv4 text is tried first; any other text is taken as IPv6.
        if (::inet_pton(AF_INET, addressText, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port_));
            length = sizeof *v4;
        } else {
            ::inet_pton(AF_INET6, addressText, &v6->sin6_addr);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port_));
            length = sizeof *v6;
        }
        Socket client(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A refused connect, when nothing listens on that address, gives false without sending
        // anything.
        if (::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
            return false;
        test::WriteAll(client, "GET /state HTTP/1.0\r\n\r\n");
        // Only a complete "HTTP/1.0 200 OK" status line counts as answered.
        return test::ParseAnswer(test::ReadUntilClosed(client, 3000)).statusLine == "HTTP/1.0 200 OK";
    }

    static bool HaveIpv6Loopback()
    {
        Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        // The port stays 0 in the zeroed address, so the bind tests only that ::1 exists on this
        // machine; the probe never listens.
        return probe.IsValid() && ::bind(probe.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
};

TEST_F(LiveAddressTest, EveryAddressByDefaultIpv6PeersLoggedInTheirTextForm)
{
    if (!HaveIpv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    Start(5, 1);
    EXPECT_TRUE(Answers("127.0.0.1"));
    EXPECT_TRUE(Answers("::1"));
    // Both connections must be finished before the log is read for its lines.
    ASSERT_TRUE(WaitUntil([&] { return server_->GetConnectionCount() == 0; }));
    std::ifstream log(kLogFileName);
    std::stringstream text;
    text << log.rdbuf();
    // The trailing newline pins the whole address text, so a longer form of either address would
    // not match.
    EXPECT_NE(text.str().find("Connection received from: 127.0.0.1\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Connection received from: ::1\n"), std::string::npos) << text.str();
}

TEST_F(LiveAddressTest, BindListensOnTheNamedAddressesOnly)
{
    options_.bindAddresses = {"127.0.0.1"};
    Start();
    EXPECT_TRUE(Answers("127.0.0.1"));
    EXPECT_FALSE(Answers("::1"));
    EXPECT_FALSE(Answers("127.0.0.2"));
    if (HaveIpv6Loopback()) {
        // Stopped first so that the restart binds again with the new list; port_ may change.
        server_->StopServer();
        options_.bindAddresses = {"::1"};
        Start();
        EXPECT_TRUE(Answers("::1"));
        EXPECT_FALSE(Answers("127.0.0.1"));
    }
}

TEST_F(LiveAddressTest, AnAddressThatIsNotThisMachinesIsToldAndTheServerDoesNotStart)
{
    options_.bindAddresses = {"127.0.0.1", "192.0.2.1"}; // TEST-NET-1: never a local address
    LiveServer server(0, 5, 0, "/video", slot_, streaming_, prompt_, options_);
    EXPECT_EQ(server.StartServer(), ServerResult::Failed);
    // One bad address fails the whole start, even with a good address listed before it, and gives
    // exactly one message.
    EXPECT_EQ(prompt_.Texts().size(), 1u);
}

TEST_F(LiveAddressTest, AllowOriginIsAddedToEveryAnswer)
{
    options_.allowOrigin = "https://dashboard.example";
    Start();
    // A picture is published first so that /snapshot has something to send; the three targets
    // cover state, an image and an unknown path.
    Publish(test::MakeJpeg(3));
    for (const char* target : {"/state", "/snapshot", "/missing"}) {
        const test::Answer answer = test::ParseAnswer(Exchange(std::string("GET ") + target + " HTTP/1.0\r\n\r\n"));
        EXPECT_EQ(answer.Header("access-control-allow-origin"), "https://dashboard.example") << target;
    }
    server_->StopServer();
    options_.allowOrigin.clear();
    Start();
    // After the option is cleared the header must be absent altogether, not present with an empty
    // value.
    EXPECT_FALSE(test::ParseAnswer(Exchange("GET /state HTTP/1.0\r\n\r\n")).Has("access-control-allow-origin"));
}

} // namespace
} // namespace brightowl
