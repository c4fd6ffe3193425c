/*
 * Runs CaptureDevice end to end over the windowless factory, the capture window engine and the
 * V4L2 driver, with cameras from SimulatedV4l2Device listed out of a per-process temporary
 * directory in place of /dev. Each test adds cameras as empty files in that directory plus nodes
 * in the simulated device. It picks a mode through ChoosingDialogs, reads pictures back as JPEGs
 * from the device's slot, and decodes them with TurboJPEG to check size and colour. Further tests
 * cover Motion-JPEG passthrough of pictures without Huffman tables, truncated pictures, and
 * cameras unplugged and plugged back: on the same node, on another node through a by-id link, or a
 * different camera. Others cover cameras that refuse to stream or are not capture nodes.
 */
#include "capture/CaptureDevice.h"
#include "capture/DriverCaptureWindow.h"
#include "capture/DriverDialogs.h"
#include "capture/JpegPassthrough.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/V4l2DeviceList.h"
#include "capture/WindowlessCaptureWindowFactory.h"
#include "tests/support/SimulatedV4l2Device.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

namespace brightowl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SimulatedNode;
using test::SimulatedV4l2Device;

// The format dialog as a user who picks one mode and presses OK.
class ChoosingDialogs : public DriverDialogs
{
public:
    // The chosen mode is applied straight through SetMode and the result is ignored, so a refused
    // mode shows up only in later checks.
    void ShowFormatDialog(CaptureDriver& driver, ParentWindow*) override { driver.SetMode(chosen); }
    void ShowSourceDialog(CaptureDriver&, ParentWindow*) override {}
    VideoMode chosen;
};

using WindowFactory = WindowlessCaptureWindowFactory;

struct Decoded
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first
    // The index is (y * width + x) * 3 in RGB order, and x and y must lie inside the picture. At
    // 640 wide, (160, 120) is byte (120 * 640 + 160) * 3 = 230880.
    const uint8_t* Pixel(int x, int y) const
    {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    }
};

// Takes the bytes by value, so callers can pass a temporary. A picture whose header or pixels fail
// to decode comes back with width and height 0.
Decoded DecodeJpeg(std::vector<uint8_t> jpeg)
{
    Decoded decoded;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height, &subsampling,
                            &colorspace) == 0) {
        // Sized at three bytes per pixel before decoding. Pitch 0 tells TurboJPEG that rows are
        // packed at width * 3.
        decoded.rgb.resize(static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height) * 3);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), decoded.rgb.data(), decoded.width, 0, decoded.height,
                          TJPF_RGB, 0) != 0) {
            decoded = {};
        }
    }
    tjDestroy(handle);
    return decoded;
}

// The system's capture device over the real capture window engine, driver and libv4lconvert, with
// the simulated camera as its only camera.
class V4l2CaptureDeviceTest : public testing::Test
{
protected:
    // The process id in the name keeps concurrent test processes from sharing a device directory.
    V4l2CaptureDeviceTest() : dev_(fs::temp_directory_path() / ("brightowl-capture-" + std::to_string(::getpid())))
    {
        fs::create_directories(dev_);
    }
    ~V4l2CaptureDeviceTest() override
    {
        // Capture is shut down before the directory is removed, so nothing is still streaming from
        // the cameras when their files go.
        capture_.ShutdownCapture();
        fs::remove_all(dev_);
    }
    void AddCamera(SimulatedNode node)
    {
        // The lister looks in dev_, so each node gets a one-byte file there as well as its entry
        // in the simulated device.
        std::ofstream(dev_ / node.name).put('\0');
        camera_.AddNode(std::move(node));
    }
    // The slot's picture once one is there (bounded wait), empty otherwise.
    std::vector<uint8_t> NextJpeg()
    {
        // 500 tries 5 ms apart bound the wait to about 2.5 s of sleeping.
        for (int attempt = 0; attempt < 500; ++attempt) {
            const int32_t length = capture_.LockFrame();
            // A length of 0 or less gives an empty buffer. CopyFrameAndUnlock still runs, so every
            // LockFrame is paired with an unlock.
            std::vector<uint8_t> jpeg(static_cast<size_t>(std::max(length, 0)));
            capture_.CopyFrameAndUnlock(jpeg.data());
            if (length > 0) {
                return jpeg;
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }

    fs::path dev_;
    SimulatedV4l2Device camera_;
    // Members are built in declaration order: dev_ and camera_ come before the catalog that lists
    // them, followed by the dialogs, the factory and the capture device.
    SystemDriverCatalog catalog_{V4l2CameraLister(camera_, dev_.string())};
    ChoosingDialogs dialogs_;
    // A camera that has gone is looked for every 5 ms, so that its return is seen at once.
    WindowFactory factory_{catalog_, dialogs_, 5ms};
    CaptureDevice capture_{factory_};
};

struct PictureCase
{
    const char* name;
    VideoMode mode;
    uint32_t rowPadding = 0; // bytes the camera adds after each row of raw formats
};

// Lets gtest print a case by its name in test output.
void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

class V4l2CaptureDevicePictures : public V4l2CaptureDeviceTest, public testing::WithParamInterface<PictureCase>
{
};

// The usual camera with three more raw formats, as virtual and SoC cameras offer them.
SimulatedNode RawFormatsCamera(uint32_t rowPadding)
{
    SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Front Camera");
    // Each added raw format offers only 640 x 480 at 1/30.
    node.formats.push_back({V4L2_PIX_FMT_RGB565, "16-bit RGB 5-6-5", {{640, 480}}, std::nullopt, {{1, 30}}});
    node.formats.push_back({V4L2_PIX_FMT_XBGR32, "32-bit BGRX 8-8-8-8", {{640, 480}}, std::nullopt, {{1, 30}}});
    node.formats.push_back({V4L2_PIX_FMT_GREY, "8-bit Greyscale", {{640, 480}}, std::nullopt, {{1, 30}}});
    for (test::SimulatedFormat& format : node.formats)
        format.rowPadding = format.fourcc == V4L2_PIX_FMT_MJPEG ? 0 : rowPadding;
    return node;
}

TEST_P(V4l2CaptureDevicePictures, DecodedCameraPictureReachesTheSlotAsJpeg)
{
    AddCamera(RawFormatsCamera(GetParam().rowPadding));
    // Driver 0 is the simulated camera, because cameras are listed before the test pattern.
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    char name[80], version[80];
    ASSERT_TRUE(capture_.GetDriverDescription(0, name, 80, version, 80));
    EXPECT_STREQ(name, "Front Camera");
    EXPECT_STREQ(version, "6.1.55");

    const VideoMode mode = GetParam().mode;
    dialogs_.chosen = mode;
    ASSERT_EQ(capture_.ShowFormatDialog(), 0);
    int32_t width = 0, height = 0;
    ASSERT_EQ(capture_.GetImageSize(width, height), 0);
    EXPECT_EQ(width, static_cast<int32_t>(mode.size.width));
    EXPECT_EQ(height, static_cast<int32_t>(mode.size.height));

    ASSERT_EQ(capture_.StartStreaming(), 0);
    const Decoded picture = DecodeJpeg(NextJpeg());
    capture_.StopStreaming();
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // The centre of each quadrant: upright, not mirrored, colours through YUV or JPEG and back (and
    // grey levels for a grey camera). Padding read as pixels would shear the quadrants.
    for (const auto& [fx, fy] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{3, 3}}) {
        // At 640 x 480 the four points are (160, 120), (480, 120), (160, 360) and (480, 360).
        const int x = width * fx / 4;
        const int y = height * fy / 4;
        auto expected = SimulatedV4l2Device::KnownColour(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                         mode.size.width, mode.size.height);
        if (mode.fourcc == V4L2_PIX_FMT_GREY) {
            // A grey camera gives luma, weighted 0.299, 0.587 and 0.114, in all three channels.
            const auto level = static_cast<uint8_t>(0.299 * expected.r + 0.587 * expected.g + 0.114 * expected.b);
            expected = {level, level, level};
        }
        const uint8_t* pixel = picture.Pixel(x, y);
        // A tolerance of 24 per channel allows for YUV rounding and JPEG loss.
        EXPECT_NEAR(pixel[0], expected.r, 24) << "at " << x << "," << y;
        EXPECT_NEAR(pixel[1], expected.g, 24) << "at " << x << "," << y;
        EXPECT_NEAR(pixel[2], expected.b, 24) << "at " << x << "," << y;
    }
    EXPECT_FALSE(capture_.LastError().set);
}

// Each case's name becomes its test name. The Padded cases add 96, 64, 32 or 40 bytes after every
// raw row.
INSTANTIATE_TEST_SUITE_P(Modes, V4l2CaptureDevicePictures,
                         testing::Values(PictureCase{"Yuyv640", {V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}}},
                                         PictureCase{"Yuyv1280", {V4L2_PIX_FMT_YUYV, {1280, 720}, {1, 30}}},
                                         PictureCase{"Mjpeg320", {V4L2_PIX_FMT_MJPEG, {320, 240}, {1, 30}}},
                                         PictureCase{"Mjpeg1280", {V4L2_PIX_FMT_MJPEG, {1280, 720}, {1, 15}}},
                                         PictureCase{"Rgb565", {V4L2_PIX_FMT_RGB565, {640, 480}, {1, 30}}},
                                         PictureCase{"Xbgr32", {V4L2_PIX_FMT_XBGR32, {640, 480}, {1, 30}}},
                                         PictureCase{"Grey", {V4L2_PIX_FMT_GREY, {640, 480}, {1, 30}}},
                                         PictureCase{"YuyvPadded", {V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}}, 96},
                                         PictureCase{"Rgb565Padded", {V4L2_PIX_FMT_RGB565, {640, 480}, {1, 30}}, 64},
                                         PictureCase{"Xbgr32Padded", {V4L2_PIX_FMT_XBGR32, {640, 480}, {1, 30}}, 32},
                                         PictureCase{"GreyPadded", {V4L2_PIX_FMT_GREY, {640, 480}, {1, 30}}, 40}),
                         [](const testing::TestParamInfo<PictureCase>& param) { return param.param.name; });

// A UVC camera that leaves the Huffman tables out of its Motion-JPEG pictures, served with passthrough.
class V4l2PassthroughTest : public V4l2CaptureDeviceTest
{
protected:
    // tamper, when given, is run on each buffer the simulated camera hands back. The tests use it
    // to shorten pictures.
    void StartBareMjpegCamera(std::function<void(v4l2_buffer&)> tamper = {})
    {
        SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Front Camera");
        node.jpegWithoutHuffmanTables = true;
        node.tamper = std::move(tamper);
        AddCamera(node);
        ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 35), 0);
        // Passthrough is switched on before the mode is chosen and streaming starts.
        capture_.SetPassthrough(true);
        dialogs_.chosen = {V4L2_PIX_FMT_MJPEG, {640, 480}, {1, 30}};
        ASSERT_EQ(capture_.ShowFormatDialog(), 0);
        ASSERT_EQ(capture_.StartStreaming(), 0);
    }
};

TEST_F(V4l2PassthroughTest, SlotHoldsTheCamerasOwnBytesWithTheStandardTablesAndTheyDecode)
{
    StartBareMjpegCamera();
    const std::vector<uint8_t> served = NextJpeg();
    capture_.StopStreaming();
    const std::vector<uint8_t> camera = camera_.Picture("video0");
    ASSERT_FALSE(ScanJpeg(camera.data(), camera.size()).hasHuffmanTables);

    // The served picture is the camera's bytes with one standard Huffman segment inserted.
    // Everything before the first scan matches its start, and everything from the scan on matches
    // its end.
    ASSERT_EQ(served.size(), camera.size() + StandardHuffmanSegmentSize());
    const size_t sos = ScanJpeg(camera.data(), camera.size()).firstScan;
    EXPECT_TRUE(std::equal(camera.begin(), camera.begin() + static_cast<ptrdiff_t>(sos), served.begin()));
    EXPECT_TRUE(std::equal(camera.begin() + static_cast<ptrdiff_t>(sos), camera.end(),
                           served.end() - static_cast<ptrdiff_t>(camera.size() - sos)));
    const Decoded picture = DecodeJpeg(served);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    // (160, 120) is the centre of the top-left quadrant at 640 x 480, where strong red and little
    // green are expected.
    const uint8_t* topLeft = picture.Pixel(160, 120);
    EXPECT_GT(topLeft[0], 200);
    EXPECT_LT(topLeft[1], 60);
    EXPECT_FALSE(capture_.LastError().set);
}

TEST_F(V4l2PassthroughTest, TruncatedPicturesAreDroppedAndWholeOnesStillServed)
{
    std::atomic<int> dequeued{0};
    // Every other picture arrives cut short, as over a USB link that loses packets.
    StartBareMjpegCamera([&dequeued](v4l2_buffer& buffer) {
        // Counts every dequeued buffer and halves bytesused on every second one, at counts 1, 3, 5
        // and so on.
        if (dequeued++ % 2 == 1)
            buffer.bytesused /= 2;
    });
    // Waits up to 500 x 2 ms for 20 buffers to be dequeued.
    for (int i = 0; i < 500 && dequeued < 20; ++i)
        std::this_thread::sleep_for(2ms);
    capture_.StopStreaming();
    const NewestPicture newest = capture_.Slot().Newest();
    ASSERT_GE(dequeued.load(), 20);
    ASSERT_NE(newest.picture, nullptr);
    // The newest published picture must be whole by ScanJpeg's check and must decode at full
    // width.
    EXPECT_TRUE(ScanJpeg(newest.picture->bytes.get(), static_cast<size_t>(newest.length)).whole);
    EXPECT_EQ(DecodeJpeg({newest.picture->bytes.get(), newest.picture->bytes.get() + newest.length}).width, 640);
    // Only the whole pictures were published.
    EXPECT_LE(newest.sequence, static_cast<uint64_t>(dequeued.load() + 1) / 2);
}

TEST_F(V4l2PassthroughTest, OnlyTruncatedPicturesLeaveTheSlotWithoutAPicture)
{
    std::atomic<int> dequeued{0};
    StartBareMjpegCamera([&dequeued](v4l2_buffer& buffer) {
        ++dequeued;
        buffer.bytesused -= 2; // no end-of-image marker
    });
    for (int i = 0; i < 500 && dequeued < 10; ++i)
        std::this_thread::sleep_for(2ms);
    capture_.StopStreaming();
    ASSERT_GE(dequeued.load(), 10);
    // sequence counts published pictures, so 0 means none was published.
    EXPECT_EQ(capture_.Slot().Newest().sequence, 0u) << "nothing was published";
    EXPECT_EQ(capture_.LockFrame(), 0);
    // A null buffer is passed because LockFrame reported length 0.
    capture_.CopyFrameAndUnlock(nullptr);
}

// Waits (bounded) until the slot has published more than seen pictures; its sequence then.
uint64_t WaitForPictures(FrameSlot& slot, uint64_t seen)
{
    // Gives up after 1000 checks 2 ms apart and returns the sequence anyway, so callers compare
    // the result with seen.
    for (int i = 0; i < 1000 && slot.Newest().sequence <= seen; ++i)
        std::this_thread::sleep_for(2ms);
    return slot.Newest().sequence;
}

TEST_F(V4l2CaptureDeviceTest, CameraThatComesBackStreamsAgainInItsModeWithNoCallFromTheWindow)
{
    AddCamera(SimulatedV4l2Device::Camera("video0", "Front Camera"));
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    dialogs_.chosen = {V4L2_PIX_FMT_MJPEG, {320, 240}, {1, 15}};
    ASSERT_EQ(capture_.ShowFormatDialog(), 0);
    ASSERT_EQ(capture_.StartStreaming(), 0);
    ASSERT_GT(WaitForPictures(capture_.Slot(), 0), 0u);

    // stderr is captured so the messages about the camera leaving and returning can be counted at
    // the end.
    testing::internal::CaptureStderr();
    camera_.Unplug("video0");
    // The camera counts as closed once the simulated device has no descriptors open for it.
    for (int i = 0; i < 500 && camera_.OpenDescriptors() > 0; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(camera_.OpenDescriptors(), 0) << "the gone camera was closed";
    const uint64_t beforeReturn = capture_.Slot().Newest().sequence;
    // 20 ms covers four of the 5 ms checks for the camera, long enough for pictures to show up if
    // any still came.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(capture_.Slot().Newest().sequence, beforeReturn) << "no pictures while it is away";

    // Plugged in again, it starts in its first format (YUYV 640 x 480); it is given back its own.
    camera_.Replug("video0");
    // Requiring more than two pictures past beforeReturn shows that streaming resumed, not that a
    // single frame slipped in.
    EXPECT_GT(WaitForPictures(capture_.Slot(), beforeReturn + 2), beforeReturn + 2);
    EXPECT_TRUE(capture_.IsStreaming());
    // MJPEG 320 x 240 at 1/15 is the mode chosen before the unplug.
    EXPECT_EQ(camera_.Format("video0").pixelformat, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(camera_.Format("video0").width, 320u);
    EXPECT_EQ(camera_.TimePerFrame("video0").denominator, 15u);
    const Decoded picture = DecodeJpeg(NextJpeg());
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    int32_t width = 0, height = 0;
    ASSERT_EQ(capture_.GetImageSize(width, height), 0);
    EXPECT_EQ(width, 320);

    capture_.StopStreaming();
    const std::string said = testing::internal::GetCapturedStderr();
    // Exactly two lines: one when frames stop and one when the camera is back.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("\"Front Camera\" stopped delivering frames"), std::string::npos) << said;
    EXPECT_NE(said.find("\"Front Camera\" is back"), std::string::npos) << said;
}

// Counts the preview's pictures, as the preview widget's store would take them.
class CountingPreview : public PreviewSink
{
public:
    void PresentFrame(const PictureView& picture) override
    {
        // Empty pictures are not counted.
        if (!picture.Empty())
            ++pictures;
    }
    std::atomic<int> pictures{0};
};

TEST_F(V4l2CaptureDeviceTest, PreviewOfACameraThatComesBackResumesWithNoCall)
{
    AddCamera(SimulatedV4l2Device::Camera("video0", "Front Camera"));
    CountingPreview preview;
    // A window built directly, with the same catalog and the same 5 ms interval as the factory, so
    // the test can poll DriverLost.
    DriverCaptureWindow window(catalog_, dialogs_, &preview, nullptr, 5ms);
    ASSERT_TRUE(window.DriverConnect(0));
    ASSERT_TRUE(window.SetPreviewRate(1));
    ASSERT_TRUE(window.SetPreview(true));
    for (int i = 0; i < 500 && preview.pictures == 0; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_GT(preview.pictures.load(), 0);

    testing::internal::CaptureStderr();
    camera_.Unplug("video0");
    // Only DriverLost is polled here. The preview itself notices the unplug.
    for (int i = 0; i < 500 && !window.DriverLost(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(window.DriverLost());
    camera_.Replug("video0");
    for (int i = 0; i < 1000 && window.DriverLost(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(window.DriverLost());
    const int before = preview.pictures;
    for (int i = 0; i < 1000 && preview.pictures < before + 3; ++i)
        std::this_thread::sleep_for(2ms);
    // Three more pictures after the return show that the preview resumed on its own.
    EXPECT_GE(preview.pictures.load(), before + 3);
    window.SetPreview(false);
    // The captured stderr is read only to end the capture.
    testing::internal::GetCapturedStderr();
}

TEST_F(V4l2CaptureDeviceTest, CameraThatComesBackOnAnotherNodeIsFoundByItsByIdLink)
{
    AddCamera(SimulatedV4l2Device::Camera("video0", "Front Camera"));
    fs::create_directories(dev_ / "v4l" / "by-id");
    // The link is relative to its own directory, like a udev by-id link, and points at video0.
    const fs::path link = dev_ / "v4l" / "by-id" / "usb-Maker_Front_Camera_1234-video-index0";
    fs::create_symlink("../../video0", link);
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    ASSERT_EQ(capture_.StartStreaming(), 0);
    ASSERT_GT(WaitForPictures(capture_.Slot(), 0), 0u);

    testing::internal::CaptureStderr();
    camera_.Unplug("video0");
    for (int i = 0; i < 500 && camera_.OpenDescriptors() > 0; ++i)
        std::this_thread::sleep_for(2ms);
    const uint64_t seen = capture_.Slot().Newest().sequence;
    // Back on another port: another node and bus, the same udev link.
    fs::remove(link);
    fs::create_symlink("../../video1", link);
    AddCamera(SimulatedV4l2Device::Camera("video1", "Front Camera"));
    EXPECT_GT(WaitForPictures(capture_.Slot(), seen), seen);
    // Streaming was started on the new node.
    EXPECT_GT(camera_.StreamOnCount("video1"), 0u);
    capture_.StopStreaming();
    testing::internal::GetCapturedStderr();
}

TEST_F(V4l2CaptureDeviceTest, AnotherCameraPluggedInIsNotTakenForTheOneThatWent)
{
    AddCamera(SimulatedV4l2Device::Camera("video0", "Front Camera"));
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    ASSERT_EQ(capture_.StartStreaming(), 0);
    ASSERT_GT(WaitForPictures(capture_.Slot(), 0), 0u);
    testing::internal::CaptureStderr();
    camera_.Unplug("video0");
    for (int i = 0; i < 500 && camera_.OpenDescriptors() > 0; ++i)
        std::this_thread::sleep_for(2ms);
    const uint64_t seen = capture_.Slot().Newest().sequence;
    // A camera with another name, on a new node with no by-id link to it, must not be taken up.
    AddCamera(SimulatedV4l2Device::Camera("video1", "Rear Camera"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(capture_.Slot().Newest().sequence, seen);
    EXPECT_EQ(camera_.StreamOnCount("video1"), 0u);
    capture_.StopStreaming();
    const std::string said = testing::internal::GetCapturedStderr();
    // No "is back" message was written.
    EXPECT_EQ(said.find("is back"), std::string::npos) << said;
}

TEST_F(V4l2CaptureDeviceTest, CameraThatRefusesToStreamIsStartCaptureFailed)
{
    SimulatedNode node = SimulatedV4l2Device::Camera("video0", "Front Camera");
    // Stream-on fails on this node with ENOSPC.
    node.streamOnError = ENOSPC;
    AddCamera(node);
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    // StartStreaming reports -2, and the error code is StartCaptureFailed.
    EXPECT_EQ(capture_.StartStreaming(), -2);
    EXPECT_EQ(capture_.LastError().code, CaptureError::StartCaptureFailed);
}

TEST_F(V4l2CaptureDeviceTest, MetadataNodeIsNotADriverAndConnectFails)
{
    // A metadata node is not listed as a driver, so index 0 is the test pattern and index 1 does
    // not exist, which makes ConnectDriver return -3.
    AddCamera(SimulatedV4l2Device::MetadataNode("video0", "Front Camera"));
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    char name[80], version[80];
    ASSERT_TRUE(capture_.GetDriverDescription(0, name, 80, version, 80));
    EXPECT_EQ(std::string(name).find("Front Camera"), std::string::npos) << "driver 0 is the test pattern";
    EXPECT_EQ(capture_.ConnectDriver(1), -3);
    EXPECT_EQ(capture_.LastError().code, CaptureError::ConnectFailed);
}

TEST_F(V4l2CaptureDeviceTest, UnpluggedCameraStopsTheSlotWithoutACrashUntilConnectedAgain)
{
    AddCamera(SimulatedV4l2Device::Camera("video0", "Front Camera"));
    ASSERT_EQ(capture_.CreateCaptureWindow(nullptr, 0, 90), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(capture_.StartStreaming(), 0);
    ASSERT_FALSE(NextJpeg().empty());
    camera_.Unplug("video0");
    for (int i = 0; i < 500 && camera_.OpenDescriptors() > 0; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(camera_.OpenDescriptors(), 0) << "the driver closed the gone camera";
    // The count of delivered frames must stay the same over the next 30 ms.
    const uint64_t frames = camera_.FramesDelivered("video0");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(camera_.FramesDelivered("video0"), frames);
    int32_t width = 0, height = 0;
    capture_.GetImageSize(width, height); // the window notices the loss too
    capture_.StopStreaming();
    // Stopping and starting again on the lost camera must not crash or write more to stderr.
    capture_.StartPreview();
    capture_.StopPreview();
    const std::string said = testing::internal::GetCapturedStderr();
    // A single line is written for the loss, naming the camera and the "No such device" error.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("\"Front Camera\""), std::string::npos) << said;
    EXPECT_NE(said.find("No such device"), std::string::npos) << said;
    testing::internal::CaptureStderr();
    EXPECT_EQ(capture_.ConnectDriver(0), 0) << "driver 0 is now the test pattern: the camera has gone";
    char name[80], version[80];
    // Driver 0 no longer names the camera.
    ASSERT_TRUE(capture_.GetDriverDescription(0, name, 80, version, 80));
    EXPECT_EQ(std::string(name).find("Front Camera"), std::string::npos);
    capture_.ShutdownCapture();
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace brightowl
