// SPDX-License-Identifier: MIT
// PictureView.h: the main window's client area. Shows the picture from its top-left corner on
// white at a zoom from 1/64 to 32 times, with scroll bars when it is larger than the view; 100%
// is one picture pixel per device pixel, also on a high-density screen. Best Fit shows the whole
// picture, with no scroll bars, and follows the view's size, never enlarging one that fits. It
// can show another picture in place of the one shown, at the same zoom and scroll position
// (before and after a conversion). The view scrolls with the
// wheel (Shift+wheel sideways), the arrow keys, Page Up/Down, Home/End and by dragging with the
// left button; Ctrl+wheel zooms about the pointer. With no picture it shows a short hint.
//
// It keeps no full-size copy: each paint draws the exposed part only, from the picture itself
// above 50% (by nearest neighbour at and above 100%, by area average below) or, at 50% and below,
// from an area-averaged half-size copy of at most a quarter of the picture's bytes that a large
// picture gets once, right after its first paint. The copy of the picture shown before is kept
// beside it, so that going back to that one is as quick as the first change.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QPoint>

#include "image/Block.h"

namespace pixelbay {

struct Picture;

// The zoom steps of Zoom In and Zoom Out, from 1/64 to 32.
double ZoomStepAbove(double zoom);
double ZoomStepBelow(double zoom);
constexpr double MinZoom = 1.0 / 64;
constexpr double MaxZoom = 32;

class PictureView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PictureView(const Picture& picture, QWidget* parent = nullptr);

    // The picture was loaded, released or changed in place, or another picture shown before
    // was. `keepView`: after a save or a conversion the zoom, Best Fit and the scroll position
    // stay (as far as the new size allows); otherwise the view starts again at 100% from the
    // top-left corner.
    void PictureChanged(bool keepView);
    // Shows `picture` (which must outlive the view, or until another is shown) in place of the
    // one shown, keeping the zoom, Best Fit and the scroll position as far as its size allows.
    void ShowPicture(const Picture& picture);
    const Picture& shownPicture() const { return *picture_; }
    // Shows `preview`, a reduced picture (which must outlive the view, or until another is
    // shown), stretched to `width` x `height`, the size of the picture it stands for, as a file
    // newly opened is shown: at 100% from the top-left corner. Zoom, Best Fit and scrolling
    // work on it as on that picture, so that ShowPicture with the picture itself changes
    // nothing but the pixels.
    void ShowPreview(const Picture& preview, std::int32_t width, std::int32_t height);
    // Whether a preview is shown.
    bool previewShown() const { return preview_; }

    // Device pixels per picture pixel.
    double zoom() const { return zoom_; }
    bool bestFit() const { return bestFit_; }
    // Leave Best Fit and zoom to `zoom` (clamped to 1/64..32), keeping the picture point at
    // `anchor` (viewport coordinates) in place; by default the middle of the view.
    void SetZoom(double zoom);
    void SetZoomAt(double zoom, QPointF anchor);
    void ZoomIn();
    void ZoomOut();
    void ActualSize();
    void SetBestFit(bool on);

    // The scroll position in device pixels of the scaled picture.
    QPoint scrollPosition() const;
    void ScrollTo(QPoint position);
    // The picture's size at the current zoom, in device pixels.
    QSize scaledSize() const;
    // Where the picture's top-left corner is in the view, in device pixels, when it is not
    // scrolled: the top-left corner, but for a picture smaller than the view in Best Fit,
    // which is centred.
    QPoint pictureOrigin() const;

    // While frozen the view shows what it showed when it was frozen and does not read the
    // picture, which another thread may be changing; the zoom and position stay put.
    void Freeze();
    void Thaw();
    bool frozen() const { return frozen_; }

    // Bytes the view holds beside the pictures: the half-size copies (of the picture shown and
    // of the one shown before it) and the paint scratch.
    std::size_t extraBytes() const;
    // The half-size copy of the picture shown.
    std::size_t halfSizeBytes() const;

signals:
    // The zoom or Best Fit changed.
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The area-averaged half-size copy of one picture, and whether it is still to be made.
    struct HalfSize {
        Block pixels;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool wanted = false;

        std::size_t bytes() const;
    };

    bool HasPicture() const { return width_ > 0 && height_ > 0; }
    // Whether the picture is larger than the view, so that it can be moved.
    bool Movable() const;
    double DeviceRatio() const;
    QSize DeviceViewport() const;
    // The zoom that shows the whole picture in the view without scroll bars, at most 1; not
    // below MinZoom.
    double FitZoom() const;
    // Sets the scroll ranges for the zoom and view size, none when the picture fits the view
    // without scroll bars; Best Fit first picks its zoom.
    void UpdateGeometry();
    // Shows or hides the scroll bars for their ranges now, rather than once the event loop comes
    // round as the scroll area would on its own, so that the paint that follows
    // is of the view as it stays, not painted again under bars that then appear.
    void LayOutBars();
    // Takes the picture's size and drops the half-size copies.
    void TakeSize();
    void ScrollBy(int dx, int dy);
    void DrawPart(QPainter& painter, const QRect& device, double ratio);
    void MakeReducedCopy();
    void UpdateCursor();

    const Picture* picture_;
    // The picture's size as of the last PictureChanged or ShowPicture; for a preview, the size
    // of the picture it stands for.
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool preview_ = false;
    double zoom_ = 1;
    bool bestFit_ = false;
    bool settingUp_ = false;  // scroll bar changes made by UpdateGeometry repaint once, after it

    HalfSize half_;       // of the picture shown, made after the first paint of a large picture
    HalfSize otherHalf_;  // of the picture shown before, kept for the way back
    const Picture* otherHalfOf_ = nullptr;  // that picture
    bool halfQueued_ = false;               // made once the paint that is running is done

    QImage scratch_;  // the pixels of one painted part, reused from paint to paint
    bool frozen_ = false;
    QPixmap frozenFrame_;
    int zoomWheel_ = 0;  // wheel turns with Ctrl not yet worth a zoom step
    bool dragging_ = false;
    QPoint dragFrom_;
    QPoint dragScroll_;
};

}  // namespace pixelbay
