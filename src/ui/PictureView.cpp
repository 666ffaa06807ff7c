// SPDX-License-Identifier: MIT
#include "ui/PictureView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "image/Picture.h"
#include "ui/ScaledDraw.h"

namespace pixelbay {
namespace {

constexpr double ZoomSteps[] = {1.0 / 64, 1.0 / 48, 1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12,
                                1.0 / 8,  1.0 / 6,  1.0 / 4,  1.0 / 3,  1.0 / 2,  2.0 / 3,
                                1,        1.5,      2,        3,        4,        6,
                                8,        12,       16,       24,       32};

// Pictures from this many pixels on get a half-size copy for the small zooms; smaller ones are
// reduced straight from the picture, which costs no more than reading the copy would.
constexpr std::int64_t HalfSizeFrom = std::int64_t{1} << 20;

// One wheel notch, in the units of QWheelEvent::angleDelta.
constexpr int WheelNotch = 120;

const QColor Background = Qt::white;

}  // namespace

double ZoomStepAbove(double zoom) {
    for (const double step : ZoomSteps) {
        if (step > zoom * (1 + 1e-9)) return step;
    }
    return MaxZoom;
}

double ZoomStepBelow(double zoom) {
    for (auto step = std::rbegin(ZoomSteps); step != std::rend(ZoomSteps); ++step) {
        if (*step < zoom * (1 - 1e-9)) return *step;
    }
    return MinZoom;
}

PictureView::PictureView(const Picture& picture, QWidget* parent)
    : QAbstractScrollArea(parent), picture_(&picture) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // every exposed pixel is painted
    viewport()->setAutoFillBackground(false);
    UpdateGeometry();
}

double PictureView::DeviceRatio() const { return viewport()->devicePixelRatioF(); }

QSize PictureView::DeviceViewport() const {
    const double ratio = DeviceRatio();
    return {static_cast<int>(std::ceil(viewport()->width() * ratio - 1e-6)),
            static_cast<int>(std::ceil(viewport()->height() * ratio - 1e-6))};
}

QSize PictureView::scaledSize() const {
    if (!HasPicture()) return {0, 0};
    return {ScaledLength(width_, zoom_), ScaledLength(height_, zoom_)};
}

QPoint PictureView::pictureOrigin() const {
    if (!bestFit_ || !HasPicture()) return {0, 0};
    const QSize room = DeviceViewport();
    const QSize scaled = scaledSize();
    return {std::max(0, (room.width() - scaled.width()) / 2),
            std::max(0, (room.height() - scaled.height()) / 2)};
}

QPoint PictureView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void PictureView::ScrollTo(QPoint position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void PictureView::ScrollBy(int dx, int dy) { ScrollTo(scrollPosition() + QPoint(dx, dy)); }

double PictureView::FitZoom() const {
    const double ratio = DeviceRatio();
    const QSize room = maximumViewportSize();  // the view as it is without scroll bars
    const double fit =
        std::min({1.0, room.width() * ratio / width_, room.height() * ratio / height_});
    return std::max(fit, MinZoom);
}

void PictureView::UpdateGeometry() {
    if (frozen_) return;
    const bool outer = !settingUp_;
    settingUp_ = true;
    if (bestFit_ && HasPicture()) zoom_ = FitZoom();
    const QSize scaled = scaledSize();
    const int step = std::max(1, static_cast<int>(std::lround(40 * DeviceRatio())));
    // A picture that fits the view as it is without scroll bars needs none. Were the ranges
    // taken from the view that the bars shown narrow, each bar would keep the other: the
    // picture Best Fit fitted to the whole view would have its right and bottom edges cut off.
    const double ratio = DeviceRatio();
    const QSize room = maximumViewportSize();
    const bool fits = scaled.width() <= std::ceil(room.width() * ratio - 1e-6) &&
                      scaled.height() <= std::ceil(room.height() * ratio - 1e-6);
    // Otherwise a scroll bar that appears narrows the view and calls this again, so each bar
    // takes the view's size as it is when the bar is set.
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, fits ? 0 : std::max(0, scaled.width() - DeviceViewport().width()));
    across->setPageStep(std::max(1, DeviceViewport().width()));
    across->setSingleStep(step);
    QScrollBar* down = verticalScrollBar();
    down->setRange(0, fits ? 0 : std::max(0, scaled.height() - DeviceViewport().height()));
    down->setPageStep(std::max(1, DeviceViewport().height()));
    down->setSingleStep(step);
    if (outer) {
        LayOutBars();
        settingUp_ = false;
        UpdateCursor();
    }
}

void PictureView::LayOutBars() {
    QEvent layout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layout);
}

bool PictureView::Movable() const {
    return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void PictureView::UpdateCursor() {
    viewport()->setCursor(dragging_ ? Qt::ClosedHandCursor
                                    : (Movable() ? Qt::OpenHandCursor : Qt::ArrowCursor));
}

std::size_t PictureView::HalfSize::bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

void PictureView::TakeSize() {
    preview_ = false;
    const bool loaded = picture_->pixels && picture_->width > 0 && picture_->height > 0;
    width_ = loaded ? picture_->width : 0;
    height_ = loaded ? picture_->height : 0;
    half_ = HalfSize{};
    half_.wanted = loaded && std::int64_t{width_} * height_ >= HalfSizeFrom;
}

void PictureView::PictureChanged(bool keepView) {
    otherHalf_ = HalfSize{};  // the picture shown before may have changed as well
    otherHalfOf_ = nullptr;
    TakeSize();
    const QPoint position = scrollPosition();
    if (!keepView) {
        zoom_ = 1;
        bestFit_ = false;
    }
    UpdateGeometry();
    ScrollTo(keepView ? position : QPoint(0, 0));
    viewport()->update();
    emit zoomChanged();
}

void PictureView::ShowPicture(const Picture& picture) {
    if (&picture == picture_) return;
    const QPoint position = scrollPosition();
    const double zoom = zoom_;
    const Picture* left = picture_;
    HalfSize leftHalf = std::move(half_);
    picture_ = &picture;
    TakeSize();
    if (otherHalfOf_ == picture_) half_ = std::move(otherHalf_);
    otherHalf_ = std::move(leftHalf);
    otherHalfOf_ = left;
    UpdateGeometry();
    ScrollTo(position);
    viewport()->update();
    if (zoom_ != zoom) emit zoomChanged();
}

void PictureView::ShowPreview(const Picture& preview, std::int32_t width, std::int32_t height) {
    otherHalf_ = HalfSize{};
    otherHalfOf_ = nullptr;
    picture_ = &preview;
    TakeSize();
    if (HasPicture() && width > 0 && height > 0) {
        width_ = width;
        height_ = height;
        preview_ = true;
    }
    half_ = HalfSize{};  // a preview is small already
    zoom_ = 1;
    bestFit_ = false;
    UpdateGeometry();
    ScrollTo(QPoint(0, 0));
    viewport()->update();
    emit zoomChanged();
}

void PictureView::SetZoom(double zoom) {
    SetZoomAt(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void PictureView::SetZoomAt(double zoom, QPointF anchor) {
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (zoom == zoom_ && !bestFit_) return;
    const double ratio = DeviceRatio();
    const QSize before = scaledSize();
    const QPointF point = anchor * ratio;
    // The picture point under the anchor, as a share of the picture's width and height.
    const QPoint origin = pictureOrigin();
    const double shareX =
        before.width() > 0 ? (scrollPosition().x() + point.x() - origin.x()) / before.width() : 0;
    const double shareY =
        before.height() > 0 ? (scrollPosition().y() + point.y() - origin.y()) / before.height() : 0;
    bestFit_ = false;
    zoom_ = zoom;
    settingUp_ = true;
    UpdateGeometry();
    const QSize after = scaledSize();
    ScrollTo(QPoint(static_cast<int>(std::lround(shareX * after.width() - point.x())),
                    static_cast<int>(std::lround(shareY * after.height() - point.y()))));
    LayOutBars();
    settingUp_ = false;
    UpdateCursor();
    viewport()->update();
    emit zoomChanged();
}

void PictureView::ZoomIn() { SetZoom(ZoomStepAbove(zoom_)); }

void PictureView::ZoomOut() { SetZoom(ZoomStepBelow(zoom_)); }

void PictureView::ActualSize() { SetZoom(1); }

void PictureView::SetBestFit(bool on) {
    if (on == bestFit_) return;
    bestFit_ = on;
    UpdateGeometry();
    viewport()->update();
    emit zoomChanged();
}

void PictureView::Freeze() {
    if (frozen_) return;
    frozenFrame_ = viewport()->grab();  // drawn now, while the picture is still as shown
    frozen_ = true;
}

void PictureView::Thaw() {
    if (!frozen_) return;
    frozen_ = false;
    frozenFrame_ = QPixmap();
    UpdateGeometry();
    viewport()->update();
}

std::size_t PictureView::halfSizeBytes() const { return half_.bytes(); }

std::size_t PictureView::extraBytes() const {
    return half_.bytes() + otherHalf_.bytes() + static_cast<std::size_t>(scratch_.sizeInBytes());
}

void PictureView::MakeReducedCopy() {
    if (!half_.wanted || frozen_) return;
    half_.wanted = false;  // tried once per picture: without the memory, the picture serves
    half_.pixels = MakeHalfSize(TopDownRows(*picture_), half_.width, half_.height);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
    if (bestFit_) viewport()->update();
}

void PictureView::scrollContentsBy(int dx, int dy) {
    const double ratio = DeviceRatio();
    const double x = dx / ratio;
    const double y = dy / ratio;
    // Moving what is on the screen and painting only the strip that comes in is much cheaper
    // than a whole paint; it needs a move by whole logical pixels.
    if (!settingUp_ && !frozen_ && x == std::trunc(x) && y == std::trunc(y)) {
        viewport()->scroll(static_cast<int>(x), static_cast<int>(y));
    } else {
        viewport()->update();
    }
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (frozen_) {
        painter.drawPixmap(0, 0, frozenFrame_);
        const QRegion rest =
            event->region() - QRect(QPoint(0, 0), frozenFrame_.deviceIndependentSize().toSize());
        for (const QRect& r : rest) painter.fillRect(r, Background);
        return;
    }
    if (!HasPicture()) {
        painter.fillRect(event->rect(), Background);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Open a JPEG or BMP file, or drop one here"));
        return;
    }
    const double ratio = DeviceRatio();
    // In device pixels of the viewport.
    const QRect picture(pictureOrigin() - scrollPosition(), scaledSize());
    // White wherever no picture pixel lands; the edge pixels the picture only partly covers
    // (at a fractional ratio) get white first and the picture over it.
    const QRect inside(QPoint(static_cast<int>(std::ceil(picture.left() / ratio)),
                              static_cast<int>(std::ceil(picture.top() / ratio))),
                       QPoint(static_cast<int>(std::floor((picture.right() + 1) / ratio)) - 1,
                              static_cast<int>(std::floor((picture.bottom() + 1) / ratio)) - 1));
    for (const QRect& r : event->region() - inside) painter.fillRect(r, Background);
    for (const QRect& r : event->region()) {
        const QRect device(QPoint(static_cast<int>(std::floor(r.left() * ratio)),
                                  static_cast<int>(std::floor(r.top() * ratio))),
                           QPoint(static_cast<int>(std::ceil((r.right() + 1) * ratio)) - 1,
                                  static_cast<int>(std::ceil((r.bottom() + 1) * ratio)) - 1));
        const QRect part = device & picture;
        if (!part.isEmpty()) DrawPart(painter, part, ratio);
    }
    if (half_.wanted && !halfQueued_) {
        halfQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            halfQueued_ = false;
            MakeReducedCopy();
        });
    }
}

void PictureView::DrawPart(QPainter& painter, const QRect& device, double ratio) {
    if (scratch_.width() < device.width() || scratch_.height() < device.height()) {
        scratch_ = QImage(std::max(scratch_.width(), device.width()),
                          std::max(scratch_.height(), device.height()), QImage::Format_RGB32);
        if (scratch_.isNull()) return;
    }
    const QSize scaled = scaledSize();
    const QPoint scroll = scrollPosition() - pictureOrigin();
    const ScaledPart part{device.x() + scroll.x(), device.y() + scroll.y(), device.width(),
                          device.height()};
    const ScreenPixels out{reinterpret_cast<std::uint32_t*>(scratch_.bits()),
                           scratch_.bytesPerLine() / 4};
    const BgrRows half{half_.pixels.get(), static_cast<std::ptrdiff_t>(half_.width) * 3,
                       half_.width, half_.height};
    const BgrRows source = half_.pixels && zoom_ <= 0.5 ? half : TopDownRows(*picture_);
    // A preview is enlarged to the picture's size at most zooms; reduced only below its own.
    const bool enlarge =
        preview_ ? scaled.width() > source.width || scaled.height() > source.height : zoom_ >= 1;
    DrawInStripes(part, out, [&](const ScaledPart& stripe, ScreenPixels to) {
        if (enlarge) {
            DrawNearest(source, scaled.width(), scaled.height(), stripe, to);
        } else {
            DrawAreaAverage(source, scaled.width(), scaled.height(), stripe, to);
        }
    });
    QImage drawn(scratch_.constBits(), device.width(), device.height(), scratch_.bytesPerLine(),
                 QImage::Format_RGB32);
    drawn.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(device.x() / ratio, device.y() / ratio), drawn);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!HasPicture()) return;
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        zoomWheel_ += angle.y() != 0 ? angle.y() : angle.x();
        for (; zoomWheel_ >= WheelNotch; zoomWheel_ -= WheelNotch) {
            SetZoomAt(ZoomStepAbove(zoom_), event->position());
        }
        for (; zoomWheel_ <= -WheelNotch; zoomWheel_ += WheelNotch) {
            SetZoomAt(ZoomStepBelow(zoom_), event->position());
        }
        return;
    }
    QPoint move;
    if (!event->pixelDelta().isNull()) {
        move = event->pixelDelta() * DeviceRatio();
    } else {
        const int lines = QApplication::wheelScrollLines();
        move = QPoint(angle.x() * lines * horizontalScrollBar()->singleStep() / WheelNotch,
                      angle.y() * lines * verticalScrollBar()->singleStep() / WheelNotch);
    }
    if ((event->modifiers() & Qt::ShiftModifier) && move.x() == 0) move = QPoint(move.y(), 0);
    ScrollBy(-move.x(), -move.y());
}

void PictureView::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int across = horizontalScrollBar()->singleStep();
    const int down = verticalScrollBar()->singleStep();
    switch (event->key()) {
        case Qt::Key_Left:
            ScrollBy(-across, 0);
            break;
        case Qt::Key_Right:
            ScrollBy(across, 0);
            break;
        case Qt::Key_Up:
            ScrollBy(0, -down);
            break;
        case Qt::Key_Down:
            ScrollBy(0, down);
            break;
        case Qt::Key_PageUp:
            ScrollBy(0, -verticalScrollBar()->pageStep());
            break;
        case Qt::Key_PageDown:
            ScrollBy(0, verticalScrollBar()->pageStep());
            break;
        case Qt::Key_Home:
            ScrollTo(QPoint(0, 0));
            break;
        case Qt::Key_End:
            ScrollTo(QPoint(horizontalScrollBar()->maximum(), verticalScrollBar()->maximum()));
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !Movable()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    dragScroll_ = scrollPosition();
    UpdateCursor();
    event->accept();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = (event->position() - QPointF(dragFrom_)) * DeviceRatio();
    ScrollTo(dragScroll_ - moved.toPoint());
    event->accept();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    UpdateCursor();
    event->accept();
}

}  // namespace pixelbay
