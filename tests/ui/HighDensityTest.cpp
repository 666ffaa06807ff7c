// SPDX-License-Identifier: MIT
// The window on a screen of twice the density (QT_SCALE_FACTOR=2): 100% is one picture pixel
// per device pixel, so the file's own pixels show, not doubled ones.
#include <gtest/gtest.h>
#include <QScrollBar>
#include <QtTest/QTest>

#include "image/Picture.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"

namespace pixelbay {
namespace {

// Gives neighbouring pixels different colours, so a shift by a single pixel is noticed. For (31,
// 17) red is 1334 & 255 = 54, green 1056 & 255 = 32 and blue 93.
QRgb Pattern(int x, int y) {
    return qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * 3) & 255);
}

// Stores the pattern as the picture keeps it: blue, green, red, with the bottom row first and no
// padding between rows. At 900 x 700 the top row, y = 0, goes to row 699, which starts at byte 699
// * 900 * 3 = 1887300.
void Fill(Picture& picture, int width, int height) {
    picture.width = width;
    picture.height = height;
    picture.pixels = AllocateBlock(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p =
                picture.pixels.get() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(qBlue(Pattern(x, y)));
            p[1] = static_cast<std::uint8_t>(qGreen(Pattern(x, y)));
            p[2] = static_cast<std::uint8_t>(qRed(Pattern(x, y)));
        }
    }
}

TEST(HighDensityTest, ActualSizeIsOnePicturePixelPerDevicePixel) {
    MainWindow window;
    window.resize(320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PictureView* view = window.view();
    // The expected values below rest on a ratio of 2, so the test stops here on a screen of
    // another density.
    ASSERT_DOUBLE_EQ(view->viewport()->devicePixelRatioF(), 2.0);
    Fill(window.picture(), 900, 700);
    view->PictureChanged(false);
    view->ScrollTo({31, 17});  // device pixels: an odd offset, half a logical pixel

    for (const int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        view->SetZoom(zoom);
        // Scrolling again after the zoom change keeps the comparison independent of where SetZoom
        // leaves the view.
        view->ScrollTo({31, 17});
        EXPECT_EQ(view->scaledSize(), QSize(900 * zoom, 700 * zoom));
        const QImage shot = view->viewport()->grab().toImage();
        ASSERT_EQ(shot.size(), view->viewport()->size() * 2) << "device pixels";
        int wrong = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                // Integer division maps device pixels to picture pixels. At zoom 2, device column
                // 0 is (0 + 31) / 2 = 15 and column 1 is 16, so the view starts on the second half
                // of a doubled pixel. Mismatches are all counted, but three at most are printed.
                if (shot.pixel(x, y) != Pattern((x + 31) / zoom, (y + 17) / zoom) && ++wrong <= 3) {
                    ADD_FAILURE() << "device pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Best Fit measures the view in device pixels too.
    view->SetBestFit(true);
    const QSize room = view->maximumViewportSize() * 2;
    const QSize scaled = view->scaledSize();
    // Keeping the proportions, a fitted picture touches the room's edge in one direction at least
    // and exceeds it in neither.
    EXPECT_TRUE(scaled.width() == room.width() || scaled.height() == room.height())
        << scaled.width() << "x" << scaled.height() << " in " << room.width() << "x"
        << room.height();
    EXPECT_LE(scaled.width(), room.width());
    EXPECT_LE(scaled.height(), room.height());
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace pixelbay
