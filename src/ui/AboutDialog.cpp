// SPDX-License-Identifier: MIT
#include "ui/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// The icons are compiled into the static library, which the linker keeps only when asked.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace pixelbay {

QIcon PixelbayIcon() {
    InitResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/pixelbay/icon-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ok_(new QPushButton(tr("OK"), this)) {
    setWindowTitle(tr("About Imagewright"));

    auto* version = new QLabel(tr("Imagewright Version 1.01"), this);
    version->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int side = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    icon->setPixmap(PixelbayIcon().pixmap(side, side));
    auto* credit = new QLabel(tr("Jpeg portions are based on IJG Jpeg library 6b"), this);

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, &AboutDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(version, 1, Qt::AlignVCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(credit);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Escape and the close box both come here; the box stays until OK is pressed.
void AboutDialog::reject() {}

}  // namespace pixelbay
