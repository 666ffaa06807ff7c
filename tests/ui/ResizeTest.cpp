// SPDX-License-Identifier: MIT
// The Resize dialog, driven without exec() as the user would, and Convert > Resize in the main
// window: the picture shown as it will be written, marked not saved, and the conversion after it
// made from the resized picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/MainWindow.h"
#include "ui/QtReportSink.h"
#include "ui/ResizeDialog.h"
#include "workflow/ResizeText.h"

namespace pixelbay {
namespace {

using test::ModalDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the resize dialog first by itself and then through the main window. The dialog tests
// build a ResizeDialog on a ResizeRequest, set its widgets, click a button and then read both the
// dialog's result and the request, which an accepted OK writes back to. The window test opens a
// generated BMP and triggers the menu actions while a ModalDriver answers the dialogs. Its blocks
// build on one another: the second resize and the conversion to BMP work on the picture and
// request that the first resize left, so their order matters.
TEST(ResizeDialogTest, OpensWithTheRequestAndTheSizeFieldFocused) {
    ResizeRequest request;
    request.width = 800;
    request.fit = Fit::Pad;
    request.background = Colour{0, 0, 128};
    ResizeDialog dialog(request);
    EXPECT_EQ(dialog.windowTitle(), "Resize");
    // The request gives no height, so nothing follows the x.
    EXPECT_EQ(dialog.sizeEdit()->text(), "800x");
    // The entries of the fit box stand in the order of the Fit values, so index 2 is Fit::Pad.
    EXPECT_EQ(dialog.fitBox()->currentIndex(), 2);
    EXPECT_EQ(dialog.fitBox()->count(), 4);
    // The colour comes back as two hex digits per channel: 128 is 0x80, hence #000080.
    EXPECT_EQ(dialog.backgroundEdit()->text(), "#000080");
    EXPECT_TRUE(dialog.backgroundEdit()->isEnabled());
    EXPECT_TRUE(dialog.okButton()->isDefault());
    // The dialog is not shown yet, so isVisible() would be false for any child. isVisibleTo()
    // tells whether the label would appear along with the dialog.
    EXPECT_FALSE(dialog.problemLabel()->isVisibleTo(&dialog));
    dialog.show();
    dialog.activateWindow();
    // QApplication::focusWidget() is null until one of the program's windows is active, so the
    // focus can be checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.sizeEdit());
    // The background is asked for only for pad.
    dialog.fitBox()->setCurrentIndex(1);
    EXPECT_FALSE(dialog.backgroundEdit()->isEnabled());
}

TEST(ResizeDialogTest, OkStoresGoodTextsAndStaysOpenOnABadOne) {
    // A width or height of 0 stands for a side not given. Rows that are refused leave their
    // numbers and colour empty, because the loop compares those only for accepted rows.
    const struct {
        const char* name;
        const char* size;
        int fit;
        const char* background;
        bool accepted;
        const char* problem;
        std::uint32_t width, height;
        Colour colour;
    } Cases[] = {
        // clang-format off
        {"both sides", "320x240", 0, "white", true, "", 320, 240, {255, 255, 255}},
        {"width only, spaces around", " 1024x ", 1, "white", true, "", 1024, 0, {255, 255, 255}},
        {"height only", "x480", 3, "white", true, "", 0, 480, {255, 255, 255}},
        {"pad on a colour", "100x100", 2, "#FFa500", true, "", 100, 100, {255, 165, 0}},
        {"pad on a name", "100x100", 2, "Teal", true, "", 100, 100, {0, 128, 128}},
        {"a bad background does not matter but for pad", "10x10", 0, "plaid", true, "", 10, 10, {255, 255, 255}},
        {"zero", "0x0", 0, "white", false, "Size: '0x0': each side given must be at least 1 pixel", 0, 0, {}},
        {"no size", "", 0, "white", false, "Size: '' is not a size: give WxH, Wx or xH in pixels", 0, 0, {}},
        {"too large", "60000x60000", 0, "white", false, "Size: '60000x60000' makes a picture of more than 2^31 - 1 bytes", 0, 0, {}},
        {"a bad background for pad", "10x10", 2, "plaid", false, "Background: 'plaid' is not a colour: give #rrggbb or a name such as white", 0, 0, {}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ResizeRequest request;
        // A copy taken before the dialog exists, so that a refused OK can be compared with the
        // whole request and not just with single fields.
        const ResizeRequest before = request;
        ResizeDialog dialog(request);
        dialog.sizeEdit()->setText(c.size);
        dialog.fitBox()->setCurrentIndex(c.fit);
        dialog.backgroundEdit()->setText(c.background);
        dialog.okButton()->click();
        // The dialog is never shown here. A QDialog's result starts as Rejected, so for a bad text
        // this says that OK did not accept.
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        if (c.accepted) {
            EXPECT_EQ(request.width, c.width);
            EXPECT_EQ(request.height, c.height);
            EXPECT_EQ(static_cast<int>(request.fit), c.fit);
            // In the plaid row with fit 0 the text names no colour, and the request is expected to
            // hold white all the same.
            EXPECT_EQ(request.background, c.colour);
        } else {
            EXPECT_EQ(request, before) << "a refused OK stores nothing";
            EXPECT_TRUE(dialog.problemLabel()->isVisibleTo(&dialog));
            EXPECT_EQ(dialog.problemLabel()->text().toStdString(), c.problem);
        }
    }
    // Cancel stores nothing.
    ResizeRequest request;
    ResizeDialog dialog(request);
    dialog.sizeEdit()->setText("10x10");
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(request.Active());
}

// A 60 x 40 BMP whose pixels Pillow makes.
void MakeBmp(const std::string& path) {
    // Each channel stays below 256 (at most 59 * 4 = 236 and 39 * 6 = 234), and blue is 90
    // throughout, so no source pixel is black. The check of the black padding relies on that.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.new('RGB', (60, 40))\n"
        "im.putdata([((x * 4) % 256, (y * 6) % 256, 90) for y in range(40) for x in range(60)])\n"
        "im.save(sys.argv[1], 'BMP')\n";
    // After -c the first argument is sys.argv[1], here the path. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(script) + " " +
                               test::ShellQuote(path)),
              0);
}

TEST(ResizeCommandTest, ShowsThePictureAsWrittenAndConvertsFromIt) {
    if (!test::HavePillow()) GTEST_SKIP() << "needs Debian's Pillow";
    test::ScratchDir dir;
    QtReportSink sink;
    ScopedReportSink scope{sink};
    MainWindow window;
    window.resize(320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction* resize = window.findChild<QAction*>("resize");
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->text(), "&Resize...");

    {
        // Nothing open: said so, and no dialog.
        test::RecordingReporter reporter;
        // The action stays usable without a picture, and no ModalDriver waits here, so a dialog
        // opened by mistake would have nobody to answer it.
        resize->trigger();
        EXPECT_THAT(reporter.texts, ElementsAre("No file open yet!"));
    }

    const std::string source = dir.File("a.bmp");
    MakeBmp(source);
    window.OpenFiles({source});
    // Stops the test if the file was not made or not opened, since all that follows needs the 60 x
    // 40 picture.
    ASSERT_EQ(window.picture().width, 60);
    {
        ModalDriver driver;
        // The answer must be queued before trigger(), which returns only when the modal dialog has
        // closed.
        driver.Expect<ResizeDialog>("Resize", [](ResizeDialog* d) {
            // 60 x 40 fitted into 30 x 30 is halved to 30 x 20, which leaves 10 rows to be filled
            // with the background.
            d->sizeEdit()->setText("30x30");
            d->fitBox()->setCurrentIndex(2);  // pad
            d->backgroundEdit()->setText("black");
            d->okButton()->click();
        });
        resize->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
        EXPECT_TRUE(driver.AllDone());
    }
    EXPECT_EQ(window.picture().width, 30);
    EXPECT_EQ(window.picture().height, 30);
    EXPECT_EQ(window.resizeRequest().fit, Fit::Pad);
    const std::string status = window.conversionStatus()->text().toStdString();
    EXPECT_THAT(status, ::testing::StartsWith("Resized to 30 x 30, BMP 24-bit: "));
    EXPECT_THAT(status, ::testing::EndsWith(", not saved"));
    // 54 bytes of headers, then 40 rows of 60 * 3 = 180 bytes. 180 is a multiple of 4, so the rows
    // need no fill bytes.
    EXPECT_EQ(test::ReadBytes(source).size(), 54u + 40 * 180) << "the source is untouched";
    // The padded rows at the top and bottom are black, as they will be written.
    const std::uint8_t* top = window.picture().pixels.get() + 29 * 30 * 3;
    // The pointer is at the first pixel of the last stored row, 29 rows of 90 bytes in. A pixel of
    // the source would add up to at least 90.
    EXPECT_EQ(top[0] + top[1] + top[2], 0);

    // The dialog opens again with what was said last; Cancel leaves everything.
    {
        ModalDriver driver;
        driver.Expect<ResizeDialog>("Resize again", [](ResizeDialog* d) {
            EXPECT_EQ(d->sizeEdit()->text(), "30x30");
            // The name typed was black; the dialog writes the stored colour in hex, not the text
            // as it was typed.
            EXPECT_EQ(d->backgroundEdit()->text(), "#000000");
            d->cancelButton()->click();
        });
        resize->trigger();
        EXPECT_TRUE(driver.AllDone());
    }
    EXPECT_EQ(window.picture().width, 30);

    // To Bmp at 4 bits starts from the resized picture.
    {
        ModalDriver driver;
        driver.Expect<BmpOptionsDialog>("BMP options", [](BmpOptionsDialog* d) {
            d->depthButton(2)->click();
            d->okButton()->click();
        });
        window.findChild<QAction*>("toBmp")->trigger();
        EXPECT_THAT(driver.failures, IsEmpty());
    }
    // A conversion made from the file again would be 60 wide.
    EXPECT_EQ(window.picture().width, 30);
    EXPECT_EQ(window.picture().sourceBitDepth, 4);
    EXPECT_THAT(window.conversionStatus()->text().toStdString(),
                ::testing::StartsWith("BMP 4-bit 16 colours: "));
}

}  // namespace
}  // namespace pixelbay
