// SPDX-License-Identifier: MIT
// Pictures for displays in the window: each palette, depth and dithering chosen in the BMP
// options dialog reaches the file the Convert command writes, byte for byte what
// pixelbay-convert writes for the same options; the window shows that file as an independent
// decoder (Pillow) reads it; a palette file that cannot be used is said and changes nothing.
#include <array>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/TestFiles.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/FirmwareOptionsDialog.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/QtReportSink.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::ModalDriver;
using test::ReadBytes;
using test::ShellQuote;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

int BuiltIn(std::string_view name) {
    const auto names = BuiltInPaletteNames();
    const auto found = std::find(names.begin(), names.end(), name);
    return BmpOptionsDialog::BuiltInItem(static_cast<std::size_t>(found - names.begin()));
}

// Dialog indices of the depth buttons (the four of old keep theirs; 16 bits is the fifth).
constexpr std::size_t Eight = 1, Sixteen = 4;

class PaletteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PIXELBAY_NEEDS(test::HavePillow(), "Debian's Pillow");
        PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
        // A photo-like source with smooth gradients and many colours.
        ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 64x40 -seed 3 plasma:fractal "
                                   "-quality 92 " +
                                   ShellQuote(photo)),
                  0);
        window.resize(320, 240);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        OpenOver(photo);
        ASSERT_NE(window.picture().pixels, nullptr);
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

    // Runs Convert, "To &Bmp Format...", with `choose` done in the dialog and then OK.
    void ConvertToBmp(const std::function<void(BmpOptionsDialog*)>& choose) {
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [&](BmpOptionsDialog* d) {
            choose(d);
            d->okButton()->click();
        });
        Action("toBmp")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }

    // The picture the window holds, as RGB rows top row first.
    Bytes Shown() {
        const Picture& p = window.picture();
        return test::CanonicalToRgb(p.pixels.get(), p.width, p.height);
    }

    test::ScratchDir dir;
    const std::string photo = dir.File("photo.jpg");
    QtReportSink sink;
    ScopedReportSink scope{sink};
    MainWindow window;
};

TEST_F(PaletteWindowTest, EachChoiceWritesWhatTheConverterWrites) {
    const std::string paletteFile = dir.File("panel.gpl");
    const std::string gpl =
        "GIMP Palette\nName: panel\n# black, white, red\n0 0 0\n"
        "255 255 255\n255 0 0\n";
    test::WriteBytes(paletteFile, Bytes(gpl.begin(), gpl.end()));

    const struct {
        const char* name;
        std::function<void(BmpOptionsDialog*)> choose;
        std::vector<std::string> args;
        int bits;  // of the written file
    } Cases[] = {
        {"epaper7",
         [](auto* d) { Choose(d->paletteBox(), BuiltIn("epaper7")); },
         {"--palette", "epaper7"},
         4},
        {"epaper7 at 8 bits with Atkinson",
         [](auto* d) {
             Choose(d->paletteBox(), BuiltIn("epaper7"));
             d->depthButton(Eight)->click();
             Choose(d->ditherBox(), 1);
         },
         {"--palette", "epaper7", "--bits", "8", "--dither", "atkinson"},
         8},
        {"bw undithered",
         [](auto* d) {
             Choose(d->paletteBox(), BuiltIn("bw"));
             Choose(d->ditherBox(), 2);
         },
         {"--palette", "bw", "--dither", "none"},
         1},
        {"gray4 from colour",
         [](auto* d) { Choose(d->paletteBox(), BuiltIn("gray4")); },
         {"--palette", "gray4"},
         4},
        {"vga16 in grey",
         [](auto* d) {
             Choose(d->paletteBox(), BuiltIn("vga16"));
             d->grayscaleBox()->setChecked(true);
         },
         {"--palette", "vga16", "--grayscale"},
         4},
        {"web216",
         [](auto* d) { Choose(d->paletteBox(), BuiltIn("web216")); },
         {"--palette", "web216"},
         8},
        {"a palette file",
         [&](auto* d) {
             Choose(d->paletteBox(), d->FileItem());
             EXPECT_TRUE(d->UsePaletteFile(QString::fromStdString(paletteFile)));
         },
         {"--palette", paletteFile},
         4},
        {"16 bits", [](auto* d) { d->depthButton(Sixteen)->click(); }, {"--bits", "16"}, 16},
        {"16 bits grey, Floyd-Steinberg",
         [](auto* d) {
             d->depthButton(Sixteen)->click();
             Choose(d->ditherBox(), 0);
             d->grayscaleBox()->setChecked(true);
         },
         {"--bits", "16", "--dither", "fs", "--grayscale"},
         16},
        {"a palette, then back to Adaptive at 8 bits",
         [](auto* d) {
             Choose(d->paletteBox(), BuiltIn("vga16"));
             Choose(d->paletteBox(), BmpOptionsDialog::AdaptiveItem);
             d->depthButton(Eight)->click();
         },
         {"--bits", "8"},
         8},
    };
    int n = 0;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        window.settings() = ConvertSettings{};  // each case from the dialog's defaults
        OpenOver(photo);
        ConvertToBmp(c.choose);
        const Bytes written = ReadBytes(window.document().lastWrittenPath());
        ASSERT_GT(written.size(), 54u);
        EXPECT_EQ(written[28], c.bits);

        const std::string output = dir.File("cli-" + std::to_string(++n) + ".bmp");
        std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM);
        for (const std::string& word : c.args) (command += ' ') += ShellQuote(word);
        (command += ' ') += ShellQuote(photo);
        (command += ' ') += ShellQuote(output);
        ASSERT_EQ(test::RunCommand(command), 0);
        EXPECT_TRUE(ReadBytes(output) == written) << "the window's file differs from " << output;

        // What the window shows is the file as Pillow reads it.
        const auto decoded = test::DecodeWithPillow(window.document().lastWrittenPath());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, window.picture().width);
        EXPECT_EQ(decoded->height, window.picture().height);
        EXPECT_TRUE(decoded->rgb == Shown()) << "the window shows other pixels than the file";
    }
}

TEST_F(PaletteWindowTest, SavedFileIsTheOneShown) {
    ConvertToBmp([](BmpOptionsDialog* d) {
        Choose(d->paletteBox(), BuiltIn("epaper7"));
        Choose(d->ditherBox(), 1);
    });
    const Bytes converted = ReadBytes(window.document().lastWrittenPath());
    const Bytes shown = Shown();
    const std::string saved = dir.File("panel.bmp");
    ModalDriver driver;
    driver.Expect<QFileDialog>("save chooser", [&](QFileDialog* d) {
        test::TypeFileName(d, QString::fromStdString(saved));
        test::AcceptFileDialog(d);
    });
    Action("saveAs")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(ReadBytes(saved) == converted);
    EXPECT_TRUE(Shown() == shown);
}

TEST_F(PaletteWindowTest, UnusablePaletteFileKeepsTheShownPicture) {
    // A first conversion is shown; a second one with a broken palette file changes nothing.
    ConvertToBmp([](BmpOptionsDialog* d) { Choose(d->paletteBox(), BuiltIn("bw")); });
    const Bytes shown = Shown();
    const QString caption = window.windowTitle();
    const ConvertSettings before = window.settings();

    const std::string broken = dir.File("broken.txt");
    const std::string text = "#000000\n#ffffff\nred\n";
    test::WriteBytes(broken, Bytes(text.begin(), text.end()));
    ModalDriver driver;
    driver.Expect<BmpOptionsDialog>("BMP options", [&](BmpOptionsDialog* d) {
        Choose(d->paletteBox(), d->FileItem());
        EXPECT_FALSE(d->UsePaletteFile(QString::fromStdString(broken)));
        d->okButton()->click();  // no file chosen yet: said, the dialog stays
        EXPECT_TRUE(d->isVisible());
        d->cancelButton()->click();
    });
    driver.AnswerMessage();
    driver.AnswerMessage();
    Action("toBmp")->trigger();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.AllDone());
    EXPECT_THAT(driver.BoxTexts(),
                ElementsAre(QString::fromStdString("The palette file " + broken +
                                                   " cannot be used: line 3: 'red' is not a "
                                                   "colour (#rrggbb or rrggbb)"),
                            "Choose a palette file (Browse...), or another palette"));
    for (const auto& box : driver.boxes) EXPECT_EQ(box.title, "Pixelbay");
    EXPECT_TRUE(Shown() == shown);
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_EQ(window.settings().palette.name, before.palette.name);
    EXPECT_EQ(window.settings().bitsPerPixel, before.bitsPerPixel);
}

// Save As to a firmware file: the chooser offers it, the firmware dialog asks, and the file is
// what pixelbay-convert writes with the same options; the window still shows its picture.
TEST_F(PaletteWindowTest, SaveAsAFirmwareFileIsTheConvertersFile) {
    const struct {
        const char* name;
        const char* file;
        std::function<void(FirmwareOptionsDialog*)> choose;
        std::vector<std::string> args;
    } Cases[] = {
        {"a C header, mono-v at a threshold, turned",
         "panel.h",
         [](FirmwareOptionsDialog* d) {
             d->layoutBox()->setCurrentIndex(d->layoutBox()->findText("mono-v"));
             d->thresholdBox()->setChecked(true);
             d->thresholdValue()->setValue(100);
             d->rotateBox()->setCurrentIndex(d->rotateBox()->findData(90));
         },
         {"--layout", "mono-v", "--threshold", "100", "--rotate", "90"}},
        {"an LVGL image onto spectra6",
         "panel.bin",
         [](FirmwareOptionsDialog* d) {
             // The dialog opens with the last export's choices: the turn is taken back.
             EXPECT_EQ(d->rotateBox()->currentData().toInt(), 90);
             d->rotateBox()->setCurrentIndex(d->rotateBox()->findData(0));
             d->layoutBox()->setCurrentIndex(d->layoutBox()->findText("4"));
             d->paletteBox()->setCurrentIndex(d->paletteBox()->findText("spectra6"));
             d->ditherBox()->setCurrentIndex(
                 d->ditherBox()->findData(static_cast<int>(Dither::Atkinson)));
         },
         {"--to", "lvgl", "--layout", "4", "--palette", "spectra6", "--dither", "atkinson"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        ModalDriver driver;
        driver.Expect<QFileDialog>("save chooser", [&path](QFileDialog* d) {
            test::TypeFileName(d, QString::fromStdString(path));
            test::AcceptFileDialog(d);
        });
        driver.Expect<FirmwareOptionsDialog>("firmware options", [&c](FirmwareOptionsDialog* d) {
            c.choose(d);
            d->okButton()->click();
        });
        Action("saveAs")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
        EXPECT_EQ(window.document().sourcePath(), photo);

        const std::string output = dir.File(std::string("cli-") + c.file);
        std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM);
        for (const std::string& word : c.args) (command += ' ') += ShellQuote(word);
        (command += ' ') += ShellQuote(photo);
        (command += ' ') += ShellQuote(output);
        ASSERT_EQ(test::RunCommand(command), 0);
        const Bytes written = ReadBytes(path);
        ASSERT_FALSE(written.empty());
        Bytes expected = ReadBytes(output);
        // The header's C names come from its own file name.
        if (std::string(c.file) == "panel.h") {
            const std::string text(expected.begin(), expected.end());
            std::string renamed = std::regex_replace(text, std::regex("cli_panel"), "panel");
            renamed = std::regex_replace(renamed, std::regex("CLI_PANEL"), "PANEL");
            expected.assign(renamed.begin(), renamed.end());
        }
        EXPECT_TRUE(written == expected) << "the window's file differs from " << output;
    }
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

TEST_F(PaletteWindowTest, ShowOnPanelShowsTheLooksAndPAgainTheWrittenColours) {
    const std::string panel = dir.File("panel.txt");
    const std::string text = "#000000 #101010\n#ffffff #c0c8c8\n#ff0000 #871300\n";
    test::WriteBytes(panel, Bytes(text.begin(), text.end()));
    QAction* showOnPanel = Action("showOnPanel");
    ASSERT_NE(showOnPanel, nullptr);
    // A palette without appearances has nothing else to show.
    ConvertToBmp([](BmpOptionsDialog* d) { Choose(d->paletteBox(), BuiltIn("epaper7")); });
    EXPECT_FALSE(showOnPanel->isEnabled());

    ConvertToBmp([&](BmpOptionsDialog* d) {
        Choose(d->paletteBox(), d->FileItem());
        EXPECT_TRUE(d->UsePaletteFile(QString::fromStdString(panel)));
    });
    ASSERT_TRUE(showOnPanel->isEnabled());
    const Bytes written = Shown();
    const auto status = [&] {
        return window.findChild<QLabel*>("conversionStatus")->text().toStdString();
    };
    EXPECT_THAT(status(), ::testing::HasSubstr("shown as written"));
    // The colours of the view: every one a look, where each written colour was.
    const auto viewColours = [&] {
        const Picture& p = window.view()->shownPicture();
        return test::CanonicalToRgb(p.pixels.get(), p.width, p.height);
    };
    // The closed dialog leaves no window active on this platform.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_TRUE(window.panelShown());
    EXPECT_THAT(status(), ::testing::HasSubstr("shown as the panel shows it"));
    const Bytes looks = viewColours();
    ASSERT_EQ(looks.size(), written.size());
    const std::map<std::array<int, 3>, std::array<int, 3>> lookOf = {
        {{0, 0, 0}, {0x10, 0x10, 0x10}},
        {{255, 255, 255}, {0xc0, 0xc8, 0xc8}},
        {{255, 0, 0}, {0x87, 0x13, 0x00}}};
    for (std::size_t i = 0; i < written.size(); i += 3) {
        const auto look = lookOf.at({written[i], written[i + 1], written[i + 2]});
        ASSERT_EQ((std::array<int, 3>{looks[i], looks[i + 1], looks[i + 2]}), look) << i;
    }
    // The window's picture, what Save writes, stays as written.
    EXPECT_TRUE(Shown() == written);
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_FALSE(window.panelShown());
    EXPECT_TRUE(viewColours() == written);
    EXPECT_THAT(status(), ::testing::HasSubstr("shown as written"));
}

}  // namespace
}  // namespace pixelbay
