// SPDX-License-Identifier: MIT
#include "ui/ResizeDialog.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

#include "image/Reporter.h"

namespace pixelbay {

ResizeDialog::ResizeDialog(ResizeChoice& choice, std::int32_t width, std::int32_t height,
                           QWidget* parent)
    : QDialog(parent),
      choice_(choice),
      width_(width),
      height_(height),
      size_(new QLineEdit(this)),
      background_(new QLineEdit(this)),
      result_(new QLabel(this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Resize"));

    size_->setText(choice_.size);
    size_->setPlaceholderText(tr("800x480, 800x or x480"));
    size_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    background_->setText(choice_.background);
    background_->setPlaceholderText(tr("#rrggbb or a name"));
    connect(size_, &QLineEdit::textChanged, this, &ResizeDialog::Update);
    connect(background_, &QLineEdit::textChanged, this, &ResizeDialog::Update);

    auto* group = new QGroupBox(tr("Fit"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* fits = new QButtonGroup(this);
    for (std::size_t i = 0; i < Fits.size(); ++i) {
        fitButtons_[i] = new QRadioButton(tr(Fits[i].text), group);
        fitButtons_[i]->setChecked(Fits[i].fit == choice_.fit);
        fits->addButton(fitButtons_[i]);
        groupLayout->addWidget(fitButtons_[i]);
        connect(fitButtons_[i], &QRadioButton::toggled, this, &ResizeDialog::Update);
    }

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &ResizeDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &ResizeDialog::reject);

    auto* sizeLabel = new QLabel(tr("&Size:"), this);
    sizeLabel->setBuddy(size_);
    auto* backgroundLabel = new QLabel(tr("&Background:"), this);
    backgroundLabel->setBuddy(background_);
    auto* fields = new QFormLayout;
    fields->addRow(sizeLabel, size_);
    fields->addRow(backgroundLabel, background_);
    auto* picture = new QLabel(tr("The picture is %1 x %2.").arg(width_).arg(height_), this);
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(picture);
    left->addWidget(result_);
    left->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(group);
    // Two lines of a fixed width for what it says, so that the dialog keeps its size as the
    // user types.
    result_->setWordWrap(true);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result_->setFixedWidth(fontMetrics().horizontalAdvance(
        tr("Cannot be made: %1.").arg(tr("the background must be #rrggbb or a colour name"))));
    result_->setMinimumHeight(2 * fontMetrics().lineSpacing());

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The size first: the dialog opens with it focused.
    setTabOrder(size_, fitButtons_[0]);
    for (std::size_t i = 1; i < Fits.size(); ++i) setTabOrder(fitButtons_[i - 1], fitButtons_[i]);
    setTabOrder(fitButtons_.back(), background_);
    setTabOrder(background_, ok_);
    setTabOrder(ok_, cancel_);
    size_->setFocus(Qt::OtherFocusReason);
    size_->selectAll();

    Update();
}

ResizeFit ResizeDialog::CheckedFit() const {
    for (std::size_t i = 0; i < Fits.size(); ++i) {
        if (fitButtons_[i]->isChecked()) return Fits[i].fit;
    }
    return ResizeFit::Inside;
}

ResizeDialog::Checked ResizeDialog::Check() const {
    Checked checked;
    ResizeRequest request;
    std::string reason;
    const QString size = size_->text().trimmed();
    if (!ParseResizeSize(size.toStdString(), request, reason)) {
        checked.fault = size_;
        checked.reason = QString::fromStdString(reason);
        checked.refusal = tr("The size \"%1\" cannot be used: %2").arg(size, checked.reason);
        return checked;
    }
    request.fit = CheckedFit();
    const QString background = background_->text().trimmed();
    if (request.fit == ResizeFit::Pad &&
        !ParseBackgroundColor(background.toStdString(), request.background)) {
        QStringList names;
        for (const std::string_view name : ResizeColorNames()) {
            names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        }
        checked.fault = background_;
        checked.reason = tr("the background must be #rrggbb or a colour name");
        checked.refusal = tr("The background \"%1\" cannot be used: give #rrggbb or one of %2")
                              .arg(background, names.join(QStringLiteral(", ")));
        return checked;
    }
    const std::optional<ResizePlan> plan =
        PlanResize(static_cast<std::size_t>(std::max(width_, 1)),
                   static_cast<std::size_t>(std::max(height_, 1)), request);
    if (!plan) {
        checked.fault = size_;
        checked.refusal = QString::fromLatin1(ResizeTooLargeText);
        checked.reason = checked.refusal.toLower();
        return checked;
    }
    checked.width = static_cast<std::int64_t>(plan->canvasWidth);
    checked.height = static_cast<std::int64_t>(plan->canvasHeight);
    checked.request = request;
    return checked;
}

void ResizeDialog::Update() {
    background_->setEnabled(CheckedFit() == ResizeFit::Pad);
    if (size_->text().trimmed().isEmpty()) {
        result_->clear();
        return;
    }
    const Checked checked = Check();
    result_->setText(checked.request
                         ? tr("It becomes %1 x %2.").arg(checked.width).arg(checked.height)
                         : tr("Cannot be made: %1.").arg(checked.reason));
}

void ResizeDialog::accept() {
    const Checked checked = Check();
    if (!checked.request) {
        Reporter{}.Report("%s", Arg(checked.refusal.toStdString()));
        checked.fault->setFocus(Qt::OtherFocusReason);
        checked.fault->selectAll();
        return;
    }
    request_ = *checked.request;
    choice_.size = size_->text().trimmed();
    choice_.fit = request_.fit;
    choice_.background = background_->text().trimmed();
    QDialog::accept();
}

}  // namespace pixelbay
