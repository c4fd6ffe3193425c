/*
 * Tests ParallelEncoder, which accepts frames through Submit, encodes them off the caller's thread
 * and calls a publish callback with each result in submission order. Submit may refuse a frame,
 * and Drain returns once every accepted frame has been published. Frames are flat or noisy grey
 * YUYV frames whose grey level, read back from the decoded JPEG, tells which frame a picture came
 * from. The last test drives the same path through CaptureDevice and checks that pictures reach
 * the slot off the capture thread, in order, and stop once StopStreaming returns.
 */
#include "capture/ParallelEncoder.h"
#include "capture/CaptureDevice.h"
#include "tests/capture/JpegTestUtil.h"
#include "tests/support/FakeCaptureWindow.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace brightowl {
namespace {

using Bytes = std::vector<uint8_t>;

// A YUYV frame of one grey level; a noisy one takes the encoder several times as long as a flat
// one, so that the encoder of a later flat frame finishes before that of an earlier noisy one.
Bytes GreyFrame(int width, int height, int level, bool noisy)
{
    // YUYV has 2 bytes a pixel. All bytes start at 128, so the chroma bytes stay neutral and the
    // picture is grey.
    Bytes frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 2, 128);
    // Seeded from the level, so each frame's noise is the same on every run.
    std::minstd_rand random(static_cast<unsigned>(level));
    for (size_t i = 0; i < frame.size(); i += 2)
        frame[i] = static_cast<uint8_t>(level + (noisy ? static_cast<int>(random() % 11) - 5 : 0));
    return frame;
}

// The level a picture shows: the mean of its decoded green channel.
int LevelOf(const Bytes& jpeg)
{
    const test::DecodedJpeg decoded = test::DecodeJpeg(jpeg);
    if (!decoded.ok)
        return -1;
    uint64_t sum = 0;
    for (size_t i = 1; i < decoded.rgb.size(); i += 3)
        sum += decoded.rgb[i];
    // Adding half the pixel count rounds to nearest. For example, 4 pixels with green 10, 10, 11,
    // 11 give (42 + 2) / 4 = 11.
    return static_cast<int>((sum + decoded.rgb.size() / 6) / (decoded.rgb.size() / 3));
}

TEST(ParallelEncoder, PublishesInCaptureOrderWhicheverEncoderFinishesFirst)
{
    constexpr int kWidth = 640, kHeight = 480;
    std::mutex mutex;
    std::vector<Bytes> published;
    std::set<std::thread::id> publishers;
    // The callback runs on encoder threads, so it records the picture and the calling thread under
    // the mutex.
    ParallelEncoder encoder([&](const FrameEncoder::Result& result, const uint8_t* jpeg) {
        std::lock_guard lock(mutex);
        ASSERT_EQ(result.outcome, FrameEncoder::Outcome::Encoded);
        published.emplace_back(jpeg, jpeg + result.jpeg.size);
        publishers.insert(std::this_thread::get_id());
    });
    std::vector<int> accepted;
    for (int i = 0; i < 24; ++i) {
        // Levels 16, 25, ... 223 are 9 apart, far more than the tolerance of 2, so a picture out
        // of place cannot pass for its neighbour.
        const int level = 16 + 9 * i;
        // Even frames are noisy and odd frames flat, so a flat frame can finish before the noisy
        // frame submitted just before it.
        const Bytes bytes = GreyFrame(kWidth, kHeight, level, i % 2 == 0);
        const Frame frame{V4L2_PIX_FMT_YUYV, kWidth, kHeight, 0, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
        // An empty picture source: YUYV is encoded from the frame itself.
        PictureSource picture([] { return PictureView{}; });
        // A refused frame is left out of accepted, and the loop yields so the encoders can catch
        // up.
        if (encoder.Submit(frame, picture, kWidth * kHeight * 4, 90))
            accepted.push_back(level);
        else
            std::this_thread::yield();
    }
    encoder.Drain();
    std::lock_guard lock(mutex);
    ASSERT_EQ(published.size(), accepted.size()) << "every frame handed over is published by Drain";
    ASSERT_GE(accepted.size(), 2u);
    // Exactly two distinct publishing threads are expected.
    EXPECT_EQ(publishers.size(), 2u) << "both encoders took frames";
    std::vector<int> levels;
    for (const Bytes& jpeg : published)
        levels.push_back(LevelOf(jpeg));
    // Published pictures must match the accepted levels position by position.
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], accepted[i], 2) << "picture " << i << " out of capture order";
}

// An undecodable frame still produces a callback, with outcome Undecodable, in its turn before the
// next frame's.
TEST(ParallelEncoder, FrameThatCannotBeDecodedTakesItsTurnWithoutAPicture)
{
    std::vector<FrameEncoder::Outcome> outcomes;
    ParallelEncoder encoder(
        [&](const FrameEncoder::Result& result, const uint8_t*) { outcomes.push_back(result.outcome); });
    const Bytes bytes = GreyFrame(64, 48, 100, false);
    // RGB565 is only ever encoded through its picture, which this frame does not have.
    const Frame raw{V4L2_PIX_FMT_RGB565, 64, 48, 0, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    PictureSource none([] { return PictureView{}; });
    ASSERT_TRUE(encoder.Submit(raw, none, 64 * 48 * 4, 50));
    // Draining between the two submissions fixes their order in outcomes.
    encoder.Drain();
    const Frame yuyv{V4L2_PIX_FMT_YUYV, 64, 48, 0, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    PictureSource unused([] { return PictureView{}; });
    ASSERT_TRUE(encoder.Submit(yuyv, unused, 64 * 48 * 4, 50));
    encoder.Drain();
    EXPECT_EQ(outcomes,
              (std::vector<FrameEncoder::Outcome>{FrameEncoder::Outcome::Undecodable, FrameEncoder::Outcome::Encoded}));
}

// Through the capture device: a 1920 x 1080 camera's pictures are encoded off the capture thread,
// arrive in the slot in capture order, and none arrives once StopStreaming has returned.
TEST(ParallelEncoder, LargePicturesReachTheSlotInCaptureOrderAndStopMeansNoMore)
{
    test::FakeCaptureWindowFactory factory;
    factory.script.format = {V4L2_PIX_FMT_YUYV, 1920, 1080, 0};
    CaptureDevice device(factory);
    ASSERT_EQ(device.CreateCaptureWindow(nullptr, 0, 50), 0);
    std::mutex mutex;
    std::vector<std::shared_ptr<const SlotPicture>> pictures;
    std::set<std::thread::id> writers;
    // The hook runs on each publish and records the slot's newest picture and the thread that
    // published it.
    device.Slot().SetPublishHook([&] {
        std::lock_guard lock(mutex);
        pictures.push_back(device.Slot().Newest().picture);
        writers.insert(std::this_thread::get_id());
    });
    ASSERT_EQ(device.StartStreaming(), 0);
    for (int i = 0; i < 12; ++i) {
        const Bytes bytes = GreyFrame(1920, 1080, 30 + 16 * i, i % 2 == 0);
        // The fake window delivers each frame from the test thread, which counts as the capture
        // thread here.
        factory.window->Deliver(
            {bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size()), 0});
    }
    device.StopStreaming();
    // The sequence must stay the same through the 20 ms after StopStreaming has returned.
    const uint64_t atStop = device.Slot().Newest().sequence;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device.Slot().Newest().sequence, atStop) << "nothing published after StopStreaming";
    // The hook refers to this test's locals, so it is cleared before they go out of scope.
    device.Slot().SetPublishHook({});

    std::lock_guard lock(mutex);
    ASSERT_GE(pictures.size(), 2u);
    // The test thread delivered the frames, so no picture may be published from it.
    EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u) << "encoded off the capture thread";
    int last = -1;
    for (const auto& picture : pictures) {
        ASSERT_NE(picture, nullptr);
        // Levels 30, 46, ... 206 rise with capture order, so each picture must be brighter than
        // the one before.
        const int level = LevelOf(Bytes(picture->bytes.get(), picture->bytes.get() + picture->length));
        EXPECT_GT(level, last) << "a picture came before one captured earlier";
        last = level;
    }
}

} // namespace
} // namespace brightowl
