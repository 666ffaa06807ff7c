// SPDX-License-Identifier: MIT
#include "ui/FirmwareOptionsDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "image/Reporter.h"
#include "panel/LvglWriter.h"
#include "panel/PanelLayout.h"
#include "quantize/FixedPalette.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

constexpr PanelLayout Every[] = {
    PanelLayout::MonoH,    PanelLayout::MonoHLsb, PanelLayout::MonoV,  PanelLayout::MonoVMsb,
    PanelLayout::Bits2,    PanelLayout::Bits4,    PanelLayout::Bits8,  PanelLayout::Rgb565,
    PanelLayout::Rgb565Be, PanelLayout::Rgb888,   PanelLayout::Planes,
};

bool IsLvgl(FileKind kind) { return kind == FileKind::LvglC || kind == FileKind::LvglBin; }

bool Takes(FileKind kind, PanelLayout layout) {
    if (kind == FileKind::Xbm) return layout == PanelLayout::MonoHLsb;
    if (IsLvgl(kind)) return LvglTakes(layout);
    return true;
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The palette list's item for "Adaptive" (the quantizer's colours, or grey levels).
const QString AdaptiveName = QStringLiteral("");

}  // namespace

FirmwareOptionsDialog::FirmwareOptionsDialog(FileKind kind, ConvertSettings& settings,
                                             QWidget* parent)
    : QDialog(parent),
      kind_(kind),
      settings_(settings),
      layout_(new QComboBox(this)),
      palette_(new QComboBox(this)),
      dither_(new QComboBox(this)),
      threshold_(new QCheckBox(tr("&Threshold, no dithering:"), this)),
      thresholdValue_(new QSpinBox(this)),
      invert_(new QCheckBox(tr("&Invert (ink and paper change places)"), this)),
      grey_(new QCheckBox(tr("&Grey levels"), this)),
      lsb_(new QCheckBox(tr("&Leftmost pixel in the lowest bits"), this)),
      rotate_(new QComboBox(this)),
      flip_(new QComboBox(this)),
      attribute_(new QLineEdit(this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Firmware Options"));

    for (const PanelLayout layout : Every) {
        if (Takes(kind, layout)) {
            layout_->addItem(Text(PanelLayoutName(layout)), static_cast<int>(layout));
        }
    }
    const int chosen = layout_->findData(static_cast<int>(settings_.panel.layout));
    layout_->setCurrentIndex(chosen >= 0 ? chosen : 0);
    if (chosen < 0 && Takes(kind, PanelLayout::Rgb565)) {
        layout_->setCurrentIndex(layout_->findData(static_cast<int>(PanelLayout::Rgb565)));
    }
    dither_->addItem(tr("Floyd-Steinberg"), static_cast<int>(Dither::FloydSteinberg));
    dither_->addItem(tr("Atkinson"), static_cast<int>(Dither::Atkinson));
    dither_->addItem(tr("None"), static_cast<int>(Dither::None));
    dither_->setCurrentIndex(
        dither_->findData(static_cast<int>(settings_.dither.value_or(Dither::FloydSteinberg))));
    thresholdValue_->setRange(0, 255);
    thresholdValue_->setValue(settings_.threshold.value_or(128));
    threshold_->setChecked(settings_.threshold.has_value());
    invert_->setChecked(settings_.invert);
    grey_->setChecked(settings_.grayscale != 0);
    lsb_->setChecked(settings_.panel.lsb);
    for (const int degrees : {0, 90, 180, 270}) {
        rotate_->addItem(degrees == 0 ? tr("None") : tr("%1 degrees clockwise").arg(degrees),
                         degrees);
    }
    rotate_->setCurrentIndex(std::max(rotate_->findData(settings_.turn.degrees), 0));
    flip_->addItem(tr("None"), static_cast<int>(Flip::None));
    flip_->addItem(tr("Horizontal"), static_cast<int>(Flip::Horizontal));
    flip_->addItem(tr("Vertical"), static_cast<int>(Flip::Vertical));
    flip_->addItem(tr("Both"), static_cast<int>(Flip::Both));
    flip_->setCurrentIndex(flip_->findData(static_cast<int>(settings_.turn.flip)));
    attribute_->setText(Text(settings_.panel.attribute));
    attribute_->setPlaceholderText(QStringLiteral("PROGMEM"));
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);

    LayoutChosen();
    // The palette the settings hold, where the list has it.
    if (settings_.palette.count > 0) {
        const int item = palette_->findData(Text(settings_.palette.name));
        if (item >= 0) palette_->setCurrentIndex(item);
    }
    UpdateEnabled();

    connect(layout_, &QComboBox::currentIndexChanged, this, [this] {
        LayoutChosen();
        UpdateEnabled();
    });
    connect(palette_, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
    connect(threshold_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(ok_, &QPushButton::clicked, this, &FirmwareOptionsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &FirmwareOptionsDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("&Layout:"), layout_);
    form->addRow(tr("&Palette:"), palette_);
    form->addRow(tr("&Dithering:"), dither_);
    auto* threshold = new QHBoxLayout;
    threshold->addWidget(threshold_);
    threshold->addWidget(thresholdValue_);
    form->addRow(threshold);
    form->addRow(invert_);
    form->addRow(grey_);
    form->addRow(lsb_);
    form->addRow(tr("&Rotate:"), rotate_);
    form->addRow(tr("&Flip:"), flip_);
    form->addRow(tr("C &attribute:"), attribute_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);
}

void FirmwareOptionsDialog::LayoutChosen() {
    const auto layout = static_cast<PanelLayout>(layout_->currentData().toInt());
    const QSignalBlocker quiet(palette_);
    palette_->clear();
    const int bits = IndexBits(layout);
    if (bits == 0) return;
    if (IsMono(layout)) {
        palette_->addItem(tr("bw (black and white)"), QStringLiteral("bw"));
        return;
    }
    if (layout == PanelLayout::Planes) {
        palette_->addItem(tr("bwr (black, white and red)"), QStringLiteral("bwr"));
        return;
    }
    palette_->addItem(tr("Adaptive"), AdaptiveName);
    for (const std::string_view name : BuiltInPaletteNames()) {
        if (BuiltInPalette(name)->count <= LayoutEntries(layout)) {
            palette_->addItem(Text(name), Text(name));
        }
    }
}

void FirmwareOptionsDialog::UpdateEnabled() {
    const auto layout = static_cast<PanelLayout>(layout_->currentData().toInt());
    const bool mono = IsMono(layout);
    const bool indexed = IndexBits(layout) != 0;
    const bool adaptive = indexed && palette_->currentData().toString() == AdaptiveName;
    layout_->setEnabled(layout_->count() > 1);
    palette_->setEnabled(palette_->count() > 1);
    threshold_->setEnabled(mono);
    thresholdValue_->setEnabled(mono && threshold_->isChecked());
    invert_->setEnabled(mono);
    dither_->setEnabled(indexed && !adaptive && !(mono && threshold_->isChecked()));
    grey_->setEnabled(!indexed || adaptive);
    lsb_->setEnabled(!IsLvgl(kind_) &&
                     (layout == PanelLayout::Bits2 || layout == PanelLayout::Bits4));
    attribute_->setEnabled(kind_ == FileKind::CHeader);
}

void FirmwareOptionsDialog::accept() {
    const std::string attribute =
        attribute_->isEnabled() ? attribute_->text().trimmed().toStdString() : std::string();
    if (!attribute.empty() && !IsSafeCAttribute(attribute)) {
        Reporter{}.Report(
            "The C attribute %s cannot be used: only letters, digits, _, spaces, commas, dots, "
            "balanced parentheses and \"strings\" of those",
            Arg(attribute));
        return;
    }
    const auto layout = static_cast<PanelLayout>(layout_->currentData().toInt());
    const bool mono = IsMono(layout);
    const bool indexed = IndexBits(layout) != 0;
    const std::string palette = palette_->currentData().toString().toStdString();
    const bool adaptive = indexed && palette.empty();
    const bool threshold = mono && threshold_->isChecked();
    ConvertSettings& s = settings_;
    s.panel.layout = layout;
    s.panel.lsb = lsb_->isEnabled() && lsb_->isChecked();
    s.panel.attribute = attribute;
    s.grayscale = grey_->isEnabled() && grey_->isChecked() ? 1 : 0;
    s.panel.luma = IsLvgl(kind_) && layout == PanelLayout::Bits8 && adaptive && s.grayscale != 0;
    s.palette = indexed && !adaptive ? *BuiltInPalette(palette) : FixedPalette{};
    s.colorCount = s.palette.count > 0 ? s.palette.count : LayoutEntries(layout);
    s.threshold = threshold ? std::optional<std::int32_t>(thresholdValue_->value()) : std::nullopt;
    s.dither = threshold ? std::optional<Dither>(Dither::None)
               : dither_->isEnabled()
                   ? std::optional<Dither>(static_cast<Dither>(dither_->currentData().toInt()))
                   : std::nullopt;
    s.invert = mono && invert_->isChecked();
    s.turn = TurnRequest{rotate_->currentData().toInt(),
                         static_cast<Flip>(flip_->currentData().toInt())};
    QDialog::accept();
}

}  // namespace pixelbay
