// The window program end to end: every menu command on real files, with the choosers, option
// dialogs and message boxes answered as a user would, the caption after each, and the pixels
// the window shows compared with what an independent decoder (Pillow) reads from the file.
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/QtReportSink.h"
#include "ui/QualityEdit.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ModalDriver;
using test::ScratchDir;

// Writes a picture with Pillow: "RGB" (24-bit BMP or colour JPEG) or "P" (8-bit BMP), with a
// pattern whose neighbours differ, so a shift or flip shows.
void MakeImage(const std::string& path, int width, int height, const char* mode,
               const char* format) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "w, h, mode, fmt, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], "
        "sys.argv[5]\n"
        "im = Image.new('RGB', (w, h))\n"
        "im.putdata([((x * 7) % 256, (y * 11) % 256, ((x + 2 * y) * 5) % 256) "
        "for y in range(h) for x in range(w)])\n"
        "if mode == 'P': im = im.quantize(64)\n"
        "im.save(path, fmt, **({'quality': 95} if fmt == 'JPEG' else {}))\n";
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(script) + " " +
                               std::to_string(width) + " " + std::to_string(height) + " " + mode +
                               " " + format + " " + test::ShellQuote(path)),
              0);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HavePillow()) GTEST_SKIP() << "needs Debian's Pillow";
        window.resize(320, 240);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QAction* Action(const char* name) { return window.findChild<QAction*>(name); }

    // The visible pixels of the picture area equal the file as Pillow reads it (within
    // `tolerance` per channel), and the rest of the area is white.
    void ExpectShows(const std::string& path, int tolerance = 0) {
        const auto expected = test::DecodeWithPillow(path);
        ASSERT_TRUE(expected.has_value());
        const QImage shot = window.grab().toImage();
        const QPoint origin = window.view()->mapTo(&window, QPoint(0, 0));
        const QSize area = window.view()->size();
        int wrong = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const QRgb got = shot.pixel(origin + QPoint(x, y));
                int r = 255, g = 255, b = 255;
                if (x < expected->width && y < expected->height) {
                    const auto* p = &expected->rgb[(static_cast<std::size_t>(y) * expected->width + x) * 3];
                    r = p[0], g = p[1], b = p[2];
                }
                if (std::abs(qRed(got) - r) > tolerance || std::abs(qGreen(got) - g) > tolerance ||
                    std::abs(qBlue(got) - b) > tolerance) {
                    if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    std::string Caption() const { return window.windowTitle().toStdString(); }

    ScratchDir dir;
    QtReportSink sink;
    ScopedReportSink scope{sink};
    MainWindow window;
};

TEST_F(MainWindowTest, MenuAsDesigned) {
    EXPECT_EQ(Caption(), "Imagewright 1.01");
    const struct {
        const char* menu;
        std::vector<const char*> items;  // "" for a separator
    } Menus[] = {
        {"&File",
         {"&Open...", "", "&Save", "Save &As...", "", "P&rint Setup...", "&Print...", "",
          "E&xit"}},
        {"&Convert", {"To &Jpeg Format...", "To &Bmp Format..."}},
        {"&Help", {"&Help...", "&About..."}},
    };
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(Menus[m].menu);
        EXPECT_EQ(menus[m]->text(), Menus[m].menu);
        std::vector<std::string> items;
        for (const QAction* item : menus[m]->menu()->actions()) {
            items.push_back(item->isSeparator() ? "" : item->text().toStdString());
            const bool printing = item->text().contains("rint");
            EXPECT_EQ(item->isEnabled(), !printing) << item->text().toStdString();
        }
        EXPECT_EQ(items, std::vector<std::string>(Menus[m].items.begin(), Menus[m].items.end()));
    }
}

TEST_F(MainWindowTest, CommandsWithoutAFileAndHelp) {
    test::RecordingReporter reporter;
    for (const char* command : {"save", "saveAs", "toJpeg", "toBmp"}) Action(command)->trigger();
    Action("help")->trigger();
    EXPECT_THAT(reporter.texts, ElementsAre("No file open yet!", "No file open yet!",
                                            "No file open yet!", "No file open yet!",
                                            "Help not yet implemented!"));
    EXPECT_EQ(Caption(), "Imagewright 1.01");
}

TEST_F(MainWindowTest, HelpAndAboutBoxes) {
    ModalDriver driver;
    driver.AnswerMessage();
    driver.Expect<QDialog>("About box", [](QDialog* about) {
        EXPECT_EQ(about->windowTitle(), "About Imagewright");
        about->reject();  // Escape: stays open
        EXPECT_TRUE(about->isVisible());
        about->accept();
    });
    Action("help")->trigger();
    Action("about")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_THAT(driver.BoxTexts(), ElementsAre("Help not yet implemented!"));
    EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
}

TEST_F(MainWindowTest, OpenThroughTheChooserShowsThePicture) {
    const std::string path = dir.File("pic.bmp");
    MakeImage(path, 40, 30, "P", "BMP");
    ModalDriver driver;
    driver.Expect<QFileDialog>("open chooser", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(path));
        test::AcceptFileDialog(d);
    });
    Action("open")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(Caption(), "Imagewright 1.01 - pic.bmp (40 X 30 - 8bit)");
    ExpectShows(path);

    // A cancelled chooser changes nothing.
    driver.Expect<QFileDialog>("open chooser", [](QFileDialog* d) { d->reject(); });
    Action("open")->trigger();
    EXPECT_EQ(Caption(), "Imagewright 1.01 - pic.bmp (40 X 30 - 8bit)");
    ExpectShows(path);
}

TEST_F(MainWindowTest, ConvertToJpegThenSaveAs) {
    const std::string source = dir.File("a.bmp");
    MakeImage(source, 50, 20, "RGB", "BMP");
    window.OpenFiles({source});
    EXPECT_EQ(Caption(), "Imagewright 1.01 - a.bmp (50 X 20 - 24bit)");

    ModalDriver driver;
    driver.Expect<JpegOptionsDialog>("JPEG options", [](JpegOptionsDialog* d) {
        d->qualityEdit()->SetText("40");
        d->okButton()->click();
    });
    Action("toJpeg")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(window.settings().quality, 40);
    const std::string temp = window.document().lastWrittenPath;
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fs::path(temp).filename().string().rfind("jpg", 0), 0u) << temp;
    EXPECT_EQ(Caption(), "Imagewright 1.01 - a.bmp (50 X 20 - 24bit)");
    ExpectShows(temp, 1);  // the window shows the file as written, not the source

    QStringList proposed;
    QString filter;
    driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
        proposed = d->selectedFiles();
        filter = d->selectedNameFilter();
        test::AcceptFileDialog(d);
    });
    Action("saveAs")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_THAT(proposed, ElementsAre(QString::fromStdString(dir.File("a.jpg"))));
    EXPECT_TRUE(filter.startsWith("Jpeg Files")) << filter.toStdString();
    EXPECT_EQ(Caption(), "Imagewright 1.01 - a.jpg (50 X 20)");
    ExpectShows(dir.File("a.jpg"), 1);

    // The temporary file goes with the window.
    EXPECT_TRUE(fs::exists(temp));
    window.close();
    EXPECT_FALSE(window.picture().pixels);
}

TEST_F(MainWindowTest, ConvertToBmpThroughTheDialogThenSave) {
    const std::string source = dir.File("b.bmp");
    MakeImage(source, 30, 30, "RGB", "BMP");
    window.OpenFiles({source});
    ModalDriver driver;
    driver.Expect<BmpOptionsDialog>("BMP options", [](BmpOptionsDialog* d) {
        d->depthButton(2)->click();  // 4-bit, 16 colours
        d->okButton()->click();
    });
    Action("toBmp")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(window.settings().bitsPerPixel, 4);
    const std::string temp = window.document().lastWrittenPath;
    ExpectShows(temp);

    // Save writes the shown picture over the source, which then is a 4-bit file.
    Action("save")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(Caption(), "Imagewright 1.01 - b.bmp (30 X 30 - 4bit)");
    ExpectShows(source);
    EXPECT_EQ(test::CommandOutput("/usr/bin/python3 -c \"from PIL import Image; "
                                  "print(Image.open('" + source + "').mode)\""),
              "P\n");
}

TEST_F(MainWindowTest, SaveAfterConvertingAsksToRename) {
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        const char* caption;
        bool jpgWritten;
        bool sourceIsJpeg;  // a.bmp now holds JPEG data
    } Cases[] = {
        {"yes: saved as c.jpg", QMessageBox::Yes, "Imagewright 1.01 - c.jpg (24 X 16)", true, false},
        {"no: JPEG data in c.bmp", QMessageBox::No, "Imagewright 1.01 - c.bmp (24 X 16)", false,
         true},
        {"cancel: nothing written", QMessageBox::Cancel,
         "Imagewright 1.01 - c.bmp (24 X 16 - 24bit)", false, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File("c.bmp");
        fs::remove(dir.File("c.jpg"));
        MakeImage(source, 24, 16, "RGB", "BMP");
        window.OpenFiles({source});
        ModalDriver driver;
        driver.Expect<JpegOptionsDialog>("JPEG options", [](JpegOptionsDialog* d) { d->accept(); });
        driver.AnswerMessage(c.answer);
        Action("toJpeg")->trigger();
        Action("save")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        ASSERT_EQ(driver.boxes.size(), 1u);
        EXPECT_EQ(driver.boxes[0].text.toStdString(),
                  "This image is converted to JPG image. \nDo you want to save this image as " +
                      dir.File("c.jpg") + "?");
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(fs::exists(dir.File("c.jpg")), c.jpgWritten);
        const std::string head = test::CommandOutput("head -c 2 " + test::ShellQuote(source));
        EXPECT_EQ(head == "\xFF\xD8", c.sourceIsJpeg);
        ExpectShows(c.jpgWritten ? dir.File("c.jpg") : (c.sourceIsJpeg ? source : window.document().lastWrittenPath), 1);
    }
}

void Drop(QWidget& target, const std::vector<std::string>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    delete data;
}

TEST_F(MainWindowTest, DroppedFilesOpenFromLastToFirst) {
    const std::vector<std::string> files = {dir.File("first.bmp"), dir.File("second.bmp"),
                                            dir.File("third.jpg")};
    MakeImage(files[0], 10, 10, "RGB", "BMP");
    MakeImage(files[1], 20, 10, "P", "BMP");
    MakeImage(files[2], 30, 10, "RGB", "JPEG");
    QSignalSpy captions(&window, &QWidget::windowTitleChanged);
    Drop(window, files);
    ASSERT_TRUE(test::WaitFor([&] { return captions.size() >= 3; }));
    QStringList order;
    for (const auto& args : captions) order << args.at(0).toString();
    EXPECT_THAT(order, ElementsAre("Imagewright 1.01 - third.jpg (30 X 10)",
                                   "Imagewright 1.01 - second.bmp (20 X 10 - 8bit)",
                                   "Imagewright 1.01 - first.bmp (10 X 10 - 24bit)"));
    ExpectShows(files[0]);
}

TEST_F(MainWindowTest, DroppedNonImageShowsTwoMessagesAndKeepsTheCaption) {
    const std::string picture = dir.File("pic.bmp");
    MakeImage(picture, 12, 12, "RGB", "BMP");
    window.OpenFiles({picture});
    const std::string caption = Caption();
    const std::string text = dir.File("notes.txt");
    test::WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});

    ModalDriver driver;
    driver.AnswerMessage();
    driver.AnswerMessage();
    Drop(window, {text});
    ASSERT_TRUE(test::WaitFor([&] { return driver.AllDone(); }));
    EXPECT_TRUE(test::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 2u);
    // The JPEG library's own complaint, then the program's.
    EXPECT_EQ(driver.boxes[0].title, "JPEG Library Error");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.boxes[0].text, "Not a JPEG file: starts with 0x68 0x65");
    EXPECT_EQ(driver.boxes[1].title, "Pixelbay");
    EXPECT_EQ(driver.boxes[1].text, "File type is not supported!");
    EXPECT_EQ(Caption(), caption);
}

TEST_F(MainWindowTest, LargePictureIsCutAtTheWindowEdge) {
    const std::string path = dir.File("large.bmp");
    MakeImage(path, 700, 500, "RGB", "BMP");
    const QSize before = window.size();
    window.OpenFiles({path});
    EXPECT_EQ(window.size(), before);
    ASSERT_LT(window.view()->width(), 700);
    ExpectShows(path);
}

TEST_F(MainWindowTest, ExitReleasesThePictureAndTheTemporaryFileGoesWithTheWindow) {
    const std::string source = dir.File("e.bmp");
    MakeImage(source, 8, 8, "RGB", "BMP");
    std::string temp;
    {
        MainWindow other;
        other.OpenFiles({source});
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [](BmpOptionsDialog* d) { d->accept(); });
        other.findChild<QAction*>("toBmp")->trigger();
        temp = other.document().lastWrittenPath;
        ASSERT_TRUE(fs::exists(temp));
        ASSERT_TRUE(other.picture().pixels);
        other.findChild<QAction*>("exit")->trigger();
        EXPECT_FALSE(other.picture().pixels);
        EXPECT_FALSE(other.isVisible());
    }
    EXPECT_FALSE(fs::exists(temp));
}

TEST(CaptionTest, Formats) {
    EXPECT_EQ(CaptionText(FileKind::Bmp, "pic.bmp", 640, 480, 8),
              "Imagewright 1.01 - pic.bmp (640 X 480 - 8bit)");
    EXPECT_EQ(CaptionText(FileKind::Jpeg, "photo.jpg", 800, 600, 8),
              "Imagewright 1.01 - photo.jpg (800 X 600)");
    EXPECT_EQ(CaptionText(FileKind::None, "x", 1, 2, 24), "Imagewright 1.01 - x (1 X 2)");
    // Qt reads "[*]" in a window title as a placeholder; a file name holding it stays whole.
    QWidget widget;
    widget.setWindowTitle(EscapeCaption(CaptionText(FileKind::Jpeg, "a[*]b.jpg", 1, 1, 0)));
    widget.winId();
    ASSERT_NE(widget.windowHandle(), nullptr);
    EXPECT_EQ(widget.windowHandle()->title(), "Imagewright 1.01 - a[*]b.jpg (1 X 1)");
}

}  // namespace
}  // namespace pixelbay
