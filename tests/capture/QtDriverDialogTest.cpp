/*
 * Runs the Qt format and source dialogs against a V4L2 driver over a simulated camera. The Show
 * calls return only once the dialog is closed, so each test first builds a ModalAnswer whose
 * timers fire while the dialog is up, find it, act on its widgets and press a button. ModalAnswer
 * also records the dialog's parent widget, so a test can check that the dialog was modal over the
 * given window. After the Show call, each test checks the mode or control value that the answer
 * left in the driver or device.
 */
#include "capture/qt/QtDriverDialogs.h"
#include "capture/qt/QtParentWindow.h"

#include "capture/V4l2Driver.h"
#include "capture/qt/FormatDialog.h"
#include "capture/qt/SourceDialog.h"
#include "tests/support/SimulatedV4l2Device.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace brightowl {
namespace {

using test::SimulatedV4l2Device;

// Answers the modal dialog that the code under test is about to show, and closes any modal left
// open after a few seconds so that a broken dialog fails the test instead of hanging it.
class ModalAnswer
{
public:
    // The zero-delay timer fires only when an event loop runs, which here means inside the Show
    // call made after this constructor. This object must therefore be built before that call.
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer))
    {
        QTimer::singleShot(0, [this] { Answer(); });
        watchdog_.setSingleShot(true);
        // After a timeout, Answered() reports false even if an answer was given. Closing the open
        // modal lets the blocked Show call return.
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            timedOut_ = true;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        watchdog_.start(5000);
    }
    bool Answered() const { return answered_ && !timedOut_; }
    QWidget* Parent() const { return parent_; }

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            // Retries every 10 ms until a modal is up. The five-second watchdog bounds how long
            // these retries run.
            QTimer::singleShot(10, [this] { Answer(); }); // not shown yet
            return;
        }
        // Read before the answer runs, because the answer closes the dialog.
        parent_ = modal->parentWidget();
        answered_ = true;
        // An ASSERT inside the answer returns only from the lambda, not from the test. It still
        // marks the test failed, and the watchdog closes the dialog it left open.
        answer_(modal);
    }

    std::function<void(QWidget*)> answer_;
    QTimer watchdog_;
    QWidget* parent_ = nullptr;
    bool answered_ = false;
    bool timedOut_ = false;
};

class QtDriverDialogsTest : public testing::Test
{
protected:
    QtDriverDialogsTest()
    {
        device_.AddNode(SimulatedV4l2Device::Camera("video0", "Front Camera"));
        EXPECT_TRUE(driver_.Open());
    }

    SimulatedV4l2Device device_;
    // Members are built in declaration order, so device_ exists before the driver takes it. The
    // node is added only in the constructor body, before Open.
    V4l2Driver driver_{device_, {"/dev/video0", "Front Camera", "simcam", "usb-1", 0x060137}};
    QtDriverDialogs dialogs_;
    QWidget window_;
    // window_ is declared first so it exists before this wrapper. The format test expects window_
    // to be the dialog's parent.
    QtParentWindow parentWindow_{&window_};
};

TEST_F(QtDriverDialogsTest, FormatDialogIsModalOverTheWindowAndOkApplies)
{
    ModalAnswer answer([](QWidget* modal) {
        ASSERT_NE(qobject_cast<FormatDialog*>(modal), nullptr);
        modal->findChild<QComboBox*>("pixelFormat")->setCurrentIndex(1);
        modal->findChild<QComboBox*>("frameSize")->setCurrentIndex(0);
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    dialogs_.ShowFormatDialog(driver_, &parentWindow_);

    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(answer.Parent(), &window_);
    // Index 1 of the pixel-format box and index 0 of the size box must come out as MJPEG 320 x
    // 240, with the 1/30 interval kept.
    EXPECT_EQ(driver_.CurrentMode(), (VideoMode{V4L2_PIX_FMT_MJPEG, {320, 240}, {1, 30}}));
}

TEST_F(QtDriverDialogsTest, FormatDialogCancelledLeavesTheMode)
{
    ModalAnswer answer([](QWidget* modal) {
        modal->findChild<QComboBox*>("pixelFormat")->setCurrentIndex(1);
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // A null parent window is accepted here, and the parent is not checked.
    dialogs_.ShowFormatDialog(driver_, nullptr);

    EXPECT_TRUE(answer.Answered());
    // YUYV 640 x 480 at 1/30 is the mode the driver has after opening, so the format picked before
    // Cancel was not applied.
    EXPECT_EQ(driver_.CurrentMode(), (VideoMode{V4L2_PIX_FMT_YUYV, {640, 480}, {1, 30}}));
}

TEST_F(QtDriverDialogsTest, SourceDialogChangesStayAfterClose)
{
    ModalAnswer answer([](QWidget* modal) {
        ASSERT_NE(qobject_cast<SourceDialog*>(modal), nullptr);
        // Each control's slider is found by an object name built from its V4L2 control id.
        modal->findChild<QSlider*>(QStringLiteral("control-%1").arg(V4L2_CID_BRIGHTNESS))->setValue(42);
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    });
    dialogs_.ShowSourceDialog(driver_, &parentWindow_);

    EXPECT_TRUE(answer.Answered());
    // Read from the simulated device, not the driver, so the slider change must have reached the
    // camera and not been undone by Close.
    EXPECT_EQ(device_.ControlValue("video0", V4L2_CID_BRIGHTNESS), 42);
}

} // namespace
} // namespace brightowl
