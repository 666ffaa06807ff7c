// SPDX-License-Identifier: MIT
// ResizeDialog.h: "Resize", the size, fit and background of a resize. The size is typed as
// pixelbay-convert takes it (WxH, Wx or xH), the fit chosen from a list, the background (for
// pad) typed as #rrggbb or a colour name. Reads the request when it is made and writes it only
// on an OK whose texts are all good; a text that is not says why below the fields, and the
// dialog stays open on that field. Cancel changes nothing.
#pragma once

#include <QDialog>

#include "image/ResizeGeometry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pixelbay {

class ResizeDialog final : public QDialog {
    Q_OBJECT

public:
    ResizeDialog(ResizeRequest& request, QWidget* parent = nullptr);

    void accept() override;

    QLineEdit* sizeEdit() const { return size_; }
    QComboBox* fitBox() const { return fit_; }
    QLineEdit* backgroundEdit() const { return background_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    // The background is asked for only where it shows: around a padded picture.
    void FitChosen();

    ResizeRequest& request_;
    QLineEdit* size_;
    QComboBox* fit_;
    QLineEdit* background_;
    QLabel* problem_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace pixelbay
