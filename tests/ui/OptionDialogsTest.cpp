// SPDX-License-Identifier: MIT
// The JPEG and BMP option dialogs and the About box, driven without exec(): the tests poke the
// widgets as the user would and press OK or Cancel.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/AboutDialog.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/DialogNumber.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/PngOptionsDialog.h"
#include "ui/QualityEdit.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

QStringList LabelTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

bool SameSettings(const ConvertSettings& a, const ConvertSettings& b) {
    return a.quality == b.quality && a.progressive == b.progressive && a.grayscale == b.grayscale &&
           a.bitsPerPixel == b.bitsPerPixel && a.colorCount == b.colorCount &&
           a.palette.name == b.palette.name && a.palette.count == b.palette.count &&
           a.palette.entries == b.palette.entries && a.dither == b.dither;
}

TEST(DialogNumberTest, ReadsWhatTheBoxHolds) {
    const struct {
        const char* name;
        QString text;
        std::optional<std::uint32_t> number;
        std::int32_t setting;
    } Cases[] = {
        // clang-format off
        {"plain", "70", 70u, 70},
        {"spaces around", "  42 ", 42u, 42},
        {"above the scale", "150", 150u, 150},
        {"letters", "abc", std::nullopt, 0},
        {"digits then letters", "12ab", std::nullopt, 0},
        {"sign", "-5", std::nullopt, 0},
        {"empty", "", std::nullopt, 0},
        {"largest unsigned", "4294967295", 4294967295u, 2147483647},
        {"beyond 32 bits", "4294967296", std::nullopt, 0},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseDialogNumber(c.text), c.number);
        EXPECT_EQ(DialogNumberSetting(c.text), c.setting);
    }
}

TEST(JpegOptionsDialogTest, OpensWithTheSettings) {
    ConvertSettings settings;
    JpegOptionsDialog dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "Jpeg Options");
    EXPECT_EQ(dialog.qualityEdit()->text(), "70");
    EXPECT_EQ(dialog.slider()->value(), 70);
    EXPECT_EQ(dialog.slider()->minimum(), 0);
    EXPECT_EQ(dialog.slider()->maximum(), 100);
    EXPECT_EQ(dialog.slider()->tickInterval(), 5);
    EXPECT_NE(dialog.slider()->tickPosition(), QSlider::NoTicks);
    EXPECT_FALSE(dialog.progressiveBox()->isChecked());
    EXPECT_FALSE(dialog.grayscaleBox()->isChecked());
    EXPECT_EQ(dialog.progressiveBox()->text(), "&Progressive");
    EXPECT_EQ(dialog.grayscaleBox()->text(), "&Grayscale");
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
    EXPECT_TRUE(dialog.okButton()->isDefault());
    EXPECT_THAT(LabelTexts(dialog),
                ::testing::UnorderedElementsAre("Quality:", "Low", "High", "(Small)", "(Large)"));
}

TEST(JpegOptionsDialogTest, EditArrowsAndSliderKeepInStep) {
    using Act = std::function<void(JpegOptionsDialog&)>;
    const struct {
        const char* name;
        std::int32_t quality;  // when the dialog opens
        Act act;
        QString text;  // the box afterwards
        int slider;
    } Cases[] = {
        {"slider dragged to its right end", 70,
         [](JpegOptionsDialog& d) { d.slider()->triggerAction(QSlider::SliderToMaximum); }, "100",
         100},
        {"slider paged", 70,
         [](JpegOptionsDialog& d) { d.slider()->triggerAction(QSlider::SliderPageStepAdd); }, "80",
         80},
        {"slider key", 70, [](JpegOptionsDialog& d) { QTest::keyClick(d.slider(), Qt::Key_Left); },
         "69", 69},
        {"arrow up", 70, [](JpegOptionsDialog& d) { d.qualityEdit()->stepBy(1); }, "71", 71},
        {"up key in the box", 70,
         [](JpegOptionsDialog& d) { QTest::keyClick(d.qualityEdit(), Qt::Key_Up); }, "71", 71},
        {"arrow up at 100 wraps to 0", 100,
         [](JpegOptionsDialog& d) { d.qualityEdit()->stepBy(1); }, "0", 0},
        {"arrow down at 0 wraps to 100", 0,
         [](JpegOptionsDialog& d) { d.qualityEdit()->stepBy(-1); }, "100", 100},
        {"arrow up from a typed 40", 70,
         [](JpegOptionsDialog& d) {
             d.qualityEdit()->SetText("40");
             d.qualityEdit()->stepBy(1);
         },
         "41", 41},
        {"typing does not move the slider", 70,
         [](JpegOptionsDialog& d) {
             QTest::keyClick(d.qualityEdit(), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(d.qualityEdit(), "35");
         },
         "35", 70},
        {"opened with 150: the box keeps it, the slider stands at its end", 150, [](auto&) {},
         "150", 100},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        settings.quality = c.quality;
        JpegOptionsDialog dialog(settings);
        c.act(dialog);
        EXPECT_EQ(dialog.qualityEdit()->text(), c.text);
        EXPECT_EQ(dialog.slider()->value(), c.slider);
    }
}

TEST(JpegOptionsDialogTest, OkStoresWhatTheBoxHoldsCancelKeepsEverything) {
    const struct {
        const char* name;
        const char* typed;  // replaces the box's text; null leaves it
        bool progressive, grayscale, ok;
        ConvertSettings expected;
    } Cases[] = {
        // clang-format off
        {"typed 150 is stored as typed", "150", false, false, true, {150, 0, 0, 24, 16777216}},
        {"letters are stored as 0", "high", false, false, true, {0, 0, 0, 24, 16777216}},
        {"both boxes", nullptr, true, true, true, {70, 1, 1, 24, 16777216}},
        {"cancel keeps every setting", "10", true, true, false, ConvertSettings{}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        JpegOptionsDialog dialog(settings);
        if (c.typed != nullptr) {
            QTest::keyClick(dialog.qualityEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog.qualityEdit(), c.typed);
        }
        if (c.progressive) dialog.progressiveBox()->click();
        if (c.grayscale) dialog.grayscaleBox()->click();
        (c.ok ? dialog.okButton() : dialog.cancelButton())->click();
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_TRUE(SameSettings(settings, c.expected))
            << settings.quality << " " << settings.progressive << " " << settings.grayscale;
    }

    // The next opening shows what was stored.
    ConvertSettings settings;
    settings.quality = 150;
    settings.progressive = 1;
    JpegOptionsDialog again(settings);
    EXPECT_EQ(again.qualityEdit()->text(), "150");
    EXPECT_EQ(again.slider()->value(), 100);
    EXPECT_TRUE(again.progressiveBox()->isChecked());
}

TEST(JpegOptionsDialogTest, KeyboardMnemonicsAndEnter) {
    ConvertSettings settings;
    JpegOptionsDialog dialog(settings);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_P, Qt::AltModifier);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_G, Qt::AltModifier);
    QTest::qWait(300);  // a mnemonic presses its button after a short animation
    EXPECT_TRUE(dialog.progressiveBox()->isChecked());
    EXPECT_TRUE(dialog.grayscaleBox()->isChecked());
    QTest::keyClick(dialog.qualityEdit(), Qt::Key_Return);  // presses the default button
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.progressive, 1);
    EXPECT_EQ(settings.grayscale, 1);
}

TEST(BmpOptionsDialogTest, OpensWithTheSettings) {
    ConvertSettings settings;
    BmpOptionsDialog dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "BMP Options");
    EXPECT_TRUE(dialog.depthButton(0)->isChecked());
    EXPECT_EQ(dialog.countEdit()->text(), "16777216");
    EXPECT_FALSE(dialog.countEdit()->isEnabled());
    EXPECT_FALSE(dialog.grayscaleBox()->isChecked());
    EXPECT_TRUE(dialog.okButton()->isDefault());
    QStringList radios;
    for (std::size_t i = 0; i < 4; ++i) radios << dialog.depthButton(i)->text();
    EXPECT_THAT(radios, ElementsAre("&24-bit", "&8-bit", "&4-bit", "&1-bit"));
    EXPECT_EQ(dialog.grayscaleBox()->text(), "&Grayscale");
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), "Bits Per Pixel");
    EXPECT_THAT(LabelTexts(dialog),
                ElementsAre("How many colors to use?:", "&Palette:", "&File:", "&Dither:",
                            "S&trength:", "&Saturation:", "&Contrast:", "Bright&ness:", "Tone:"));

    settings.bitsPerPixel = 4;
    settings.colorCount = 9;
    BmpOptionsDialog four(settings);
    EXPECT_TRUE(four.depthButton(2)->isChecked());
    EXPECT_EQ(four.countEdit()->text(), "9");
    EXPECT_TRUE(four.countEdit()->isEnabled());
}

// The PNG dialog is the BMP dialog's controls without 16 bits: settings of 16 bits check 24,
// and OK stores what the controls say as the BMP dialog does.
TEST(PngOptionsDialogTest, TheBmpControlsWithout16Bits) {
    ConvertSettings settings;
    settings.bitsPerPixel = 16;
    {
        PngOptionsDialog dialog(settings);
        EXPECT_EQ(dialog.windowTitle(), "PNG Options");
        EXPECT_TRUE(dialog.depthButton(BmpOptionsDialog::Rgb565Depth)->isHidden());
        EXPECT_TRUE(dialog.depthButton(0)->isChecked());
        EXPECT_THAT(
            LabelTexts(dialog),
            ElementsAre("How many colors to use?:", "&Palette:", "&File:", "&Dither:", "S&trength:",
                        "&Saturation:", "&Contrast:", "Bright&ness:", "Tone:"));
        dialog.okButton()->click();
    }
    EXPECT_EQ(settings.bitsPerPixel, 24);
    {
        PngOptionsDialog dialog(settings);
        dialog.depthButton(2)->click();
        dialog.countEdit()->setText("5");
        dialog.okButton()->click();
    }
    EXPECT_EQ(settings.bitsPerPixel, 4);
    EXPECT_EQ(settings.colorCount, 5);
}

TEST(BmpOptionsDialogTest, DepthButtonsEnterTheirCountAndLimitIt) {
    using Act = std::function<void(BmpOptionsDialog&)>;
    const auto type = [](BmpOptionsDialog& d, const char* text) {
        d.countEdit()->selectAll();
        QTest::keyClicks(d.countEdit(), text);
    };
    const struct {
        const char* name;
        Act act;
        QString count;
        bool enabled;
        std::vector<std::string> messages;
    } Cases[] = {
        // clang-format off
        {"8-bit", [](auto& d) { d.depthButton(1)->click(); }, "256", true, {}},
        {"4-bit", [](auto& d) { d.depthButton(2)->click(); }, "16", true, {}},
        {"1-bit", [](auto& d) { d.depthButton(3)->click(); }, "2", false, {}},
        {"8-bit then 24-bit",
         [](auto& d) {
             d.depthButton(1)->click();
             d.depthButton(0)->click();
         },
         "16777216", false, {}},
        {"20 typed with 4-bit",
         [&](auto& d) {
             d.depthButton(2)->click();
             type(d, "20");
         },
         "16", true, {"The maximum number of color for 4-bit is 16"}},
        {"300 typed with 8-bit: refused at the third digit",
         [&](auto& d) {
             d.depthButton(1)->click();
             type(d, "300");
         },
         "256", true, {"The maximum number of color for 8-bit is 256"}},
        {"a number beyond 32 bits",
         [&](auto& d) {
             d.depthButton(1)->click();
             d.countEdit()->setText("99999999999");  // pasted
         },
         "256", true, {"The maximum number of color for 8-bit is 256"}},
        {"0 passes", [&](auto& d) { d.depthButton(1)->click(), type(d, "0"); }, "0", true, {}},
        {"256 passes", [&](auto& d) { d.depthButton(1)->click(), type(d, "256"); }, "256", true,
         {}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        ConvertSettings settings;
        BmpOptionsDialog dialog(settings);
        c.act(dialog);
        EXPECT_EQ(dialog.countEdit()->text(), c.count);
        EXPECT_EQ(dialog.countEdit()->isEnabled(), c.enabled);
        EXPECT_EQ(reporter.texts, c.messages);
    }
}

TEST(BmpOptionsDialogTest, OkStoresCancelKeepsEverything) {
    ConvertSettings settings;
    {
        BmpOptionsDialog dialog(settings);
        dialog.depthButton(1)->click();
        dialog.countEdit()->setText("37");
        dialog.grayscaleBox()->click();
        dialog.okButton()->click();
    }
    EXPECT_EQ(settings.bitsPerPixel, 8);
    EXPECT_EQ(settings.colorCount, 37);
    EXPECT_EQ(settings.grayscale, 1);

    const ConvertSettings before = settings;
    {
        BmpOptionsDialog dialog(settings);
        dialog.depthButton(3)->click();
        dialog.grayscaleBox()->click();
        dialog.cancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(SameSettings(settings, before));

    // A depth none of the buttons stands for checks none; OK keeps it.
    settings.bitsPerPixel = 5;
    {
        BmpOptionsDialog dialog(settings);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(dialog.depthButton(i)->isChecked());
        dialog.countEdit()->setText("x");
        dialog.okButton()->click();
    }
    EXPECT_EQ(settings.bitsPerPixel, 5);
    EXPECT_EQ(settings.colorCount, 0);
}

// Chooses an item of a list as the user does: the list shows it and says it was activated.
void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The list item of a built-in palette.
int BuiltIn(std::string_view name) {
    const auto names = BuiltInPaletteNames();
    const auto found = std::find(names.begin(), names.end(), name);
    return BmpOptionsDialog::BuiltInItem(static_cast<std::size_t>(found - names.begin()));
}

// Which of 24, 16, 8, 4 and 1 bits are enabled ("24 8 4"), and which one is checked.
std::string EnabledDepths(const BmpOptionsDialog& d) {
    std::string text;
    for (const std::size_t i : {0, 4, 1, 2, 3}) {
        if (!d.depthButton(i)->isEnabled()) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(BmpOptionsDialog::Depths[i].bits);
    }
    return text;
}
std::int32_t CheckedBits(const BmpOptionsDialog& d) {
    for (std::size_t i = 0; i < BmpOptionsDialog::Depths.size(); ++i) {
        if (d.depthButton(i)->isChecked()) return BmpOptionsDialog::Depths[i].bits;
    }
    return 0;
}

TEST(BmpOptionsDialogTest, PaletteAndDitherListsBesideTheDepths) {
    ConvertSettings settings;
    BmpOptionsDialog dialog(settings);
    QStringList palettes;
    for (int i = 0; i < dialog.paletteBox()->count(); ++i) {
        palettes << dialog.paletteBox()->itemText(i);
    }
    EXPECT_THAT(
        palettes,
        ElementsAre("Adaptive", "bw (black and white)", "gray4 (4 greys)", "gray16 (16 greys)",
                    "vga16 (the 16 Windows colours)", "web216 (the 216 web colours)",
                    "epaper7 (7-colour e-paper)", "bwr (black, white and red e-paper)",
                    "bwry (black, white, yellow and red e-paper)",
                    "spectra6 (Spectra 6 e-paper, code 4 unused)", "Palette file"));
    QStringList dithers;
    for (int i = 0; i < dialog.ditherBox()->count(); ++i)
        dithers << dialog.ditherBox()->itemText(i);
    EXPECT_THAT(dithers, ElementsAre("Floyd-Steinberg", "Atkinson", "None", "Jarvis-Judice-Ninke",
                                     "Stucki", "Burkes", "Sierra", "Sierra Lite",
                                     "Bayer 8x8 (ordered)", "Blue noise (ordered)"));
    EXPECT_EQ(dialog.paletteBox()->currentIndex(), BmpOptionsDialog::AdaptiveItem);
    EXPECT_EQ(dialog.depthButton(4)->text(), "1&6-bit");
    EXPECT_EQ(dialog.browseButton()->text(), "&Browse...");

    // The depths top to bottom: 24, 16, 8, 4, 1.
    const QLayout* group = dialog.findChild<QGroupBox*>()->layout();
    ASSERT_EQ(group->count(), 5);
    for (const auto& [row, index] : {std::pair{0, 0}, {1, 4}, {2, 1}, {3, 2}, {4, 3}}) {
        EXPECT_EQ(group->itemAt(row)->widget(), dialog.depthButton(index)) << row;
    }
}

TEST(BmpOptionsDialogTest, WhatEachChoiceEnables) {
    using Act = std::function<void(BmpOptionsDialog&)>;
    const struct {
        const char* name;
        Act act;
        std::int32_t bits;   // checked afterwards
        const char* depths;  // enabled
        QString count;
        bool countEnabled;
        bool fileEnabled;
        bool ditherEnabled;
        QString dither;  // shown
    } Cases[] = {
        // clang-format off
        {"as opened", [](auto&) {}, 24, "24 16 8 4 1", "16777216", false, false, false,
         "Floyd-Steinberg"},
        {"adaptive 8-bit: the quantizer's own diffusion",
         [](auto& d) { d.depthButton(1)->click(); },
         8, "24 16 8 4 1", "256", true, false, false, "Floyd-Steinberg"},
        {"16-bit: undithered unless asked",
         [](auto& d) { d.depthButton(4)->click(); },
         16, "24 16 8 4 1", "65536", false, false, true, "None"},
        {"epaper7: the smallest depth that holds 7",
         [](auto& d) { Choose(d.paletteBox(), BuiltIn("epaper7")); },
         4, "24 16 8 4", "7", false, false, true, "Floyd-Steinberg"},
        {"bw: 1 bit, every palette depth open",
         [](auto& d) { Choose(d.paletteBox(), BuiltIn("bw")); },
         1, "24 16 8 4 1", "2", false, false, true, "Floyd-Steinberg"},
        {"web216: 8 bits only",
         [](auto& d) { Choose(d.paletteBox(), BuiltIn("web216")); },
         8, "24 16 8", "216", false, false, true, "Floyd-Steinberg"},
        {"gray4 then 8-bit: the count stays the palette's",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("gray4"));
             d.depthButton(1)->click();
         },
         8, "24 16 8 4", "4", false, false, true, "Floyd-Steinberg"},
        {"epaper7 then Adaptive: every depth again, with its count",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("epaper7"));
             Choose(d.paletteBox(), BmpOptionsDialog::AdaptiveItem);
         },
         4, "24 16 8 4 1", "16", true, false, false, "Floyd-Steinberg"},
        {"16-bit then vga16: the palette's default dither",
         [](auto& d) {
             d.depthButton(4)->click();
             Choose(d.paletteBox(), BuiltIn("vga16"));
         },
         4, "24 16 8 4", "16", false, false, true, "Floyd-Steinberg"},
        {"Atkinson chosen, then 16-bit: kept",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("bw"));
             Choose(d.ditherBox(), 1);
             Choose(d.paletteBox(), BmpOptionsDialog::AdaptiveItem);
             d.depthButton(4)->click();
         },
         16, "24 16 8 4 1", "65536", false, false, true, "Atkinson"},
        {"web216 then 16-bit: back to Adaptive, no palette at 16 bits",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("web216"));
             d.depthButton(4)->click();
             EXPECT_EQ(d.paletteBox()->currentIndex(), BmpOptionsDialog::AdaptiveItem);
         },
         16, "24 16 8 4 1", "65536", false, false, true, "None"},
        {"epaper7 then 24-bit: back to Adaptive",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("epaper7"));
             d.depthButton(0)->click();
             EXPECT_EQ(d.paletteBox()->currentIndex(), BmpOptionsDialog::AdaptiveItem);
         },
         24, "24 16 8 4 1", "16777216", false, false, false, "Floyd-Steinberg"},
        {"palette file not chosen yet: 8 bits until it is read",
         [](auto& d) { Choose(d.paletteBox(), d.FileItem()); },
         8, "24 16 8 4 1", "256", false, true, true, "Floyd-Steinberg"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        ConvertSettings settings;
        BmpOptionsDialog dialog(settings);
        c.act(dialog);
        EXPECT_EQ(CheckedBits(dialog), c.bits);
        EXPECT_EQ(EnabledDepths(dialog), c.depths);
        EXPECT_EQ(dialog.countEdit()->text(), c.count);
        EXPECT_EQ(dialog.countEdit()->isEnabled(), c.countEnabled);
        EXPECT_EQ(dialog.paletteFileEdit()->isEnabled(), c.fileEnabled);
        EXPECT_EQ(dialog.browseButton()->isEnabled(), c.fileEnabled);
        EXPECT_EQ(dialog.ditherBox()->isEnabled(), c.ditherEnabled);
        EXPECT_EQ(dialog.ditherBox()->currentText(), c.dither);
        EXPECT_THAT(reporter.texts, IsEmpty());
    }
}

TEST(BmpOptionsDialogTest, StrengthLinearLightRefineAndTone) {
    test::ScratchDir dir;
    const std::string panel = dir.File("panel.txt");
    test::WriteBytes(panel, test::Bytes{'#', '0', '0', '0', '0',  '0', '0', ' ', '#', '1', '0',
                                        '1', '0', '1', '0', '\n', '#', 'f', 'f', 'f', 'f', 'f',
                                        'f', ' ', '#', 'c', '0',  'c', '8', 'c', '8', '\n'});
    // What is enabled follows what is dithered: the mapper's options with a palette or 16
    // bits, refine with the adaptive palette only; tone always.
    {
        ConvertSettings settings;
        settings.bitsPerPixel = 8;
        BmpOptionsDialog dialog(settings);
        EXPECT_FALSE(dialog.strengthBox()->isEnabled());
        EXPECT_FALSE(dialog.linearBox()->isEnabled());
        EXPECT_TRUE(dialog.refineBox()->isEnabled());
        EXPECT_TRUE(dialog.saturationBox()->isEnabled());
        dialog.grayscaleBox()->setChecked(true);
        EXPECT_FALSE(dialog.refineBox()->isEnabled()) << "grey levels have no palette to refine";
        dialog.grayscaleBox()->setChecked(false);
        dialog.refineBox()->setChecked(true);
        dialog.saturationBox()->setValue(1.5);
        dialog.contrastBox()->setValue(0.8);
        dialog.brightnessBox()->setValue(1.1);
        dialog.okButton()->click();
        EXPECT_TRUE(settings.refine);
        EXPECT_DOUBLE_EQ(settings.tone.saturation, 1.5);
        EXPECT_DOUBLE_EQ(settings.tone.contrast, 0.8);
        EXPECT_DOUBLE_EQ(settings.tone.brightness, 1.1);
        EXPECT_EQ(settings.linear, std::nullopt);
        EXPECT_EQ(settings.ditherStrength, 1);
        // Opened again with what was stored.
        BmpOptionsDialog again(settings);
        EXPECT_TRUE(again.refineBox()->isChecked());
        EXPECT_DOUBLE_EQ(again.saturationBox()->value(), 1.5);
    }
    {
        ConvertSettings settings;
        BmpOptionsDialog dialog(settings);
        Choose(dialog.paletteBox(), BuiltIn("epaper7"));
        EXPECT_TRUE(dialog.strengthBox()->isEnabled());
        EXPECT_FALSE(dialog.refineBox()->isEnabled());
        // Without appearances linear light is off unless asked for; with them, on.
        EXPECT_FALSE(dialog.linearBox()->isChecked());
        Choose(dialog.paletteBox(), dialog.FileItem());
        ASSERT_TRUE(dialog.UsePaletteFile(QString::fromStdString(panel)));
        EXPECT_TRUE(dialog.linearBox()->isChecked());
        dialog.strengthBox()->setValue(60);
        dialog.okButton()->click();
        EXPECT_EQ(settings.palette.count, 2);
        EXPECT_TRUE(settings.palette.appears);
        EXPECT_DOUBLE_EQ(settings.ditherStrength, 0.6);
        EXPECT_EQ(settings.linear, std::nullopt) << "left at the palette's default";
        EXPECT_FALSE(settings.refine);
    }
    {
        ConvertSettings settings;
        BmpOptionsDialog dialog(settings);
        dialog.depthButton(4)->click();  // 16 bits
        EXPECT_TRUE(dialog.linearBox()->isEnabled());
        dialog.linearBox()->click();
        dialog.okButton()->click();
        EXPECT_EQ(settings.bitsPerPixel, 16);
        EXPECT_EQ(settings.linear, true);
    }
}

TEST(BmpOptionsDialogTest, OkStoresThePaletteAndTheDither) {
    using Act = std::function<void(BmpOptionsDialog&)>;
    const auto builtIn = [](const char* name) { return *BuiltInPalette(name); };
    const struct {
        const char* name;
        Act act;
        std::int32_t bits;
        std::int32_t colorCount;
        FixedPalette palette;
        std::optional<Dither> dither;
    } Cases[] = {
        // clang-format off
        {"epaper7 as it comes",
         [](auto& d) { Choose(d.paletteBox(), BuiltIn("epaper7")); },
         4, 7, builtIn("epaper7"), std::nullopt},
        {"epaper7 at 8 bits with Atkinson",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("epaper7"));
             d.depthButton(1)->click();
             Choose(d.ditherBox(), 1);
         },
         8, 7, builtIn("epaper7"), Dither::Atkinson},
        {"bw undithered",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("bw"));
             Choose(d.ditherBox(), 2);
         },
         1, 2, builtIn("bw"), Dither::None},
        {"16-bit", [](auto& d) { d.depthButton(4)->click(); }, 16, 65536, {}, std::nullopt},
        {"16-bit with Floyd-Steinberg",
         [](auto& d) {
             d.depthButton(4)->click();
             Choose(d.ditherBox(), 0);
         },
         16, 65536, {}, Dither::FloydSteinberg},
        {"a palette, then Adaptive again",
         [](auto& d) {
             Choose(d.paletteBox(), BuiltIn("gray16"));
             Choose(d.paletteBox(), BmpOptionsDialog::AdaptiveItem);
         },
         4, 16, {}, std::nullopt},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        {
            BmpOptionsDialog dialog(settings);
            c.act(dialog);
            dialog.okButton()->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        ConvertSettings expected;
        expected.bitsPerPixel = c.bits;
        expected.colorCount = c.colorCount;
        expected.palette = c.palette;
        expected.dither = c.dither;
        EXPECT_TRUE(SameSettings(settings, expected))
            << settings.bitsPerPixel << " " << settings.colorCount << " " << settings.palette.name;

        // The next opening shows what was stored; Cancel there keeps it all.
        BmpOptionsDialog again(settings);
        EXPECT_EQ(CheckedBits(again), c.bits);
        EXPECT_EQ(again.paletteBox()->currentIndex(),
                  c.palette.count > 0 ? BuiltIn(c.palette.name) : BmpOptionsDialog::AdaptiveItem);
        if (c.dither) {
            EXPECT_EQ(again.ditherBox()->currentIndex(), static_cast<int>(*c.dither));
        }
        Choose(again.paletteBox(), BuiltIn("web216"));
        Choose(again.ditherBox(), 2);
        again.cancelButton()->click();
        EXPECT_TRUE(SameSettings(settings, expected));
    }
}

TEST(BmpOptionsDialogTest, PaletteFiles) {
    test::ScratchDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        const std::string path = dir.File(name);
        test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
        return path;
    };
    const std::string three = write("three.gpl",
                                    "GIMP Palette\nName: three\n255 0 0 red\n"
                                    "0 0 0\n255 255 255\n");
    std::string many;
    for (int i = 0; i < 257; ++i) many += "#0000" + std::string(i % 2 ? "ff" : "00") + "\n";
    const struct {
        const char* name;
        std::string path;
        const char* reason;  // null: taken
    } Cases[] = {
        {"a GIMP palette", three, nullptr},
        {"#rrggbb lines", write("two.txt", "#102030\n\n#FFEEDD\n"), nullptr},
        {"missing", dir.File("none.gpl"), "No such file or directory"},
        {"empty", write("empty.gpl", ""), "no colours"},
        {"a malformed line", write("bad.txt", "#000000\nwhite\n"),
         "line 2: 'white' is not a colour (#rrggbb or rrggbb)"},
        {"257 colours", write("many.txt", many), "more than 256 colours"},
        {"a folder", dir.path().string(), "Is a directory"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        ConvertSettings settings;
        settings.palette = *BuiltInPalette("bw");
        settings.bitsPerPixel = 1;
        settings.colorCount = 2;
        const ConvertSettings before = settings;
        BmpOptionsDialog dialog(settings);
        const bool taken = dialog.UsePaletteFile(QString::fromStdString(c.path));
        EXPECT_EQ(taken, c.reason == nullptr);
        if (c.reason != nullptr) {
            // Said, and the earlier choice stays as it was.
            EXPECT_THAT(reporter.texts,
                        ElementsAre("The palette file " + c.path + " cannot be used: " + c.reason));
            EXPECT_EQ(dialog.paletteBox()->currentIndex(), BuiltIn("bw"));
            EXPECT_EQ(dialog.paletteFileEdit()->text(), "");
            dialog.okButton()->click();
            EXPECT_TRUE(SameSettings(settings, before));
            continue;
        }
        EXPECT_THAT(reporter.texts, IsEmpty());
        EXPECT_EQ(dialog.paletteBox()->currentIndex(), dialog.FileItem());
        EXPECT_EQ(dialog.paletteFileEdit()->text().toStdString(), c.path);
        EXPECT_EQ(CheckedBits(dialog), c.path == three ? 4 : 1);
        dialog.okButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const PaletteResult read = ReadPaletteFile(c.path);
        ASSERT_TRUE(read.palette.has_value());
        EXPECT_EQ(settings.palette.name, c.path);
        EXPECT_EQ(settings.palette.count, read.palette->count);
        EXPECT_EQ(settings.palette.entries, read.palette->entries);
        EXPECT_EQ(settings.colorCount, read.palette->count);

        // Opened again, the file is shown and chosen.
        BmpOptionsDialog again(settings);
        EXPECT_EQ(again.paletteBox()->currentIndex(), again.FileItem());
        EXPECT_EQ(again.paletteFileEdit()->text().toStdString(), c.path);
        EXPECT_TRUE(again.browseButton()->isEnabled());
    }
}

TEST(BmpOptionsDialogTest, PaletteFileIsReadAgainOnOk) {
    test::ScratchDir dir;
    const std::string path = dir.File("panel.txt");
    const auto write = [&](const std::string& text) {
        test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
    };
    test::RecordingReporter reporter;
    ConvertSettings settings;
    BmpOptionsDialog dialog(settings);

    // The file entry chosen with no file: OK says so and stays.
    Choose(dialog.paletteBox(), dialog.FileItem());
    dialog.okButton()->click();
    EXPECT_THAT(reporter.texts,
                ElementsAre("Choose a palette file (Browse...), or another palette"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings.bitsPerPixel, 24);

    write("#000000\n#ffffff\n");
    ASSERT_TRUE(dialog.UsePaletteFile(QString::fromStdString(path)));
    EXPECT_EQ(CheckedBits(dialog), 1);

    // Grown to 5 colours since: the depth that holds them is checked and shown first.
    reporter.texts.clear();
    write("#000000\n#ffffff\n#ff0000\n#00ff00\n#0000ff\n");
    dialog.okButton()->click();
    EXPECT_THAT(reporter.texts,
                ElementsAre("The palette file " + path +
                            " now has 5 colours, more than the depth chosen holds"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(CheckedBits(dialog), 4);
    EXPECT_EQ(dialog.countEdit()->text(), "5");

    // Broken since: said, nothing stored.
    reporter.texts.clear();
    write("#000000\n#ffffff\n#ff00\n");
    dialog.okButton()->click();
    EXPECT_THAT(reporter.texts, ElementsAre("The palette file " + path +
                                            " cannot be used: line 3: '#ff00' is not a colour "
                                            "(#rrggbb or rrggbb)"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings.palette.count, 0);

    // Mended: taken as it is now.
    reporter.texts.clear();
    write("#000000\n#ffffff\n#ff0000\n");
    dialog.okButton()->click();
    EXPECT_THAT(reporter.texts, IsEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.bitsPerPixel, 4);
    EXPECT_EQ(settings.palette.count, 3);
    EXPECT_EQ(settings.colorCount, 3);
}

TEST(BmpOptionsDialogTest, BrowseChoosesAPaletteFile) {
    test::ScratchDir dir;
    const std::string path = dir.File("seven.gpl");
    const std::string text =
        "GIMP Palette\n0 0 0\n255 255 255\n0 255 0\n0 0 255\n255 0 0\n"
        "255 255 0\n255 128 0\n";
    test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
    ConvertSettings settings;
    BmpOptionsDialog dialog(settings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Choose(dialog.paletteBox(), dialog.FileItem());

    test::ModalDriver driver;
    driver.Expect<QFileDialog>("palette chooser", [&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Palette File");
        EXPECT_EQ(d->nameFilters(), QStringList({"Palettes (*.gpl *.txt *.hex)",
                                                 "GIMP Palette (*.gpl)", "All Files (*)"}));
        test::TypeFileName(d, QString::fromStdString(path));
        test::AcceptFileDialog(d);
    });
    dialog.browseButton()->click();
    EXPECT_THAT(driver.failures, IsEmpty());
    EXPECT_TRUE(driver.AllDone());
    EXPECT_EQ(dialog.paletteFileEdit()->text().toStdString(), path);
    EXPECT_EQ(CheckedBits(dialog), 4);
    dialog.okButton()->click();
    EXPECT_EQ(settings.palette.entries, BuiltInPalette("epaper7")->entries);
    EXPECT_EQ(settings.bitsPerPixel, 4);
}

TEST(BmpOptionsDialogTest, KeyboardMnemonics) {
    ConvertSettings settings;
    BmpOptionsDialog dialog(settings);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_4, Qt::AltModifier);
    QTest::qWait(300);  // a mnemonic presses its button after a short animation
    EXPECT_TRUE(dialog.depthButton(2)->isChecked());
    EXPECT_EQ(dialog.countEdit()->text(), "16");
    QTest::keyClick(dialog.windowHandle(), Qt::Key_G, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_TRUE(dialog.grayscaleBox()->isChecked());
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings.bitsPerPixel, 24);
}

// The widgets Tab reaches, in order, starting from `first`; the edit inside the quality box
// counts as the box.
std::vector<QWidget*> TabOrder(QWidget* first, int count) {
    std::vector<QWidget*> order;
    QWidget* w = first;
    for (int guard = 0; static_cast<int>(order.size()) < count && guard < 200; ++guard) {
        QWidget* shown = w;
        if (w->parentWidget() != nullptr && w->parentWidget()->focusProxy() == w) {
            shown = w->parentWidget();
        }
        if (w->focusProxy() == nullptr && (w->focusPolicy() & Qt::TabFocus) != 0 &&
            (order.empty() || order.back() != shown)) {
            order.push_back(shown);
        }
        w = w->nextInFocusChain();
    }
    return order;
}

TEST(OptionDialogsTabOrderTest, FromTheFirstSettingToCancel) {
    ConvertSettings settings;
    JpegOptionsDialog jpeg(settings);
    EXPECT_THAT(TabOrder(jpeg.qualityEdit(), 6),
                ElementsAre(jpeg.qualityEdit(), jpeg.slider(), jpeg.progressiveBox(),
                            jpeg.grayscaleBox(), jpeg.okButton(), jpeg.cancelButton()));
    BmpOptionsDialog bmp(settings);
    const auto order = TabOrder(bmp.depthButton(0), 19);
    const std::vector<QWidget*> expected = {
        bmp.depthButton(0),    bmp.depthButton(4), bmp.depthButton(1),  bmp.depthButton(2),
        bmp.depthButton(3),    bmp.grayscaleBox(), bmp.countEdit(),     bmp.paletteBox(),
        bmp.paletteFileEdit(), bmp.browseButton(), bmp.ditherBox(),     bmp.strengthBox(),
        bmp.linearBox(),       bmp.refineBox(),    bmp.saturationBox(), bmp.contrastBox(),
        bmp.brightnessBox(),   bmp.okButton(),     bmp.cancelButton()};
    EXPECT_THAT(order, ::testing::ElementsAreArray(expected));
}

TEST(AboutDialogTest, OnlyOkClosesIt) {
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About Imagewright");
    QStringList texts = LabelTexts(about);
    texts.removeAll(QString());
    EXPECT_THAT(texts,
                ::testing::UnorderedElementsAre("Imagewright Version 1.01",
                                                "Jpeg portions are based on IJG Jpeg library 6b"));
    const auto* icon = about.findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_TRUE(about.okButton()->isDefault());

    about.show();
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(about.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(about.isVisible());
    about.close();
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(about.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace pixelbay
