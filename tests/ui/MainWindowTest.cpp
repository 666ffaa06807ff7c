// SPDX-License-Identifier: MIT
// The window program end to end: every menu command on real files, with the choosers, option
// dialogs and message boxes answered as a user would, the caption after each, and the pixels
// the window shows compared with what an independent decoder (Pillow) reads from the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/ExifBytes.h"
#include "support/FileModes.h"
#include "support/JpegFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"
#include "ui/BackgroundWork.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/PngOptionsDialog.h"
#include "ui/QtReportSink.h"
#include "ui/QualityEdit.h"
#include "ui/RecentFiles.h"
#include "ui/StatusTexts.h"
#include "workflow/ReadAhead.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ModalDriver;
using test::OpenPicture;
using test::ReadOnlyFolder;
using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
        PIXELBAY_NEEDS(test::HavePillow(), "Debian's Pillow");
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
        const QWidget* viewport = window.view()->viewport();
        const QPoint origin = viewport->mapTo(&window, QPoint(0, 0));
        const QSize area = viewport->size();
        int wrong = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const QRgb got = shot.pixel(origin + QPoint(x, y));
                int r = 255, g = 255, b = 255;
                if (x < expected->width && y < expected->height) {
                    const auto* p =
                        &expected->rgb[(static_cast<std::size_t>(y) * expected->width + x) * 3];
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
    // Opens files over work not saved, answering Discard to the question it brings.
    void OpenDiscarding(const std::vector<std::string>& paths) {
        ASSERT_TRUE(window.document().Unsaved());
        ModalDriver driver;
        driver.AnswerMessage(QMessageBox::Discard);
        window.OpenFiles(paths);
        EXPECT_THAT(driver.failures, IsEmpty());
        ASSERT_EQ(driver.boxes.size(), 1u);
        EXPECT_TRUE(driver.boxes[0].text.startsWith("Save changes to "))
            << driver.boxes[0].text.toStdString();
    }
    QImage ViewShot() const { return window.view()->viewport()->grab().toImage(); }
    void Activate() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    std::string FileStatus() const { return window.fileStatus()->fullText().toStdString(); }
    std::string ConversionStatus() const {
        return window.conversionStatus()->fullText().toStdString();
    }

    // Converts to JPEG with the quality given (and grey when asked), or to BMP with the depth
    // button given (0 = 24-bit), through the options dialog.
    void ConvertToJpeg(const char* quality, bool grey = false) {
        ModalDriver driver;
        driver.Expect<JpegOptionsDialog>("JPEG options", [quality, grey](JpegOptionsDialog* d) {
            d->qualityEdit()->SetText(quality);
            d->grayscaleBox()->setChecked(grey);
            d->okButton()->click();
        });
        Action("toJpeg")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }
    void ConvertToBmp(int depthButton) {
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [depthButton](BmpOptionsDialog* d) {
            d->depthButton(depthButton)->click();
            d->okButton()->click();
        });
        Action("toBmp")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }
    // Save As through the chooser, typing `path`; `then` adds the steps that follow it.
    void SaveAs(const std::string& path, ModalDriver& driver,
                const std::function<void()>& then = {}) {
        driver.Expect<QFileDialog>("save chooser", [path](QFileDialog* d) {
            test::TypeFileName(d, QString::fromStdString(path));
            test::AcceptFileDialog(d);
        });
        if (then) then();
        Action("saveAs")->trigger();
    }

    ScratchDir dir;
    QtReportSink sink;
    ScopedReportSink scope{sink};
    MainWindow window;
};

TEST_F(MainWindowTest, MenuAsDesigned) {
    EXPECT_EQ(Caption(), "Imagewright 1.01");
    struct Item {
        const char* text;  // "" for a separator
        const char* keys;  // the shortcut shown beside it
    };
    const struct {
        const char* menu;
        std::vector<Item> items;
    } Menus[] = {
        // clang-format off
        {"&File",
         {{"&Open...", "Ctrl+O"}, {"Recen&t", ""}, {"", ""}, {"&Save", "Ctrl+S"}, {"Save &As...", "Ctrl+Shift+S"},
          {"Re&vert", ""}, {"", ""}, {"P&rint Setup...", ""}, {"&Print...", ""}, {"", ""},
          {"E&xit", "Ctrl+Q"}}},
        {"&Edit",
         {{"&Undo", "Ctrl+Z"}, {"&Redo", "Ctrl+Shift+Z"}, {"", ""}, {"Rotate Righ&t", "Ctrl+]"},
          {"Rotate &Left", "Ctrl+["}, {"Flip &Horizontal", "Ctrl+Shift+H"}, {"Flip &Vertical", "Ctrl+Shift+V"}}},
        {"&Convert",
         {{"To &Jpeg Format...", ""}, {"To &Bmp Format...", ""}, {"To &Png Format...", ""},
          {"", ""}, {"&Resize...", "Ctrl+R"}}},
        {"&View",
         {{"Zoom &In", "Ctrl++"}, {"Zoom O&ut", "Ctrl+-"}, {"&Actual Size", "Ctrl+0"},
          {"Best &Fit", "F"}, {"", ""}, {"Show &Original", "\\"}, {"Show on &Panel", "P"}}},
        {"&Help", {{"&Help...", "F1"}, {"&About...", ""}}},
        // clang-format on
    };
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 5);
    for (int m = 0; m < 5; ++m) {
        SCOPED_TRACE(Menus[m].menu);
        EXPECT_EQ(menus[m]->text(), Menus[m].menu);
        std::vector<std::string> items, expected;
        for (const QAction* item : menus[m]->menu()->actions()) {
            items.push_back(item->isSeparator()
                                ? ""
                                : (item->text() + " " + item->shortcut().toString()).toStdString());
            // Printing is never offered; Revert, Show Original and Undo wait for a conversion,
            // Redo for a step undone, Resize and the turns for a picture.
            const bool gray = item->text().contains("rint") || item->text() == "Re&vert" ||
                              item->text() == "Show &Original" || item->text() == "&Resize..." ||
                              item->text() == "Show on &Panel" ||
                              (Menus[m].menu == std::string("&Edit") && !item->isSeparator());
            EXPECT_EQ(item->isEnabled(), !gray) << item->text().toStdString();
            EXPECT_EQ(item->isCheckable(), item->text() == "Best &Fit" ||
                                               item->text() == "Show &Original" ||
                                               item->text() == "Show on &Panel");
        }
        for (const Item& i : Menus[m].items)
            expected.push_back(*i.text ? std::string(i.text) + " " + i.keys : "");
        EXPECT_EQ(items, expected);
        // Each item of a menu has a mnemonic of its own.
        std::vector<QChar> mnemonics;
        for (const QAction* item : menus[m]->menu()->actions()) {
            const qsizetype at = item->text().indexOf('&');
            if (item->isSeparator() || at < 0) continue;
            const QChar key = item->text().at(at + 1).toLower();
            EXPECT_EQ(std::count(mnemonics.begin(), mnemonics.end(), key), 0)
                << "a second " << QString(key).toStdString() << ": " << item->text().toStdString();
            mnemonics.push_back(key);
        }
    }
}

TEST_F(MainWindowTest, ShortcutsRunTheirCommands) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    {
        test::RecordingReporter reporter;
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&window, Qt::Key_F1);
        EXPECT_THAT(reporter.texts, ElementsAre("No file open yet!", "No file open yet!",
                                                "Help not yet implemented!"));
    }
    {
        ModalDriver driver;
        driver.Expect<QFileDialog>("open chooser", [](QFileDialog* d) { d->reject(); });
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(driver.AllDone());
        EXPECT_THAT(driver.failures, IsEmpty());
    }
    const std::string path = dir.File("z.bmp");
    MakeImage(path, 700, 500, "RGB", "BMP");
    window.OpenFiles({path});
    // The closed chooser leaves no window active on this platform.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double zoom;
        bool bestFit;
    } Keys[] = {
        // clang-format off
        {Qt::Key_Plus, Qt::ControlModifier, 1.5, false},
        {Qt::Key_Equal, Qt::ControlModifier, 2, false},
        {Qt::Key_Minus, Qt::ControlModifier, 1.5, false},
        {Qt::Key_0, Qt::ControlModifier, 1, false},
        {Qt::Key_F, Qt::NoModifier, -1, true},
        {Qt::Key_F, Qt::NoModifier, -1, false},
        // clang-format on
    };
    for (const auto& k : Keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        QTest::keyClick(&window, k.key, k.modifiers);
        if (k.zoom > 0) {
            EXPECT_DOUBLE_EQ(window.view()->zoom(), k.zoom);
        }
        EXPECT_EQ(window.view()->bestFit(), k.bestFit);
        EXPECT_EQ(Action("bestFit")->isChecked(), k.bestFit);
    }
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, CommandsWithoutAFileAndHelp) {
    test::RecordingReporter reporter;
    for (const char* command : {"save", "saveAs", "toJpeg", "toBmp"}) Action(command)->trigger();
    Action("help")->trigger();
    EXPECT_THAT(reporter.texts,
                ElementsAre("No file open yet!", "No file open yet!", "No file open yet!",
                            "No file open yet!", "Help not yet implemented!"));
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
    const std::string temp = window.document().lastWrittenPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fs::path(temp).filename().string().rfind("jpg", 0), 0u) << temp;
    EXPECT_EQ(Caption(), "Imagewright 1.01 - a.bmp (50 X 20 - 24bit) *") << "not saved yet";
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
    const std::string temp = window.document().lastWrittenPath();
    ExpectShows(temp);

    // Save writes the shown picture over the source, which then is a 4-bit file.
    Action("save")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(Caption(), "Imagewright 1.01 - b.bmp (30 X 30 - 4bit)");
    ExpectShows(source);
    EXPECT_EQ(test::CommandOutput("/usr/bin/python3 -c \"from PIL import Image; "
                                  "print(Image.open('" +
                                  source + "').mode)\""),
              "P\n");
}

// To PNG asks the PNG options and shows the picture as the PNG file holds it: 16 colours on a
// palette of 4 bits.
TEST_F(MainWindowTest, ConvertToPngShowsTheFileItWrote) {
    const std::string source = dir.File("b.bmp");
    MakeImage(source, 30, 30, "RGB", "BMP");
    window.OpenFiles({source});
    ModalDriver driver;
    driver.Expect<PngOptionsDialog>("PNG options", [](PngOptionsDialog* d) {
        d->depthButton(2)->click();  // 4-bit, 16 colours
        d->okButton()->click();
    });
    Action("toPng")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.AllDone());
    const std::string temp = window.document().lastWrittenPath();
    ExpectShows(temp);
    EXPECT_EQ(test::CommandOutput("/usr/bin/python3 -c \"from PIL import Image; "
                                  "im = Image.open('" +
                                  temp + "'); print(im.format, im.mode)\""),
              "PNG P\n");
}

TEST_F(MainWindowTest, SaveAfterConvertingAsksToRename) {
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        const char* caption;
        bool jpgWritten;
        bool sourceIsJpeg;  // a.bmp now holds JPEG data
    } Cases[] = {
        {"yes: saved as c.jpg", QMessageBox::Yes, "Imagewright 1.01 - c.jpg (24 X 16)", true,
         false},
        {"no: JPEG data in c.bmp", QMessageBox::No, "Imagewright 1.01 - c.bmp (24 X 16)", false,
         true},
        {"cancel: nothing written", QMessageBox::Cancel,
         "Imagewright 1.01 - c.bmp (24 X 16 - 24bit) *", false, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File("c.bmp");
        fs::remove(dir.File("c.jpg"));
        MakeImage(source, 24, 16, "RGB", "BMP");
        if (window.document().Unsaved()) {
            OpenDiscarding({source});
        } else {
            window.OpenFiles({source});
        }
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
        ExpectShows(c.jpgWritten ? dir.File("c.jpg")
                                 : (c.sourceIsJpeg ? source : window.document().lastWrittenPath()),
                    1);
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

TEST_F(MainWindowTest, OpensGifAndWebpFilesAsPillowShowsThem) {
    const std::string gif = dir.File("logo.gif");
    const std::string webp = dir.File("photo.webp");
    MakeImage(gif, 30, 20, "P", "GIF");
    MakeImage(webp, 24, 18, "RGB", "WEBP");
    window.OpenFiles({gif});
    EXPECT_EQ(Caption(), "Imagewright 1.01 - logo.gif (30 X 20)");
    ExpectShows(gif);
    Drop(window, {webp});
    ASSERT_TRUE(
        test::WaitFor([&] { return Caption() == "Imagewright 1.01 - photo.webp (24 X 18)"; }));
    ExpectShows(webp);  // lossy, but Pillow decodes through libwebp too
}

TEST_F(MainWindowTest, DroppedNonImageShowsOneLineThatNamesItAndKeepsTheCaption) {
    const std::string picture = dir.File("pic.bmp");
    MakeImage(picture, 12, 12, "RGB", "BMP");
    window.OpenFiles({picture});
    const std::string caption = Caption();
    const std::string text = dir.File("notes.txt");
    test::WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});

    ModalDriver driver;
    driver.AnswerMessage();
    Drop(window, {text});
    ASSERT_TRUE(test::WaitFor([&] { return driver.AllDone(); }));
    EXPECT_TRUE(test::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
    EXPECT_EQ(driver.boxes[0].text,
              "notes.txt: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP");
    EXPECT_EQ(Caption(), caption);
}

TEST_F(MainWindowTest, LargePictureOpensAtActualSizeFromTheTopLeft) {
    const std::string path = dir.File("large.bmp");
    MakeImage(path, 700, 500, "RGB", "BMP");
    const QSize before = window.size();
    window.OpenFiles({path});
    EXPECT_EQ(window.size(), before);
    EXPECT_DOUBLE_EQ(window.view()->zoom(), 1);
    EXPECT_EQ(window.view()->scrollPosition(), QPoint(0, 0));
    ASSERT_LT(window.view()->viewport()->width(), 700);
    EXPECT_GT(window.view()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(window.view()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.zoomStatus()->text(), "100%");
    ExpectShows(path);
}

TEST_F(MainWindowTest, StatusBarTellsWhatIsShownAndHowAConversionCompares) {
    const std::string source = dir.File("a.bmp");
    MakeImage(source, 50, 20, "RGB", "BMP");  // 54 + 20 rows of 152 bytes = 3094 bytes
    window.OpenFiles({source});
    EXPECT_EQ(FileStatus(), "50 x 20, 24-bit, 3 KiB");
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_EQ(window.zoomStatus()->text(), "100%");
    const auto SizeOf = [](const std::string& path) {
        return FileSizeText(fs::file_size(path)).toStdString();
    };

    ConvertToJpeg("40");
    const std::string jpeg = SizeOf(window.document().lastWrittenPath());
    EXPECT_EQ(FileStatus(), "50 x 20, 24-bit, " + jpeg);
    EXPECT_EQ(ConversionStatus(), "JPEG q40: " + jpeg + " (source 3 KiB), not saved");

    ModalDriver driver;
    SaveAs(dir.File("a.jpg"), driver);
    EXPECT_THAT(driver.failures, IsEmpty());
    const std::string saved = SizeOf(dir.File("a.jpg"));
    EXPECT_EQ(FileStatus(), "50 x 20, 24-bit, " + saved);
    EXPECT_EQ(ConversionStatus(), "JPEG q40: " + saved + " (source 3 KiB)") << "no longer unsaved";

    // From the JPEG source, to 4 bits: 54 + 64 + 20 rows of 28 bytes = 678 bytes.
    ConvertToBmp(2);
    EXPECT_EQ(FileStatus(), "50 x 20, 4-bit, 678 bytes");
    EXPECT_EQ(ConversionStatus(),
              "BMP 4-bit 16 colours: 678 bytes (source " + saved + "), not saved");
    driver.AnswerMessage(QMessageBox::Yes);  // save as a.bmp instead of into a.jpg
    Action("save")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(FileStatus(), "50 x 20, 4-bit, 678 bytes");
    EXPECT_EQ(ConversionStatus(), "BMP 4-bit 16 colours: 678 bytes (source " + saved + ")");

    ConvertToJpeg("75", true);
    EXPECT_EQ(FileStatus(), "50 x 20, 8-bit, " + SizeOf(window.document().lastWrittenPath()))
        << "a grey JPEG file has one 8-bit component";
    EXPECT_EQ(ConversionStatus(), "JPEG q75 grey: " + SizeOf(window.document().lastWrittenPath()) +
                                      " (source 678 bytes), not saved");

    // A cancelled conversion leaves the one shown as it was: its steps are what saving writes.
    const std::string shownStatus = ConversionStatus();
    driver.Expect<JpegOptionsDialog>("JPEG options", [](JpegOptionsDialog* d) { d->reject(); });
    Action("toJpeg")->trigger();
    EXPECT_EQ(ConversionStatus(), shownStatus);

    driver.AnswerMessage(QMessageBox::Discard);  // the JPEG conversion is not saved
    window.OpenFiles({dir.File("a.jpg")});
    EXPECT_EQ(FileStatus(), "50 x 20, 24-bit, " + saved);
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_EQ(Caption(), "Imagewright 1.01 - a.jpg (50 X 20)") << "the caption is not the status";
}

// A photo tagged Orientation 6 with an Adobe RGB profile is shown upright and converted, and
// the status bar says so; the same photo without either says nothing of it.
TEST_F(MainWindowTest, StatusBarSaysWhenAPhotoWasTurnedOrConverted) {
    const std::string plain = dir.File("plain.jpg");
    const std::string photo = dir.File("photo.jpg");
    MakeImage(plain, 50, 20, "RGB", "JPEG");
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "exif = Image.Exif()\n"
        "exif[274] = 6\n"
        "im.save(sys.argv[2], quality=95, exif=exif.tobytes(),\n"
        "        icc_profile=open('/usr/share/color/icc/ghostscript/a98.icc', 'rb').read())\n";
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(script) + " " +
                               test::ShellQuote(plain) + " " + test::ShellQuote(photo)),
              0);
    window.OpenFiles({plain});
    EXPECT_THAT(FileStatus(), testing::StartsWith("50 x 20, 24-bit, "));
    EXPECT_THAT(FileStatus(), testing::Not(testing::HasSubstr("turned")));
    window.OpenFiles({photo});
    EXPECT_THAT(FileStatus(), testing::StartsWith("20 x 50, 24-bit, "));
    EXPECT_THAT(FileStatus(), testing::EndsWith(", turned upright, colours converted to sRGB"));
}

TEST_F(MainWindowTest, ZoomAndScrollStayThroughConversionsAndResetOnOpen) {
    const std::string path = dir.File("big.bmp");
    MakeImage(path, 700, 500, "RGB", "BMP");
    window.OpenFiles({path});
    PictureView* view = window.view();
    view->SetZoom(2);
    view->ScrollTo({100, 80});
    ConvertToBmp(0);
    EXPECT_DOUBLE_EQ(view->zoom(), 2);
    EXPECT_EQ(view->scrollPosition(), QPoint(100, 80));
    ModalDriver driver;
    SaveAs(dir.File("copy.bmp"), driver);
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_DOUBLE_EQ(view->zoom(), 2);
    EXPECT_EQ(view->scrollPosition(), QPoint(100, 80));
    view->SetBestFit(true);
    ConvertToJpeg("50");
    EXPECT_TRUE(view->bestFit());
    EXPECT_EQ(window.zoomStatus()->text().toStdString(),
              ZoomText(view->zoom(), true).toStdString());

    OpenDiscarding({path});
    EXPECT_FALSE(view->bestFit());
    EXPECT_DOUBLE_EQ(view->zoom(), 1);
    EXPECT_EQ(view->scrollPosition(), QPoint(0, 0));
    EXPECT_FALSE(Action("bestFit")->isChecked());
}

// The bit depth in a BMP file's header.
int BmpBits(const std::string& path) {
    const test::Bytes bytes = test::ReadBytes(path);
    return bytes.size() > 29 ? bytes[28] | bytes[29] << 8 : -1;
}

TEST_F(MainWindowTest, ShowOriginalComparesBeforeAndAfterAtOneKey) {
    const std::string source = dir.File("s.bmp");
    MakeImage(source, 700, 500, "RGB", "BMP");
    window.OpenFiles({source});
    QAction* original = Action("showOriginal");
    EXPECT_FALSE(original->isEnabled()) << "nothing converted yet";
    PictureView* view = window.view();
    view->SetZoom(2);
    view->ScrollTo({120, 90});
    // The scroll bars come once the event loop runs.
    ASSERT_TRUE(test::WaitFor([&] {
        return view->horizontalScrollBar()->isVisible() && view->verticalScrollBar()->isVisible();
    }));
    ASSERT_EQ(view->scrollPosition(), QPoint(120, 90));
    const QImage sourceShot = ViewShot();
    const std::string sourceStatus = FileStatus(), caption = Caption();
    ConvertToBmp(3);  // 1-bit: nothing like the source
    const QImage convertedShot = ViewShot();
    ASSERT_NE(convertedShot, sourceShot);
    const std::string convertedStatus = FileStatus(), conversion = ConversionStatus();
    EXPECT_TRUE(original->isEnabled());
    EXPECT_FALSE(original->isChecked());

    Activate();
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_TRUE(window.originalShown());
    EXPECT_TRUE(original->isChecked());
    EXPECT_DOUBLE_EQ(view->zoom(), 2);
    EXPECT_EQ(view->scrollPosition(), QPoint(120, 90));
    EXPECT_EQ(ViewShot(), sourceShot);
    EXPECT_EQ(FileStatus(), "Original: " + sourceStatus);
    EXPECT_EQ(ConversionStatus(), conversion);
    EXPECT_EQ(Caption(), caption + " *");

    // Where the user goes meanwhile, the conversion is shown again.
    view->ScrollTo({40, 30});
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_FALSE(window.originalShown());
    EXPECT_FALSE(original->isChecked());
    EXPECT_EQ(view->scrollPosition(), QPoint(40, 30));
    view->ScrollTo({120, 90});
    EXPECT_EQ(ViewShot(), convertedShot);
    EXPECT_EQ(FileStatus(), convertedStatus);

    // A command works on the conversion and shows it: Save As from the original writes the
    // conversion. The source stays to compare with; there is nothing to revert any more.
    QTest::keyClick(&window, Qt::Key_Backslash);
    ASSERT_TRUE(window.originalShown());
    ModalDriver driver;
    SaveAs(dir.File("s-1.bmp"), driver);
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_FALSE(window.originalShown());
    EXPECT_EQ(BmpBits(dir.File("s-1.bmp")), 1);
    EXPECT_EQ(ViewShot(), convertedShot);
    EXPECT_TRUE(original->isEnabled());
    EXPECT_FALSE(Action("revert")->isEnabled());
    Activate();
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_EQ(ViewShot(), sourceShot);

    // Opening a file ends the comparison.
    window.OpenFiles({source});
    EXPECT_FALSE(window.originalShown());
    EXPECT_FALSE(original->isEnabled());
    EXPECT_EQ(FileStatus(), sourceStatus);
}

TEST_F(MainWindowTest, RevertDropsTheConversionAndShowsTheFileAsOpened) {
    const std::string source = dir.File("r.bmp");
    MakeImage(source, 60, 40, "RGB", "BMP");
    window.OpenFiles({source});
    const std::string caption = Caption(), status = FileStatus();
    QAction* revert = Action("revert");
    EXPECT_FALSE(revert->isEnabled());

    // A chain of conversions, each made from the one before, goes back to the file.
    ConvertToJpeg("10");
    ConvertToBmp(2);
    const std::string temp = window.document().lastWrittenPath();
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_TRUE(revert->isEnabled());
    Action("showOriginal")->trigger();
    ExpectShows(source);
    Action("showOriginal")->trigger();
    ExpectShows(temp);
    revert->trigger();
    EXPECT_FALSE(fs::exists(temp)) << "the temporary file goes as at exit";
    ExpectShows(source);
    EXPECT_EQ(FileStatus(), status);
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_EQ(Caption(), caption);
    EXPECT_EQ(window.document().targetKind(), FileKind::None);
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_FALSE(Action("showOriginal")->isEnabled());

    // A grey 24-bit BMP is made from the picture in place; what Revert shows is as it was.
    {
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [](BmpOptionsDialog* d) {
            d->depthButton(0)->click();
            d->grayscaleBox()->setChecked(true);
            d->okButton()->click();
        });
        Action("toBmp")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        window.settings().grayscale = 0;
    }
    EXPECT_EQ(ConversionStatus().rfind("BMP 24-bit grey", 0), 0u) << ConversionStatus();
    Action("showOriginal")->trigger();
    ExpectShows(source);
    revert->trigger();
    ExpectShows(source);

    // A cancelled conversion leaves the one before shown, as it says: Revert brings back the
    // file.
    ConvertToJpeg("10");
    const std::string shownStatus = ConversionStatus();
    ModalDriver driver;
    driver.Expect<JpegOptionsDialog>("JPEG options", [](JpegOptionsDialog* d) { d->reject(); });
    Action("toJpeg")->trigger();
    EXPECT_EQ(ConversionStatus(), shownStatus);
    EXPECT_TRUE(revert->isEnabled());
    revert->trigger();
    ExpectShows(source);

    // A saved conversion is the open file: nothing to drop.
    ConvertToJpeg("90");
    SaveAs(dir.File("r.jpg"), driver);
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_FALSE(revert->isEnabled());
    revert->trigger();
    EXPECT_EQ(Caption(), "Imagewright 1.01 - r.jpg (60 X 40)");
    ExpectShows(dir.File("r.jpg"), 1);
}

TEST_F(MainWindowTest, TheFileReadAheadIsTakenByTheFirstOpen) {
    // Read from a FIFO that is written once: opening it again would wait for ever.
    const std::string made = dir.File("made.jpg");
    MakeImage(made, 48, 32, "RGB", "JPEG");
    const std::string fifo = dir.File("photo.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto ahead = std::make_unique<ReadAhead>(fifo);
    {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const test::Bytes bytes = test::ReadBytes(made);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    window.SetReadAhead(std::move(ahead));
    window.OpenFiles({fifo});
    EXPECT_EQ(Caption(), "Imagewright 1.01 - photo.jpg (48 X 32)");
    ExpectShows(made, 1);

    // What the read said is said when the file is opened, naming the file.
    const std::string text = dir.File("notes.txt");
    test::WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    window.SetReadAhead(std::make_unique<ReadAhead>(text));
    ModalDriver driver;
    driver.AnswerMessage();
    window.OpenFiles({text});
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].text,
              "notes.txt: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP");
    EXPECT_EQ(driver.boxes[0].informative.toStdString(), text);
    EXPECT_EQ(Caption(), "Imagewright 1.01 - photo.jpg (48 X 32)");

    // Read ahead in vain: another file is opened first, and read.
    const std::string other = dir.File("other.bmp");
    MakeImage(other, 20, 10, "RGB", "BMP");
    window.SetReadAhead(std::make_unique<ReadAhead>(made));
    window.OpenFiles({other});
    ExpectShows(other);
    window.OpenFiles({made});
    ExpectShows(made, 1);
}

// A read ahead of `path` that makes a preview and holds its full read until `release` is set
// (or half a minute has passed, so that a test that stops early does not hang the window).
std::unique_ptr<ReadAhead> HeldReadAhead(const std::string& path, std::promise<void>& release) {
    ReadAhead::Options options;
    options.previewFrom = 1;
    options.beforeFullRead = [gate = release.get_future().share()] {
        gate.wait_for(std::chrono::seconds(30));
    };
    return std::make_unique<ReadAhead>(path, options);
}

constexpr const char* PictureActions[] = {"open",  "save",   "saveAs",       "toJpeg",
                                          "toBmp", "revert", "showOriginal", "resize"};

TEST_F(MainWindowTest, APhotosPreviewShowsUntilThePictureTakesItsPlace) {
    const std::string path = dir.File("big.jpg");
    test::WriteBytes(path, test::MakeJpeg({.width = 2600, .height = 1040, .smooth = true}));
    std::promise<void> release;
    window.SetReadAhead(HeldReadAhead(path, release));
    window.OpenFiles({path});
    ASSERT_TRUE(window.previewShown());
    PictureView* view = window.view();
    EXPECT_TRUE(view->previewShown());
    // In the picture's own size, as a file is opened: 100% from the top-left corner.
    EXPECT_EQ(view->scaledSize(), QSize(2600, 1040));
    EXPECT_DOUBLE_EQ(view->zoom(), 1);
    EXPECT_EQ(view->scrollPosition(), QPoint(0, 0));
    // Nothing acts on the preview as if it were the picture, nor says it is; the caption names
    // the file as it will once the file is open.
    for (const char* name : PictureActions) EXPECT_FALSE(Action(name)->isEnabled()) << name;
    EXPECT_EQ(Caption(), "Imagewright 1.01 - big.jpg (2600 X 1040)");
    EXPECT_EQ(FileStatus(), "");
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "Opening big.jpg...");
    // Close to the picture already: the gradient, not a blank or a picture turned otherwise.
    const auto expected = test::DecodeWithPillow(path);
    ASSERT_TRUE(expected.has_value());
    const QImage early = ViewShot();
    double off = 0;
    for (int y = 0; y < early.height(); ++y) {
        for (int x = 0; x < early.width(); ++x) {
            const QRgb got = early.pixel(x, y);
            const auto* p = &expected->rgb[(static_cast<std::size_t>(y) * expected->width + x) * 3];
            off += std::abs(qRed(got) - p[0]) + std::abs(qGreen(got) - p[1]) +
                   std::abs(qBlue(got) - p[2]);
        }
    }
    EXPECT_LT(off / (early.width() * early.height() * 3.0), 3.0);

    // The preview zooms and scrolls as the picture would.
    view->SetZoom(2);
    view->ScrollTo({300, 200});
    release.set_value();
    ASSERT_TRUE(test::WaitFor([&] { return !window.previewShown(); }));
    EXPECT_FALSE(view->previewShown());
    EXPECT_EQ(&view->shownPicture(), &window.picture());
    EXPECT_DOUBLE_EQ(view->zoom(), 2);
    EXPECT_EQ(view->scrollPosition(), QPoint(300, 200));
    EXPECT_EQ(Caption(), "Imagewright 1.01 - big.jpg (2600 X 1040)");
    EXPECT_THAT(FileStatus(), testing::StartsWith("2600 x 1040, 24-bit, "));
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "");
    for (const char* name : {"open", "save", "saveAs", "toJpeg", "toBmp", "resize"}) {
        EXPECT_TRUE(Action(name)->isEnabled()) << name;
    }
    // Exactly the picture a read of the file gives, shown as such.
    Picture read;
    FileKind kind = FileKind::None;
    ASSERT_EQ(OpenPicture(read, path, kind), 1);
    ASSERT_EQ(window.picture().width, read.width);
    ASSERT_EQ(window.picture().height, read.height);
    EXPECT_TRUE(
        std::equal(read.View().begin(), read.View().end(), window.picture().View().begin()));
    view->ActualSize();
    view->ScrollTo({0, 0});
    ExpectShows(path, 1);
}

TEST_F(MainWindowTest, AFaultOnlyTheFullReadFindsIsSaidAsEverAndNoPreviewIsLeft) {
    const test::Bytes whole = test::MakeJpeg({.width = 2600, .height = 1040, .smooth = true});
    test::WriteBytes(dir.File("cut.jpg"),
                     test::Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    // More pixels than a picture may have; a preview's eighth of them fits.
    test::WriteBytes(dir.File("huge.jpg"), test::WithFrameSize(test::MakeJpeg({}), 30000, 30000));
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> messages;
        bool shown;  // the picture, as far as the file goes
    } Cases[] = {
        {"cut short", "cut.jpg", {"Premature end of JPEG file"}, true},
        {"too large",
         "huge.jpg",
         {"The picture is larger than the limit of 2^31 - 1 bytes (715 megapixels)"},
         false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        const std::string caption = Caption();
        std::promise<void> release;
        window.SetReadAhead(HeldReadAhead(path, release));
        ModalDriver driver;
        for (std::size_t i = 0; i < c.messages.size(); ++i) driver.AnswerMessage();
        window.OpenFiles({path});
        ASSERT_TRUE(window.previewShown());
        EXPECT_TRUE(driver.boxes.empty()) << "the preview says nothing";
        EXPECT_THAT(Caption(), testing::StartsWith("Imagewright 1.01 - " + c.file + " ("));
        release.set_value();
        ASSERT_TRUE(test::WaitFor([&] { return !window.previewShown() && driver.AllDone(); }));
        EXPECT_THAT(driver.failures, IsEmpty());
        std::vector<std::string> texts;
        for (const auto& box : driver.boxes) {
            texts.push_back(box.text.toStdString());
            EXPECT_EQ(box.informative.toStdString(), path);
        }
        EXPECT_EQ(texts, c.messages);
        EXPECT_FALSE(window.view()->previewShown());
        EXPECT_EQ(&window.view()->shownPicture(), &window.picture());
        EXPECT_EQ(window.picture().pixels != nullptr, c.shown);
        // A file that cannot be opened leaves the caption as it was.
        EXPECT_EQ(Caption(), c.shown ? "Imagewright 1.01 - cut.jpg (2600 X 1040)" : caption);
        for (const char* name : {"open", "save", "saveAs", "toJpeg", "toBmp"}) {
            EXPECT_TRUE(Action(name)->isEnabled()) << name;
        }
        // As a read of the file gives it, without a preview.
        Picture read;
        FileKind kind = FileKind::None;
        {
            test::RecordingReporter quiet;
            OpenPicture(read, path, kind);
        }
        ASSERT_EQ(window.picture().pixels != nullptr, read.pixels != nullptr);
        EXPECT_TRUE(std::equal(read.View().begin(), read.View().end(),
                               window.picture().View().begin(), window.picture().View().end()));
    }
}

// The caption names the file from the preview on, in the size the picture will have: a turned
// photo's upright size. A read that does not end in the file opened gives back the caption
// from before.
TEST_F(MainWindowTest, APreviewNamesItsFileAsTheOpenFileIsNamed) {
    const test::Bytes upright = test::MakeJpeg({.width = 2600, .height = 1040, .smooth = true});
    test::WriteBytes(dir.File("flat.jpg"), upright);
    test::WriteBytes(
        dir.File("tall.jpg"),
        test::WithSegments(upright, {{0xE1, test::ExifBytes().Orientation(6).Build()}}));
    window.OpenFiles({dir.File("flat.jpg")});  // so that there is a caption to give back
    ASSERT_EQ(Caption(), "Imagewright 1.01 - flat.jpg (2600 X 1040)");
    const struct {
        const char* name;
        const char* file;
        const char* caption;
        bool closed;  // the window is closed while the file is read
    } Cases[] = {
        {"upright", "flat.jpg", "Imagewright 1.01 - flat.jpg (2600 X 1040)", false},
        {"turned upright", "tall.jpg", "Imagewright 1.01 - tall.jpg (1040 X 2600)", false},
        // Last: the window is closed after it.
        {"closed before the picture came", "flat.jpg", "Imagewright 1.01 - flat.jpg (2600 X 1040)",
         true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        const std::string before = Caption();
        std::promise<void> release;
        window.SetReadAhead(HeldReadAhead(path, release));
        window.OpenFiles({path});
        ASSERT_TRUE(window.previewShown());
        EXPECT_EQ(Caption(), c.caption);
        release.set_value();
        if (c.closed) {
            window.close();
            EXPECT_FALSE(window.previewShown());
            EXPECT_EQ(Caption(), before);
            continue;
        }
        ASSERT_TRUE(test::WaitFor([&] { return !window.previewShown(); }));
        EXPECT_EQ(Caption(), c.caption);
    }
}

// Calls `note` for every event of `type` that reaches `target`.
class EventSpy : public QObject {
public:
    EventSpy(QObject* target, QEvent::Type type, std::function<void()> note)
        : type_(type), note_(std::move(note)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) note_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> note_;
};

std::string CursorNow() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor == nullptr) return "none";
    return cursor->shape() == Qt::WaitCursor ? "wait" : "other";
}

TEST_F(MainWindowTest, ConversionFeedbackFromDialogToFirstPaint) {
    const std::string source = dir.File("f.bmp");
    MakeImage(source, 40, 30, "RGB", "BMP");
    window.OpenFiles({source});
    std::vector<std::string> log;
    EventSpy paints(window.view()->viewport(), QEvent::Paint, [&] {
        log.push_back("paint " + CursorNow() +
                      (QApplication::activeModalWidget() != nullptr ? " under a dialog" : ""));
    });
    // The menu bar stands for the window: only a repaint of the window paints it.
    EventSpy windowPaints(window.menuBar(), QEvent::Paint, [&] {
        log.push_back("window paint " + CursorNow() +
                      (QApplication::activeModalWidget() != nullptr ? " under a dialog" : ""));
    });
    QObject::connect(&window.work(), &BackgroundWork::started,
                     [&] { log.push_back("work " + CursorNow()); });
    QObject::connect(&window.work(), &BackgroundWork::finished,
                     [&] { log.push_back("done " + CursorNow()); });
    ModalDriver driver;
    driver.Expect<JpegOptionsDialog>("JPEG options", [&](JpegOptionsDialog* d) {
        log.push_back("dialog " + CursorNow());
        d->okButton()->click();
    });
    Action("toJpeg")->trigger();
    log.push_back("after " + CursorNow());
    EXPECT_THAT(driver.failures, IsEmpty());

    std::string all;
    for (const auto& l : log) all += l + "; ";
    SCOPED_TRACE(all);
    // The writer starts after the dialog has gone and the window was painted without it, with
    // the wait cursor on; the cursor stays through writing, reading back and the first paint.
    const auto firstWork = std::find(log.begin(), log.end(), "work wait");
    ASSERT_NE(firstWork, log.end());
    ASSERT_GE(firstWork - log.begin(), 2);
    EXPECT_EQ(log.front(), "dialog none");
    EXPECT_NE(std::find(log.begin(), firstWork, "window paint wait"), firstWork)
        << "the window was not repainted before the writer started";
    EXPECT_EQ(std::count(log.begin(), log.end(), "work wait"), 2) << "the write and the reload";
    EXPECT_EQ(std::count(log.begin(), log.end(), "done wait"), 2);
    const auto lastDone = std::find(log.rbegin(), log.rend(), "done wait");
    EXPECT_NE(std::find(log.rbegin(), lastDone, "paint wait"), lastDone)
        << "no paint after reading back";
    for (auto l = firstWork; l != log.end() - 1; ++l)
        EXPECT_NE(l->find("wait"), std::string::npos) << *l;
    EXPECT_EQ(log.back(), "after none");
    ExpectShows(window.document().lastWrittenPath(), 1);
}

TEST_F(MainWindowTest, OpeningAJpegDecodesInTheBackgroundUnderTheWaitCursor) {
    const std::string source = dir.File("photo.jpg");
    MakeImage(source, 48, 32, "RGB", "JPEG");
    std::vector<std::string> log;
    QObject::connect(&window.work(), &BackgroundWork::started,
                     [&] { log.push_back("work " + CursorNow()); });
    QObject::connect(&window.work(), &BackgroundWork::finished,
                     [&] { log.push_back("done " + CursorNow()); });
    window.OpenFiles({source});
    log.push_back("after " + CursorNow());
    EXPECT_THAT(log, ::testing::Contains("work wait"));
    EXPECT_THAT(log, ::testing::Contains("done wait"));
    EXPECT_EQ(log.back(), "after none");
    ExpectShows(source, 1);
}

TEST_F(MainWindowTest, LongWorkSaysWhatIsBeingDone) {
    window.setBusyDelay(0);
    QStringList messages;
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (!m.isEmpty()) messages << m + (window.busyIndicator()->isVisible() ? " (busy)" : "");
    });
    const std::string path = dir.File("pic.bmp");
    MakeImage(path, 64, 48, "RGB", "BMP");
    window.OpenFiles({path});
    ConvertToBmp(1);
    ModalDriver driver;
    SaveAs(dir.File("pic-8.bmp"), driver);
    ConvertToJpeg("60");
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_THAT(messages,
                ElementsAre("Opening pic.bmp... (busy)", "Converting to BMP... (busy)",
                            "Saving pic-8.bmp... (busy)", "Converting to JPEG... (busy)"));
    EXPECT_EQ(window.statusBar()->currentMessage(), "");
    EXPECT_FALSE(window.busyIndicator()->isVisible());
    EXPECT_EQ(FileStatus(),
              "64 x 48, 24-bit, " +
                  FileSizeText(fs::file_size(window.document().lastWrittenPath())).toStdString());
}

TEST_F(MainWindowTest, AFailedSaveNamesThePathAndTheReason) {
    const std::string source = dir.File("r.bmp");
    MakeImage(source, 20, 20, "RGB", "BMP");
    window.OpenFiles({source});
    ConvertToJpeg("70");
    const ReadOnlyFolder locked(dir.File("locked"));
    ASSERT_TRUE(locked.locked());
    const std::string target = dir.File("locked") + "/r.jpg";
    ModalDriver driver;
    SaveAs(target, driver, [&] {
        driver.AnswerMessage();
        driver.AnswerMessage();
    });
    EXPECT_THAT(driver.failures, IsEmpty());
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(driver.boxes[0].text, "Could not open the file!");
    EXPECT_EQ(driver.boxes[0].informative.toStdString(), target + "\nPermission denied");
    EXPECT_EQ(driver.boxes[1].text, "Write Error");
    EXPECT_EQ(driver.boxes[1].informative.toStdString(), target + "\nPermission denied");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Caption(), "Imagewright 1.01 - r.bmp (20 X 20 - 24bit) *");
    EXPECT_THAT(ConversionStatus(), ::testing::EndsWith(", not saved"));
}

TEST_F(MainWindowTest, ClosingDuringFileWorkWaitsForTheCommandToFinish) {
    const std::string source = dir.File("c.bmp");
    MakeImage(source, 20, 20, "RGB", "BMP");
    window.OpenFiles({source});
    ConvertToJpeg("70");
    const ReadOnlyFolder locked(dir.File("locked"));
    ASSERT_TRUE(locked.locked());
    ModalDriver driver;
    bool closed = true;
    // The failure's box comes up while the writer waits for it: the work is still running.
    SaveAs(dir.File("locked") + "/c.jpg", driver, [&] {
        driver.AnswerMessage(QMessageBox::Ok, [&] {
            closed = window.close();
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.picture().pixels);
        });
        driver.AnswerMessage();
        // The conversion was not saved: closing asks first.
        driver.AnswerMessage(QMessageBox::Discard);
    });
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_FALSE(closed) << "closed in the middle of the work";
    EXPECT_TRUE(test::WaitFor([&] { return !window.isVisible(); })) << "never closed after it";
    EXPECT_FALSE(window.picture().pixels);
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
        temp = other.document().lastWrittenPath();
        ASSERT_TRUE(fs::exists(temp));
        ASSERT_TRUE(other.picture().pixels);
        driver.AnswerMessage(QMessageBox::Discard);
        other.findChild<QAction*>("exit")->trigger();
        EXPECT_THAT(driver.BoxTexts(), ElementsAre("Save changes to e.bmp before closing?"));
        EXPECT_FALSE(other.picture().pixels);
        EXPECT_FALSE(other.isVisible());
    }
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(MainWindowTest, FilesToOpenDuringACommandOpenAfterIt) {
    const std::string source = dir.File("d.bmp");
    const std::string next = dir.File("next.bmp");
    MakeImage(source, 20, 20, "RGB", "BMP");
    MakeImage(next, 30, 10, "RGB", "BMP");
    window.OpenFiles({source});
    ConvertToJpeg("70");
    const ReadOnlyFolder locked(dir.File("locked"));
    ASSERT_TRUE(locked.locked());
    ModalDriver driver;
    SaveAs(dir.File("locked") + "/d.jpg", driver, [&] {
        driver.AnswerMessage(QMessageBox::Ok, [&] {
            window.OpenFiles({next});  // as a drop queued just before the command would
            EXPECT_EQ(Caption(), "Imagewright 1.01 - d.bmp (20 X 20 - 24bit) *");
        });
        driver.AnswerMessage();
        // Once the command is done, the conversion that was not saved is asked about.
        driver.AnswerMessage(QMessageBox::Discard);
    });
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(test::WaitFor([&] {
        return Caption() == "Imagewright 1.01 - next.bmp (30 X 10 - 24bit)";
    })) << Caption();
    ExpectShows(next);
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

namespace pixelbay {
namespace {

TEST_F(MainWindowTest, WorkNotSavedIsAskedAboutBeforeExitCloseOpenOrADrop) {
    const std::string source = dir.File("w.bmp");
    const std::string other = dir.File("other.bmp");
    MakeImage(source, 24, 16, "RGB", "BMP");
    MakeImage(other, 12, 8, "RGB", "BMP");
    const test::Bytes sourceBytes = test::ReadBytes(source);
    const struct {
        const char* name;
        std::function<void()> leave;  // what the user does
        QMessageBox::StandardButton answer;
        bool closes;  // whether the window is gone; else whether the other file is open
        bool saved;   // w.bmp holds the conversion
    } Cases[] = {
        {"Exit, Cancel", [&] { Action("exit")->trigger(); }, QMessageBox::Cancel, false, false},
        {"close box, Discard", [&] { window.close(); }, QMessageBox::Discard, true, false},
        {"Exit, Save", [&] { Action("exit")->trigger(); }, QMessageBox::Save, true, true},
        {"Open, Cancel", [&] { window.OpenFiles({other}); }, QMessageBox::Cancel, false, false},
        {"drop, Discard", [&] { Drop(window, {other}); }, QMessageBox::Discard, true, false},
        {"Open, Save", [&] { window.OpenFiles({other}); }, QMessageBox::Save, true, true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(source, sourceBytes);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ModalDriver opening;
        if (window.document().Unsaved()) opening.AnswerMessage(QMessageBox::Discard);
        window.OpenFiles({source});
        ConvertToBmp(3);  // 1 bit, not saved
        ASSERT_TRUE(window.document().Unsaved());
        EXPECT_EQ(Caption(), "Imagewright 1.01 - w.bmp (24 X 16 - 24bit) *");

        ModalDriver driver;
        driver.AnswerMessage(c.answer);
        c.leave();
        const bool isClose = std::string(c.name).find("lose") != std::string::npos ||
                             std::string(c.name).find("Exit") != std::string::npos;
        EXPECT_TRUE(test::WaitFor([&] { return driver.AllDone(); }));
        EXPECT_THAT(driver.failures, IsEmpty());
        ASSERT_EQ(driver.boxes.size(), 1u);
        EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
        EXPECT_EQ(driver.boxes[0].text, "Save changes to w.bmp before closing?");
        EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Warning);
        // The drop opens once the drop itself is done.
        if (!isClose && c.closes) {
            EXPECT_TRUE(test::WaitFor([&] { return window.document().sourcePath() == other; }));
        }
        if (isClose) {
            EXPECT_EQ(!window.isVisible(), c.closes);
        } else {
            EXPECT_EQ(window.document().sourcePath() == other, c.closes);
        }
        EXPECT_EQ(test::ReadBytes(source).at(28), c.saved ? 1 : 24) << "the file's bits per pixel";
        if (!c.closes) {
            EXPECT_TRUE(window.document().Unsaved()) << "the work is still shown";
        }
    }
}

TEST_F(MainWindowTest, NothingToLoseOrASessionThatEndsClosesWithoutAsking) {
    const std::string source = dir.File("n.bmp");
    MakeImage(source, 24, 16, "RGB", "BMP");
    ModalDriver driver;
    // Nothing converted, and a conversion saved: nothing is lost.
    window.OpenFiles({source});
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    window.show();  // closing gave the picture back: opened again
    window.OpenFiles({source});
    ConvertToBmp(2);
    SaveAs(dir.File("saved.bmp"), driver);
    EXPECT_EQ(Caption(), "Imagewright 1.01 - saved.bmp (24 X 16 - 4bit)") << "no mark once saved";
    EXPECT_TRUE(window.close());
    // The session ends with a conversion not saved: the window goes at once.
    window.show();
    window.OpenFiles({source});
    ConvertToBmp(3);
    ASSERT_TRUE(window.document().Unsaved());
    window.EndSession();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.boxes.empty());
}

TEST_F(MainWindowTest, UndoAndRedoAtTheirKeysShowEachStepAndMarkTheCaption) {
    const std::string source = dir.File("u.bmp");
    MakeImage(source, 40, 30, "RGB", "BMP");
    window.OpenFiles({source});
    const std::string opened = Caption();
    ConvertToBmp(3);
    const test::Bytes oneBit = test::ReadBytes(window.document().lastWrittenPath());
    Activate();
    QTest::keyClick(&window, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(window.picture().width, 30) << "turned a quarter";
    // The caption names the picture shown, the 1-bit conversion turned.
    EXPECT_EQ(Caption(), "Imagewright 1.01 - u.bmp (30 X 40 - 1bit) *");
    EXPECT_TRUE(Action("undo")->isEnabled());
    EXPECT_FALSE(Action("redo")->isEnabled());

    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.picture().width, 40);
    EXPECT_EQ(test::ReadBytes(window.document().lastWrittenPath()), oneBit);
    ExpectShows(window.document().lastWrittenPath());
    EXPECT_EQ(Caption(), "Imagewright 1.01 - u.bmp (40 X 30 - 1bit) *");
    EXPECT_TRUE(Action("redo")->isEnabled());
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    ExpectShows(source);
    EXPECT_EQ(Caption(), opened) << "nothing left that is not saved";
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_FALSE(Action("undo")->isEnabled());

    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.picture().width, 30);
    ExpectShows(window.document().lastWrittenPath());
    EXPECT_FALSE(Action("redo")->isEnabled());
    // Rotate Left takes the turn back the other way.
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(window.picture().width, 40);
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ExpectShows(window.document().lastWrittenPath());
    EXPECT_EQ(window.document().steps().size(), 4u);
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

TEST_F(MainWindowTest, TheStatusBarNeverCutsItsTexts) {
    const std::string source = dir.File("a-photograph-with-a-rather-long-name-from-the-camera.bmp");
    MakeImage(source, 64, 48, "RGB", "BMP");
    window.OpenFiles({source});
    ConvertToBmp(2);
    const QString full = window.conversionStatus()->fullText();
    ASSERT_TRUE(full.endsWith(", not saved"));
    for (const int width : {1200, 420, 260}) {
        SCOPED_TRACE(width);
        window.resize(width, 240);
        ASSERT_TRUE(test::WaitFor([&] { return window.width() == width; }));
        QApplication::processEvents();
        const QStatusBar* bar = window.statusBar();
        for (const ElidingLabel* label : {window.fileStatus(), window.conversionStatus()}) {
            SCOPED_TRACE(label->objectName().toStdString());
            const QString shown = label->text();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
                << shown.toStdString();
            EXPECT_LE(label->geometry().right(), bar->width()) << "past the bar's end";
            EXPECT_EQ(label->toolTip(), label->fullText());
            if (shown != label->fullText()) {
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            }
        }
        const QString shown = window.conversionStatus()->text();
        EXPECT_TRUE(shown.endsWith(", not saved")) << shown.toStdString();
        if (width == 1200) {
            EXPECT_EQ(shown, full);
        }
        if (width == 260) {
            EXPECT_NE(shown, full) << "the narrow bar cut nothing out";
        }
    }
}

TEST_F(MainWindowTest, RecentFilesKeepTheLastEightForTheNextRun) {
    // The suites' settings are a scratch directory's, never the user's.
    const QSettings where(QSettings::NativeFormat, QSettings::UserScope, "Pixelbay", "pixelbay");
    ASSERT_FALSE(where.fileName().startsWith(QDir::homePath() + "/.config"))
        << where.fileName().toStdString();
    RecentFiles().Clear();
    std::vector<std::string> files;
    for (int i = 1; i <= 10; ++i) {
        files.push_back(dir.File("r" + std::to_string(i) + ".bmp"));
        MakeImage(files.back(), 4 + i, 4, "RGB", "BMP");
        window.OpenFiles({files.back()});
    }
    const auto items = [&](const MainWindow& w) {
        w.recentMenu()->aboutToShow();
        std::vector<std::string> texts;
        for (const QAction* a : w.recentMenu()->actions()) {
            texts.push_back(a->isSeparator()
                                ? "-"
                                : a->text().toStdString() + (a->isEnabled() ? "" : " (gray)"));
        }
        return texts;
    };
    EXPECT_THAT(items(window), ElementsAre("&1 r10.bmp", "&2 r9.bmp", "&3 r8.bmp", "&4 r7.bmp",
                                           "&5 r6.bmp", "&6 r5.bmp", "&7 r4.bmp", "&8 r3.bmp", "-",
                                           "Remove &Missing (gray)", "&Clear List"));
    EXPECT_EQ(window.findChild<QAction*>("recent1")->toolTip().toStdString(), files[9]);

    // Opened again, a file comes first, once; a file that is gone is gray until removed; a
    // file that cannot be opened is not listed.
    window.findChild<QAction*>("recent5")->trigger();
    EXPECT_EQ(window.document().sourcePath(), files[5]);
    fs::remove(files[8]);
    test::WriteBytes(dir.File("not-a-picture.bmp"), {'x'});
    {
        ModalDriver driver;
        driver.AnswerMessage();
        window.OpenFiles({dir.File("not-a-picture.bmp")});
    }
    MainWindow next;  // the next run
    EXPECT_THAT(items(next), ElementsAre("&1 r6.bmp", "&2 r10.bmp", "&3 r9.bmp (gray)", "&4 r8.bmp",
                                         "&5 r7.bmp", "&6 r5.bmp", "&7 r4.bmp", "&8 r3.bmp", "-",
                                         "Remove &Missing", "&Clear List"));
    next.findChild<QAction*>("removeMissing")->trigger();
    EXPECT_EQ(items(next).size(), 10u);
    EXPECT_EQ(items(next)[2], "&3 r8.bmp");
    next.findChild<QAction*>("clearRecent")->trigger();
    EXPECT_THAT(items(next), ElementsAre("Remove &Missing (gray)", "&Clear List (gray)"));
    EXPECT_TRUE(RecentFiles().Paths().isEmpty());
}

}  // namespace
}  // namespace pixelbay
