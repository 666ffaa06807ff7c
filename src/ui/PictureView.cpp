#include "ui/PictureView.h"

#include <cstring>

#include <QPaintEvent>
#include <QPainter>

#include "image/Block.h"
#include "image/Picture.h"

namespace pixelbay {

QImage PictureImage(const Picture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0) return {};
    const auto rowBytes = CheckedMul(static_cast<std::size_t>(picture.width), 3);
    if (!rowBytes) return {};
    // Rows are copied one by one: QImage lines are 4-byte aligned and top row first, the
    // canonical rows are unpadded and bottom row first.
    QImage image(picture.width, picture.height, QImage::Format_BGR888);
    if (image.isNull()) return {};
    const std::uint8_t* bottom = picture.pixels.get();
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t source = static_cast<std::size_t>(picture.height - 1 - y) * *rowBytes;
        std::memcpy(image.scanLine(y), bottom + source, *rowBytes);
    }
    return image;
}

PictureView::PictureView(const Picture& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every exposed pixel is painted below
}

void PictureView::PictureChanged() {
    stale_ = true;
    image_ = QImage();
    update();
}

void PictureView::paintEvent(QPaintEvent* event) {
    if (stale_) {
        image_ = PictureImage(picture_);
        stale_ = false;
        ++imageBuilds_;
    }
    QPainter painter(this);
    const QRect part = event->rect() & image_.rect();
    if (!part.isEmpty()) painter.drawImage(part.topLeft(), image_, part);
    for (const QRect& rest : event->region().subtracted(part)) painter.fillRect(rest, Qt::white);
}

}  // namespace pixelbay
