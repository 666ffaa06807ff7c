// SPDX-License-Identifier: MIT
// The picture view on its own: what it shows at each zoom, compared pixel for pixel with the
// picture (nearest neighbour when enlarging, an exact area average computed here in floating
// point when reducing), Best Fit, scrolling by every input, zooming about the pointer, the
// frozen view and the hint of the empty view.
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QScrollBar>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "image/Picture.h"
#include "ui/PictureView.h"
#include "ui/ScaledDraw.h"

namespace pixelbay {
namespace {

struct Rgb {
    int r, g, b;
};

// Neighbours differ in every channel, so a shift by one pixel shows.
Rgb Pattern(int x, int y) {
    return {(x * 37 + y * 11) & 255, (x * 5 + y * 53 + 7) & 255, (x * x + 3 * y * y) & 255};
}

Picture MakePicture(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = AllocateBlock(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = Pattern(x, y);
            std::uint8_t* p =
                picture.pixels.get() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
        }
    }
    return picture;
}

// The exact mean of the picture area behind scaled pixel (x, y), partly covered pixels by
// their share.
Rgb AreaAverage(int width, int height, int scaledWidth, int scaledHeight, int x, int y) {
    const double spanX = static_cast<double>(width) / scaledWidth;
    const double spanY = static_cast<double>(height) / scaledHeight;
    const double x0 = x * spanX, x1 = (x + 1) * spanX, y0 = y * spanY, y1 = (y + 1) * spanY;
    double r = 0, g = 0, b = 0;
    for (int sy = static_cast<int>(y0); sy < y1 && sy < height; ++sy) {
        const double wy = std::min<double>(y1, sy + 1) - std::max<double>(y0, sy);
        for (int sx = static_cast<int>(x0); sx < x1 && sx < width; ++sx) {
            const double w = wy * (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx));
            const Rgb c = Pattern(sx, sy);
            r += w * c.r, g += w * c.g, b += w * c.b;
        }
    }
    const double area = spanX * spanY;
    return {static_cast<int>(std::lround(r / area)), static_cast<int>(std::lround(g / area)),
            static_cast<int>(std::lround(b / area))};
}

// Compares every device pixel of the view's area with `expected` for the scaled picture at
// the scroll position, and white beyond it. Returns the number of pixels off by more than
// `tolerance` in a channel (the first few are reported).
int Mismatches(PictureView& view, const std::function<Rgb(int, int)>& expected, int tolerance) {
    const QImage shot = view.viewport()->grab().toImage();
    // Centred in Best Fit when smaller than the view.
    const QPoint scroll = view.scrollPosition() - view.pictureOrigin();
    const QSize scaled = view.scaledSize();
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const int sx = x + scroll.x(), sy = y + scroll.y();
            const bool inside = sx >= 0 && sy >= 0 && sx < scaled.width() && sy < scaled.height();
            const Rgb want = inside ? expected(sx, sy) : Rgb{255, 255, 255};
            const QRgb got = shot.pixel(x, y);
            if (std::abs(qRed(got) - want.r) > tolerance ||
                std::abs(qGreen(got) - want.g) > tolerance ||
                std::abs(qBlue(got) - want.b) > tolerance) {
                if (++wrong <= 3) {
                    ADD_FAILURE() << "view pixel " << x << "," << y << " shows " << qRed(got) << ","
                                  << qGreen(got) << "," << qBlue(got) << ", want " << want.r << ","
                                  << want.g << "," << want.b;
                }
            }
        }
    }
    return wrong;
}

class ShownView {
public:
    ShownView(int width, int height, QSize size)
        : picture(MakePicture(width, height)), view(picture) {
        view.resize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.PictureChanged(false);
    }
    Picture picture;
    PictureView view;
};

int Bars(const PictureView& view) {
    return (view.horizontalScrollBar()->isVisible() ? 1 : 0) +
           (view.verticalScrollBar()->isVisible() ? 1 : 0);
}

TEST(PictureViewTest, EachZoomShowsThePictureExactly) {
    const struct {
        const char* name;
        int width, height;
        double zoom;
        int tolerance;
        bool enlarged;  // nearest neighbour; otherwise an area average
    } Cases[] = {
        // clang-format off
        {"100%: natural size on white", 30, 20, 1, 0, true},
        {"200%: each pixel a 2 x 2 block", 30, 20, 2, 0, true},
        {"400%: each pixel a 4 x 4 block", 17, 13, 4, 0, true},
        {"150%: blocks of one and two", 30, 20, 1.5, 0, true},
        {"3200%", 3, 2, 32, 0, true},
        {"50%: 2 x 2 area average", 40, 30, 0.5, 1, false},
        {"67%: shares of pixels", 30, 30, 2.0 / 3, 1, false},
        {"33%: 3 x 3 area average", 60, 45, 1.0 / 3, 1, false},
        {"50% of a large picture, from the half-size copy", 1100, 1000, 0.5, 1, false},
        {"25% of a large picture", 1100, 1000, 0.25, 1, false},
        // From the half-size copy the mean is exact where a scaled pixel's edges fall on even
        // picture pixels, as at these sizes; elsewhere an edge pair counts half each.
        {"1/64 of a large picture", 1024, 1088, 1.0 / 64, 1, false},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ShownView shown(c.width, c.height, {80, 60});
        PictureView& view = shown.view;
        view.SetZoom(c.zoom);
        ASSERT_DOUBLE_EQ(view.zoom(), c.zoom);
        const QSize scaled = view.scaledSize();
        EXPECT_EQ(scaled, QSize(static_cast<int>(c.width * c.zoom + 1e-9),
                                static_cast<int>(c.height * c.zoom + 1e-9)));
        // Somewhere in the middle, so that scrolling is part of it.
        view.ScrollTo(QPoint(scaled.width() / 3, scaled.height() / 3));
        const auto expected = [&](int x, int y) {
            if (c.enlarged) {
                return Pattern(static_cast<int>((x + 0.5) / c.zoom),
                               static_cast<int>((y + 0.5) / c.zoom));
            }
            return AreaAverage(c.width, c.height, scaled.width(), scaled.height(), x, y);
        };
        // The first paint is drawn from the picture; the half-size copy a large picture gets
        // right after it serves from then on, and shows the same.
        EXPECT_EQ(Mismatches(view, expected, c.tolerance), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.halfSizeBytes() > 0, c.width * c.height >= (1 << 20));
        EXPECT_EQ(Mismatches(view, expected, c.tolerance), 0);
        // The half-size copy is the only copy, and at most a quarter of the picture.
        const std::size_t scratch = static_cast<std::size_t>(80 * 60 * 4);
        EXPECT_LE(view.extraBytes(),
                  static_cast<std::size_t>(c.width) * c.height * 3 / 4 + scratch);
    }
}

TEST(PictureViewTest, BestFitShowsTheWholePictureAndNeverEnlarges) {
    ShownView shown(300, 200, {100, 100});
    PictureView& view = shown.view;
    view.SetBestFit(true);
    EXPECT_TRUE(view.bestFit());
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 / 3);
    EXPECT_EQ(view.scaledSize(), QSize(100, 66));
    EXPECT_EQ(view.pictureOrigin(), QPoint(0, 17)) << "centred the short way";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(Mismatches(
                  view, [](int x, int y) { return AreaAverage(300, 200, 100, 66, x, y); }, 1),
              0);

    // It follows the view's size.
    view.resize(150, 150);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.5);
    EXPECT_EQ(view.scaledSize(), QSize(150, 100));

    // A zoom command leaves it.
    view.ZoomIn();
    EXPECT_FALSE(view.bestFit());
    EXPECT_DOUBLE_EQ(view.zoom(), 2.0 / 3);

    // A picture that fits is not enlarged, and is centred in the view; at 100% it is drawn
    // from the top-left corner again.
    ShownView small(20, 10, {100, 100});
    small.view.SetBestFit(true);
    EXPECT_DOUBLE_EQ(small.view.zoom(), 1);
    EXPECT_EQ(small.view.pictureOrigin(), QPoint(40, 45));
    EXPECT_EQ(Mismatches(small.view, Pattern, 0), 0);
    const QImage centred = small.view.viewport()->grab().toImage();
    EXPECT_EQ(centred.pixel(2, 2), qRgb(255, 255, 255));
    const Rgb middle = Pattern(10, 5);
    EXPECT_EQ(centred.pixel(50, 50), qRgb(middle.r, middle.g, middle.b));
    small.view.resize(60, 30);
    EXPECT_EQ(small.view.pictureOrigin(), QPoint(20, 10)) << "it follows the view's size";
    EXPECT_EQ(Mismatches(small.view, Pattern, 0), 0);
    small.view.ActualSize();
    EXPECT_EQ(small.view.pictureOrigin(), QPoint(0, 0));
    EXPECT_EQ(Mismatches(small.view, Pattern, 0), 0);
}

// A change that brings or takes away the scroll bars has them shown or hidden before the view is
// painted: the first paint of a picture is of the view as it stays, and is not painted again
// under bars that appear later.
TEST(PictureViewTest, TheScrollBarsComeWithTheChangeNotAfterItsPaint) {
    ShownView shown(600, 400, {300, 200});  // shown, then the picture taken at 100%
    PictureView& view = shown.view;
    const struct {
        const char* name;
        std::function<void(PictureView&)> change;
        int bars;
    } Cases[] = {
        {"a picture larger than the view, opened", [](PictureView&) {}, 2},
        {"Best Fit", [](PictureView& v) { v.SetBestFit(true); }, 0},
        {"100%", [](PictureView& v) { v.ActualSize(); }, 2},
        {"a zoom that fits", [](PictureView& v) { v.SetZoom(0.5); }, 0},
        {"a zoom that does not", [](PictureView& v) { v.SetZoom(2); }, 2},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        c.change(view);
        EXPECT_EQ(Bars(view), c.bars);  // with no event handled in between
        const QSize painted = view.viewport()->size();
        EXPECT_EQ(painted, c.bars == 2
                               ? QSize(300, 200) - QSize(view.verticalScrollBar()->width(),
                                                         view.horizontalScrollBar()->height())
                               : QSize(300, 200));
        EXPECT_FALSE(test::WaitFor([&] { return view.viewport()->size() != painted; }, 100));
    }
}

TEST(PictureViewTest, BestFitHasNoScrollBarsFromAnyState) {
    // The picture has the view's shape, so that fitted it fills the view both ways: a scroll
    // bar left from before would cut off its right and bottom edges, and keep the other.
    const struct {
        const char* name;
        std::function<void(PictureView&)> before;
        QSize fitted;  // the view's size, and so the picture's, in Best Fit
    } Cases[] = {
        {"from 100%", [](PictureView&) {}, {300, 200}},
        {"zoomed in and scrolled",
         [](PictureView& v) {
             v.SetZoom(3);
             v.ScrollTo({500, 300});
         },
         {300, 200}},
        {"zoomed out", [](PictureView& v) { v.SetZoom(2.0 / 3); }, {300, 200}},
        {"in Best Fit, the view made larger",
         [](PictureView& v) {
             v.SetBestFit(true);
             v.SetZoom(2);
             v.resize(450, 300);
         },
         {450, 300}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ShownView shown(600, 400, {300, 200});
        PictureView& view = shown.view;
        c.before(view);
        // The scroll area shows and hides its bars once back in the event loop.
        ASSERT_TRUE(test::WaitFor([&] { return Bars(view) == 2; }));
        view.SetBestFit(true);
        EXPECT_TRUE(test::WaitFor([&] { return Bars(view) == 0; }));
        EXPECT_EQ(view.viewport()->size(), c.fitted);
        EXPECT_EQ(view.scaledSize(), c.fitted);
        EXPECT_EQ(view.scrollPosition(), QPoint(0, 0));
        // Every pixel, the last column and row included.
        const QSize scaled = view.scaledSize();
        EXPECT_EQ(Mismatches(
                      view,
                      [&](int x, int y) {
                          return AreaAverage(600, 400, scaled.width(), scaled.height(), x, y);
                      },
                      1),
                  0);
        // It follows the view's size without them.
        view.resize(c.fitted - QSize(60, 40));
        EXPECT_FALSE(test::WaitFor([&] { return Bars(view) > 0; }, 200));
        EXPECT_EQ(view.scaledSize(), view.viewport()->size());
        // Leaving Best Fit for a zoom larger than the view brings them back.
        view.ActualSize();
        EXPECT_TRUE(test::WaitFor([&] { return Bars(view) == 2; }));
    }

    // At a plain zoom too, a picture that fits the whole view needs no scroll bars.
    ShownView shown(600, 400, {300, 200});
    ASSERT_TRUE(test::WaitFor([&] { return Bars(shown.view) == 2; }));
    shown.view.SetZoom(0.5);
    EXPECT_EQ(shown.view.scaledSize(), QSize(300, 200));
    EXPECT_TRUE(test::WaitFor([&] { return Bars(shown.view) == 0; }));
    EXPECT_EQ(shown.view.viewport()->size(), QSize(300, 200));
}

TEST(PictureViewTest, ShowingAnotherPictureKeepsZoomAndPosition) {
    ShownView shown(1100, 1000, {200, 150});
    PictureView& view = shown.view;
    Picture other = MakePicture(1100, 1000);
    std::memset(other.pixels.get(), 0x40, 1100 * 1000 * 3);
    view.SetZoom(0.5);
    view.ScrollTo({100, 70});
    view.viewport()->grab();
    // A large picture gets its half-size copy right after its first paint; below 100% it is
    // drawn from it from then on.
    ASSERT_TRUE(test::WaitFor([&] { return view.halfSizeBytes() > 0; }));
    const QImage first = view.viewport()->grab().toImage();
    const std::size_t halfBytes = view.halfSizeBytes();
    // The paint scratch: the view within its scroll bars.
    const auto scratch = static_cast<std::size_t>(view.viewport()->width()) *
                         static_cast<std::size_t>(view.viewport()->height()) * 4;

    view.ShowPicture(other);
    EXPECT_EQ(&view.shownPicture(), &other);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.5);
    EXPECT_EQ(view.scrollPosition(), QPoint(100, 70));
    EXPECT_EQ(Mismatches(
                  view,
                  [](int, int) {
                      return Rgb{0x40, 0x40, 0x40};
                  },
                  0),
              0);
    EXPECT_EQ(view.extraBytes() - view.halfSizeBytes() - scratch, halfBytes)
        << "the first picture's copy is kept for the way back";

    // Back again: the kept copy serves at once, and the picture is shown as before.
    view.ShowPicture(shown.picture);
    EXPECT_EQ(view.halfSizeBytes(), halfBytes);
    EXPECT_EQ(view.viewport()->grab().toImage(), first);

    // A changed picture drops the copies, the kept one too.
    view.PictureChanged(true);
    EXPECT_EQ(view.extraBytes(), scratch);
    EXPECT_EQ(view.scrollPosition(), QPoint(100, 70));
}

TEST(PictureViewTest, ScrolledToTheBottomRightShowsTheLastPixels) {
    ShownView shown(300, 200, {100, 80});
    PictureView& view = shown.view;
    QTest::keyClick(&view, Qt::Key_End);
    const QSize area = view.viewport()->size();
    EXPECT_EQ(view.scrollPosition(), QPoint(300 - area.width(), 200 - area.height()));
    const QImage shot = view.viewport()->grab().toImage();
    ASSERT_EQ(shot.size(), area);
    // The view's last pixel is the picture's last, and so on for the whole area.
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const Rgb want = Pattern(300 - area.width() + x, 200 - area.height() + y);
            ASSERT_EQ(shot.pixel(x, y), qRgb(want.r, want.g, want.b)) << x << "," << y;
        }
    }
}

void Wheel(QWidget* target, QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST(PictureViewTest, EveryInputScrolls) {
    const int lines = QApplication::wheelScrollLines();
    const struct {
        const char* name;
        QPoint from;
        std::function<void(PictureView&)> input;
        std::function<QPoint(const PictureView&)> to;
    } Cases[] = {
        {"right arrow",
         {0, 0},
         [](PictureView& v) { QTest::keyClick(&v, Qt::Key_Right); },
         [](const PictureView&) { return QPoint(40, 0); }},
        {"down arrow",
         {0, 0},
         [](PictureView& v) { QTest::keyClick(&v, Qt::Key_Down); },
         [](const PictureView&) { return QPoint(0, 40); }},
        {"left and up arrows",
         {100, 100},
         [](PictureView& v) {
             QTest::keyClick(&v, Qt::Key_Left);
             QTest::keyClick(&v, Qt::Key_Up);
         },
         [](const PictureView&) { return QPoint(60, 60); }},
        {"page down",
         {0, 0},
         [](PictureView& v) { QTest::keyClick(&v, Qt::Key_PageDown); },
         [](const PictureView& v) { return QPoint(0, v.viewport()->height()); }},
        {"page up",
         {0, 150},
         [](PictureView& v) { QTest::keyClick(&v, Qt::Key_PageUp); },
         [](const PictureView& v) { return QPoint(0, 150 - v.viewport()->height()); }},
        {"home",
         {120, 90},
         [](PictureView& v) { QTest::keyClick(&v, Qt::Key_Home); },
         [](const PictureView&) { return QPoint(0, 0); }},
        {"wheel",
         {0, 0},
         [](PictureView& v) {
             Wheel(v.viewport(), {10, 10}, -120, Qt::NoModifier);
         },
         [lines](const PictureView&) { return QPoint(0, 40 * lines); }},
        {"shift+wheel: sideways",
         {0, 0},
         [](PictureView& v) {
             Wheel(v.viewport(), {10, 10}, -120, Qt::ShiftModifier);
         },
         [lines](const PictureView&) { return QPoint(40 * lines, 0); }},
        {"dragging with the left button",
         {50, 50},
         [](PictureView& v) {
             QTest::mousePress(v.viewport(), Qt::LeftButton, {}, {60, 60});
             QMouseEvent move(QEvent::MouseMove, QPointF(30, 40),
                              v.viewport()->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(v.viewport(), &move);
             QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, {30, 40});
         },
         [](const PictureView&) { return QPoint(80, 70); }},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ShownView shown(400, 300, {100, 100});
        shown.view.ScrollTo(c.from);
        ASSERT_EQ(shown.view.scrollPosition(), c.from);
        c.input(shown.view);
        EXPECT_EQ(shown.view.scrollPosition(), c.to(shown.view));
        const QPoint at = shown.view.scrollPosition();
        EXPECT_EQ(Mismatches(shown.view, Pattern, 0), 0) << "at " << at.x() << "," << at.y();
    }
}

TEST(PictureViewTest, CtrlWheelZoomsAboutThePointer) {
    ShownView shown(400, 300, {100, 100});
    PictureView& view = shown.view;
    view.ScrollTo({50, 50});
    const QPoint pointer(20, 30);  // over picture pixel (70, 80)
    Wheel(view.viewport(), pointer, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.5);
    EXPECT_EQ(view.scrollPosition(), QPoint(85, 90));
    const QRgb under = view.viewport()->grab().toImage().pixel(pointer);
    EXPECT_EQ(under, qRgb(Pattern(70, 80).r, Pattern(70, 80).g, Pattern(70, 80).b));
    Wheel(view.viewport(), pointer, -120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1);
    EXPECT_EQ(view.scrollPosition(), QPoint(50, 50));
}

TEST(PictureViewTest, ZoomStepsRunFrom1To64ThroughTo32Times) {
    std::vector<double> up = {MinZoom};
    while (up.back() < MaxZoom) up.push_back(ZoomStepAbove(up.back()));
    EXPECT_EQ(up.size(), 23u);
    EXPECT_DOUBLE_EQ(up[12], 1);
    EXPECT_DOUBLE_EQ(up[14], 2);
    EXPECT_DOUBLE_EQ(up[16], 4);
    EXPECT_DOUBLE_EQ(up[10], 0.5);
    std::vector<double> down = {MaxZoom};
    while (down.back() > MinZoom) down.push_back(ZoomStepBelow(down.back()));
    EXPECT_EQ(std::vector<double>(down.rbegin(), down.rend()), up);
    EXPECT_DOUBLE_EQ(ZoomStepAbove(MaxZoom), MaxZoom);
    EXPECT_DOUBLE_EQ(ZoomStepBelow(MinZoom), MinZoom);
    EXPECT_DOUBLE_EQ(ZoomStepAbove(0.2), 0.25) << "from Best Fit's zoom to the next step";
    EXPECT_DOUBLE_EQ(ZoomStepBelow(0.2), 1.0 / 6);
}

TEST(PictureViewTest, FrozenViewShowsWhatItShowedWithoutReadingThePicture) {
    ShownView shown(60, 40, {50, 50});
    const QImage before = shown.view.viewport()->grab().toImage();
    shown.view.Freeze();
    std::memset(shown.picture.pixels.get(), 0, 60 * 40 * 3);
    shown.picture.width = 5;  // as a reader on another thread might leave it
    EXPECT_EQ(shown.view.viewport()->grab().toImage(), before);
    shown.view.Thaw();
    shown.picture.width = 60;
    shown.view.PictureChanged(true);
    EXPECT_EQ(shown.view.viewport()->grab().toImage().pixel(3, 3), qRgb(0, 0, 0));
}

TEST(PictureViewTest, EmptyViewShowsACentredHint) {
    Picture none;
    PictureView view(none);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage shot = view.viewport()->grab().toImage();
    QRect ink;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty()) << "no hint drawn";
    EXPECT_LE(std::abs(ink.center().x() - 200), 3);
    EXPECT_LE(std::abs(ink.center().y() - 100), 3);
    EXPECT_GT(ink.width(), 100) << "a line of text";
}

TEST(ScaledDrawTest, HalfSizeCopyAveragesWhatEachPixelCovers) {
    const struct {
        const char* name;
        int width, height;
        int halfWidth, halfHeight;
    } Cases[] = {
        // clang-format off
        {"even", 4, 6, 2, 3},
        {"odd: the last column and row take in three", 5, 3, 2, 1},
        {"too narrow", 1, 5, 0, 0},
        {"too low", 5, 1, 0, 0},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = MakePicture(c.width, c.height);
        std::int32_t width = -1, height = -1;
        const Block half = MakeHalfSize(TopDownRows(picture), width, height);
        EXPECT_EQ(width, c.halfWidth);
        EXPECT_EQ(height, c.halfHeight);
        ASSERT_EQ(half != nullptr, c.halfWidth > 0);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                const int x1 = i == width - 1 ? c.width : 2 * i + 2;
                const int y1 = j == height - 1 ? c.height : 2 * j + 2;
                int r = 0, g = 0, b = 0, n = 0;
                for (int y = 2 * j; y < y1; ++y) {
                    for (int x = 2 * i; x < x1; ++x, ++n) {
                        r += Pattern(x, y).r, g += Pattern(x, y).g, b += Pattern(x, y).b;
                    }
                }
                const std::uint8_t* p = half.get() + (static_cast<std::size_t>(j) * width + i) * 3;
                EXPECT_EQ(p[2], (r + n / 2) / n) << i << "," << j;
                EXPECT_EQ(p[1], (g + n / 2) / n) << i << "," << j;
                EXPECT_EQ(p[0], (b + n / 2) / n) << i << "," << j;
            }
        }
    }
}

}  // namespace
}  // namespace pixelbay
