// SPDX-License-Identifier: MIT
#include "ui/JpegOptionsDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/DialogNumber.h"
#include "ui/QualityEdit.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {

// Builds a modal form over a caller's ConvertSettings, which it holds by reference, so the
// settings must outlive the dialog. The constructor fills the widgets from the settings, then
// wires the signals and lays everything out. Slider and edit box feed each other through separate
// signals, and the box is the one whose value counts. The OK button leads to accept(), which
// copies the widgets back, while Cancel goes to reject() and leaves the settings untouched.
JpegOptionsDialog::JpegOptionsDialog(ConvertSettings& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      quality_(new QualityEdit(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      progressive_(new QCheckBox(tr("&Progressive"), this)),
      grayscale_(new QCheckBox(tr("&Grayscale"), this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Jpeg Options"));

    // The box gets the stored number itself, not the slider's bounded one: a stored 150 is handed
    // to the box as 150 while the slider stands at 100.
    quality_->SetText(QString::number(settings_.quality));
    slider_->setRange(QualityEdit::Minimum, QualityEdit::Maximum);
    slider_->setValue(settings_.quality);  // the slider holds it within 0..100
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(5);
    // Forty digit widths, so the slider grows with the dialog's font: 8-pixel digits give at least
    // 320 pixels.
    slider_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
    progressive_->setChecked(settings_.progressive != 0);
    grayscale_->setChecked(settings_.grayscale != 0);
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    // Keeps Cancel from becoming the default button when it gets the focus; OK stays the default.
    cancel_->setAutoDefault(false);

    // The slider puts its position into the box whenever the user moves it (the position is
    // already updated when actionTriggered arrives); the arrows move the slider. Typing into
    // the box does not move the slider: OK reads the box.
    connect(slider_, &QSlider::actionTriggered, this,
            [this] { quality_->SetText(QString::number(slider_->sliderPosition())); });
    // No loop arises: setValue does not emit actionTriggered, so a step is not written back into
    // the box.
    connect(quality_, &QualityEdit::Stepped, slider_, &QSlider::setValue);
    connect(ok_, &QPushButton::clicked, this, &JpegOptionsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &JpegOptionsDialog::reject);

    auto* scale = new QGridLayout;
    scale->addWidget(new QLabel(tr("Quality:"), this), 0, 0, 1, 3);
    scale->addWidget(new QLabel(tr("Low"), this), 1, 0, Qt::AlignLeft);
    scale->addWidget(new QLabel(tr("(Small)"), this), 2, 0, Qt::AlignLeft);
    // Spans rows 1 and 2, between the two-line labels at either end.
    scale->addWidget(slider_, 1, 1, 2, 1);
    scale->addWidget(new QLabel(tr("High"), this), 1, 2, Qt::AlignRight);
    scale->addWidget(new QLabel(tr("(Large)"), this), 2, 2, Qt::AlignRight);
    scale->setColumnStretch(1, 1);

    auto* boxes = new QVBoxLayout;
    boxes->addWidget(progressive_);
    boxes->addWidget(grayscale_);

    auto* options = new QHBoxLayout;
    options->addWidget(quality_, 0, Qt::AlignVCenter);
    options->addStretch(1);
    options->addLayout(boxes);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(scale);
    layout->addLayout(options);
    layout->addLayout(buttons);
    // Holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each call places its second widget after its first, so the chain has to be built from front
    // to back.
    setTabOrder(quality_, slider_);
    setTabOrder(slider_, progressive_);
    setTabOrder(progressive_, grayscale_);
    setTabOrder(grayscale_, ok_);
    setTabOrder(ok_, cancel_);
    quality_->setFocus();
}

void JpegOptionsDialog::accept() {
    // Any nonzero flag showed as checked, so a stored 2 comes back as 1.
    settings_.progressive = progressive_->isChecked() ? 1 : 0;
    settings_.grayscale = grayscale_->isChecked() ? 1 : 0;
    settings_.quality = DialogNumberSetting(quality_->text());
    // Comes last because it ends exec() with Accepted, and the caller may use the settings from
    // then on.
    QDialog::accept();
}

}  // namespace pixelbay
