// SPDX-License-Identifier: MIT
// ElidingLabel.h: a one-line label of the status bar that never cuts its text at the edge. Given
// less room than its text needs, it leaves out the middle of the text (where a long file name
// sits) with an ellipsis and keeps an end it is given whole (", not saved"); the whole text is
// its tool tip.
#pragma once

#include <QLabel>
#include <QString>

namespace pixelbay {

class ElidingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // Shows `text` followed by `kept`, which is never shortened.
    void SetFullText(const QString& text, const QString& kept = {});
    // The text as it would be shown with room enough.
    QString fullText() const { return text_ + kept_; }

    // The whole text's size; at least room for the kept end and an ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString text_;
    QString kept_;
};

}  // namespace pixelbay
