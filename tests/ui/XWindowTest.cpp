// SPDX-License-Identifier: MIT
// The window on a real X server with a window manager (tests/ui/under-x.sh runs it), driven
// from the keyboard by xdotool as a user drives it: Best Fit shows the whole picture without
// scroll bars whatever the state it is turned on from, Show Original and Revert show what
// they say, and the Resize dialog takes the size typed as soon as it opens. What the screen
// shows is read back from the X server.
#include <filesystem>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/BmpBytes.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;
using ::testing::IsEmpty;

struct Color {
    int r, g, b;
};
constexpr Color Blue{0, 0, 255}, Red{255, 0, 0}, Yellow{255, 255, 0}, Green{0, 160, 0},
    Grey{128, 128, 128};

// A picture framed by bands of 32 pixels: yellow at the top, green at the bottom, blue on the
// left and red on the right, grey inside; each edge shows whether it is on the screen.
constexpr int Band = 32;

Color FrameColor(int x, int y, int width, int height) {
    if (y < Band) return Yellow;
    if (y >= height - Band) return Green;
    if (x < Band) return Blue;
    if (x >= width - Band) return Red;
    return Grey;
}

void WriteFramedBmp(const std::string& path, int width, int height) {
    test::Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Color c = FrameColor(x, y, width, height);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    test::WriteBytes(path, test::Plain24(width, height, rgb));
}

bool Near(QRgb got, Color want) {
    return std::abs(qRed(got) - want.r) <= 8 && std::abs(qGreen(got) - want.g) <= 8 &&
           std::abs(qBlue(got) - want.b) <= 8;
}

class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run me through tests/ui/under-x.sh";
        // A dialog that xdotool failed to answer is closed after a while: the test then fails
        // instead of waiting for ever.
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            QWidget* shown = QApplication::activeModalWidget();
            if (shown != modal) {
                modal = shown;
                modalSince.restart();
            } else if (shown != nullptr && modalSince.elapsed() > 30000) {
                ADD_FAILURE() << "nobody answered " << shown->windowTitle().toStdString();
                shown->close();
            }
        });
        watchdog.start(500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        id = QString::number(window.winId());
        ASSERT_EQ(Xdo({"windowsize", "--sync", id, "900", "650"}), 0);
        ASSERT_EQ(Xdo({"windowactivate", "--sync", id}), 0);
        ASSERT_TRUE(WaitFor([&] {
            return window.isActiveWindow() && window.size() == QSize(900, 650);
        })) << window.width()
            << "x" << window.height();
    }
    void TearDown() override { EXPECT_THAT(reporter.texts, IsEmpty()); }

    // Shell lines that wait for the dialog of that title and put its window in $dialog. The
    // search is tried again when xdotool fails, as it does when a window it walks (the closing
    // menu) goes away meanwhile.
    static QString FindDialog(const QString& title) {
        return "for _ in $(seq 100); do dialog=$(xdotool search --onlyvisible --name '^" + title +
               "$' 2>/dev/null | head -n 1 || true); [ -n \"$dialog\" ] && break; sleep 0.2; "
               "done\n"
               "[ -n \"$dialog\" ]\n";
    }

    // Runs xdotool with `arguments` while this program goes on handling its events (a key may
    // open a dialog, whose own loop then runs here); its exit status.
    int Xdo(const QStringList& arguments) { return Run("xdotool", arguments); }
    // Runs a few xdotool commands in a row, one per line, as a shell script.
    int XdoScript(const QString& script) { return Run("bash", {"-euc", script}); }
    int Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(5000)) return -1;
        if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Presses keys in turn, as xdotool names them ("alt+f v").
    int Key(const QString& keys) {
        return Xdo(QStringList{"key", "--clearmodifiers"} + keys.split(' '));
    }

    // What the X server shows of the picture area.
    QImage Screen() const {
        const QWidget* viewport = window.view()->viewport();
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height())
            .toImage();
    }

    // The whole picture is on the screen in the view: its four edges show their colours, the
    // view has no scroll bars, and the picture fills it one way at least.
    void ExpectWholePictureShown(const char* when) {
        SCOPED_TRACE(when);
        PictureView* view = window.view();
        EXPECT_TRUE(view->bestFit());
        EXPECT_TRUE(window.zoomStatus()->text().endsWith("(Best Fit)"))
            << window.zoomStatus()->text().toStdString();
        EXPECT_TRUE(WaitFor([&] {
            return !view->horizontalScrollBar()->isVisible() &&
                   !view->verticalScrollBar()->isVisible();
        })) << "a scroll bar is shown";
        const QSize area = view->viewport()->size();
        EXPECT_EQ(area, view->size()) << "the view is narrowed by a scroll bar";
        const QSize shown = view->scaledSize();
        EXPECT_LE(shown.width(), area.width());
        EXPECT_LE(shown.height(), area.height());
        EXPECT_TRUE(shown.width() == area.width() || shown.height() == area.height());
        const int w = shown.width(), h = shown.height();
        // Centred the way it does not fill the view.
        const QPoint o = view->pictureOrigin();
        EXPECT_EQ(o, QPoint((area.width() - w) / 2, (area.height() - h) / 2));
        const struct {
            const char* edge;
            QPoint at;
            Color color;
        } Edges[] = {
            {"left", o + QPoint(2, h / 2), Blue},       {"right", o + QPoint(w - 2, h / 2), Red},
            {"top", o + QPoint(w / 2, 2), Yellow},      {"bottom", o + QPoint(w / 2, h - 2), Green},
            {"middle", o + QPoint(w / 2, h / 2), Grey},
        };
        QImage screen;
        const bool edgesShown = WaitFor([&] {
            screen = Screen();
            for (const auto& e : Edges) {
                if (!Near(screen.pixel(e.at), e.color)) return false;
            }
            return true;
        });
        for (const auto& e : Edges) {
            const QRgb got = screen.pixel(e.at);
            EXPECT_TRUE(edgesShown && Near(got, e.color))
                << e.edge << " edge at " << e.at.x() << "," << e.at.y() << " shows " << qRed(got)
                << "," << qGreen(got) << "," << qBlue(got);
        }
    }

    QTimer watchdog;
    QPointer<QWidget> modal;
    QElapsedTimer modalSince;
    test::ScratchDir dir;
    test::RecordingReporter reporter;
    MainWindow window;
    QString id;
};

TEST_F(XWindowTest, BestFitShowsTheWholePictureWithoutScrollBarsFromAnyState) {
    // The picture has the shape of the view: fitted, it fills the view both ways, so a scroll
    // bar left over would hide its right or bottom edge.
    const QSize area = window.view()->size();
    const std::string path = dir.File("framed.bmp");
    WriteFramedBmp(path, area.width() * 8 / 3, area.height() * 8 / 3);
    window.OpenFiles({path});
    PictureView* view = window.view();
    ASSERT_DOUBLE_EQ(view->zoom(), 1);
    ASSERT_TRUE(WaitFor([&] {
        return view->horizontalScrollBar()->isVisible() && view->verticalScrollBar()->isVisible();
    })) << "no scroll bars at 100%";

    ASSERT_EQ(Key("f"), 0);
    ASSERT_TRUE(WaitFor([&] { return view->bestFit(); }));
    ExpectWholePictureShown("from 100%");

    // Zoomed in and scrolled away, then F.
    ASSERT_EQ(Key("ctrl+0"), 0);
    ASSERT_EQ(Key("ctrl+equal"), 0);
    ASSERT_TRUE(WaitFor([&] { return !view->bestFit() && view->zoom() > 1; }));
    ASSERT_EQ(Key("End"), 0);
    ASSERT_TRUE(WaitFor([&] { return view->scrollPosition() != QPoint(0, 0); }));
    ASSERT_EQ(Key("f"), 0);
    ASSERT_TRUE(WaitFor([&] { return view->bestFit(); }));
    ExpectWholePictureShown("from 200%, scrolled to the end");

    // The window made smaller and larger in Best Fit.
    ASSERT_EQ(Xdo({"windowsize", "--sync", id, "700", "520"}), 0);
    ASSERT_TRUE(WaitFor([&] { return window.width() == 700; }));
    ExpectWholePictureShown("after a smaller window");
    ASSERT_EQ(Xdo({"windowsize", "--sync", id, "1000", "700"}), 0);
    ASSERT_TRUE(WaitFor([&] { return window.width() == 1000; }));
    ExpectWholePictureShown("after a larger window");

    // A conversion (to a 24-bit BMP, which shows the same) keeps Best Fit.
    ASSERT_EQ(XdoScript(QStringLiteral("xdotool key --clearmodifiers alt+c b\n") +
                        FindDialog("BMP Options") +
                        "xdotool windowactivate --sync \"$dialog\"\n"
                        "sleep 0.5\n"
                        "xdotool key --clearmodifiers alt+2\n"
                        "sleep 0.3\n"
                        "xdotool key --clearmodifiers Return\n"),
              0);
    ASSERT_TRUE(WaitFor([&] { return !window.conversionStatus()->fullText().isEmpty(); }, 30000));
    ExpectWholePictureShown("after a conversion");
}

TEST_F(XWindowTest, ShowOriginalAndRevertAtTheirKeys) {
    const std::string path = dir.File("framed.bmp");
    WriteFramedBmp(path, 400, 300);
    window.OpenFiles({path});
    const auto RedOnScreen = [&] { return Near(Screen().pixel(400 - Band / 2, 150), Red); };
    ASSERT_TRUE(WaitFor(RedOnScreen));
    const QString sourceStatus = window.fileStatus()->fullText();

    // To a 1-bit grey BMP: black and white.
    ASSERT_EQ(XdoScript(QStringLiteral("xdotool key --clearmodifiers alt+c b\n") +
                        FindDialog("BMP Options") +
                        "xdotool windowactivate --sync \"$dialog\"\n"
                        "sleep 0.5\n"
                        "xdotool key --clearmodifiers alt+1\n"
                        "sleep 0.3\n"
                        "xdotool key --clearmodifiers alt+g\n"
                        "sleep 0.3\n"
                        "xdotool key --clearmodifiers Return\n"),
              0);
    ASSERT_TRUE(WaitFor([&] { return !window.conversionStatus()->fullText().isEmpty(); }, 30000));
    const std::string temp = window.document().lastWrittenPath();
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_TRUE(WaitFor([&] { return !RedOnScreen(); }))
        << "the conversion is not shown: " << window.conversionStatus()->fullText().toStdString();
    ASSERT_EQ(Xdo({"windowactivate", "--sync", id}), 0);

    ASSERT_EQ(Key("backslash"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.originalShown(); }));
    EXPECT_TRUE(WaitFor(RedOnScreen)) << "the original is not shown";
    EXPECT_EQ(window.fileStatus()->fullText(), "Original: " + sourceStatus);

    ASSERT_EQ(Key("backslash"), 0);
    ASSERT_TRUE(WaitFor([&] { return !window.originalShown(); }));
    EXPECT_TRUE(WaitFor([&] { return !RedOnScreen(); })) << "the conversion is not shown again";

    // File, Revert.
    ASSERT_EQ(Key("alt+f v"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.conversionStatus()->fullText().isEmpty(); }));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(WaitFor(RedOnScreen)) << "the file as opened is not shown";
    EXPECT_EQ(window.fileStatus()->fullText(), sourceStatus);
    EXPECT_FALSE(window.findChild<QAction*>("revert")->isEnabled());
}

TEST_F(XWindowTest, ResizeTakesTheSizeTypedAsSoonAsItsDialogOpens) {
    const std::string path = dir.File("framed.bmp");
    WriteFramedBmp(path, 400, 300);
    window.OpenFiles({path});
    const Picture& picture = window.picture();
    ASSERT_EQ(picture.width, 400);

    // Convert, Resize, then the size typed at once: the window manager gives the dialog the
    // keyboard with its first field focused.
    ASSERT_EQ(
        XdoScript(QStringLiteral("xdotool key --clearmodifiers alt+c r\n") + FindDialog("Resize") +
                  "xdotool windowactivate --sync \"$dialog\"\n"
                  "sleep 0.5\n"
                  "xdotool type --delay 50 100x75\n"
                  "sleep 0.3\n"
                  "xdotool key --clearmodifiers Return\n"),
        0);
    ASSERT_TRUE(WaitFor([&] { return picture.width == 100; }, 30000))
        << "the picture is " << picture.width << " wide";
    EXPECT_EQ(picture.height, 75);
    EXPECT_TRUE(window.fileStatus()->fullText().startsWith("100 x 75, "))
        << window.fileStatus()->fullText().toStdString();
    EXPECT_TRUE(window.conversionStatus()->fullText().contains("resized to 100 x 75 (inside)"));

    // Its key, and the last size selected: what is typed replaces it.
    ASSERT_EQ(Xdo({"windowactivate", "--sync", id}), 0);
    ASSERT_EQ(
        XdoScript(QStringLiteral("xdotool key --clearmodifiers ctrl+r\n") + FindDialog("Resize") +
                  "xdotool windowactivate --sync \"$dialog\"\n"
                  "sleep 0.5\n"
                  "xdotool type --delay 50 x30\n"
                  "sleep 0.3\n"
                  "xdotool key --clearmodifiers Return\n"),
        0);
    ASSERT_TRUE(WaitFor([&] { return picture.width == 40; }, 30000))
        << "the picture is " << picture.width << " wide";
    EXPECT_EQ(picture.height, 30);
}

// The window manager's close (Alt+F4, as the close box sends it) over a conversion not saved:
// the question comes up in front with the keyboard, Escape cancels and keeps the window, Enter
// saves as File > Save does and closes it.
TEST_F(XWindowTest, TheCloseBoxAsksFirstAndTheQuestionHasTheKeyboard) {
    const std::string path = dir.File("framed.bmp");
    WriteFramedBmp(path, 400, 300);
    window.OpenFiles({path});
    ASSERT_EQ(XdoScript(QStringLiteral("xdotool key --clearmodifiers alt+c b\n") +
                        FindDialog("BMP Options") +
                        "xdotool windowactivate --sync \"$dialog\"\n"
                        "sleep 0.5\n"
                        "xdotool key --clearmodifiers alt+1\n"
                        "sleep 0.3\n"
                        "xdotool key --clearmodifiers Return\n"),
              0);
    ASSERT_TRUE(WaitFor([&] { return window.document().Unsaved(); }, 30000));
    EXPECT_TRUE(window.windowTitle().endsWith(" *"));
    ASSERT_EQ(Xdo({"windowactivate", "--sync", id}), 0);

    // Escape in the question: Cancel, the window stays with its work.
    const QString answer =
        QStringLiteral("xdotool key --clearmodifiers alt+F4\n") + FindDialog("Pixelbay") +
        "for _ in $(seq 50); do [ \"$(xdotool getactivewindow)\" = \"$dialog\" ] && break; "
        "sleep 0.1; done\n"
        "[ \"$(xdotool getactivewindow)\" = \"$dialog\" ]\n"
        "sleep 0.3\n"
        "xdotool key --clearmodifiers %1\n";
    ASSERT_EQ(XdoScript(answer.arg("Escape")), 0) << "the question did not have the keyboard";
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.document().Unsaved());
    EXPECT_EQ(test::ReadBytes(path).at(28), 24);

    // Enter: Save, the default; the file is the 1-bit conversion and the window goes.
    ASSERT_EQ(Xdo({"windowactivate", "--sync", id}), 0);
    ASSERT_EQ(XdoScript(answer.arg("Return")), 0);
    EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }, 30000));
    EXPECT_EQ(test::ReadBytes(path).at(28), 1);
    EXPECT_FALSE(window.document().Unsaved());
}

TEST_F(XWindowTest, BestFitCentresASmallPictureAndTheStatusBarKeepsItsEnd) {
    const std::string path = dir.File("small.bmp");
    WriteFramedBmp(path, 200, 150);
    window.OpenFiles({path});
    ASSERT_EQ(Key("f"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.view()->bestFit(); }));
    const QSize area = window.view()->viewport()->size();
    const QPoint o((area.width() - 200) / 2, (area.height() - 150) / 2);
    EXPECT_EQ(window.view()->pictureOrigin(), o);
    const auto shows = [&](QPoint at, Color c) { return Near(Screen().pixel(at), c); };
    EXPECT_TRUE(WaitFor([&] {
        return shows(o + QPoint(2, 75), Blue) && shows(o + QPoint(197, 75), Red) &&
               shows(o + QPoint(100, 2), Yellow) && shows(o + QPoint(100, 147), Green) &&
               shows(QPoint(5, 5), {255, 255, 255}) && shows(o - QPoint(3, 3), {255, 255, 255});
    })) << "the picture is not in the middle of the view";

    // A conversion in a narrow window: the status bar's texts end within it, ", not saved"
    // whole.
    ASSERT_EQ(XdoScript(QStringLiteral("xdotool key --clearmodifiers alt+c b\n") +
                        FindDialog("BMP Options") +
                        "xdotool windowactivate --sync \"$dialog\"\n"
                        "sleep 0.5\n"
                        "xdotool key --clearmodifiers alt+4\n"
                        "sleep 0.3\n"
                        "xdotool key --clearmodifiers Return\n"),
              0);
    ASSERT_TRUE(WaitFor([&] { return window.document().Unsaved(); }, 30000));
    ASSERT_EQ(Xdo({"windowsize", "--sync", id, "330", "300"}), 0);
    ASSERT_TRUE(WaitFor([&] { return window.width() <= 340; })) << window.width();
    const QStatusBar* bar = window.statusBar();
    const ElidingLabel* status = window.conversionStatus();
    EXPECT_TRUE(WaitFor([&] {
        return status->text().endsWith(", not saved") &&
               status->fontMetrics().horizontalAdvance(status->text()) <=
                   status->contentsRect().width() &&
               status->geometry().right() <= bar->width();
    })) << status->text().toStdString()
        << " in " << status->width() << " of " << bar->width();
    EXPECT_NE(status->text(), status->fullText()) << "nothing was left out";
    EXPECT_TRUE(window.conversionStatus()->isVisible());
    EXPECT_TRUE(window.zoomStatus()->isVisible());
    EXPECT_LE(window.zoomStatus()->geometry().right(), bar->width());
}

}  // namespace
}  // namespace pixelbay
