// SPDX-License-Identifier: MIT
#include "ui/ElidingLabel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QResizeEvent>

namespace pixelbay {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidingLabel::SetFullText(const QString& text, const QString& kept) {
    text_ = text;
    kept_ = kept;
    setToolTip(fullText());
    updateGeometry();
    Elide();
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(fullText()) + m.left() + m.right() + 2 * margin() + 1,
            QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    const int least = text_.isEmpty() ? 0 : metrics.horizontalAdvance(QStringLiteral("\u2026"));
    return {metrics.horizontalAdvance(kept_) + least + m.left() + m.right() + 2 * margin() + 1,
            QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidingLabel::Elide() {
    const QFontMetrics metrics(font());
    const int room = contentsRect().width() - 2 * margin() - metrics.horizontalAdvance(kept_);
    const QString shown = metrics.elidedText(text_, Qt::ElideMiddle, std::max(room, 0));
    setText(shown + kept_);
}

}  // namespace pixelbay
