// SPDX-License-Identifier: MIT
// The JPEG and BMP option dialogs and the About box, driven without exec(): the tests poke the
// widgets as the user would and press OK or Cancel.
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest/QTest>

#include "support/RecordingReporter.h"
#include "ui/AboutDialog.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/DialogNumber.h"
#include "ui/JpegOptionsDialog.h"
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
           a.bitsPerPixel == b.bitsPerPixel && a.colorCount == b.colorCount;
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
    EXPECT_THAT(LabelTexts(dialog), ElementsAre("How many colors to use?:"));

    settings.bitsPerPixel = 4;
    settings.colorCount = 9;
    BmpOptionsDialog four(settings);
    EXPECT_TRUE(four.depthButton(2)->isChecked());
    EXPECT_EQ(four.countEdit()->text(), "9");
    EXPECT_TRUE(four.countEdit()->isEnabled());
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
    const auto order = TabOrder(bmp.depthButton(3), 5);
    EXPECT_THAT(order, ElementsAre(bmp.depthButton(3), bmp.grayscaleBox(), bmp.countEdit(),
                                   bmp.okButton(), bmp.cancelButton()));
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
