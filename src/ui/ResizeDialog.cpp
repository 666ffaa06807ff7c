// SPDX-License-Identifier: MIT
#include "ui/ResizeDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "workflow/ResizeText.h"

namespace pixelbay {

ResizeDialog::ResizeDialog(ResizeRequest& request, QWidget* parent)
    : QDialog(parent),
      request_(request),
      size_(new QLineEdit(this)),
      fit_(new QComboBox(this)),
      background_(new QLineEdit(this)),
      problem_(new QLabel(this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Resize"));

    size_->setText(QString::fromStdString(BoxSizeText(request_.width, request_.height)));
    size_->setPlaceholderText(tr("WxH, Wx or xH"));
    size_->setToolTip(
        tr("Width and height in pixels, such as 800x480; 800x or x480 sets one "
           "side and keeps the proportions"));
    fit_->addItem(tr("Inside: the whole picture within the size"), static_cast<int>(Fit::Inside));
    fit_->addItem(tr("Cover: fills the size, the overflow cut off"), static_cast<int>(Fit::Cover));
    fit_->addItem(tr("Pad: inside, on a background of the size"), static_cast<int>(Fit::Pad));
    fit_->addItem(tr("Stretch: exactly the size"), static_cast<int>(Fit::Stretch));
    fit_->setCurrentIndex(static_cast<int>(request_.fit));
    background_->setText(QString::fromStdString(ColourText(request_.background)));
    background_->setToolTip(tr("#rrggbb, or a colour name such as white, black or navy"));
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    problem_->hide();
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    cancel_->setAutoDefault(false);

    connect(fit_, &QComboBox::currentIndexChanged, this, &ResizeDialog::FitChosen);
    connect(ok_, &QPushButton::clicked, this, &ResizeDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &ResizeDialog::reject);

    auto* fields = new QFormLayout;
    fields->addRow(tr("&Size:"), size_);
    fields->addRow(tr("&Fit:"), fit_);
    fields->addRow(tr("&Background:"), background_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(problem_);
    layout->addLayout(buttons);

    setTabOrder(size_, fit_);
    setTabOrder(fit_, background_);
    setTabOrder(background_, ok_);
    setTabOrder(ok_, cancel_);
    FitChosen();
    size_->setFocus();
}

void ResizeDialog::FitChosen() {
    background_->setEnabled(fit_->currentData().toInt() == static_cast<int>(Fit::Pad));
}

void ResizeDialog::accept() {
    std::string error;
    const auto refuse = [&](const QString& field, QLineEdit* edit) {
        problem_->setText(field + QStringLiteral(": ") + QString::fromStdString(error));
        problem_->show();
        edit->setFocus();
        edit->selectAll();
    };
    const auto size = ParseBoxSize(size_->text().trimmed().toStdString(), error);
    if (!size) return refuse(tr("Size"), size_);
    const Fit fit = static_cast<Fit>(fit_->currentData().toInt());
    Colour background = request_.background;
    if (fit == Fit::Pad) {
        const auto colour = ParseColour(background_->text().trimmed().toStdString(), error);
        if (!colour) return refuse(tr("Background"), background_);
        background = *colour;
    }
    request_.width = size->width;
    request_.height = size->height;
    request_.fit = fit;
    request_.background = background;
    QDialog::accept();
}

}  // namespace pixelbay
