/*
 * Tests the Qt preview. PreviewWidget shows the newest picture held by a shared PreviewFrameStore,
 * which is filled by PresentFrame with bitmap views or by PresentJpeg with camera JPEGs.
 * ShowNewestFrame reports whether a new picture was shown, and a timer set by SetPreviewOn and
 * SetPreviewRate drives it from the event loop. QtPreview creates the widget as a child of a
 * parent window. The fixture tests run it live under CaptureDevice, through shutdown and the
 * parent's destruction.
 */
#include "capture/qt/PreviewWidget.h"
#include "capture/CaptureDevice.h"
#include "capture/SystemDriverCatalog.h"
#include "capture/qt/PreviewFrameStore.h"
#include "capture/qt/QtParentWindow.h"
#include "capture/qt/QtPreview.h"
#include "tests/capture/JpegTestUtil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <functional>

namespace brightowl {
namespace {

// Spins a real event loop until the condition holds or five seconds have passed.
bool SpinUntil(const std::function<bool()>& condition)
{
    // Each round runs a nested event loop for 10 ms so timers and posted events fire, then checks
    // again. It gives up after 5000 ms.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool IsRedPixel(QRgb p)
{
    // Loose thresholds allow for JPEG colour error.
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

bool IsBluePixel(QRgb p)
{
    return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}

// Driver dialogs that open nothing, so the device tests need no user input.
class NoDialogs : public DriverDialogs
{
public:
    void ShowFormatDialog(CameraModel&, ParentWindow*) override {}
    void ShowSourceDialog(CameraModel&, ParentWindow*) override {}
};

TEST(PreviewWidget, StartsAs640By480AtTheTopLeftAndPaintsTheNewestFrameUpright)
{
    QWidget parent;
    parent.resize(800, 600);
    auto store = std::make_shared<PreviewFrameStore>();
    auto* widget = new PreviewWidget(store, &parent);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 640, 480));
    // No frame has been presented yet, so there is nothing to show.
    EXPECT_FALSE(widget->ShowNewestFrame());

    // 63 pixels are 189 bytes, padded to 192 a row.
    test::TwoTonePicture picture(63, 48); // an odd width: padded rows
    store->PresentFrame(PictureView::OfBitmap(picture.header, picture.rows.data()));
    ASSERT_TRUE(widget->ShowNewestFrame());
    // A frame is shown once. Without a newer frame, the call returns false.
    EXPECT_FALSE(widget->ShowNewestFrame());
    EXPECT_EQ(widget->size(), QSize(63, 48));
    const QImage shown = widget->grab().toImage();
    EXPECT_TRUE(IsRedPixel(shown.pixel(31, 1)));
    EXPECT_TRUE(IsBluePixel(shown.pixel(31, 46)));
    // The last column of the bottom row would show a shear caused by the row pad.
    EXPECT_TRUE(IsBluePixel(shown.pixel(62, 46)));

    // A top-down source must also show red on top.
    test::TwoTonePicture topDown(40, 30, false);
    store->PresentFrame(PictureView::OfBitmap(topDown.header, topDown.rows.data()));
    ASSERT_TRUE(widget->ShowNewestFrame());
    const QImage second = widget->grab().toImage();
    EXPECT_TRUE(IsRedPixel(second.pixel(20, 1)));
    EXPECT_TRUE(IsBluePixel(second.pixel(20, 28)));
}

// A two-tone picture as a camera's JPEG: top half red, bottom half blue.
std::vector<uint8_t> TwoToneJpeg(int width, int height)
{
    test::TwoTonePicture picture(width, height, false);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The pitch RowStride24 skips each row's pad. Flags 0 reads rows top-down, which matches the
    // picture built with bottomUp false.
    tjCompress2(handle, picture.rows.data(), width, RowStride24(width), height, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90,
                0);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

TEST(PreviewWidget, CamerasJpegIsDecodedAtThePreviewsPaceScaledDownToTheAreaItLivesIn)
{
    QWidget parent;
    parent.resize(700, 500);
    auto store = std::make_shared<PreviewFrameStore>();
    auto* widget = new PreviewWidget(store, &parent);
    const std::vector<uint8_t> jpeg = TwoToneJpeg(1280, 720);
    // Only the data pointer and byte count are set; the other Frame fields keep their defaults.
    Frame frame;
    frame.data = jpeg.data();
    frame.bytes = static_cast<uint32_t>(jpeg.size());
    store->PresentJpeg(frame);
    ASSERT_TRUE(widget->ShowNewestFrame());
    // 1280 x 720 does not fit 700 x 500, but half of it, 640 x 360, does.
    EXPECT_EQ(widget->size(), QSize(640, 360)) << "half size, the largest scale that fits 700 x 500";
    const QImage shown = widget->grab().toImage();
    EXPECT_TRUE(IsRedPixel(shown.pixel(320, 10)));
    EXPECT_TRUE(IsBluePixel(shown.pixel(320, 350)));

    parent.resize(1600, 900);
    // The same JPEG is presented again after the parent has grown, so the scale is worked out
    // anew.
    store->PresentJpeg(frame);
    ASSERT_TRUE(widget->ShowNewestFrame());
    EXPECT_EQ(widget->size(), QSize(1280, 720)) << "room enough: full size";

    // The first 200 bytes, cut off before the picture is complete.
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 200);
    frame.data = truncated.data();
    frame.bytes = static_cast<uint32_t>(truncated.size());
    store->PresentJpeg(frame);
    EXPECT_FALSE(widget->ShowNewestFrame()) << "a picture that does not decode is not shown";
}

TEST(PreviewWidget, TheTimerFollowsThePreviewStateAndRate)
{
    auto store = std::make_shared<PreviewFrameStore>();
    PreviewWidget widget(store, nullptr);
    EXPECT_FALSE(widget.IsPreviewOn());
    widget.SetPreviewRate(50);
    widget.SetPreviewOn(true);
    EXPECT_TRUE(widget.IsPreviewOn());
    EXPECT_EQ(widget.PreviewRate(), 50);
    test::TwoTonePicture picture(16, 16);
    store->PresentFrame(PictureView::OfBitmap(picture.header, picture.rows.data()));
    // Nothing calls ShowNewestFrame here: the timer must pick the frame up while SpinUntil runs
    // the event loop.
    EXPECT_TRUE(SpinUntil([&] { return widget.size() == QSize(16, 16); }));
    widget.SetPreviewOn(false);
    EXPECT_FALSE(widget.IsPreviewOn());
}

class QtPreviewTest : public testing::Test
{
protected:
    SystemDriverCatalog catalog;
    NoDialogs dialogs;
    QtPreview preview;
};

TEST_F(QtPreviewTest, ShowsAChildOfTheParentAndNothingWithoutOne)
{
    // Without a parent window there is nothing to show in, so Show returns nullptr.
    EXPECT_EQ(preview.Show(nullptr, 0, 0, 640, 480), nullptr);
    QWidget parent;
    QtParentWindow parentWindow(&parent);
    EXPECT_EQ(preview.Show(&parentWindow, 0, 0, 640, 480), &preview);
    PreviewWidget* widget = preview.Widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), &parent);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(widget->objectName(), "Capture Window");
    // Shown again, it replaces the one before.
    ASSERT_EQ(preview.Show(&parentWindow, 0, 0, 320, 240), &preview);
    // The earlier widget is gone, so only one PreviewWidget child remains.
    EXPECT_EQ(parent.findChildren<PreviewWidget*>().size(), 1);
    EXPECT_EQ(preview.Widget()->geometry(), QRect(0, 0, 320, 240));
}

// The program's order at the end: the main window's destruction shuts the device down while the
// preview exists, the preview goes with its parent, then the device's destructor runs the
// shut-down again and does nothing more.
TEST_F(QtPreviewTest, ThePreviewRunsLiveAndGoesWithItsParent)
{
    auto parent = std::make_unique<QWidget>();
    QtParentWindow parentWindow(parent.get());
    CaptureDevice device(catalog, dialogs, &preview);
    ASSERT_EQ(device.CreateCaptureWindow(&parentWindow, 0, 35), 0);
    ASSERT_EQ(device.StartPreview(), 0);
    EXPECT_TRUE(device.IsPreviewing());
    auto* widget = parent->findChild<PreviewWidget*>();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->PreviewRate(), 33);
    EXPECT_TRUE(widget->IsPreviewOn());
    // The first frame shown is the test pattern: the counter's black box at the top left.
    ASSERT_TRUE(SpinUntil([&] {
        const QImage shown = widget->grab().toImage();
        // The test pattern has a dark box at (5, 5) and red or green content at (300, 470).
        return qRed(shown.pixel(5, 5)) < 40 && qRed(shown.pixel(300, 470)) + qGreen(shown.pixel(300, 470)) > 60;
    }));
    ASSERT_EQ(device.StartStreaming(), 0);
    ASSERT_TRUE(SpinUntil([&] {
        // LockFrame returns the current frame's length, and each lock is released straight away. A
        // length above zero means a frame has been captured.
        const int32_t length = device.LockFrame();
        device.CopyFrameAndUnlock(nullptr);
        return length > 0;
    }));
    device.ShutdownCapture();
    EXPECT_FALSE(device.IsStreaming());
    EXPECT_FALSE(device.IsPreviewing());
    EXPECT_FALSE(widget->IsPreviewOn());
    const QImage afterDisconnect = widget->grab().toImage();
    // After shutdown the same point is painted with no red or green.
    EXPECT_EQ(qRed(afterDisconnect.pixel(300, 470)) + qGreen(afterDisconnect.pixel(300, 470)), 0);
    // Destroying the parent destroys the widget, and the preview lets go of it.
    parent.reset();
    EXPECT_EQ(preview.Widget(), nullptr);
    // The second shutdown stands for the device's destructor running after the preview is gone.
    device.ShutdownCapture();
}

// Qt may destroy the preview's widget while the camera runs (the parent closed first): frames that
// still come go to the store and nowhere else, and the camera goes on serving.
TEST_F(QtPreviewTest, APreviewWhoseWidgetIsDestroyedLeavesTheCameraRunning)
{
    auto parent = std::make_unique<QWidget>();
    QtParentWindow parentWindow(parent.get());
    CaptureDevice device(catalog, dialogs, &preview);
    ASSERT_EQ(device.CreateCaptureWindow(&parentWindow, 0, 35), 0);
    ASSERT_EQ(device.StartPreview(), 0);
    ASSERT_EQ(device.StartStreaming(), 0);
    // The parent, and with it the widget, is destroyed while streaming continues.
    parent.reset();
    EXPECT_EQ(preview.Widget(), nullptr);
    const uint64_t before = device.Slot().Newest().sequence;
    // More than two further publishes show the camera still serving without a widget.
    ASSERT_TRUE(SpinUntil([&] { return device.Slot().Newest().sequence > before + 2; }));
    device.StopPreview();
    EXPECT_FALSE(device.IsPreviewing());
    device.ShutdownCapture();
}

} // namespace
} // namespace brightowl
