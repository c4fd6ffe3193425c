// Today's clients against the real live server: a browser's <img> on the stream and on /snapshot,
// ffmpeg's and GStreamer's multipart readers, curl. Each case is skipped, saying so, when its
// program is missing.
#include "tests/live/LiveFixture.h"
#include "tests/live/RealClients.h"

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
constexpr const char* kCurl = "/usr/bin/curl";
constexpr int kWidth = 64;
constexpr int kHeight = 48;

using test::CommandResult;
using test::RunCommand;

// The real live server, and a camera whose picture changes 30 times a second.
class LiveRealClientTest : public test::LiveFixture
{
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        Start(20);
        camera_ = std::thread([this] {
            for (uint8_t shade = 1; !quit_; ++shade) {
                Publish(test::MakeJpeg(shade, kWidth, kHeight, true));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }

    void TearDown() override
    {
        quit_ = true;
        if (camera_.joinable())
            camera_.join();
        LiveFixture::TearDown();
    }

    std::string Url(const std::string& path = "/video") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::atomic<bool> quit_{false};
    std::thread camera_;
};

// ffmpeg's own choice of reader (no -f): its multipart demuxer.
TEST_F(LiveRealClientTest, FfmpegDecodesThirtyFramesNearlyAllDifferent)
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

TEST_F(LiveRealClientTest, GstreamerMultipartDemuxDecodesFrames)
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

TEST_F(LiveRealClientTest, CurlFetchesSnapshotAndState)
{
    if (!std::filesystem::exists(kCurl))
        GTEST_SKIP() << "curl is not installed (Debian package curl)";
    const CommandResult snapshot = RunCommand(std::string(kCurl) + " -sf " + Url("/snapshot"), 30, false);
    ASSERT_EQ(snapshot.exitCode, 0);
    EXPECT_EQ(test::DecodedSize(snapshot.output), std::make_pair(kWidth, kHeight));
    const CommandResult state =
        RunCommand(std::string(kCurl) + " -sf -H 'Accept: application/json' " + Url("/state"), 30, false);
    ASSERT_EQ(state.exitCode, 0);
    EXPECT_NE(state.output.find("\"width\":64,\"height\":48"), std::string::npos) << state.output;
    // curl's own keep-alive: two URLs on one connection.
    const CommandResult two = RunCommand(std::string(kCurl) + " -sf -w '%{num_connects}\\n' -o /dev/null " +
                                             Url("/state") + " -o /dev/null " + Url("/snapshot"),
                                         30, false);
    EXPECT_EQ(two.output, "1\n0\n") << "the second request reused the first's connection";
}

class LiveBrowserTest : public LiveRealClientTest
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kChromium))
            GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
        LiveRealClientTest::SetUp();
        profile_ = (folder_.Path() / "profile").string();
        std::filesystem::create_directory(profile_);
    }

    std::string profile_;
};

// The stream in an <img>, as a browser shows a webcam: the picture it shows changes.
TEST_F(LiveBrowserTest, ImageElementShowsTheStreamChanging)
{
    WriteWwwFile("img.html", "<!DOCTYPE html><html><body><img id=\"camera\" src=\"/video\"></body></html>");
    test::ChromiumPage page(kChromium, profile_, Url("/img.html"));
    const std::set<std::string> seen = test::ShownPictures(page, 5);
    EXPECT_GE(seen.size(), 5u);
    for (const std::string& value : seen)
        EXPECT_EQ(value.substr(0, value.find(':')), std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

// /snapshot in an <img>, reloaded as a dashboard reloads a still: a picture each time, a new one.
TEST_F(LiveBrowserTest, ImageElementShowsSnapshotsAsTheyAreReloaded)
{
    WriteWwwFile("still.html", "<!DOCTYPE html><html><body><img id=\"camera\" src=\"/snapshot\"><script>"
                               "setInterval(() => { document.getElementById('camera').src = '/snapshot?t=' + "
                               "Date.now(); }, 200);</script></body></html>");
    test::ChromiumPage page(kChromium, profile_, Url("/still.html"));
    const std::set<std::string> seen = test::ShownPictures(page, 3);
    EXPECT_GE(seen.size(), 3u);
    for (const std::string& value : seen)
        EXPECT_EQ(value.substr(0, value.find(':')), std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

} // namespace
} // namespace brightowl
