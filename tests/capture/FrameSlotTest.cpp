#include "frameslot/FrameSlot.h"
#include "capture/CaptureDevice.h"
#include "capture/Decompressor.h"
#include "tests/capture/JpegTestUtil.h"
#include "tests/support/SimulatedCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace brightowl {
namespace {

using test::DecodeJpeg;
using test::IsBlue;
using test::IsRed;
using test::TwoTonePicture;

// Decodes nothing when told to fail; otherwise makes a two-tone picture of the format's size.
class ScriptedDecompressor : public Decompressor
{
public:
    ScriptedDecompressor(std::atomic<bool>& fail, std::function<void()>& gate, int32_t width, int32_t height)
        : fail_(fail), gate_(gate), picture_(width, height)
    {
    }
    PictureView Decompress(const uint8_t*, uint32_t) override
    {
        if (gate_)
            gate_();
        if (fail_)
            return {};
        return PictureView::OfBitmap(picture_.header, picture_.rows.data());
    }

private:
    std::atomic<bool>& fail_;
    std::function<void()>& gate_; // runs before each decode when set
    TwoTonePicture picture_;
};

class FrameSlotTest : public testing::Test
{
protected:
    void Connect(int32_t width, int32_t height, bool withDecompressor = false)
    {
        VideoMode mode{kFourCcBgr24, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, {1, 30}};
        if (withDecompressor) {
            // RGB565: two bytes a pixel, and only ever encoded through its decoded picture.
            mode.fourcc = FourCc('R', 'G', 'B', 'P');
            cameras.script.decompressor = [this, width, height](const FrameFormat&) {
                return std::make_unique<ScriptedDecompressor>(decodeFails, gate, width, height);
            };
        }
        cameras.SetCameraMode(mode);
        ASSERT_EQ(device.CreateCaptureWindow(nullptr, 0, 90), 0);
        ASSERT_EQ(device.StartStreaming(), 0);
    }
    void Deliver(const std::vector<uint8_t>& bytes) { EXPECT_TRUE(cameras.Deliver(bytes)); }
    std::vector<uint8_t> Take()
    {
        const int32_t length = device.LockFrame();
        std::vector<uint8_t> copy(static_cast<size_t>(std::max(length, 0)));
        device.CopyFrameAndUnlock(copy.data());
        if (length < 0)
            copy.assign(1, 0xFF); // marks -1
        return copy;
    }
    int32_t Length()
    {
        const int32_t length = device.LockFrame();
        device.CopyFrameAndUnlock(nullptr);
        return length;
    }

    std::atomic<bool> decodeFails{false};
    std::function<void()> gate;
    test::SimulatedCameraCatalog cameras;
    test::ChoosingDialogs dialogs;
    CaptureDevice device{cameras, dialogs};
};

TEST_F(FrameSlotTest, BeforeTheFirstFrameTheSlotIsEmptyAndTheLockIsReleased)
{
    Connect(32, 24);
    EXPECT_EQ(device.LockFrame(), 0);
    uint8_t untouched = 0x5A;
    device.CopyFrameAndUnlock(&untouched);
    EXPECT_EQ(untouched, 0x5A);
    EXPECT_EQ(device.LockFrame(), 0); // a second lock works: the first was released
    device.CopyFrameAndUnlock(nullptr);
}

// A BGR24 driver format needs no decoding: the frame goes to the encoder unchanged, and the JPEG
// in the slot decodes to the same picture, upright.
TEST_F(FrameSlotTest, AnUndecodedFrameIsEncodedIntoTheSlotUpright)
{
    Connect(40, 30);
    TwoTonePicture picture(40, 30, false);
    Deliver(picture.rows);
    const std::vector<uint8_t> jpeg = Take();
    ASSERT_GT(jpeg.size(), 1u);
    const auto decoded = DecodeJpeg(jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 40);
    EXPECT_EQ(decoded.height, 30);
    EXPECT_TRUE(IsRed(decoded.Pixel(20, 0)));
    EXPECT_TRUE(IsBlue(decoded.Pixel(20, 29)));
}

TEST_F(FrameSlotTest, AShortFrameWithoutADecompressorIsNeverReadPastItsEnd)
{
    Connect(40, 30);
    TwoTonePicture picture(40, 30, false);
    Deliver(picture.rows);
    ASSERT_GT(Length(), 0);
    // Exactly sized, so that AddressSanitizer sees any read past the end.
    std::vector<uint8_t> shortFrame(picture.rows.begin(), picture.rows.end() - 1);
    shortFrame.shrink_to_fit();
    Deliver(shortFrame);
    EXPECT_EQ(Length(), 0);
    EXPECT_EQ(device.LastError().code, CaptureError::DecompressFailed);
    EXPECT_EQ(device.LastError().detail, 0);
    Deliver(picture.rows);
    EXPECT_GT(Length(), 0);
}

TEST_F(FrameSlotTest, AFrameThatCannotBeDecodedLeavesLengthZeroAndTheNextOneIsTriedAnew)
{
    Connect(32, 32, true);
    const std::vector<uint8_t> yuyv(32 * 32 * 2, 0x80);
    decodeFails = true;
    Deliver(yuyv);
    EXPECT_EQ(Length(), 0);
    EXPECT_EQ(device.LastError().code, CaptureError::DecompressFailed);
    decodeFails = false;
    Deliver(yuyv);
    const auto decoded = DecodeJpeg(Take());
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(IsRed(decoded.Pixel(16, 0)));
}

// 2x2 pixels get 16 bytes, less than any JPEG's headers: the write fails (code 1, length -1),
// and readers find no picture until the next good frame.
TEST_F(FrameSlotTest, AnEncodingFailureLeavesMinusOneUntilTheNextGoodFrame)
{
    Connect(2, 2);
    Deliver(TwoTonePicture(2, 2).rows);
    EXPECT_EQ(Length(), -1);
    const CaptureErrorRecord record = device.LastError();
    EXPECT_EQ(record.code, CaptureError::JpegWrite);
    EXPECT_NE(record.detail, 0);
    std::vector<uint8_t> destination(4, 0x33);
    EXPECT_EQ(device.LockFrame(), -1);
    device.CopyFrameAndUnlock(destination.data());
    EXPECT_EQ(destination, std::vector<uint8_t>(4, 0x33));
}

TEST_F(FrameSlotTest, AGoodFrameAfterAFailureRestoresAPicture)
{
    cameras.SetCameraMode({kFourCcBgr24, {16, 16}, {1, 30}});
    ASSERT_EQ(device.CreateCaptureWindow(nullptr, 0, 100), 0);
    ASSERT_EQ(device.StartStreaming(), 0);
    // Noise at quality 100 does not fit in 16 x 16 x 4 bytes; a flat picture does.
    std::vector<uint8_t> noise(16 * 16 * 3);
    uint32_t seed = 1;
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    Deliver(noise);
    EXPECT_EQ(Length(), -1);
    device.SetQuality(10);
    Deliver(std::vector<uint8_t>(16 * 16 * 3, 0x80));
    EXPECT_GT(Length(), 0);
}

// The second reader waits until the first has copied, and both get the same picture.
TEST_F(FrameSlotTest, TwoReadersTakeTurnsAndReceiveTheSamePicture)
{
    Connect(40, 30);
    Deliver(TwoTonePicture(40, 30).rows);
    const int32_t length = device.LockFrame();
    ASSERT_GT(length, 0);

    std::atomic<bool> secondLocked{false};
    std::vector<uint8_t> second;
    std::thread reader([&] {
        const int32_t n = device.LockFrame();
        secondLocked = true;
        second.resize(static_cast<size_t>(n));
        device.CopyFrameAndUnlock(second.data());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondLocked);
    std::vector<uint8_t> first(static_cast<size_t>(length));
    device.CopyFrameAndUnlock(first.data());
    reader.join();
    EXPECT_TRUE(secondLocked);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(DecodeJpeg(first).ok);
}

// Readers never see a half-written picture: whatever they copy while frames keep arriving is a
// complete JPEG of the length they were told.
TEST_F(FrameSlotTest, ReadersCopyingWhileTheWriterEncodesAlwaysGetCompletePictures)
{
    Connect(64, 48);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        TwoTonePicture a(64, 48), b(64, 48, false);
        for (int i = 0; i < 200; ++i)
            Deliver(i % 2 == 0 ? a.rows : b.rows);
        done = true;
    });
    auto read = [&] {
        int pictures = 0;
        while (!done) {
            std::vector<uint8_t> jpeg = Take();
            if (jpeg.size() > 1) {
                ++pictures;
                EXPECT_TRUE(DecodeJpeg(jpeg).ok);
            }
        }
        return pictures;
    };
    std::thread other([&] { read(); });
    read();
    writer.join();
    other.join();
    EXPECT_GT(Length(), 0);
}

// While the capture thread decodes and encodes the next frame, readers get the last picture at
// once: a camera faster than the encoder must not starve the viewers.
TEST_F(FrameSlotTest, ReadersAreNotHeldWhileTheNextFrameIsDecoded)
{
    Connect(40, 30, true);
    Deliver(std::vector<uint8_t>(40 * 30 * 2));
    const std::vector<uint8_t> first = Take();
    ASSERT_GT(first.size(), 1u);

    std::promise<void> decoding, release;
    std::shared_future<void> released = release.get_future().share();
    gate = [&] {
        decoding.set_value();
        released.wait();
    };
    std::thread writer([&] { Deliver(std::vector<uint8_t>(40 * 30 * 2)); });
    decoding.get_future().wait();
    auto reader = std::async(std::launch::async, [&] { return Take(); });
    const bool readerDone = reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(readerDone) << "a reader waited for the encode";
    EXPECT_EQ(reader.get(), first);
}

// The slot on its own: a sequence number for each published picture, and waiters woken by a new
// picture or by their stop condition.
TEST(LatestFrameSlotTest, EachPublishedPictureHasANewSequenceNumber)
{
    FrameSlot slot;
    slot.Allocate(16);
    EXPECT_EQ(slot.LockFrame(), 0);
    const uint64_t start = slot.LockedSequence();
    slot.CopyFrameAndUnlock(nullptr);

    std::memcpy(slot.WriteBuffer(), "abcd", 4);
    slot.Publish(4);
    uint8_t copy[4] = {};
    ASSERT_EQ(slot.LockFrame(), 4);
    EXPECT_EQ(slot.LockedSequence(), start + 1);
    slot.CopyFrameAndUnlock(copy);
    EXPECT_EQ(std::memcmp(copy, "abcd", 4), 0);

    // A failed encode is published too: no picture until the next good one.
    slot.Publish(-1);
    EXPECT_EQ(slot.LockFrame(), -1);
    EXPECT_EQ(slot.LockedSequence(), start + 2);
    slot.CopyFrameAndUnlock(copy);

    std::memcpy(slot.WriteBuffer(), "wxyz", 4);
    slot.Publish(4);
    ASSERT_EQ(slot.LockFrame(), 4);
    slot.CopyFrameAndUnlock(copy);
    EXPECT_EQ(std::memcmp(copy, "wxyz", 4), 0);
}

TEST(LatestFrameSlotTest, WaitForNewerReturnsOnANewPictureOrWhenStopped)
{
    FrameSlot slot;
    slot.Allocate(16);
    slot.Publish(0);
    const auto never = [] { return false; };
    EXPECT_TRUE(slot.WaitForNewer(0, never)) << "already newer: no wait";

    auto waiter = std::async(std::launch::async, [&] { return slot.WaitForNewer(1, never); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    slot.Publish(0);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    std::atomic<bool> stop{false};
    auto stopped = std::async(std::launch::async, [&] { return slot.WaitForNewer(2, [&] { return stop.load(); }); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stop = true;
    slot.WakeWaiters();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

} // namespace
} // namespace brightowl
