// SPDX-License-Identifier: MIT
// ResizeDialog.h: "Resize", the box the picture is resized into: its size (WxH, or one side as
// Wx or xH, as pixelbay-convert's --resize takes it), how the picture fits the box (inside,
// cover, pad, stretch) and the background of a padded picture (#rrggbb or a colour name), which
// only pad uses. Opens with the values chosen last in the session and the size field focused,
// its text selected so that typing replaces it; says under the fields what the picture becomes.
// OK checks the values against the picture's size: a refusal is said in a message and the
// dialog stays open with what was typed. The values are stored only on OK; Cancel changes
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QDialog>
#include <QString>

#include "image/ResizePlan.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pixelbay {

// What the dialog shows when it opens and stores on OK: the texts as typed.
struct ResizeChoice {
    QString size;
    ResizeFit fit = ResizeFit::Inside;
    QString background = QStringLiteral("white");
};

class ResizeDialog final : public QDialog {
    Q_OBJECT

public:
    struct Fit {
        ResizeFit fit;
        const char* text;
    };
    static constexpr std::array<Fit, 4> Fits{{
        {ResizeFit::Inside, QT_TRANSLATE_NOOP("ResizeDialog", "&Inside: the whole picture")},
        {ResizeFit::Cover, QT_TRANSLATE_NOOP("ResizeDialog", "&Cover: fills the box, cropped")},
        {ResizeFit::Pad, QT_TRANSLATE_NOOP("ResizeDialog", "&Pad: inside, on the background")},
        {ResizeFit::Stretch, QT_TRANSLATE_NOOP("ResizeDialog", "S&tretch: exactly the box")},
    }};

    // For a picture of `width` x `height` (as shown, turned upright); `choice` is read now and
    // written on OK, and must outlive the dialog.
    ResizeDialog(ResizeChoice& choice, std::int32_t width, std::int32_t height,
                 QWidget* parent = nullptr);

    // Stores the values and closes when they make a picture; otherwise says why not (the size
    // or the background, by name) and stays open with the field at fault focused.
    void accept() override;

    // What OK made of the values.
    const ResizeRequest& request() const { return request_; }

    QLineEdit* sizeEdit() const { return size_; }
    QRadioButton* fitButton(std::size_t index) const { return fitButtons_[index]; }
    QLineEdit* backgroundEdit() const { return background_; }
    // "It becomes W x H." for what the values make, or why they make nothing.
    QLabel* resultLabel() const { return result_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    struct Checked {
        std::optional<ResizeRequest> request;
        QLineEdit* fault = nullptr;  // the field the refusal is about
        QString refusal;             // the message, when there is no request
        QString reason;              // why not, in a few words
        std::int64_t width = 0;      // of the picture the request makes
        std::int64_t height = 0;
    };
    // The values as they stand, checked against the picture's size.
    Checked Check() const;
    ResizeFit CheckedFit() const;
    void Update();

    ResizeChoice& choice_;
    std::int32_t width_;
    std::int32_t height_;
    QLineEdit* size_;
    std::array<QRadioButton*, Fits.size()> fitButtons_{};
    QLineEdit* background_;
    QLabel* result_;
    QPushButton* ok_;
    QPushButton* cancel_;
    ResizeRequest request_;
};

}  // namespace pixelbay
