#include "capture/CaptureDevice.h"
#include "tests/support/SimulatedCamera.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace brightowl {
namespace {

using test::ChoosingDialogs;
using test::RecordingPreview;
using test::SimulatedCameraCatalog;

struct ErrorTextCase
{
    CaptureError code;
    const char* text;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os)
{
    *os << "code " << static_cast<int>(c.code);
}

class ErrorTextTest : public testing::TestWithParam<ErrorTextCase>
{
};

TEST_P(ErrorTextTest, EachCodeHasItsFixedTextWithinSixtyFourBytes)
{
    EXPECT_STREQ(CaptureErrorText(GetParam().code), GetParam().text);
    EXPECT_LT(std::strlen(GetParam().text), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTextTest,
    testing::Values(ErrorTextCase{CaptureError::JpegInit, "Error initializing JPEG compression library"},
                    ErrorTextCase{CaptureError::JpegWrite, "Error compressing JPEG data"},
                    ErrorTextCase{CaptureError::JpegFree, "Error cleaning up JPEG compression library"},
                    ErrorTextCase{CaptureError::CloseCompressor, "Error closing compressor"},
                    ErrorTextCase{CaptureError::NoDriver, "Error. No capture driver has been allocated"},
                    ErrorTextCase{CaptureError::ConnectFailed, "Error. Unable to connect to capture driver specified."},
                    ErrorTextCase{CaptureError::AlreadyStreaming, "Error. Already grabbing images."},
                    ErrorTextCase{CaptureError::StartCaptureFailed, "Error. Unable to start image capture."},
                    ErrorTextCase{CaptureError::AlreadyPreviewing, "Error. Already previewing images."},
                    ErrorTextCase{CaptureError::DecompressFailed, "Error. Unable to decompress image."}),
    [](const testing::TestParamInfo<ErrorTextCase>& param) {
        return "Code" + std::to_string(static_cast<int>(param.param.code));
    });

TEST(CaptureErrorText, OutOfRangeCodesHaveNoText)
{
    EXPECT_STREQ(CaptureErrorText(static_cast<CaptureError>(10)), "");
    EXPECT_STREQ(CaptureErrorText(static_cast<CaptureError>(-1)), "");
}

class CaptureDeviceTest : public testing::Test
{
protected:
    void Create(uint32_t index = 0, int32_t quality = 35)
    {
        ASSERT_EQ(device.CreateCaptureWindow(nullptr, index, quality), 0);
    }
    void ExpectError(CaptureError code, int32_t detail = 0)
    {
        const CaptureErrorRecord record = device.LastError();
        EXPECT_TRUE(record.set);
        EXPECT_EQ(record.code, code) << CaptureErrorText(record.code);
        EXPECT_EQ(record.detail, detail);
    }
    // A frame of the camera's BGR24 mode, every byte the same.
    std::vector<uint8_t> Rows(uint8_t value = 0x80) const
    {
        const VideoMode mode = cameras.Mode();
        return std::vector<uint8_t>(size_t{3} * mode.size.width * mode.size.height, value);
    }
    // The slot's picture as its length and the size it decodes to (0 x 0 when it does not).
    struct SlotPicture
    {
        int32_t length = 0;
        int width = 0;
        int height = 0;
    };
    SlotPicture InSlot()
    {
        SlotPicture picture;
        picture.length = device.LockFrame();
        std::vector<uint8_t> jpeg(static_cast<size_t>(std::max(picture.length, 0)));
        device.CopyFrameAndUnlock(jpeg.data());
        if (!jpeg.empty()) {
            tjhandle handle = tjInitDecompress();
            int subsampling = 0, colorspace = 0;
            if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture.width, &picture.height, &subsampling,
                                    &colorspace) != 0)
                picture.width = picture.height = 0;
            tjDestroy(handle);
        }
        return picture;
    }

    SimulatedCameraCatalog cameras;
    ChoosingDialogs dialogs;
    RecordingPreview preview;
    CaptureDevice device{cameras, dialogs, &preview};
};

TEST_F(CaptureDeviceTest, MakesA640By480PreviewAtTheTopLeftAndConnectsTheCamera)
{
    Create(0);
    EXPECT_EQ(preview.geometry, (std::vector<int32_t>{0, 0, 640, 480}));
    EXPECT_EQ(cameras.OpenCount(), 1);
    int32_t width = 0, height = 0;
    EXPECT_EQ(device.GetImageSize(width, height), 0);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(device.Slot().Capacity(), 32 * 24 * 4);
    EXPECT_FALSE(device.LastError().set);
}

// A camera format that is not 24-bit rows: the size comes from it, and the slot holds four bytes a pixel.
TEST_F(CaptureDeviceTest, TheImageSizeAndSlotFollowTheCamerasMode)
{
    cameras.SetCameraMode({FourCc('Y', 'U', 'Y', 'V'), {176, 144}, {1, 30}});
    Create();
    int32_t width = 0, height = 0;
    EXPECT_EQ(device.GetImageSize(width, height), 0);
    EXPECT_EQ(width, 176);
    EXPECT_EQ(height, 144);
    EXPECT_EQ(device.Slot().Capacity(), 176 * 144 * 4);
}

TEST_F(CaptureDeviceTest, EncodeJpegRecordsTheStageThatFailed)
{
    std::vector<uint8_t> rows(64 * 3, 0x80), out(4096);
    BitmapInfoHeader header;
    header.biWidth = 8;
    header.biHeight = 8;
    header.biBitCount = 24;
    EXPECT_GT(device.EncodeJpeg(header, rows.data(), out.data(), 4096, 50), 0);
    EXPECT_FALSE(device.LastError().set);
    EXPECT_EQ(device.EncodeJpeg(header, rows.data(), out.data(), 100, 50), -1);
    EXPECT_EQ(device.LastError().code, CaptureError::JpegWrite);
    EXPECT_NE(device.LastError().detail, 0);
    header.biBitCount = 32; // nothing the encoder can be set up for
    EXPECT_EQ(device.EncodeJpeg(header, rows.data(), out.data(), 4096, 50), -1);
    EXPECT_EQ(device.LastError().code, CaptureError::JpegInit);
    EXPECT_EQ(device.LastError().detail, -1);
}

TEST_F(CaptureDeviceTest, APreviewThatCannotBeMadeFailsWithoutAnErrorCode)
{
    preview.showFails = true;
    EXPECT_EQ(device.CreateCaptureWindow(nullptr, 0, 35), -1);
    EXPECT_FALSE(device.LastError().set);
    EXPECT_EQ(cameras.OpenCount(), 0);
    EXPECT_EQ(device.StartPreview(), -1);
    ExpectError(CaptureError::NoDriver);
}

// No camera at start-up: the preview is made all the same, and everything that needs a camera
// answers code 4, so the server cannot start and the preview stays off.
TEST_F(CaptureDeviceTest, AFailedConnectLeavesEveryCameraOperationRefused)
{
    cameras.script.openSucceeds = false;
    Create();
    ExpectError(CaptureError::ConnectFailed);
    EXPECT_EQ(device.ConnectDriver(0), -3);
    ExpectError(CaptureError::ConnectFailed);
    EXPECT_EQ(device.ConnectDriver(5), -3); // no such driver

    int32_t width = 7, height = 8;
    EXPECT_EQ(device.GetImageSize(width, height), -1);
    ExpectError(CaptureError::NoDriver);
    EXPECT_EQ(width, 7);
    for (auto operation : {&CaptureDevice::StartPreview, &CaptureDevice::StartStreaming,
                           &CaptureDevice::ShowFormatDialog, &CaptureDevice::ShowSourceDialog}) {
        EXPECT_EQ((device.*operation)(), -1);
        ExpectError(CaptureError::NoDriver);
    }
    EXPECT_FALSE(device.IsPreviewing());
    EXPECT_FALSE(device.IsStreaming());
    EXPECT_EQ(dialogs.formatShown + dialogs.sourceShown, 0);
}

TEST_F(CaptureDeviceTest, ReconnectingReleasesTheOldCameraAndAFailedReconnectLeavesNone)
{
    cameras.script.drivers.push_back({"Second Camera", "2.0"});
    Create();
    EXPECT_EQ(device.ConnectDriver(1), 0);
    EXPECT_EQ(cameras.OpenCount(), 1);
    EXPECT_EQ(cameras.Opened(), 2);
    cameras.script.openSucceeds = false;
    EXPECT_EQ(device.ConnectDriver(0), -3);
    EXPECT_EQ(cameras.OpenCount(), 0);
    EXPECT_EQ(device.StartPreview(), -1);
    ExpectError(CaptureError::NoDriver);
}

TEST_F(CaptureDeviceTest, GetImageSizeBeforeThePreviewIsMadeLeavesTheOutputsAlone)
{
    int32_t width = 11, height = 12;
    EXPECT_EQ(device.GetImageSize(width, height), 0);
    EXPECT_EQ(width, 11);
    EXPECT_EQ(height, 12);
    EXPECT_FALSE(device.LastError().set);
}

// The preview shows the camera's frames at 33 ms while it is on, and none once it is off.
TEST_F(CaptureDeviceTest, ThePreviewShowsFramesAt33MillisecondsUntilStopped)
{
    Create();
    EXPECT_EQ(device.StartPreview(), 0);
    EXPECT_TRUE(device.IsPreviewing());
    EXPECT_TRUE(preview.on);
    EXPECT_EQ(preview.rate, 33);
    ASSERT_TRUE(cameras.Deliver(Rows()));
    EXPECT_EQ(preview.Frames(), 1);
    EXPECT_EQ(preview.lastWidth, 32);
    EXPECT_EQ(InSlot().length, 0); // nothing streams: the slot stays empty

    EXPECT_EQ(device.StartPreview(), -1);
    ExpectError(CaptureError::AlreadyPreviewing);
    EXPECT_TRUE(device.IsPreviewing());
    device.StopPreview();
    EXPECT_FALSE(device.IsPreviewing());
    EXPECT_FALSE(preview.on);
    EXPECT_FALSE(cameras.Deliver(Rows())); // the camera no longer runs
    EXPECT_EQ(preview.Frames(), 1);
}

TEST_F(CaptureDeviceTest, APreviewTheCameraRefusesStaysOffWithoutAnError)
{
    cameras.script.startSucceeds = false;
    Create();
    EXPECT_EQ(device.StartPreview(), 0);
    EXPECT_FALSE(device.IsPreviewing());
    EXPECT_FALSE(device.LastError().set);
}

// While streaming, each frame in gives a JPEG in the slot; once stopped, no more pictures come and
// the slot keeps its last one.
TEST_F(CaptureDeviceTest, StreamingPutsEachFrameIntoTheSlotUntilStopped)
{
    Create();
    EXPECT_EQ(device.StartStreaming(), 0);
    EXPECT_TRUE(device.IsStreaming());
    const uint64_t before = device.Slot().Newest().sequence;
    ASSERT_TRUE(cameras.Deliver(Rows()));
    const SlotPicture picture = InSlot();
    ASSERT_GT(picture.length, 0);
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 24);
    EXPECT_EQ(device.Slot().Newest().sequence, before + 1);

    EXPECT_EQ(device.StartStreaming(), -1);
    ExpectError(CaptureError::AlreadyStreaming);

    device.StopStreaming();
    EXPECT_FALSE(device.IsStreaming());
    EXPECT_FALSE(cameras.Deliver(Rows(0x10)));
    EXPECT_EQ(device.Slot().Newest().sequence, before + 1);
    EXPECT_EQ(InSlot().length, picture.length);
}

TEST_F(CaptureDeviceTest, ACameraThatRefusesToCaptureFailsWithCodeSevenAndStreamsNothing)
{
    cameras.script.startSucceeds = false;
    Create();
    EXPECT_EQ(device.StartStreaming(), -2);
    ExpectError(CaptureError::StartCaptureFailed);
    EXPECT_FALSE(device.IsStreaming());
    EXPECT_FALSE(cameras.Running());
    device.StopStreaming(); // not streaming: nothing to stop
    EXPECT_FALSE(device.IsStreaming());
}

// A mode chosen in the format dialog goes through the whole pipeline: the camera takes it, the slot
// is sized for it and holds no picture of the old size, and streaming goes on in the new size.
TEST_F(CaptureDeviceTest, AModeSetInTheFormatDialogReachesTheSlotAndTheStream)
{
    Create();
    ASSERT_EQ(device.StartStreaming(), 0);
    ASSERT_TRUE(cameras.Deliver(Rows()));
    dialogs.chosen = {kFourCcBgr24, {48, 16}, {1, 30}};
    EXPECT_EQ(device.ShowFormatDialog(), 0);
    EXPECT_EQ(cameras.Mode(), dialogs.chosen);
    EXPECT_EQ(device.Slot().Capacity(), 48 * 16 * 4);
    EXPECT_EQ(InSlot().length, 0);
    ASSERT_TRUE(cameras.Deliver(Rows()));
    const SlotPicture picture = InSlot();
    EXPECT_EQ(picture.width, 48);
    EXPECT_EQ(picture.height, 16);

    // The source dialog's controls reach the camera; its mode stays.
    dialogs.controlValue = 99;
    EXPECT_EQ(device.ShowSourceDialog(), 0);
    EXPECT_EQ(cameras.ControlValue(), 99);
    EXPECT_EQ(device.Slot().Capacity(), 48 * 16 * 4);
}

// A camera that has no mode yet: no size, no slot, and the device starts all the same.
TEST_F(CaptureDeviceTest, ACameraWithoutAModeGetsNoSlot)
{
    cameras.SetCameraMode({});
    Create();
    int32_t width = -1, height = -1;
    EXPECT_EQ(device.GetImageSize(width, height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(device.Slot().Capacity(), 0);
    EXPECT_FALSE(device.LastError().set);
}

struct QualityCase
{
    const char* name;
    int32_t value;
    bool stored;
};

void PrintTo(const QualityCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetQualityTest : public CaptureDeviceTest, public testing::WithParamInterface<QualityCase>
{
};

// The quality reaches the encoder: a stored value changes the JPEG, an ignored one does not.
TEST_P(SetQualityTest, StoresOnlyZeroToHundred)
{
    Create(0, 50);
    ASSERT_EQ(device.StartStreaming(), 0);
    std::vector<uint8_t> frame(static_cast<size_t>(RowStride24(32)) * 24);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    auto encodedSize = [&] {
        cameras.Deliver(frame);
        const int32_t length = device.LockFrame();
        device.CopyFrameAndUnlock(nullptr);
        return length;
    };
    const int32_t atFifty = encodedSize();
    device.SetQuality(GetParam().value);
    const int32_t after = encodedSize();
    ASSERT_GT(atFifty, 0);
    if (GetParam().stored)
        EXPECT_NE(after, atFifty);
    else
        EXPECT_EQ(after, atFifty);
    EXPECT_FALSE(device.LastError().set);
}

INSTANTIATE_TEST_SUITE_P(Values, SetQualityTest,
                         testing::Values(QualityCase{"minusOne", -1, false}, QualityCase{"hundredOne", 101, false},
                                         QualityCase{"zero", 0, true}, QualityCase{"hundred", 100, true}),
                         [](const testing::TestParamInfo<QualityCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CaptureDeviceTest, ShutdownStopsEverythingAndReleasesTheCameraOnce)
{
    Create();
    ASSERT_EQ(device.StartPreview(), 0);
    ASSERT_EQ(device.StartStreaming(), 0);
    device.ShutdownCapture();
    EXPECT_FALSE(cameras.Running());
    EXPECT_EQ(cameras.OpenCount(), 0);
    EXPECT_FALSE(device.IsStreaming());
    EXPECT_FALSE(device.IsPreviewing());
    EXPECT_EQ(preview.cleared, 1); // no picture of a camera no longer connected
    device.ShutdownCapture();
    EXPECT_EQ(preview.cleared, 1);
    EXPECT_EQ(device.LockFrame(), 0);
    device.CopyFrameAndUnlock(nullptr);
}

// The camera goes away while streaming and comes back: pictures resume in the same mode, with no
// call from the window.
TEST(CaptureDeviceReturnTest, ACameraThatComesBackStreamsAgainByItself)
{
    SimulatedCameraCatalog cameras;
    ChoosingDialogs dialogs;
    CaptureDevice device(cameras, dialogs, nullptr, std::chrono::milliseconds(1));
    ASSERT_EQ(device.CreateCaptureWindow(nullptr, 0, 50), 0);
    ASSERT_EQ(device.StartStreaming(), 0);
    const std::vector<uint8_t> rows(size_t{32} * 24 * 3, 0x40);
    ASSERT_TRUE(cameras.Deliver(rows));
    const uint64_t delivered = device.Slot().Newest().sequence;

    cameras.Unplug();
    EXPECT_FALSE(cameras.Deliver(rows));
    for (int i = 0; i < 2000 && cameras.OpenCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(cameras.OpenCount(), 0); // the lost device is let go
    cameras.PlugIn();
    for (int i = 0; i < 2000 && !cameras.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Back in the same mode: the last picture is still there until a new one comes.
    EXPECT_GT(device.Slot().Newest().length, 0);
    EXPECT_EQ(device.Slot().Newest().sequence, delivered);
    ASSERT_TRUE(cameras.Deliver(rows));
    EXPECT_EQ(device.Slot().Newest().sequence, delivered + 1);
    EXPECT_TRUE(device.IsStreaming());
    EXPECT_EQ(cameras.OpenCount(), 1);
}

TEST_F(CaptureDeviceTest, DriverDescriptionsAreCutToTheBufferAndTerminated)
{
    cameras.script.drivers = {{"A very long camera name", "2.5"}};
    char name[8];
    char version[80];
    EXPECT_TRUE(device.GetDriverDescription(0, name, sizeof name, version, sizeof version));
    EXPECT_STREQ(name, "A very ");
    EXPECT_STREQ(version, "2.5");
    EXPECT_FALSE(device.GetDriverDescription(1, name, sizeof name, version, sizeof version));
    EXPECT_FALSE(device.GetDriverDescription(-1, name, sizeof name, version, sizeof version));
}

} // namespace
} // namespace brightowl
