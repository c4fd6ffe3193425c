/*
 * Tests the built-in test-pattern source at three levels: the renderer that draws frames,
 * TestPatternDriver with its modes, controls, capture thread and injectable faults, and
 * SystemDriverCatalog, which lists it after any cameras. DriverCaptureWindowTest runs the
 * DriverCaptureWindow engine over a catalog whose single factory builds a TestPatternDriver with
 * the fixture's fault already injected. The factory keeps a raw pointer to that driver, so a test
 * can fault the live driver. Frames reach the test by two paths: the preview sink, RecordingSink,
 * and the streaming callback, which records timing and overlap in CallbackState. The last test
 * runs CaptureDevice over the windowless factory and decodes the JPEGs it serves.
 */
#include "capture/CaptureDevice.h"
#include "capture/DriverCaptureWindow.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/TestPatternDriver.h"
#include "capture/WindowlessCaptureWindowFactory.h"
#include "tests/capture/JpegTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brightowl {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or five seconds have passed.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double MeanByte(const std::vector<uint8_t>& frame)
{
    double sum = 0;
    for (uint8_t b : frame)
        sum += b;
    // An empty frame would give zero divided by zero, which is NaN. Every caller passes a rendered
    // frame.
    return sum / static_cast<double>(frame.size());
}

TEST(TestPatternRenderer, FramesMoveAndBrightnessShiftsEveryChannel)
{
    TestPatternRenderer renderer;
    const VideoMode mode{kFourCcBgr24, {320, 240}, {1, 30}};
    std::vector<uint8_t> first, second, dark, bright;
    // first and second differ only in the second argument, so the inequality below shows that the
    // picture changes with it.
    renderer.Render(mode, 10, TestPattern::ColourBars, 0, "10:00:00", first);
    renderer.Render(mode, 11, TestPattern::ColourBars, 0, "10:00:00", second);
    // BGR24 is three bytes per pixel: 320 * 240 * 3 = 230400.
    EXPECT_EQ(first.size(), 320u * 240u * 3u);
    EXPECT_NE(first, second);
    renderer.Render(mode, 10, TestPattern::ColourBars, -100, "10:00:00", dark);
    renderer.Render(mode, 10, TestPattern::ColourBars, 100, "10:00:00", bright);
    // The fourth argument is varied to -100 and +100 here. A margin of 50 on the mean over every
    // byte means the whole picture must shift, not a few pixels.
    EXPECT_LT(MeanByte(dark) + 50, MeanByte(first));
    EXPECT_GT(MeanByte(bright), MeanByte(first) + 50);
    std::vector<uint8_t> checker, gradient;
    renderer.Render(mode, 10, TestPattern::Checkerboard, 0, "10:00:00", checker);
    renderer.Render(mode, 10, TestPattern::Gradient, 0, "10:00:00", gradient);
    EXPECT_NE(checker, first);
    EXPECT_NE(gradient, first);
    std::vector<uint8_t> yuyv;
    renderer.Render({kFourCcYuyv, {1920, 1080}, {1, 30}}, 3, TestPattern::Gradient, 0, "23:59:59", yuyv);
    // YUYV packs two bytes per pixel: 1920 * 1080 * 2 = 4147200.
    EXPECT_EQ(yuyv.size(), 1920u * 1080u * 2u);
}

TEST(TestPatternDriver, OffersFourSizesInYuyvAndBgrAndTakesOnlyThose)
{
    TestPatternDriver driver;
    const auto formats = driver.PixelFormats();
    // YUYV is listed first and BGR24 second, and both carry the same four sizes.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].fourcc, kFourCcYuyv);
    EXPECT_EQ(formats[1].fourcc, kFourCcBgr24);
    const std::vector<FrameSize> sizes{{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
    for (const auto& format : formats) {
        EXPECT_EQ(format.sizes, sizes);
        EXPECT_FALSE(driver.FrameIntervals(format.fourcc, {640, 480}).empty());
    }
    // A size off the list, such as 641 x 480, has no intervals. SetMode refuses any size or fourcc
    // the driver does not list.
    EXPECT_TRUE(driver.FrameIntervals(kFourCcYuyv, {641, 480}).empty());
    EXPECT_FALSE(driver.SetMode({kFourCcYuyv, {800, 600}, {1, 30}}));
    EXPECT_FALSE(driver.SetMode({FourCc('M', 'J', 'P', 'G'), {640, 480}, {1, 30}}));
    ASSERT_TRUE(driver.SetMode({kFourCcBgr24, {1280, 720}, {1, 15}}));
    // The last field is the row size in bytes: 1280 * 3 = 3840 for BGR24 here, and 320 * 2 = 640
    // for YUYV below.
    EXPECT_EQ(driver.VideoFormat(), (FrameFormat{kFourCcBgr24, 1280, 720, 3840}));
    EXPECT_EQ(driver.LocateDecompressor(driver.VideoFormat()), nullptr) << "24-bit rows need no decoding";
    ASSERT_TRUE(driver.SetMode({kFourCcYuyv, {320, 240}, {1, 30}}));
    EXPECT_EQ(driver.VideoFormat(), (FrameFormat{kFourCcYuyv, 320, 240, 640}));
    // YUYV rows do need decoding, so a decompressor is found for them.
    EXPECT_NE(driver.LocateDecompressor(driver.VideoFormat()), nullptr);
}

TEST(TestPatternDriver, ControlsAreAPatternMenuAndABrightnessRange)
{
    TestPatternDriver driver;
    const auto controls = driver.Controls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].kind, ControlInfo::Kind::Menu);
    EXPECT_EQ(controls[0].menuItems.size(), 3u);
    EXPECT_EQ(controls[1].kind, ControlInfo::Kind::Integer);
    EXPECT_EQ(controls[1].value, 128);
    // Control 0 is the pattern menu with three items, so 3 is past its end. Control 1 is
    // brightness, starting at 128, which refuses 256. Id 99 matches no control.
    EXPECT_TRUE(driver.SetControl(TestPatternDriver::kBrightnessControl, 200));
    EXPECT_FALSE(driver.SetControl(TestPatternDriver::kBrightnessControl, 256));
    EXPECT_FALSE(driver.SetControl(TestPatternDriver::kPatternControl, 3));
    EXPECT_FALSE(driver.SetControl(99, 0));
    // The refused values left the accepted 200 in place.
    EXPECT_EQ(driver.Controls()[1].value, 200);
}

// Frames arrive on the driver's own thread, whole, one at a time, each one different.
TEST(TestPatternDriver, DeliversMovingFramesOnItsOwnThreadUntilStopped)
{
    TestPatternDriver driver;
    ASSERT_TRUE(driver.Open());
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int64_t> stamps;
    // Starts true and is cleared if any frame arrives on the test's own thread.
    std::atomic<bool> otherThread{true};
    const auto testThread = std::this_thread::get_id();
    ASSERT_TRUE(driver.Start([&](const FrameHeader& frame) {
        if (std::this_thread::get_id() == testThread)
            otherThread = false;
        std::lock_guard lock(mutex);
        // Only the first three frames are copied. Frames that keep coming until Stop are ignored,
        // but the lock is still taken for each.
        if (frames.size() < 3) {
            frames.emplace_back(frame.data, frame.data + frame.bytesUsed);
            stamps.push_back(frame.timestampUs);
        }
    }));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return frames.size() == 3;
    }));
    // The callback captures locals by reference, so no frame may be delivered once this test
    // returns.
    driver.Stop();
    EXPECT_TRUE(otherThread);
    ASSERT_EQ(frames.size(), 3u);
    // The driver opens in YUYV 640 x 480, at two bytes per pixel.
    EXPECT_EQ(frames[0].size(), 640u * 480u * 2u);
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_LT(stamps[0], stamps[1]);
    // Stopped means stopped: a mode change is taken again.
    EXPECT_TRUE(driver.SetMode({kFourCcBgr24, {320, 240}, {1, 30}}));
}

TEST(TestPatternDriver, StagedFaultsRefuseOrEndTheCapture)
{
    TestPatternDriver refusesOpen;
    // RefuseOpen is injected before Open, RefuseStart after Open, and Disappear while frames are
    // flowing.
    refusesOpen.InjectFault(TestPatternDriver::Fault::RefuseOpen);
    EXPECT_FALSE(refusesOpen.Open());

    TestPatternDriver refusesStart;
    ASSERT_TRUE(refusesStart.Open());
    refusesStart.InjectFault(TestPatternDriver::Fault::RefuseStart);
    EXPECT_FALSE(refusesStart.Start([](const FrameHeader&) {}));

    TestPatternDriver disappears;
    ASSERT_TRUE(disappears.Open());
    std::atomic<int> count{0};
    ASSERT_TRUE(disappears.Start([&](const FrameHeader&) { ++count; }));
    ASSERT_TRUE(WaitFor([&] { return count > 0; }));
    disappears.InjectFault(TestPatternDriver::Fault::Disappear);
    // Disappear takes effect at once: IsOpen is already false on the next line.
    EXPECT_FALSE(disappears.IsOpen());
    // The first 50 ms let a frame already under way land. The following 100 ms with no new count
    // shows that delivery has ended.
    std::this_thread::sleep_for(50ms);
    const int afterGone = count;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count, afterGone);
    // Stop is still called on the driver after it has gone.
    disappears.Stop();
}

TEST(SystemDriverCatalog, CamerasComeFirstThenTheTestPatternAtMostTen)
{
    // With no camera lister, the catalog holds only the test pattern, at index 0.
    SystemDriverCatalog alone;
    std::string name, version;
    ASSERT_TRUE(alone.Describe(0, name, version));
    EXPECT_EQ(name, "Brightowl Test Pattern");
    EXPECT_FALSE(alone.Describe(1, name, version));
    EXPECT_NE(alone.Create(0), nullptr);
    EXPECT_EQ(alone.Create(1), nullptr);

    // Twelve cameras with no factory. The catalog keeps nine of them at indices 0 to 8 and puts
    // the test pattern at 9, ten entries in all, so index 10 fails.
    SystemDriverCatalog twelve([] {
        std::vector<DriverEntry> cameras;
        for (int i = 0; i < 12; ++i)
            cameras.push_back({"Camera " + std::to_string(i), "6.1." + std::to_string(i), nullptr});
        return cameras;
    });
    ASSERT_TRUE(twelve.Describe(0, name, version));
    EXPECT_EQ(name, "Camera 0");
    EXPECT_EQ(version, "6.1.0");
    ASSERT_TRUE(twelve.Describe(9, name, version));
    EXPECT_EQ(name, "Brightowl Test Pattern");
    EXPECT_FALSE(twelve.Describe(10, name, version));
    EXPECT_EQ(twelve.Create(0), nullptr); // no way to make it: none
}

// A preview sink that keeps the size of every frame.
class RecordingSink : public PreviewSink
{
public:
    struct Seen
    {
        int32_t width = 0;
        int32_t height = 0;
    };
    // May be called off the test thread, hence the lock. Only the dimensions are kept, not the
    // pixels.
    void PresentFrame(const PictureView& picture) override
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({picture.width, picture.height});
    }
    size_t Count()
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    Seen Last()
    {
        std::lock_guard lock(mutex_);
        // Calling this with nothing seen reads back() of an empty vector. The tests wait for
        // Count() first.
        return seen_.back();
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The format dialog stand-in picks the mode the test set; the source dialog turns up the brightness.
class ScriptedDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CaptureDriver& driver, ParentWindow*) override
    {
        ++formatDialogs;
        // With no chosen mode, the driver is not touched and driverTookMode keeps its last value.
        if (chosen)
            driverTookMode = driver.SetMode(*chosen);
    }
    void ShowSourceDialog(CaptureDriver& driver, ParentWindow*) override
    {
        // The brightness control accepts 255. The format-dialog test reads it back from control 1.
        driver.SetControl(TestPatternDriver::kBrightnessControl, 255);
    }

    std::optional<VideoMode> chosen;
    bool driverTookMode = false;
    int formatDialogs = 0;
};

// The window's engine over the real test-pattern driver, which the test can reach to stage faults.
class DriverCaptureWindowTest : public testing::Test
{
protected:
    // Written by the callback on the driver's thread and read by the test thread.
    struct CallbackState
    {
        std::atomic<int> calls{0};
        std::atomic<bool> running{false};
        std::atomic<bool> overlapped{false};
        std::atomic<int> sleepMs{0};
        std::atomic<int64_t> oldestFrameUs{0}; // how long the stalest frame waited for its call
        std::thread::id thread;
    };

    static void Callback(CallbackState* state, const PictureView& frame)
    {
        // exchange returns the previous flag, so true means an earlier call had not finished and
        // the calls overlapped.
        if (state->running.exchange(true))
            state->overlapped = true;
        state->thread = std::this_thread::get_id();
        EXPECT_FALSE(frame.Empty());
        const int64_t nowUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // Treats frame.timestampUs as steady_clock microseconds. The max keeps the longest gap
        // between a frame's stamp and its call.
        state->oldestFrameUs = std::max(state->oldestFrameUs.load(), nowUs - frame.timestampUs);
        if (state->sleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(state->sleepMs.load()));
        ++state->calls;
        state->running = false;
    }

    StreamSink Sink()
    {
        // The picture is taken from the PictureSource for each frame and handed to Callback with
        // the fixture's state.
        return [this](const Frame&, PictureSource& picture) { Callback(&state, picture.Picture()); };
    }
    void StartStreaming() { ASSERT_TRUE(window.StartStreaming(Sink())); }

    TestPatternDriver* driver = nullptr;
    TestPatternDriver::Fault fault = TestPatternDriver::Fault::None;
    // The factory runs during DriverConnect. It injects whatever fault the test set before that
    // point, and leaves driver pointing at the new driver, which the window then owns.
    SystemDriverCatalog catalog{[this] {
        return std::vector<DriverEntry>{{"Staged", "0", [this] {
                                             auto made = std::make_unique<TestPatternDriver>();
                                             made->InjectFault(fault);
                                             driver = made.get();
                                             return made;
                                         }}};
    }};
    ScriptedDialogs dialogs;
    RecordingSink sink;
    CallbackState state;
    // Declared last, so catalog, dialogs, sink and state are built before the window uses them
    // and, since members are destroyed in reverse order, outlive it.
    DriverCaptureWindow window{catalog, dialogs, &sink, nullptr};
};

TEST_F(DriverCaptureWindowTest, ConnectsByIndexAndReportsTheDriversFormat)
{
    // Both indices lie past the catalog's only entry, index 0.
    EXPECT_FALSE(window.DriverConnect(2));
    EXPECT_FALSE(window.DriverConnect(10));
    ASSERT_TRUE(window.DriverConnect(0));
    // 2 * 640 = 1280 is the YUYV row size in bytes.
    EXPECT_EQ(window.VideoFormat(), (FrameFormat{kFourCcYuyv, 640, 480, 2 * 640}));
    const std::optional<CaptureStatus> status = window.GetStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->uiImageWidth, 640u);
    EXPECT_EQ(status->uiImageHeight, 480u);
    EXPECT_TRUE(window.DriverDisconnect());
    // After disconnecting, there is no status and the format's width reads 0.
    EXPECT_FALSE(window.GetStatus());
    EXPECT_EQ(window.VideoFormat().width, 0u);
    EXPECT_FALSE(window.DriverDisconnect()); // none was connected
}

// A driver that has no format yet answers none.
TEST(DriverCaptureWindowWithoutFormat, GivesAnEmptyFormatAndNoPicture)
{
    struct FormatlessDriver : TestPatternDriver
    {
        // Only VideoFormat is overridden. The window still connects, and its status reports width
        // 0.
        FrameFormat VideoFormat() const override { return {}; }
    };
    SystemDriverCatalog catalog{[] {
        return std::vector<DriverEntry>{
            {"Formatless", "0", [] { return std::unique_ptr<CaptureDriver>(std::make_unique<FormatlessDriver>()); }}};
    }};
    ScriptedDialogs dialogs;
    DriverCaptureWindow window{catalog, dialogs, nullptr, nullptr};
    ASSERT_TRUE(window.DriverConnect(0));
    EXPECT_EQ(window.VideoFormat(), FrameFormat{});
    const std::optional<CaptureStatus> status = window.GetStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->uiImageWidth, 0u);
}

TEST_F(DriverCaptureWindowTest, ThePreviewShowsDecodedFramesOnlyWhileItIsOn)
{
    ASSERT_TRUE(window.DriverConnect(0));
    EXPECT_TRUE(window.SetPreviewRate(33));
    ASSERT_TRUE(window.SetPreview(true));
    // At least three frames must reach the preview sink within the five-second wait.
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 3; }));
    const RecordingSink::Seen seen = sink.Last();
    EXPECT_EQ(seen.width, 640);
    EXPECT_EQ(seen.height, 480);
    EXPECT_TRUE(window.SetPreview(false));
    // Taken after SetPreview(false) returns, so any growth over the next 100 ms would mean the
    // preview kept running.
    const size_t stopped = sink.Count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.Count(), stopped);
    EXPECT_EQ(state.calls, 0); // no streaming: no callback
}

TEST_F(DriverCaptureWindowTest, StreamingCallsTheSinkOnTheDriversThreadAndNotAfterItStops)
{
    ASSERT_TRUE(window.DriverConnect(0));
    StartStreaming();
    ASSERT_TRUE(WaitFor([&] { return state.calls >= 3; }));
    // The callback ran on a thread other than the test's.
    EXPECT_NE(state.thread, std::this_thread::get_id());
    EXPECT_TRUE(window.StopStreaming());
    const int afterAbort = state.calls;
    // running is already false when StopStreaming returns, so a call in progress finished before
    // it returned.
    EXPECT_FALSE(state.running);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(state.calls, afterAbort);
    EXPECT_EQ(sink.Count(), 0u); // no preview asked for
}

// A callback slower than the frame rate gets the newest frames, one at a time, without a backlog.
TEST_F(DriverCaptureWindowTest, FramesArrivingWhileTheCallbackIsBusyAreDropped)
{
    ASSERT_TRUE(window.DriverConnect(0));
    state.sleepMs = 100;
    const auto start = std::chrono::steady_clock::now();
    StartStreaming();
    ASSERT_TRUE(WaitFor([&] { return state.calls >= 4; }));
    window.StopStreaming();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(state.overlapped);
    // At 100 ms per call, no more calls can finish than whole 100 ms spans elapsed, plus one. For
    // example, 450 ms allows at most 4 + 1 = 5.
    EXPECT_LE(state.calls, elapsed / 100ms + 1);
    // Each call gets a frame taken just before it, not one that queued while the last call ran.
    EXPECT_LT(state.oldestFrameUs, 30000);
}

TEST_F(DriverCaptureWindowTest, StreamingNeedsADriverAndASink)
{
    EXPECT_FALSE(window.StartStreaming(Sink())); // no driver connected
    ASSERT_TRUE(window.DriverConnect(0));
    // A null sink is refused even with a driver connected.
    EXPECT_FALSE(window.StartStreaming(nullptr));
    EXPECT_FALSE(window.StopStreaming()); // nothing was streaming
    std::this_thread::sleep_for(50ms);
    // None of the refused calls delivered a frame.
    EXPECT_EQ(state.calls, 0);
}

TEST_F(DriverCaptureWindowTest, ADriverThatRefusesToStartTurnsNothingOn)
{
    // Set before DriverConnect, because the catalog's factory injects the fault when it makes the
    // driver.
    fault = TestPatternDriver::Fault::RefuseStart;
    ASSERT_TRUE(window.DriverConnect(0));
    // Preview and streaming both need the driver started, so both fail. With nothing started,
    // StopStreaming has nothing to stop.
    EXPECT_FALSE(window.SetPreview(true));
    EXPECT_FALSE(window.StartStreaming(Sink()));
    EXPECT_FALSE(window.StopStreaming());
}

TEST_F(DriverCaptureWindowTest, ADriverThatCannotOpenDoesNotConnect)
{
    fault = TestPatternDriver::Fault::RefuseOpen;
    EXPECT_FALSE(window.DriverConnect(0));
    // A failed connect leaves no driver, so the format width reads 0.
    EXPECT_EQ(window.VideoFormat().width, 0u);
}

TEST_F(DriverCaptureWindowTest, AVanishingCameraStopsTheFramesAndIsNoticed)
{
    ASSERT_TRUE(window.DriverConnect(0));
    window.SetPreview(true);
    StartStreaming();
    ASSERT_TRUE(WaitFor([&] { return state.calls >= 2; }));
    // driver is the window's live driver, set by the catalog's factory during DriverConnect.
    driver->InjectFault(TestPatternDriver::Fault::Disappear);
    std::this_thread::sleep_for(60ms);
    const int afterGone = state.calls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(state.calls, afterGone);
    // The result is ignored. This call lets the window notice the loss, which DriverLost then
    // reports.
    window.GetStatus();
    EXPECT_TRUE(window.DriverLost());
    // Stopping streaming and preview still succeeds after the driver is lost.
    EXPECT_TRUE(window.StopStreaming());
    EXPECT_TRUE(window.SetPreview(false));
}

TEST_F(DriverCaptureWindowTest, TheFormatDialogStopsTheDriverForTheNewModeAndRestartsIt)
{
    ASSERT_TRUE(window.DriverConnect(0));
    ASSERT_TRUE(window.SetPreview(true));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 1; }));
    dialogs.chosen = VideoMode{kFourCcBgr24, {320, 240}, {1, 30}};
    // The window stops the running preview, lets the dialog set the mode, and starts again. The
    // new 320 x 240 shows in both the status and the preview frames.
    EXPECT_TRUE(window.DialogVideoFormat());
    EXPECT_TRUE(dialogs.driverTookMode);
    EXPECT_EQ(window.GetStatus().value_or(CaptureStatus{}).uiImageWidth, 320u);
    // The last frame seen may still be one from before the change, so this waits for one at the
    // new width.
    ASSERT_TRUE(WaitFor([&] { return sink.Last().width == 320; }));
    EXPECT_EQ(sink.Last().height, 240);
    EXPECT_TRUE(window.DialogVideoSource());
    // Control 1 is brightness, which ScriptedDialogs sets to 255.
    EXPECT_EQ(driver->Controls()[1].value, 255);
}

// The device over the real capture window engine and test pattern: frames become JPEGs in the slot.
using WindowFactory = WindowlessCaptureWindowFactory;

TEST(CaptureDeviceWithTestPattern, StreamsJpegsIntoTheSlotInBothPixelFormats)
{
    SystemDriverCatalog catalog;
    ScriptedDialogs dialogs;
    WindowFactory factory(catalog, dialogs);
    CaptureDevice device(factory);
    ASSERT_EQ(device.CreateCaptureWindow(nullptr, 0, 35), 0);
    char name[80], version[80];
    // With the plain catalog, the test pattern is driver 0.
    ASSERT_TRUE(device.GetDriverDescription(0, name, 80, version, 80));
    EXPECT_STREQ(name, "Brightowl Test Pattern");

    for (const VideoMode& mode :
         {VideoMode{kFourCcYuyv, {640, 480}, {1, 30}}, VideoMode{kFourCcBgr24, {320, 240}, {1, 30}}}) {
        dialogs.chosen = mode;
        // ScriptedDialogs applies chosen through SetMode, so each pass of the loop streams in that
        // mode.
        ASSERT_EQ(device.ShowFormatDialog(), 0);
        int32_t width = 0, height = 0;
        ASSERT_EQ(device.GetImageSize(width, height), 0);
        EXPECT_EQ(width, static_cast<int32_t>(mode.size.width));
        ASSERT_EQ(device.StartStreaming(), 0);
        std::vector<uint8_t> jpeg;
        EXPECT_TRUE(WaitFor([&] {
            // LockFrame gives the length of the slot's JPEG, clamped below to 0 for the buffer.
            // CopyFrameAndUnlock runs on every try, even with an empty buffer, so each lock is
            // paired with an unlock.
            const int32_t length = device.LockFrame();
            jpeg.resize(static_cast<size_t>(std::max(length, 0)));
            device.CopyFrameAndUnlock(jpeg.data());
            return length > 0;
        }));
        device.StopStreaming();
        const auto decoded = test::DecodeJpeg(jpeg);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, static_cast<int32_t>(mode.size.width));
        EXPECT_EQ(decoded.height, static_cast<int32_t>(mode.size.height));
        // The counter sits at the top left on black: the blank between counter and clock decodes dark
        // there when the picture is upright.
        const int scale = std::max(2, static_cast<int>(mode.size.height) / 120) & ~1;
        // The probe lands at (130, 22) for 480 lines and at (65, 11) for 240.
        const uint8_t* blank = decoded.Pixel(scale * 65 / 2, scale * 11 / 2);
        // The three channels must sum below 150, so all of them are dark together.
        EXPECT_LT(blank[0] + blank[1] + blank[2], 150) << "mode " << mode.size.width;
    }
    // Neither pass through the loop left an error behind.
    EXPECT_FALSE(device.LastError().set);
    device.ShutdownCapture();
    // A second ShutdownCapture right after the first must be harmless.
    device.ShutdownCapture();
}

} // namespace
} // namespace brightowl
