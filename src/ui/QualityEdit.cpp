// SPDX-License-Identifier: MIT
#include "ui/QualityEdit.h"

#include <algorithm>

#include <QLineEdit>

#include "ui/DialogNumber.h"

namespace pixelbay {

QualityEdit::QualityEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setWrapping(true);
    setAccelerated(false);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void QualityEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
    if (const auto number = ParseDialogNumber(text)) {
        position_ = static_cast<int>(std::min<std::uint32_t>(*number, Maximum));
    }
}

void QualityEdit::stepBy(int steps) {
    // The arrows start from the number in the box (held within their range), or from where
    // they stood when the box holds no number.
    int current = position_;
    if (const auto number = ParseDialogNumber(text())) {
        current = static_cast<int>(std::min<std::uint32_t>(*number, Maximum));
    }
    int next = current + steps;
    if (next > Maximum) next = Minimum;
    if (next < Minimum) next = Maximum;
    position_ = next;
    lineEdit()->setText(QString::number(next));
    lineEdit()->selectAll();
    emit Stepped(next);
}

QValidator::State QualityEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;  // any text may be typed; OK decides what it means
}

QAbstractSpinBox::StepEnabled QualityEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

QSize QualityEdit::sizeHint() const {
    const QSize base = QAbstractSpinBox::sizeHint();
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    return {std::max(base.width(), text + 3 * fontMetrics().height()), base.height()};
}

QSize QualityEdit::minimumSizeHint() const { return sizeHint(); }

}  // namespace pixelbay
