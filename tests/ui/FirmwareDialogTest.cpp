// SPDX-License-Identifier: MIT
// The firmware dialog of Save As offers what the kind takes and writes, on OK only, the
// settings pixelbay-convert's options make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "support/RecordingReporter.h"
#include "ui/FirmwareOptionsDialog.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

void Choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

TEST(FirmwareOptionsDialogTest, EachKindOffersItsLayouts) {
    ConvertSettings settings;
    {
        FirmwareOptionsDialog xbm(FileKind::Xbm, settings);
        EXPECT_THAT(Items(xbm.layoutBox()), ElementsAre("mono-h-lsb"));
        EXPECT_FALSE(xbm.layoutBox()->isEnabled());
        EXPECT_THAT(Items(xbm.paletteBox()), ElementsAre("bw (black and white)"));
        EXPECT_TRUE(xbm.thresholdBox()->isEnabled());
        EXPECT_FALSE(xbm.attributeEdit()->isEnabled());
        EXPECT_FALSE(xbm.lsbBox()->isEnabled());
    }
    {
        FirmwareOptionsDialog lvgl(FileKind::LvglBin, settings);
        EXPECT_THAT(Items(lvgl.layoutBox()),
                    ElementsAre("mono-h", "2", "4", "8", "rgb565", "rgb565-be", "rgb888"));
        EXPECT_EQ(lvgl.layoutBox()->currentText(), "rgb565");
        EXPECT_EQ(lvgl.paletteBox()->count(), 0);
        EXPECT_TRUE(lvgl.greyBox()->isEnabled());
        Choose(lvgl.layoutBox(), "4");
        EXPECT_FALSE(lvgl.lsbBox()->isEnabled()) << "LVGL's indices come high bits first";
    }
    FirmwareOptionsDialog header(FileKind::CHeader, settings);
    EXPECT_EQ(header.layoutBox()->count(), 11);
    Choose(header.layoutBox(), "4");
    // Adaptive and the built-ins of 16 colours or fewer.
    EXPECT_THAT(Items(header.paletteBox()),
                ElementsAre("Adaptive", "bw", "gray4", "gray16", "vga16", "epaper7", "bwr", "bwry",
                            "spectra6"));
    EXPECT_TRUE(header.lsbBox()->isEnabled());
    EXPECT_FALSE(header.thresholdBox()->isEnabled());
    EXPECT_FALSE(header.invertBox()->isEnabled());
    EXPECT_FALSE(header.ditherBox()->isEnabled()) << "the adaptive palette dithers its own way";
    Choose(header.paletteBox(), "spectra6");
    EXPECT_TRUE(header.ditherBox()->isEnabled());
    EXPECT_FALSE(header.greyBox()->isEnabled());
    Choose(header.layoutBox(), "planes");
    EXPECT_THAT(Items(header.paletteBox()), ElementsAre("bwr (black, white and red)"));
}

TEST(FirmwareOptionsDialogTest, OkWritesWhatTheOptionsWouldCancelNothing) {
    ConvertSettings settings;
    {
        FirmwareOptionsDialog dialog(FileKind::Raw, settings);
        Choose(dialog.layoutBox(), "mono-v");
        dialog.thresholdBox()->setChecked(true);
        dialog.thresholdValue()->setValue(90);
        EXPECT_FALSE(dialog.ditherBox()->isEnabled()) << "a threshold does not dither";
        dialog.invertBox()->setChecked(true);
        Choose(dialog.rotateBox(), "90 degrees clockwise");
        Choose(dialog.flipBox(), "Vertical");
        dialog.cancelButton()->click();
    }
    EXPECT_EQ(settings.panel.layout, PanelLayout::Rgb565);
    EXPECT_FALSE(settings.turn.Any());
    EXPECT_FALSE(settings.threshold);
    {
        FirmwareOptionsDialog dialog(FileKind::Raw, settings);
        Choose(dialog.layoutBox(), "mono-v");
        dialog.thresholdBox()->setChecked(true);
        dialog.thresholdValue()->setValue(90);
        dialog.invertBox()->setChecked(true);
        Choose(dialog.rotateBox(), "90 degrees clockwise");
        Choose(dialog.flipBox(), "Vertical");
        dialog.okButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings.panel.layout, PanelLayout::MonoV);
    EXPECT_EQ(settings.palette.name, "bw");
    EXPECT_EQ(settings.colorCount, 2);
    EXPECT_EQ(settings.threshold, 90);
    EXPECT_EQ(settings.dither, Dither::None);
    EXPECT_TRUE(settings.invert);
    EXPECT_EQ(settings.turn.degrees, 90);
    EXPECT_EQ(settings.turn.flip, Flip::Vertical);
    {
        // The dialog opens with what it wrote.
        FirmwareOptionsDialog dialog(FileKind::Raw, settings);
        EXPECT_EQ(dialog.layoutBox()->currentText(), "mono-v");
        EXPECT_TRUE(dialog.thresholdBox()->isChecked());
        EXPECT_EQ(dialog.thresholdValue()->value(), 90);
        EXPECT_EQ(dialog.rotateBox()->currentText(), "90 degrees clockwise");
    }
    // LVGL's grey at 8 bits is its L8.
    ConvertSettings lvgl;
    {
        FirmwareOptionsDialog dialog(FileKind::LvglC, lvgl);
        Choose(dialog.layoutBox(), "8");
        dialog.greyBox()->setChecked(true);
        dialog.okButton()->click();
    }
    EXPECT_TRUE(lvgl.panel.luma);
    EXPECT_EQ(lvgl.grayscale, 1);
    EXPECT_EQ(lvgl.palette.count, 0);
    EXPECT_EQ(lvgl.colorCount, 256);
}

TEST(FirmwareOptionsDialogTest, AnAttributeThatCannotBeUsedIsSaidAndTheDialogStays) {
    ConvertSettings settings;
    test::RecordingReporter reporter;
    FirmwareOptionsDialog dialog(FileKind::CHeader, settings);
    dialog.attributeEdit()->setText("PROGMEM; int x");
    dialog.show();
    dialog.okButton()->click();
    EXPECT_THAT(reporter.texts,
                ElementsAre("The C attribute PROGMEM; int x cannot be used: only letters, "
                            "digits, _, spaces, commas, dots, balanced parentheses and "
                            "\"strings\" of those"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(settings.panel.attribute.empty());
    dialog.attributeEdit()->setText("__attribute__((aligned(4)))");
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.panel.attribute, "__attribute__((aligned(4)))");
}

}  // namespace
}  // namespace pixelbay
