// Today's stream readers against the real server in live mode: a browser's <img>, ffmpeg's and
// GStreamer's multipart readers. Each case is skipped, saying so, when its program is missing.
#include "tests/server/ChromiumPage.h"
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace brightowl {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kGstLaunch = "/usr/bin/gst-launch-1.0";

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// Runs a shell command line to its end (at most timeoutSeconds) and collects what it prints.
CommandResult RunCommand(const std::string& command, int timeoutSeconds)
{
    CommandResult result;
    const std::string line = "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The real server in live mode in real time, and a camera whose picture changes 30 times a second.
class RealClientTest : public test::ServerFixture
{
protected:
    Clock& ServerClock() override { return SystemClock(); }

    void SetUp() override
    {
        live_ = true;
        ServerFixture::SetUp();
        Start();
        camera_ = std::thread([this] {
            for (uint8_t seed = 1; !quit_; ++seed) {
                Deliver(Picture(seed));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }

    void TearDown() override
    {
        quit_ = true;
        if (camera_.joinable())
            camera_.join();
        ServerFixture::TearDown();
    }

    std::string Url(const std::string& path = "/video") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::atomic<bool> quit_{false};
    std::thread camera_;
};

// ffmpeg's own choice of reader (no -f): its multipart demuxer, which needs the "--" delimiters.
TEST_F(RealClientTest, FfmpegDecodesThirtyFramesNearlyAllDifferent)
{
    if (!std::filesystem::exists(kFfmpeg))
        GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
    const CommandResult run = RunCommand(std::string(kFfmpeg) + " -nostdin -hide_banner -loglevel error -i " + Url() +
                                             " -frames:v 30 -f framemd5 -",
                                         60);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // framemd5: one line per decoded frame, the picture's MD5 last.
    std::istringstream lines(run.output);
    std::set<std::string> distinct;
    int frames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        ++frames;
        distinct.insert(line.substr(line.rfind(',') + 1));
    }
    EXPECT_EQ(frames, 30) << run.output;
    EXPECT_GE(distinct.size(), 27u) << run.output;
}

TEST_F(RealClientTest, GstreamerMultipartDemuxDecodesFrames)
{
    if (!std::filesystem::exists(kGstLaunch))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (Debian package gstreamer1.0-tools)";
    for (const char* element : {"souphttpsrc", "multipartdemux", "jpegdec"}) {
        if (RunCommand(std::string("gst-inspect-1.0 ") + element, 30).exitCode != 0)
            GTEST_SKIP() << "GStreamer has no " << element
                         << " (Debian packages gstreamer1.0-plugins-good, gstreamer1.0-plugins-base)";
    }
    // fakesink ends the pipeline (EOS, exit code 0) once it has taken 20 decoded pictures.
    const CommandResult run = RunCommand(std::string(kGstLaunch) + " -q souphttpsrc location=" + Url() +
                                             " ! multipartdemux ! jpegdec ! videoconvert ! fakesink num-buffers=20",
                                         60);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

class BrowserTest : public RealClientTest
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kChromium))
            GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
        RealClientTest::SetUp();
        profile_ = (folder_.Path() / "profile").string();
        std::filesystem::create_directory(profile_);
    }

    std::string profile_;
};

// The stream itself in an <img>, as a browser shows a webcam: the picture it shows changes.
TEST_F(BrowserTest, ImageElementShowsTheStreamChanging)
{
    WriteWwwFile("img.html", "<!DOCTYPE html><html><body><img id=\"camera\" src=\"/video\"></body></html>");
    test::ChromiumPage page(kChromium, profile_, Url("/img.html"));
    // A fingerprint of the pixels the <img> shows now, or "none" while it shows nothing.
    const std::string fingerprint =
        "(() => { const i = document.getElementById('camera'); if (!i || !i.complete || !i.naturalWidth) return "
        "'none'; const c = document.createElement('canvas'); c.width = i.naturalWidth; c.height = i.naturalHeight; "
        "const x = c.getContext('2d'); x.drawImage(i, 0, 0); const d = x.getImageData(0, 0, c.width, c.height).data; "
        "let h = 0; for (let k = 0; k < d.length; ++k) h = (Math.imul(h, 31) + d[k]) | 0; "
        "return i.naturalWidth + 'x' + i.naturalHeight + ':' + h; })()";
    std::set<std::string> seen;
    for (int i = 0; i < 100 && seen.size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (std::optional<std::string> value = page.Evaluate(fingerprint); value && *value != "none")
            seen.insert(*value);
    }
    EXPECT_GE(seen.size(), 5u);
    for (const std::string& value : seen)
        EXPECT_EQ(value.substr(0, value.find(':')), std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

} // namespace
} // namespace brightowl
