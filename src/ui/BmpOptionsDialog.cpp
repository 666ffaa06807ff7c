// SPDX-License-Identifier: MIT
#include "ui/BmpOptionsDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "image/Reporter.h"
#include "ui/DialogNumber.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {

BmpOptionsDialog::BmpOptionsDialog(ConvertSettings& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      grayscale_(new QCheckBox(tr("&Grayscale"), this)),
      count_(new QLineEdit(this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("BMP Options"));

    auto* group = new QGroupBox(tr("Bits Per Pixel"), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        depthButtons_[i] = new QRadioButton(tr(Depths[i].text), group);
        groupLayout->addWidget(depthButtons_[i]);
        // A depth other than 24, 8, 4 or 1 checks none.
        depthButtons_[i]->setChecked(Depths[i].bits == settings_.bitsPerPixel);
        connect(depthButtons_[i], &QRadioButton::clicked, this, [this, i] { DepthClicked(i); });
    }

    grayscale_->setChecked(settings_.grayscale != 0);
    count_->setText(QString::number(static_cast<std::uint32_t>(settings_.colorCount)));
    count_->setEnabled(settings_.bitsPerPixel != 24 && settings_.bitsPerPixel != 1);
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    // Every change of the box, typed or entered by a depth button, passes the limit check.
    connect(count_, &QLineEdit::textChanged, this, &BmpOptionsDialog::CheckCountLimit);

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &BmpOptionsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &BmpOptionsDialog::reject);

    auto* countLabel = new QLabel(tr("How many colors to use?:"), this);
    countLabel->setBuddy(count_);
    auto* right = new QVBoxLayout;
    right->addWidget(grayscale_);
    right->addStretch(1);
    right->addWidget(countLabel);
    right->addWidget(count_);
    right->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(group);
    top->addLayout(right);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(depthButtons_.back(), grayscale_);
    setTabOrder(grayscale_, count_);
    setTabOrder(count_, ok_);
    setTabOrder(ok_, cancel_);
}

const BmpOptionsDialog::Depth* BmpOptionsDialog::CheckedDepth() const {
    const Depth* checked = nullptr;
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        if (depthButtons_[i]->isChecked()) checked = &Depths[i];
    }
    return checked;
}

void BmpOptionsDialog::DepthClicked(std::size_t index) {
    count_->setText(QString::number(Depths[index].colorCount));
    count_->setEnabled(Depths[index].countEditable);
}

void BmpOptionsDialog::CheckCountLimit() {
    const Depth* checked = CheckedDepth();
    const std::int32_t depth = checked != nullptr ? checked->bits : 24;
    const std::uint32_t limit = std::uint32_t{1} << depth;
    // A number too long for 32 bits is above every limit too.
    const QString text = count_->text().trimmed();
    const auto count = ParseDialogNumber(text);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (count ? *count <= limit : !digitsOnly) return;
    Reporter{}.Report("The maximum number of color for %d-bit is %d", Arg(depth),
                      Arg(static_cast<std::int64_t>(limit)));
    count_->setText(QString::number(limit));
}

void BmpOptionsDialog::accept() {
    settings_.grayscale = grayscale_->isChecked() ? 1 : 0;
    if (const Depth* checked = CheckedDepth()) settings_.bitsPerPixel = checked->bits;
    settings_.colorCount = DialogNumberSetting(count_->text());
    QDialog::accept();
}

}  // namespace pixelbay
