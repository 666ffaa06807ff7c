// SPDX-License-Identifier: MIT
// QualityEdit.h: an edit box with up and down arrows for the JPEG quality. Unlike a spin box it
// keeps whatever the user types (150, letters); the arrows and the Up/Down keys step the number
// it holds within 0..100 and wrap from 100 to 0 and from 0 to 100.
#pragma once

#include <QAbstractSpinBox>

namespace pixelbay {

class QualityEdit final : public QAbstractSpinBox {
    Q_OBJECT

public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 100;

    explicit QualityEdit(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // Steps as the arrows do; also what the Up/Down keys and the wheel call.
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The arrows moved the number to `position`.
    void Stepped(int position);

protected:
    StepEnabled stepEnabled() const override;

private:
    int position_ = Minimum;  // where the arrows stand when the text is not a number
};

}  // namespace pixelbay
