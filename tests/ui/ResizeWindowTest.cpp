// SPDX-License-Identifier: MIT
// Convert > Resize in the window, through the real dialog: the picture shown is the file
// pixelbay-convert --resize writes with the same options, byte for byte; a conversion or a save
// after it is made from the picture as opened, as the converter makes it in one go; Show
// Original, Revert, Cancel and a refused size leave what they should.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/Roads.h"
#include "support/TestFiles.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/QtReportSink.h"
#include "ui/QualityEdit.h"
#include "ui/ResizeDialog.h"
#include "ui/StatusTexts.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ModalDriver;
using test::OpenPicture;
using test::ReadBytes;
using test::ShellQuote;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::size_t Inside = 0, Cover = 1, Pad = 2, Stretch = 3;

class ResizeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PIXELBAY_NEEDS(test::HavePillow(), "Debian's Pillow");
        MakeSource(bmp, 300, 200, "BMP");
        MakeSource(jpeg, 64, 48, "JPEG");
        MakeSource(turned6, 64, 48, "JPEG", 6);
        MakeSource(turned3, 64, 48, "JPEG", 3);
        MakeSource(topDown, 300, 200, "BMP", 1, true);
        window.resize(480, 360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A picture whose neighbours differ, so that a shift, a flip or a second generation shows;
    // a JPEG with an EXIF Orientation, a BMP stored top row first when asked.
    void MakeSource(const std::string& path, int width, int height, const char* format,
                    int orientation = 1, bool topRowFirst = false) {
        const std::string script =
            "import io, struct, sys\n"
            "from PIL import Image\n"
            "w, h, fmt, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]\n"
            "orientation, top = int(sys.argv[5]), sys.argv[6] == '1'\n"
            "im = Image.new('RGB', (w, h))\n"
            "im.putdata([((x * 7) % 256, (y * 11) % 256, ((x + 2 * y) * 5) % 256) "
            "for y in range(h) for x in range(w)])\n"
            "if fmt == 'JPEG':\n"
            "    exif = Image.Exif()\n"
            "    exif[274] = orientation\n"
            "    im.save(path, fmt, quality=95, exif=exif.tobytes())\n"
            "else:\n"
            "    out = io.BytesIO()\n"
            "    im.save(out, fmt)\n"
            "    data = bytearray(out.getvalue())\n"
            "    if top:\n"
            "        off, stride = struct.unpack_from('<I', data, 10)[0], (w * 3 + 3) & ~3\n"
            "        rows = [data[off + i * stride:off + (i + 1) * stride] for i in range(h)]\n"
            "        data[off:off + h * stride] = b''.join(reversed(rows))\n"
            "        struct.pack_into('<i', data, 22, -h)\n"
            "    open(path, 'wb').write(data)\n";
        ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                                   std::to_string(width) + " " + std::to_string(height) + " " +
                                   format + " " + ShellQuote(path) + " " +
                                   std::to_string(orientation) + " " + (topRowFirst ? "1" : "0")),
                  0);
    }

    QAction* Action(const char* name) { return window.findChild<QAction*>(name); }
    // Opens `path`, answering Discard where the work shown is not saved.
    void OpenOver(const std::string& path) {
        ModalDriver driver;
        if (window.document().Unsaved()) driver.AnswerMessage(QMessageBox::Discard);
        window.OpenFiles({path});
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }
    std::string FileStatus() const { return window.fileStatus()->fullText().toStdString(); }
    std::string ConversionStatus() const {
        return window.conversionStatus()->fullText().toStdString();
    }
    Bytes Shown() {
        const Picture& p = window.picture();
        return test::CanonicalToRgb(p.pixels.get(), p.width, p.height);
    }
    // The picture our reader reads from a file, as RGB rows.
    static Bytes Read(const std::string& path, std::int32_t& width, std::int32_t& height) {
        Picture picture;
        FileKind kind = FileKind::None;
        EXPECT_EQ(OpenPicture(picture, path, kind), 1) << path;
        width = picture.width;
        height = picture.height;
        return test::CanonicalToRgb(picture.pixels.get(), picture.width, picture.height);
    }

    // Convert > Resize with the values typed into the dialog, then OK.
    void Resize(const QString& size, std::size_t fit, const QString& background = {}) {
        ModalDriver driver;
        driver.Expect<ResizeDialog>("Resize", [&](ResizeDialog* d) {
            d->sizeEdit()->setText(size);
            d->fitButton(fit)->click();
            if (!background.isEmpty()) d->backgroundEdit()->setText(background);
            d->okButton()->click();
        });
        Action("resize")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }
    void ConvertToBmp(std::size_t depthButton) {
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [depthButton](BmpOptionsDialog* d) {
            d->depthButton(depthButton)->click();
            d->okButton()->click();
        });
        Action("toBmp")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
    }
    void ConvertToJpeg(const char* quality) {
        ModalDriver driver;
        driver.Expect<JpegOptionsDialog>("JPEG options", [quality](JpegOptionsDialog* d) {
            d->qualityEdit()->SetText(quality);
            d->okButton()->click();
        });
        Action("toJpeg")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
    }

    // What pixelbay-convert writes from `input` with `args`.
    Bytes Converted(const std::vector<std::string>& args, const std::string& input,
                    const std::string& extension) {
        const std::string output = dir.File("cli-" + std::to_string(++outputs_) + extension);
        std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM);
        for (const std::string& word : args) (command += ' ') += ShellQuote(word);
        (command += ' ') += ShellQuote(input);
        (command += ' ') += ShellQuote(output);
        EXPECT_EQ(test::RunCommand(command), 0) << command;
        return ReadBytes(output);
    }

    test::ScratchDir dir;
    const std::string bmp = dir.File("wide.bmp");
    const std::string jpeg = dir.File("photo.jpg");
    const std::string turned6 = dir.File("turned6.jpg");
    const std::string turned3 = dir.File("turned3.jpg");
    const std::string topDown = dir.File("top-down.bmp");
    QtReportSink sink;
    ScopedReportSink scope{sink};
    MainWindow window;
    int outputs_ = 0;
};

TEST_F(ResizeWindowTest, TheResizeShownIsWhatTheConverterWrites) {
    const struct {
        const char* name;
        const std::string& source;
        QString size;
        std::size_t fit;
        QString background;
        std::vector<std::string> args;
        std::int32_t width, height;
        const char* text;  // in the status bar
    } Cases[] = {
        // clang-format off
        {"inside, reduced by more than half", bmp, "120x120", Inside, "",
         {"--resize", "120x120"}, 120, 80, "resized to 120 x 80 (inside)"},
        {"inside, reduced five times", bmp, "60x", Inside, "", {"--resize", "60x"}, 60, 40,
         "resized to 60 x 40 (inside)"},
        {"cover", bmp, "100x100", Cover, "", {"--resize", "100x100", "--fit", "cover"},
         100, 100, "resized to 100 x 100 (cover)"},
        {"pad on red", bmp, "150x150", Pad, "red",
         {"--resize", "150x150", "--fit", "pad", "--background", "red"}, 150, 150,
         "resized to 150 x 150 (pad on #ff0000)"},
        {"stretch", bmp, "50x80", Stretch, "", {"--resize", "50x80", "--fit", "stretch"},
         50, 80, "resized to 50 x 80 (stretch)"},
        {"the height alone", bmp, "x50", Inside, "", {"--resize", "x50"}, 75, 50,
         "resized to 75 x 50 (inside)"},
        {"enlarged", bmp, "600x", Inside, "", {"--resize", "600x"}, 600, 400,
         "resized to 600 x 400 (inside)"},
        {"a JPEG stays a JPEG at the quality set", jpeg, "48x", Inside, "",
         {"--resize", "48x", "--quality", "70"}, 48, 36, "resized to 48 x 36 (inside)"},
        {"a photo turned upright by a quarter", turned6, "x40", Inside, "",
         {"--resize", "x40", "--quality", "70"}, 30, 40, "resized to 30 x 40 (inside)"},
        {"a photo turned half round, covered", turned3, "40x40", Cover, "",
         {"--resize", "40x40", "--fit", "cover", "--quality", "70"}, 40, 40,
         "resized to 40 x 40 (cover)"},
        {"a BMP stored top row first", topDown, "120x", Inside, "", {"--resize", "120x"}, 120,
         80, "resized to 120 x 80 (inside)"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        OpenOver(c.source);
        const bool isJpeg = c.source.ends_with(".jpg");
        Resize(c.size, c.fit, c.background);
        const std::string temp = window.document().lastWrittenPath();
        EXPECT_THAT(fs::path(temp).filename().string(), StartsWith(isJpeg ? "jpg" : "bmp"));
        const Bytes expected = Converted(c.args, c.source, isJpeg ? ".jpg" : ".bmp");
        EXPECT_TRUE(ReadBytes(temp) == expected) << "the window's file differs";

        // Shown as it will be written: the file the converter wrote, as our reader reads it.
        std::int32_t width = 0, height = 0;
        const std::string cli =
            dir.File("cli-" + std::to_string(outputs_) + (isJpeg ? ".jpg" : ".bmp"));
        const Bytes pixels = Read(cli, width, height);
        EXPECT_EQ(window.picture().width, c.width);
        EXPECT_EQ(window.picture().height, c.height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_TRUE(Shown() == pixels) << "the window shows other pixels than the file";
        if (!isJpeg) {
            const auto decoded = test::DecodeWithPillow(cli);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_TRUE(decoded->rgb == pixels);
        }

        // The status bar names the new size, and that it is not saved.
        EXPECT_THAT(FileStatus(),
                    StartsWith(std::to_string(c.width) + " x " + std::to_string(c.height) + ", "));
        EXPECT_THAT(ConversionStatus(), HasSubstr(c.text));
        EXPECT_THAT(ConversionStatus(), EndsWith(", not saved"));
        EXPECT_TRUE(Action("revert")->isEnabled());
        EXPECT_TRUE(Action("showOriginal")->isEnabled());
    }
}

TEST_F(ResizeWindowTest, AConversionAfterAResizeStartsFromThePictureAsOpened) {
    window.OpenFiles({jpeg});
    Resize("40x", Inside);
    const std::string resizedJpeg = dir.File("resized.jpg");
    fs::copy_file(window.document().lastWrittenPath(), resizedJpeg);

    // To Bmp: the converter's one step from the photo, not a conversion of the resized JPEG.
    ConvertToBmp(0);
    const Bytes bmpWritten = ReadBytes(window.document().lastWrittenPath());
    EXPECT_TRUE(bmpWritten == Converted({"--resize", "40x", "--to", "bmp"}, jpeg, ".bmp"));
    EXPECT_FALSE(bmpWritten == Converted({"--to", "bmp"}, resizedJpeg, ".bmp"))
        << "a second JPEG generation came between";
    EXPECT_EQ(window.picture().width, 40);
    EXPECT_THAT(ConversionStatus(), StartsWith("BMP 24-bit, resized to 40 x 30 (inside): "));

    // And so does each conversion after it, and a resize made while a conversion is shown.
    ConvertToJpeg("50");
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) ==
                Converted({"--resize", "40x", "--quality", "50"}, jpeg, ".jpg"));
    ConvertToBmp(3);
    Resize("30x30", Cover);
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) ==
                Converted({"--resize", "30x30", "--fit", "cover", "--to", "bmp", "--bits", "1"},
                          jpeg, ".bmp"));
    EXPECT_EQ(window.picture().width, 30);

    // Save As writes the same; the saved file is the open one from then on.
    const Bytes shown = ReadBytes(window.document().lastWrittenPath());
    ModalDriver driver;
    driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(dir.File("small.bmp")));
        test::AcceptFileDialog(d);
    });
    Action("saveAs")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(ReadBytes(dir.File("small.bmp")) == shown);
    EXPECT_FALSE(window.document().resize().has_value());
    EXPECT_THAT(ConversionStatus(), ::testing::Not(HasSubstr("not saved")));
    EXPECT_FALSE(Action("revert")->isEnabled());
}

TEST_F(ResizeWindowTest, SaveAfterAResizeAloneWritesTheDocumentsOwnFormat) {
    const struct {
        const std::string& source;
        std::vector<std::string> args;
        const char* extension;
    } Cases[] = {
        {bmp, {"--resize", "100x"}, ".bmp"},
        {jpeg, {"--resize", "100x", "--quality", "70"}, ".jpg"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.source);
        const Bytes expected = Converted(c.args, c.source, c.extension);
        OpenOver(c.source);
        Resize("100x", Inside);
        // No dialog, no rename question: the file is encoded again, resized, in its own kind.
        ModalDriver driver;
        Action("save")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(ReadBytes(c.source) == expected);
        EXPECT_EQ(window.picture().width, 100);
        EXPECT_EQ(window.document().sourcePath(), c.source);
        EXPECT_FALSE(window.document().resize().has_value());
        EXPECT_THAT(ConversionStatus(), ::testing::Not(HasSubstr("not saved")));
        EXPECT_FALSE(Action("revert")->isEnabled());
    }
}

TEST_F(ResizeWindowTest, ShowOriginalRevertCancelAndARefusedSize) {
    window.OpenFiles({bmp});
    const std::string caption = window.windowTitle().toStdString(), status = FileStatus();
    const Bytes opened = Shown();
    const QImage openedShot = window.view()->viewport()->grab().toImage();
    Resize("100x100", Pad, "#0000ff");
    const std::string temp = window.document().lastWrittenPath();
    ASSERT_TRUE(fs::exists(temp));
    ASSERT_EQ(window.picture().width, 100);

    // Backslash shows the picture as opened framed as the resize is, which for a 24-bit BMP
    // resized alone is the resize itself, and the resize again.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage resizedShot = window.view()->viewport()->grab().toImage();
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_TRUE(window.originalShown());
    EXPECT_EQ(window.view()->viewport()->grab().toImage(), resizedShot);
    EXPECT_NE(resizedShot, openedShot);
    EXPECT_EQ(FileStatus(), "Original: " + status + ", framed as the result");
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_FALSE(window.originalShown());
    EXPECT_THAT(FileStatus(), StartsWith("100 x 100, "));

    // The caption names the size shown, as the status bar does.
    EXPECT_THAT(window.windowTitle().toStdString(), EndsWith("wide.bmp (100 X 100 - 24bit) *"));

    // Cancel in the Resize dialog leaves the picture as opened on show.
    QTest::keyClick(&window, Qt::Key_Backslash);
    ASSERT_TRUE(window.originalShown());
    {
        ModalDriver driver;
        driver.Expect<ResizeDialog>("Resize", [](ResizeDialog* d) { d->cancelButton()->click(); });
        Action("resize")->trigger();
        EXPECT_TRUE(driver.AllDone());
    }
    EXPECT_TRUE(window.originalShown());
    EXPECT_TRUE(Action("showOriginal")->isChecked());
    EXPECT_EQ(FileStatus(), "Original: " + status + ", framed as the result");
    EXPECT_EQ(window.view()->viewport()->grab().toImage(), resizedShot);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Backslash);
    EXPECT_FALSE(window.originalShown());

    // Revert drops the resize with its file; saving is again what it is after opening.
    Action("revert")->trigger();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(Shown() == opened);
    EXPECT_EQ(FileStatus(), status);
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_EQ(window.windowTitle().toStdString(), caption);
    EXPECT_FALSE(window.document().resize().has_value());
    EXPECT_EQ(window.document().targetKind(), FileKind::None);
    // The picture brought back is the file's, with what the file said beside its pixels (its
    // resolution, here): a conversion of it is the converter's.
    ConvertToBmp(0);
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) ==
                Converted({"--to", "bmp"}, bmp, ".bmp"));
    Action("revert")->trigger();

    // The dialog opens with the values of the last OK. A refused size is said, the dialog
    // keeps what was typed; Cancel then changes nothing.
    ModalDriver driver;
    driver.Expect<ResizeDialog>("Resize", [&](ResizeDialog* d) {
        EXPECT_EQ(d->sizeEdit()->text(), "100x100");
        EXPECT_TRUE(d->fitButton(Pad)->isChecked());
        EXPECT_EQ(d->backgroundEdit()->text(), "#0000ff");
        EXPECT_EQ(QApplication::focusWidget(), d->sizeEdit());
        d->sizeEdit()->setText("0x0");
        d->okButton()->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->sizeEdit()->text(), "0x0");
        d->cancelButton()->click();
    });
    driver.AnswerMessage();
    Action("resize")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.AllDone());
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].title, "Pixelbay");
    EXPECT_THAT(driver.boxes[0].text.toStdString(),
                StartsWith("The size \"0x0\" cannot be used: "));
    EXPECT_TRUE(Shown() == opened);
    EXPECT_EQ(ConversionStatus(), "");
    EXPECT_FALSE(Action("revert")->isEnabled());
    EXPECT_TRUE(window.document().lastTempPath().empty());
}

// Points TMPDIR at something that is not a directory while it lives: no temporary file can be
// made, so the next conversion or resize fails to write.
class BrokenTemporaryDirectory {
public:
    explicit BrokenTemporaryDirectory(const std::string& file) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        test::WriteBytes(file, {1});
        ::setenv("TMPDIR", file.c_str(), 1);
    }
    ~BrokenTemporaryDirectory() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    BrokenTemporaryDirectory(const BrokenTemporaryDirectory&) = delete;
    BrokenTemporaryDirectory& operator=(const BrokenTemporaryDirectory&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST_F(ResizeWindowTest, AResizeNotSavedOutlivesAWriteThatWritesNothing) {
    enum class Then { CancelJpeg, CancelBmp, FailJpeg, FailResize };
    const struct {
        const char* name;
        Then then;
        std::size_t messages;  // the failure's reports
    } Cases[] = {
        {"To Jpeg, Cancel in its options", Then::CancelJpeg, 0},
        {"To Bmp, Cancel in its options", Then::CancelBmp, 0},
        {"To Jpeg, whose file cannot be made", Then::FailJpeg, 2},
        {"a second resize, whose file cannot be made", Then::FailResize, 1},
    };
    int n = 0;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File("resized-" + std::to_string(++n) + ".bmp");
        MakeSource(source, 300, 200, "BMP");
        const Bytes expected = Converted({"--resize", "100x"}, source, ".bmp");
        OpenOver(source);
        Resize("100x", Inside);
        const std::string temp = window.document().lastWrittenPath();
        const std::string fileStatus = FileStatus(), conversionStatus = ConversionStatus();
        const std::string caption = window.windowTitle().toStdString();
        const Bytes shown = Shown();
        ASSERT_THAT(conversionStatus, EndsWith(", not saved"));

        ModalDriver driver;
        const char* action = "toJpeg";
        switch (c.then) {
            case Then::CancelJpeg:
                driver.Expect<JpegOptionsDialog>(
                    "JPEG options", [](JpegOptionsDialog* d) { d->cancelButton()->click(); });
                break;
            case Then::CancelBmp:
                action = "toBmp";
                driver.Expect<BmpOptionsDialog>(
                    "BMP options", [](BmpOptionsDialog* d) { d->cancelButton()->click(); });
                break;
            case Then::FailJpeg:
                driver.Expect<JpegOptionsDialog>(
                    "JPEG options", [](JpegOptionsDialog* d) { d->okButton()->click(); });
                break;
            case Then::FailResize:
                action = "resize";
                driver.Expect<ResizeDialog>("Resize", [](ResizeDialog* d) {
                    d->sizeEdit()->setText("50x");
                    d->okButton()->click();
                });
                break;
        }
        for (std::size_t i = 0; i < c.messages; ++i) driver.AnswerMessage();
        {
            std::optional<BrokenTemporaryDirectory> broken;
            if (c.messages > 0) broken.emplace(dir.File("not-a-directory"));
            Action(action)->trigger();
        }
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
        EXPECT_EQ(driver.boxes.size(), c.messages);

        // Nothing changed: the resize is shown as before, not saved, with its file.
        EXPECT_TRUE(Shown() == shown);
        EXPECT_EQ(FileStatus(), fileStatus);
        EXPECT_EQ(ConversionStatus(), conversionStatus);
        EXPECT_EQ(window.windowTitle().toStdString(), caption);
        EXPECT_TRUE(fs::exists(temp)) << temp;
        EXPECT_EQ(window.document().lastWrittenPath(), temp);
        EXPECT_TRUE(Action("revert")->isEnabled());
        ASSERT_TRUE(window.document().resize().has_value());

        // Save writes what it would have written before: the source's own kind, resized.
        ModalDriver saving;
        Action("save")->trigger();
        EXPECT_THAT(saving.failures, IsEmpty());
        EXPECT_TRUE(ReadBytes(source) == expected) << "the file saved differs";
    }
}

TEST_F(ResizeWindowTest, ACancelledConversionAfterASavedResizeKeepsTheSavedFile) {
    window.OpenFiles({bmp});
    Resize("100x", Inside);
    {
        ModalDriver driver;
        Action("save")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
    }
    const Bytes saved = ReadBytes(bmp);
    const std::string fileStatus = FileStatus(), conversionStatus = ConversionStatus();
    ASSERT_THAT(fileStatus, StartsWith("100 x 67, "));
    ASSERT_FALSE(Action("revert")->isEnabled());

    {
        ModalDriver driver;
        driver.Expect<JpegOptionsDialog>("JPEG options",
                                         [](JpegOptionsDialog* d) { d->cancelButton()->click(); });
        Action("toJpeg")->trigger();
        EXPECT_TRUE(driver.AllDone());
    }
    // The file is the picture shown: there is nothing to go back to.
    EXPECT_FALSE(Action("revert")->isEnabled());
    EXPECT_EQ(window.picture().width, 100);
    EXPECT_EQ(FileStatus(), fileStatus);
    EXPECT_EQ(ConversionStatus(), conversionStatus);
    Action("revert")->trigger();
    EXPECT_EQ(window.picture().width, 100);

    // A conversion then is made from the file as saved.
    ConvertToBmp(0);
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) ==
                Converted({"--to", "bmp"}, bmp, ".bmp"));
    EXPECT_EQ(window.picture().width, 100);
    EXPECT_THAT(ConversionStatus(),
                HasSubstr("(source " + FileSizeText(saved.size()).toStdString() + ")"));
}

TEST_F(ResizeWindowTest, ResizeWaitsForAPicture) {
    EXPECT_FALSE(Action("resize")->isEnabled()) << "nothing open";
    window.OpenFiles({bmp});
    EXPECT_TRUE(Action("resize")->isEnabled());
    // A file that cannot be read leaves no picture to resize.
    test::WriteBytes(dir.File("empty.bmp"), {});
    ModalDriver driver;
    driver.AnswerMessage();
    window.OpenFiles({dir.File("empty.bmp")});
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_THAT(driver.boxes[0].text.toStdString(), StartsWith("empty.bmp: an empty file"));
    EXPECT_FALSE(Action("resize")->isEnabled());
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

TEST_F(ResizeWindowTest, TheFileSavedAfterUndoAndRedoIsTheConvertersForTheStepsDone) {
    window.OpenFiles({bmp});
    ConvertToBmp(1);  // 8 bits, 256 colours
    Resize("120x120", Inside);
    ConvertToJpeg("50");
    const Bytes jpegShown = ReadBytes(window.document().lastWrittenPath());
    EXPECT_TRUE(jpegShown == Converted({"--resize", "120x120", "--quality", "50"}, bmp, ".jpg"));

    // Two steps back and one forward: the 8-bit resize.
    Action("undo")->trigger();
    Action("undo")->trigger();
    EXPECT_EQ(window.picture().width, 300);
    Action("redo")->trigger();
    EXPECT_EQ(window.picture().width, 120);
    EXPECT_THAT(ConversionStatus(), StartsWith("BMP 8-bit 256 colours, resized to 120 x 80"));
    const Bytes expected = Converted(
        {"--resize", "120x120", "--to", "bmp", "--bits", "8", "--colors", "256"}, bmp, ".bmp");
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) == expected);
    EXPECT_TRUE(Action("redo")->isEnabled()) << "the JPEG conversion can be made again";

    ModalDriver driver;
    driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(dir.File("steps.bmp")));
        test::AcceptFileDialog(d);
    });
    Action("saveAs")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(ReadBytes(dir.File("steps.bmp")) == expected) << "not the converter's bytes";
    EXPECT_FALSE(Action("undo")->isEnabled());
    EXPECT_FALSE(Action("redo")->isEnabled());
}

TEST_F(ResizeWindowTest, AfterRevertAResizeAloneIsThePicturesOwnKindAndDepth) {
    window.OpenFiles({bmp});
    ConvertToBmp(3);  // 1 bit, two colours
    Action("revert")->trigger();
    Resize("100x", Inside);
    EXPECT_TRUE(ReadBytes(window.document().lastWrittenPath()) ==
                Converted({"--resize", "100x"}, bmp, ".bmp"))
        << "not a 24-bit BMP resized";
    EXPECT_THAT(ConversionStatus(), StartsWith("BMP 24-bit, resized to 100 x 67 (inside): "));
}

TEST_F(ResizeWindowTest, ShowOriginalFramesThePictureAsOpenedAsTheResultIsFramed) {
    const struct {
        const char* name;
        QString size;
        std::size_t fit;
        bool turn;
        std::vector<std::string> args;  // the converter's for the original framed; none: turned
    } Cases[] = {
        {"cover", "100x100", Cover, false, {"--resize", "100x100", "--fit", "cover"}},
        {"pad", "120x50", Pad, false, {"--resize", "120x50", "--fit", "pad"}},
        {"inside, then a quarter turn", "150x", Inside, true, {}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        OpenOver(bmp);
        ConvertToBmp(3);  // two colours: the comparison shows what they cost
        Resize(c.size, c.fit);
        if (c.turn) Action("rotateRight")->trigger();
        const Bytes result = Shown();
        const QSize size(window.picture().width, window.picture().height);
        window.view()->SetZoom(2);
        window.view()->ScrollTo(QPoint(30, 20));
        const QPoint position = window.view()->scrollPosition();

        Action("showOriginal")->trigger();
        ASSERT_TRUE(window.originalShown());
        const Picture& shown = window.view()->shownPicture();
        EXPECT_EQ(QSize(shown.width, shown.height), size) << "not the result's size";
        EXPECT_DOUBLE_EQ(window.view()->zoom(), 2);
        EXPECT_EQ(window.view()->scrollPosition(), position) << "the comparison moved";
        EXPECT_THAT(FileStatus(), EndsWith(", framed as the result"));
        // The picture as opened, resized as the result is, its colours as they are: the
        // converter's 24-bit file for the same resize (turned, the size alone is checked).
        const Bytes shownRgb = test::CanonicalToRgb(shown.pixels.get(), shown.width, shown.height);
        if (!c.args.empty()) {
            Converted(c.args, bmp, ".bmp");
            std::int32_t width = 0, height = 0;
            const Bytes framed =
                Read(dir.File("cli-" + std::to_string(outputs_) + ".bmp"), width, height);
            EXPECT_EQ(QSize(width, height), size);
            EXPECT_TRUE(shownRgb == framed) << "other pixels than the original framed";
        }
        EXPECT_FALSE(shownRgb == result) << "the conversion's colours, not the original's";

        Action("showOriginal")->trigger();
        EXPECT_FALSE(window.originalShown());
        EXPECT_TRUE(Shown() == result);
        EXPECT_EQ(window.view()->scrollPosition(), position);
    }
}

}  // namespace
}  // namespace pixelbay
