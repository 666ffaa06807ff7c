// SPDX-License-Identifier: MIT
// The Resize dialog, driven as the user would: the values it opens with and where the focus
// is, what each fit enables, what OK stores and Cancel keeps, the values it refuses with the
// dialog left open, and its keyboard mnemonics.
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "support/RecordingReporter.h"
#include "ui/ResizeDialog.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr std::size_t Inside = 0, Cover = 1, Pad = 2, Stretch = 3;

void Show(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

TEST(ResizeDialogTest, OpensWithTheLastValuesAndTheSizeFocused) {
    ResizeChoice choice{"640x480", ResizeFit::Pad, "#102030"};
    ResizeDialog dialog(choice, 1200, 800);
    EXPECT_EQ(dialog.windowTitle(), "Resize");
    EXPECT_EQ(dialog.sizeEdit()->text(), "640x480");
    EXPECT_TRUE(dialog.fitButton(Pad)->isChecked());
    EXPECT_EQ(dialog.backgroundEdit()->text(), "#102030");
    EXPECT_TRUE(dialog.backgroundEdit()->isEnabled());
    EXPECT_TRUE(dialog.okButton()->isDefault());
    // The picture inside 640x480 is 640 x 427, on a canvas of the box.
    EXPECT_EQ(dialog.resultLabel()->text(), "It becomes 640 x 480.");
    Show(dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog.sizeEdit());
    EXPECT_EQ(dialog.sizeEdit()->selectedText(), "640x480") << "typing replaces it";

    // The first time in a session: nothing typed yet, inside, white.
    ResizeChoice first;
    ResizeDialog fresh(first, 1200, 800);
    EXPECT_EQ(fresh.sizeEdit()->text(), "");
    EXPECT_TRUE(fresh.fitButton(Inside)->isChecked());
    EXPECT_EQ(fresh.backgroundEdit()->text(), "white");
    EXPECT_FALSE(fresh.backgroundEdit()->isEnabled());
    EXPECT_EQ(fresh.resultLabel()->text(), "");
    Show(fresh);
    EXPECT_EQ(QApplication::focusWidget(), fresh.sizeEdit());
}

TEST(ResizeDialogTest, WhatEachFitEnablesAndMakes) {
    // A 1200 x 800 picture into 600x600, and into one side.
    const struct {
        const char* name;
        std::size_t fit;
        QString size;
        bool background;  // enabled
        QString result;
    } Cases[] = {
        // clang-format off
        {"inside keeps the aspect ratio", Inside, "600x600", false, "It becomes 600 x 400."},
        {"cover fills the box", Cover, "600x600", false, "It becomes 600 x 600."},
        {"pad fills it with the background", Pad, "600x600", true, "It becomes 600 x 600."},
        {"stretch is the box", Stretch, "600x600", false, "It becomes 600 x 600."},
        {"width only", Stretch, "300x", false, "It becomes 300 x 200."},
        {"height only, enlarged", Inside, "x1600", false, "It becomes 2400 x 1600."},
        {"an upper-case X", Inside, "600X600", false, "It becomes 600 x 400."},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ResizeChoice choice;
        ResizeDialog dialog(choice, 1200, 800);
        dialog.fitButton(c.fit)->click();
        dialog.sizeEdit()->setText(c.size);
        EXPECT_TRUE(dialog.fitButton(c.fit)->isChecked());
        EXPECT_EQ(dialog.backgroundEdit()->isEnabled(), c.background);
        EXPECT_EQ(dialog.resultLabel()->text(), c.result);
    }
}

TEST(ResizeDialogTest, OkStoresCancelKeepsEverything) {
    ResizeChoice choice;
    {
        ResizeDialog dialog(choice, 400, 300);
        dialog.sizeEdit()->setText(" 200x100 ");
        dialog.fitButton(Pad)->click();
        dialog.backgroundEdit()->setText("#FF8000");
        test::RecordingReporter reporter;
        dialog.okButton()->click();
        EXPECT_THAT(reporter.texts, IsEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.request().width, 200);
        EXPECT_EQ(dialog.request().height, 100);
        EXPECT_EQ(dialog.request().fit, ResizeFit::Pad);
        EXPECT_EQ(dialog.request().background, 0xFF8000u);
    }
    EXPECT_EQ(choice.size, "200x100");
    EXPECT_EQ(choice.fit, ResizeFit::Pad);
    EXPECT_EQ(choice.background, "#FF8000");

    // A background that pad would refuse does not matter to the other fits: it stays as typed.
    {
        ResizeDialog dialog(choice, 400, 300);
        dialog.sizeEdit()->setText("x50");
        dialog.fitButton(Cover)->click();
        dialog.backgroundEdit()->setText("not a colour");
        test::RecordingReporter reporter;
        dialog.okButton()->click();
        EXPECT_THAT(reporter.texts, IsEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.request().width, 0);
        EXPECT_EQ(dialog.request().height, 50);
        EXPECT_EQ(dialog.request().fit, ResizeFit::Cover);
    }
    EXPECT_EQ(choice.size, "x50");
    EXPECT_EQ(choice.fit, ResizeFit::Cover);
    EXPECT_EQ(choice.background, "not a colour");

    // Cancel, by its button or by Escape, keeps the values of the last OK.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        ResizeDialog dialog(choice, 400, 300);
        Show(dialog);
        dialog.sizeEdit()->setText("10x10");
        dialog.fitButton(Stretch)->click();
        dialog.backgroundEdit()->setText("black");
        if (escape) {
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
        } else {
            dialog.cancelButton()->click();
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(choice.size, "x50");
        EXPECT_EQ(choice.fit, ResizeFit::Cover);
        EXPECT_EQ(choice.background, "not a colour");
    }
}

TEST(ResizeDialogTest, RefusalsSayWhyAndKeepTheDialogOpenWithTheValues) {
    const struct {
        const char* name;
        QString size;
        std::size_t fit;
        QString background;
        const char* message;  // the start of the one message
        bool sizeAtFault;     // else the background's field
    } Cases[] = {
        // clang-format off
        {"empty", "", Inside, "white", "The size \"\" cannot be used: ", true},
        {"no sides", "x", Inside, "white", "The size \"x\" cannot be used: ", true},
        {"zero", "0x0", Inside, "white", "The size \"0x0\" cannot be used: ", true},
        {"one side zero", "0x100", Stretch, "white", "The size \"0x100\" cannot be used: ", true},
        {"negative", "-20x10", Inside, "white", "The size \"-20x10\" cannot be used: ", true},
        {"letters", "big", Cover, "white", "The size \"big\" cannot be used: ", true},
        {"a third side", "10x10x10", Inside, "white", "The size \"10x10x10\" cannot be used: ",
         true},
        {"a box beyond the picture limit", "50000x50000", Pad, "white",
         "The size \"50000x50000\" cannot be used: ", true},
        {"a picture beyond the limit from one side", "x40000", Inside, "white",
         "The resized picture is too large", true},
        {"pad on an unknown colour", "100x100", Pad, "chartreuse-ish",
         "The background \"chartreuse-ish\" cannot be used: give #rrggbb or one of ", false},
        {"pad on a short hex colour", "100x100", Pad, "#fff",
         "The background \"#fff\" cannot be used: ", false},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ResizeChoice choice{"1x1", ResizeFit::Inside, "white"};
        ResizeDialog dialog(choice, 4000, 3000);
        Show(dialog);
        dialog.fitButton(c.fit)->click();
        dialog.sizeEdit()->setText(c.size);
        dialog.backgroundEdit()->setText(c.background);
        test::RecordingReporter reporter;
        dialog.okButton()->click();
        ASSERT_THAT(reporter.texts, SizeIs(1));
        EXPECT_THAT(reporter.texts[0], StartsWith(c.message));
        const std::string start = c.message;
        if (start.ends_with(": ")) {
            EXPECT_GT(reporter.texts[0].size(), start.size()) << "a reason";
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // What was typed stays, the field at fault has the focus, and nothing was stored.
        EXPECT_EQ(dialog.sizeEdit()->text(), c.size);
        EXPECT_EQ(dialog.backgroundEdit()->text(), c.background);
        EXPECT_TRUE(dialog.fitButton(c.fit)->isChecked());
        EXPECT_EQ(QApplication::focusWidget(),
                  c.sizeAtFault ? dialog.sizeEdit() : dialog.backgroundEdit());
        EXPECT_EQ(choice.size, "1x1");
        EXPECT_EQ(choice.background, "white");
        // The result line says why before OK is pressed (nothing for an empty box).
        const std::string said = dialog.resultLabel()->text().toStdString();
        if (c.size.isEmpty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_THAT(said, StartsWith("Cannot be made: "));
            EXPECT_GT(said.size(), std::string("Cannot be made: .").size());
        }
    }
}

TEST(ResizeDialogTest, KeyboardMnemonicsAreUniqueAndWork) {
    ResizeChoice choice;
    ResizeDialog dialog(choice, 400, 300);
    std::map<QChar, QString> seen;
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) continue;
        const QChar key = text[amp + 1].toLower();
        EXPECT_FALSE(seen.count(key)) << text.toStdString() << " and " << seen[key].toStdString();
        seen[key] = text;
    }
    EXPECT_EQ(seen.size(), 6u) << "Size, the four fits and Background";

    Show(dialog);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_P, Qt::AltModifier);
    QTest::qWait(300);  // a mnemonic presses its button after a short animation
    EXPECT_TRUE(dialog.fitButton(Pad)->isChecked());
    QTest::keyClick(dialog.windowHandle(), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.backgroundEdit());
    QTest::keyClick(dialog.windowHandle(), Qt::Key_T, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_TRUE(dialog.fitButton(Stretch)->isChecked());
    EXPECT_FALSE(dialog.backgroundEdit()->isEnabled());
    QTest::keyClick(dialog.windowHandle(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.sizeEdit());
    QTest::keyClicks(QApplication::focusWidget(), "120x90");
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(choice.size, "120x90");
    EXPECT_EQ(choice.fit, ResizeFit::Stretch);
}

}  // namespace
}  // namespace pixelbay
