// SPDX-License-Identifier: MIT
// Long work beside the window: it runs on another thread while the window thread repaints, the
// user's input to the window is dropped meanwhile, and the work's messages are shown by the
// window thread, in order, with the file's path and the system's reason.
#include <atomic>
#include <cerrno>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "image/Reporter.h"
#include "ui/BackgroundWork.h"
#include "ui/QtReportSink.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window with a button, an edit and a widget that counts its paints.
class Window : public QWidget {
public:
    // Both waits are needed before a test can use the window. A widget that is not exposed gets no
    // paint events, so the paint counter would stay at zero. Keyboard focus is given only within
    // the active window, which the edit's typing test relies on.
    Window() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(button);
        layout->addWidget(edit);
        layout->addWidget(canvas);
        canvas->setMinimumSize(50, 50);
        canvas->installEventFilter(&paints);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        resize(200, 200);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
    }
    // Watches the canvas from outside as an event filter. Returning false lets each event go on to
    // the canvas, so counting paints does not stop them.
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    };
    // The three widgets start without a parent. Adding them to the layout in the constructor makes
    // them children of the window, whose base destructor deletes them, so they need no delete
    // here.
    QPushButton* button = new QPushButton("Press");
    QLineEdit* edit = new QLineEdit;
    QWidget* canvas = new QWidget;
    PaintCounter paints;
    int clicks = 0;
};

// Run returns once the work is over, so the checks made during the work have to come from a timer,
// which fires in the event loop that keeps turning on this thread meanwhile.
TEST(BackgroundWorkTest, WindowRepaintsAndDropsInputWhileWorkRuns) {
    Window window;
    BackgroundWork work(&window);
    // Written by the window thread and read by the work's loop on the other thread, so it has to
    // be atomic.
    std::atomic<bool> release{false};
    std::thread::id workThread;
    bool checked = false;
    // Runs on the window thread while the work waits to be released.
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(work.running());
        // The count is taken before update(), which just schedules a paint. The paint itself
        // arrives while qWait runs the event loop.
        const int before = window.paints.count;
        window.canvas->update();
        QTest::qWait(30);
        EXPECT_GT(window.paints.count, before) << "the window no longer repaints";
        QTest::mouseClick(window.button, Qt::LeftButton);
        window.edit->setFocus();
        QTest::keyClicks(window.edit, "abc");
        EXPECT_EQ(window.clicks, 0);
        EXPECT_EQ(window.edit->text(), "");
        checked = true;
        // Set last, so that the work is still waiting during the checks above. EXPECT macros do
        // not leave the function, so a failed check still reaches this line and the work can end.
        release = true;
    });
    const std::int32_t result = work.Run("/some/file", [&]() -> std::int32_t {
        // A plain variable is enough, because it is read after Run has returned and the work is
        // finished.
        workThread = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(work.running());
    EXPECT_NE(workThread, std::this_thread::get_id());

    // Afterwards input reaches the window again.
    QTest::mouseClick(window.button, Qt::LeftButton);
    QTest::keyClicks(window.edit, "abc");
    EXPECT_EQ(window.clicks, 1);
    EXPECT_EQ(window.edit->text(), "abc");
}

// Records on which thread each message arrives.
class ThreadRecorder final : public ReportSink {
public:
    void Show(const std::string& text) override { Note("report: " + text); }
    // Answers No, while the asking test starts from Cancel, so finding No there proves that this
    // answer travelled back to the work's thread.
    Answer Ask(const std::string& text) override {
        Note("question: " + text);
        return Answer::No;
    }
    void ShowLibraryMessage(const std::string& text) override { Note("library: " + text); }
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;

private:
    // The two vectors grow together: threads[i] is the thread on which texts[i] arrived.
    void Note(const std::string& text) {
        texts.push_back(text);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(BackgroundWorkTest, MessagesAreShownByTheWindowThreadInOrder) {
    Window window;
    BackgroundWork work(&window);
    ThreadRecorder recorder;
    ScopedReportSink scope(recorder);
    Answer answer = Answer::Cancel;
    work.Run("/a/file", [&]() -> std::int32_t {
        Reporter{}.Report("first %s", Arg("one"));
        answer = Reporter{}.Ask("second?");
        Reporter{}.LibraryMessage("third");
        return 1;
    });
    EXPECT_THAT(recorder.texts,
                ElementsAre("report: first one", "question: second?", "library: third"));
    // The test body itself runs on the window thread, so its own id is the one to expect for each
    // message.
    for (const auto& id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(answer, Answer::No);
}

TEST(BackgroundWorkTest, ABoxNamesTheFileAndTheSystemsReason) {
    Window window;
    BackgroundWork work(&window);
    QtReportSink sink;
    ScopedReportSink scope(sink);
    test::ModalDriver driver;
    // The three answers are queued before Run, because Run does not come back until the boxes that
    // the work raises have been closed.
    driver.AnswerMessage();
    driver.AnswerMessage();
    driver.AnswerMessage();
    work.Run("/full/disk/out.jpg", []() -> std::int32_t {
        // errno belongs to the thread that sets it. The box is built on the window thread, so the
        // reason has to be carried over from the work's thread along with the message.
        errno = ENOSPC;  // as a failed write leaves it
        Reporter{}.LibraryMessage("Output file write error --- out of disk space?");
        Reporter{}.Report("Write Error");
        // Clearing errno leaves the third message without a reason, and its box then shows the
        // path alone.
        errno = 0;
        Reporter{}.Report("No Image!");
        return 0;
    });
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 3u);
    EXPECT_EQ(driver.boxes[0].title, "JPEG Library Error");
    EXPECT_EQ(driver.boxes[0].text, "Output file write error --- out of disk space?");
    EXPECT_EQ(driver.boxes[0].informative, "/full/disk/out.jpg\nNo space left on device");
    EXPECT_EQ(driver.boxes[1].text, "Write Error");
    EXPECT_EQ(driver.boxes[1].informative, "/full/disk/out.jpg\nNo space left on device")
        << "the reason survives the first box";
    EXPECT_EQ(driver.boxes[2].text, "No Image!");
    EXPECT_EQ(driver.boxes[2].informative, "/full/disk/out.jpg") << "no reason to give";
}

TEST(BackgroundWorkTest, AnOldErrorIsNoReason) {
    Window window;
    BackgroundWork work(&window);
    QtReportSink sink;
    ScopedReportSink scope(sink);
    test::ModalDriver driver;
    driver.AnswerMessage();
    // This sets the window thread's errno, while the work leaves its own thread's errno untouched.
    // The box must therefore show the path with no "Permission denied" under it.
    errno = EACCES;  // left over on this thread from something else
    work.Run("/x.bmp", []() -> std::int32_t {
        Reporter{}.Report("Unsupported BMP format");
        return 0;
    });
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].informative, "/x.bmp");
}

}  // namespace
}  // namespace pixelbay
