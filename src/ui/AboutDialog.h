// SPDX-License-Identifier: MIT
// AboutDialog.h: "About Imagewright", the version, the icon and the JPEG library's credit.
// Only OK (or Enter) closes it; Escape and the close box leave it open.
#pragma once

#include <QDialog>
#include <QIcon>

class QPushButton;

namespace pixelbay {

// The program's icon in all its sizes.
QIcon PixelbayIcon();

class AboutDialog final : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    void reject() override;

    QPushButton* okButton() const { return ok_; }

private:
    QPushButton* ok_;
};

}  // namespace pixelbay
