/*
 * Exercises QtPrompt's message boxes in a running application. For boxes shown on the test's own
 * thread, the tests give ModalAnswerer one callback per box, in the order the boxes come up, and
 * each callback reads the box and clicks a button, so a blocking Message or Question returns
 * within the test. For calls made from a worker thread, the test thread finds the box with
 * VisibleBox while SpinUntil keeps events flowing, and clicks the button itself. The worker tests
 * also share an atomic stop flag with MessageFromWorker to end its wait without an answer.
 */
#include "app/QtPrompt.h"
#include "tests/app/QtTestSupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brightowl {
namespace {

using test::ModalAnswerer;
using test::SpinUntil;

// Returns the first visible top-level message box, or null when none is up, which is how the
// worker tests wait for a box to appear and then to go away.
QMessageBox* VisibleBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

TEST(QtPromptTest, MessageWithoutCaptionShowsTheProgramNameTextAndIcon)
{
    QtPrompt prompt;
    ModalAnswerer answerer;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answerer.Then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // A plain message offers only the OK button.
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    prompt.Message("", "two\nlines", PromptIcon::Warning);
    // An empty caption gives the application's title, which here is the test executable's name.
    EXPECT_EQ(title, QString("app_tests"));
    EXPECT_EQ(title, QtPrompt::ApplicationTitle());
    EXPECT_EQ(text, QString("two\nlines"));
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST(QtPromptTest, ABoxBelongsToTheOpenDialogOrElseToTheOwner)
{
    QtPrompt prompt;
    QWidget owner;
    prompt.SetOwner(&owner);
    ModalAnswerer answerer;
    QWidget* parent = nullptr;
    // Records the box's parent and then closes the box with OK, so the blocking Message call can
    // return.
    auto record = [&parent](QWidget* modal) {
        parent = modal->parentWidget();
        ModalAnswerer::ClickBox(QMessageBox::Ok)(modal);
    };
    answerer.Then(record);
    prompt.Message("Error", "no dialog is up", PromptIcon::None);
    EXPECT_EQ(parent, &owner);

    QDialog dialog;
    answerer.Then([&](QWidget*) {
        // From the dialog's own loop, as a dialog's button asks, not from inside the answerer.
        QTimer::singleShot(0, &dialog, [&] {
            prompt.Message("Error", "asked by the dialog", PromptIcon::None);
            dialog.reject();
        });
    });
    answerer.Then(record);
    dialog.exec();
    EXPECT_EQ(parent, &dialog);
}

TEST(QtPromptTest, QuestionIsTrueOnlyForOk)
{
    QtPrompt prompt;
    ModalAnswerer answerer;
    QString title;
    answerer.Then([&](QWidget* modal) {
        title = modal->windowTitle();
        ModalAnswerer::ClickBox(QMessageBox::Cancel)(modal);
    });
    answerer.Then(ModalAnswerer::ClickBox(QMessageBox::Ok));
    // The first box is answered with Cancel and gives false; the second is answered with OK and
    // gives true.
    EXPECT_FALSE(prompt.Question("Quit?", "Are you sure you want to quit?", PromptIcon::None));
    EXPECT_EQ(title, QString("Quit?"));
    EXPECT_TRUE(prompt.Question("Quit?", "Are you sure you want to quit?", PromptIcon::None));
}

TEST(QtPromptTest, QuestionFromAnotherThreadIsAskedOnTheUserInterfaceThread)
{
    QtPrompt prompt;
    std::atomic<int> answer{-1};
    // The worker blocks inside Question while the box comes up on this thread; the answer is 1 or
    // 0, so -1 means it has not returned yet.
    std::thread worker([&] { answer = prompt.Question("Overwrite?", "Sure?", PromptIcon::Question) ? 1 : 0; });
    ASSERT_TRUE(SpinUntil([] { return VisibleBox() != nullptr; }));
    EXPECT_EQ(answer.load(), -1); // still waiting for the user
    EXPECT_EQ(VisibleBox()->text(), QString("Sure?"));
    VisibleBox()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(SpinUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
}

TEST(QtPromptTest, WorkerMessageStopsWaitingOnTheStopFlagAndLeavesTheBoxUp)
{
    QtPrompt prompt;
    std::atomic<int32_t> stopFlag{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        prompt.MessageFromWorker("", "The port chosen may be in use", PromptIcon::Warning, stopFlag);
        returned = true;
    });
    ASSERT_TRUE(SpinUntil([] { return VisibleBox() != nullptr; }));
    // Runs events for a while so that an early return by the worker would show up in the check
    // below.
    test::SpinFor(100);
    EXPECT_FALSE(returned.load());

    // Stop Server waits for the worker on this thread without serving the event loop.
    stopFlag = 1;
    worker.join();
    EXPECT_TRUE(returned.load());
    ASSERT_NE(VisibleBox(), nullptr);
    VisibleBox()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(SpinUntil([] { return VisibleBox() == nullptr; }));
}

TEST(QtPromptTest, WorkerMessageWhileTheUserInterfaceThreadIsBlockedStillReachesTheUser)
{
    QtPrompt prompt;
    std::atomic<int32_t> stopFlag{0};
    // The main thread sleeps and then joins without running events, so the box cannot be shown
    // before the flag stops the worker; it appears later, once SpinUntil runs the event loop.
    std::thread worker([&] { prompt.MessageFromWorker("", "late", PromptIcon::Warning, stopFlag); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopFlag = 1;
    worker.join(); // returns although the box was never shown
    ASSERT_TRUE(SpinUntil([] { return VisibleBox() != nullptr; }));
    EXPECT_EQ(VisibleBox()->text(), QString("late"));
    VisibleBox()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(SpinUntil([] { return VisibleBox() == nullptr; }));
}

} // namespace
} // namespace brightowl
