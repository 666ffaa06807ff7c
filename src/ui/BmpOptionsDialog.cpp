// SPDX-License-Identifier: MIT
#include "ui/BmpOptionsDialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "image/Reporter.h"
#include "ui/DialogNumber.h"
#include "workflow/ConvertSettings.h"

namespace pixelbay {
namespace {

// How the list names a built-in palette: its name, as pixelbay-convert takes it, and what it is.
QString BuiltInText(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        const char* what;
    } Described[] = {
        {"bw", QT_TRANSLATE_NOOP("BmpOptionsDialog", "black and white")},
        {"gray4", QT_TRANSLATE_NOOP("BmpOptionsDialog", "4 greys")},
        {"gray16", QT_TRANSLATE_NOOP("BmpOptionsDialog", "16 greys")},
        {"vga16", QT_TRANSLATE_NOOP("BmpOptionsDialog", "the 16 Windows colours")},
        {"web216", QT_TRANSLATE_NOOP("BmpOptionsDialog", "the 216 web colours")},
        {"epaper7", QT_TRANSLATE_NOOP("BmpOptionsDialog", "7-colour e-paper")},
        {"bwr", QT_TRANSLATE_NOOP("BmpOptionsDialog", "black, white and red e-paper")},
        {"bwry", QT_TRANSLATE_NOOP("BmpOptionsDialog", "black, white, yellow and red e-paper")},
        {"spectra6", QT_TRANSLATE_NOOP("BmpOptionsDialog", "Spectra 6 e-paper, code 4 unused")},
    };
    const QString shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const auto& d : Described) {
        if (d.name == name) {
            return QStringLiteral("%1 (%2)").arg(shown, BmpOptionsDialog::tr(d.what));
        }
    }
    return shown;
}

const char* DitherText(Dither dither) {
    switch (dither) {
        case Dither::FloydSteinberg:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Floyd-Steinberg");
        case Dither::Atkinson:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Atkinson");
        case Dither::JarvisJudiceNinke:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Jarvis-Judice-Ninke");
        case Dither::Stucki:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Stucki");
        case Dither::Burkes:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Burkes");
        case Dither::Sierra:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Sierra");
        case Dither::SierraLite:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Sierra Lite");
        case Dither::Bayer:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Bayer 8x8 (ordered)");
        case Dither::BlueNoise:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "Blue noise (ordered)");
        case Dither::None:
            return QT_TRANSLATE_NOOP("BmpOptionsDialog", "None");
    }
    return "";
}

bool Holds(std::int32_t bits, const FixedPalette& palette) {
    return bits >= 1 && bits <= 8 && palette.count <= (1 << bits);
}

bool SamePalette(const FixedPalette& a, const FixedPalette& b) {
    return a.count == b.count && a.entries == b.entries;
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

BmpOptionsDialog::BmpOptionsDialog(ConvertSettings& settings, QWidget* parent, IndexedFormat format)
    : QDialog(parent),
      settings_(settings),
      grayscale_(new QCheckBox(tr("&Grayscale"), this)),
      count_(new QLineEdit(this)),
      palette_(new QComboBox(this)),
      file_(new QLineEdit(this)),
      browse_(new QPushButton(tr("&Browse..."), this)),
      dither_(new QComboBox(this)),
      strength_(new QSpinBox(this)),
      linear_(new QCheckBox(tr("&Linear light"), this)),
      refine_(new QCheckBox(tr("&Refine the palette"), this)),
      saturation_(new QDoubleSpinBox(this)),
      contrast_(new QDoubleSpinBox(this)),
      brightness_(new QDoubleSpinBox(this)),
      ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)),
      ditherChosen_(settings.dither),
      linearChosen_(settings.linear) {
    setWindowTitle(format == IndexedFormat::Png ? tr("PNG Options") : tr("BMP Options"));

    auto* group = new QGroupBox(tr("Bits Per Pixel"), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        depthButtons_[i] = new QRadioButton(tr(Depths[i].text), group);
        // A depth other than 24, 16, 8, 4 or 1 checks none.
        depthButtons_[i]->setChecked(Depths[i].bits == settings_.bitsPerPixel);
        connect(depthButtons_[i], &QRadioButton::clicked, this, [this, i] { DepthClicked(i); });
    }
    static constexpr std::array<std::size_t, Depths.size()> Shown{0, Rgb565Depth, 1, 2, 3};
    for (const std::size_t i : Shown) groupLayout->addWidget(depthButtons_[i]);
    if (format == IndexedFormat::Png) {
        // PNG has no 5-6-5 pixels: the button is not there, and its settings take 24 bits.
        depthButtons_[Rgb565Depth]->hide();
        if (settings_.bitsPerPixel == 16) depthButtons_[0]->setChecked(true);
    }

    grayscale_->setChecked(settings_.grayscale != 0);
    count_->setText(QString::number(static_cast<std::uint32_t>(settings_.colorCount)));
    count_->setEnabled(settings_.bitsPerPixel != 24 && settings_.bitsPerPixel != 1 &&
                       settings_.bitsPerPixel != 16);
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    // Every change of the box, typed or entered by a depth button, passes the limit check.
    connect(count_, &QLineEdit::textChanged, this, &BmpOptionsDialog::CheckCountLimit);

    palette_->addItem(tr("Adaptive"));
    const auto names = BuiltInPaletteNames();
    for (const std::string_view name : names) palette_->addItem(BuiltInText(name));
    palette_->addItem(tr("Palette file"));
    file_->setReadOnly(true);
    file_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("M")) * 16);
    for (const Dither d : Dithers) dither_->addItem(tr(DitherText(d)));
    strength_->setRange(0, 100);
    strength_->setSuffix(QStringLiteral(" %"));
    strength_->setValue(static_cast<int>(std::lround(settings_.ditherStrength * 100)));
    linear_->setToolTip(tr("Count the dithering's error in linear light, as dots of ink mix"));
    refine_->setChecked(settings_.refine);
    refine_->setToolTip(
        tr("A few k-means passes over the adaptive palette, so that small vivid "
           "areas keep a colour"));
    const std::array<std::pair<QDoubleSpinBox*, double>, 3> tones = {
        {{saturation_, settings_.tone.saturation},
         {contrast_, settings_.tone.contrast},
         {brightness_, settings_.tone.brightness}}};
    for (const auto& [box, value] : tones) {
        box->setRange(0, MaxToneFactor);
        box->setSingleStep(0.05);
        box->setDecimals(2);
        box->setValue(value);
    }

    // The palette the settings hold: a built-in by its name and colours, else a file.
    int item = AdaptiveItem;
    if (settings_.palette.count > 0) {
        item = FileItem();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto builtIn = BuiltInPalette(names[i]);
            if (builtIn && builtIn->name == settings_.palette.name &&
                SamePalette(*builtIn, settings_.palette)) {
                item = BuiltInItem(i);
                builtIn_ = builtIn;
            }
        }
        if (item == FileItem()) {
            filePalette_ = settings_.palette;
            file_->setText(QFile::decodeName(settings_.palette.name.c_str()));
        }
    }
    palette_->setCurrentIndex(item);
    connect(palette_, &QComboBox::activated, this, &BmpOptionsDialog::PaletteChosen);
    connect(dither_, &QComboBox::activated, this,
            [this](int index) { ditherChosen_ = Dithers[static_cast<std::size_t>(index)]; });
    connect(browse_, &QPushButton::clicked, this, &BmpOptionsDialog::Browse);
    connect(linear_, &QCheckBox::clicked, this, [this](bool on) { linearChosen_ = on; });
    connect(grayscale_, &QCheckBox::toggled, this, &BmpOptionsDialog::Update);

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    browse_->setAutoDefault(false);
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

    auto* paletteLabel = new QLabel(tr("&Palette:"), this);
    paletteLabel->setBuddy(palette_);
    auto* fileLabel = new QLabel(tr("&File:"), this);
    fileLabel->setBuddy(file_);
    auto* ditherLabel = new QLabel(tr("&Dither:"), this);
    ditherLabel->setBuddy(dither_);
    auto* choices = new QGridLayout;
    choices->addWidget(paletteLabel, 0, 0);
    choices->addWidget(palette_, 0, 1, 1, 2);
    choices->addWidget(fileLabel, 1, 0);
    choices->addWidget(file_, 1, 1);
    choices->addWidget(browse_, 1, 2);
    choices->addWidget(ditherLabel, 2, 0);
    choices->addWidget(dither_, 2, 1, 1, 2);
    auto* strengthLabel = new QLabel(tr("S&trength:"), this);
    strengthLabel->setBuddy(strength_);
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(strength_);
    strengthRow->addWidget(linear_);
    strengthRow->addStretch(1);
    choices->addWidget(strengthLabel, 3, 0);
    choices->addLayout(strengthRow, 3, 1, 1, 2);
    choices->addWidget(refine_, 4, 1, 1, 2);
    auto* toneRow = new QHBoxLayout;
    const std::array<std::pair<const char*, QDoubleSpinBox*>, 3> toneBoxes = {
        {{QT_TR_NOOP("&Saturation:"), saturation_},
         {QT_TR_NOOP("&Contrast:"), contrast_},
         {QT_TR_NOOP("Bright&ness:"), brightness_}}};
    for (const auto& [text, box] : toneBoxes) {
        auto* label = new QLabel(tr(text), this);
        label->setBuddy(box);
        toneRow->addWidget(label);
        toneRow->addWidget(box);
    }
    auto* toneLabel = new QLabel(tr("Tone:"), this);
    choices->addWidget(toneLabel, 5, 0);
    choices->addLayout(toneRow, 5, 1, 1, 2);
    choices->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (std::size_t i = 1; i < Shown.size(); ++i) {
        setTabOrder(depthButtons_[Shown[i - 1]], depthButtons_[Shown[i]]);
    }
    setTabOrder(depthButtons_[Shown.back()], grayscale_);
    setTabOrder(grayscale_, count_);
    setTabOrder(count_, palette_);
    setTabOrder(palette_, file_);
    setTabOrder(file_, browse_);
    setTabOrder(browse_, dither_);
    setTabOrder(dither_, strength_);
    setTabOrder(strength_, linear_);
    setTabOrder(linear_, refine_);
    setTabOrder(refine_, saturation_);
    setTabOrder(saturation_, contrast_);
    setTabOrder(contrast_, brightness_);
    setTabOrder(brightness_, ok_);
    setTabOrder(ok_, cancel_);

    Update();
}

int BmpOptionsDialog::FileItem() const {
    return static_cast<int>(BuiltInPaletteNames().size()) + 1;
}

const BmpOptionsDialog::Depth* BmpOptionsDialog::CheckedDepth() const {
    const Depth* checked = nullptr;
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        if (depthButtons_[i]->isChecked()) checked = &Depths[i];
    }
    return checked;
}

const FixedPalette* BmpOptionsDialog::Given() const {
    const int item = palette_->currentIndex();
    if (item == AdaptiveItem) return nullptr;
    if (item == FileItem()) return filePalette_ ? &*filePalette_ : nullptr;
    return builtIn_ ? &*builtIn_ : nullptr;
}

Dither BmpOptionsDialog::ShownDither() const {
    // Undithered 16 bits keep flat colours flat; a palette needs the diffusion to show tones.
    const bool sixteen = depthButtons_[Rgb565Depth]->isChecked();
    return ditherChosen_.value_or(sixteen ? Dither::None : Dither::FloydSteinberg);
}

void BmpOptionsDialog::Update() {
    const FixedPalette* given = Given();
    const bool fileItem = palette_->currentIndex() == FileItem();
    const bool fixed = given != nullptr || fileItem;
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        const std::int32_t bits = Depths[i].bits;
        // A depth too small for the palette is out; 24 and 16 bits stay, as a way back.
        depthButtons_[i]->setEnabled(given == nullptr || bits > 8 || Holds(bits, *given));
    }
    if (given != nullptr) {
        count_->setText(QString::number(given->count));
        count_->setEnabled(false);
    }
    file_->setEnabled(fileItem);
    browse_->setEnabled(fileItem);
    const bool mapped = fixed || depthButtons_[Rgb565Depth]->isChecked();
    dither_->setEnabled(mapped);
    const auto shown = std::find(Dithers.begin(), Dithers.end(), ShownDither());
    dither_->setCurrentIndex(static_cast<int>(shown - Dithers.begin()));
    // Strength and linear light are the mapper's; the adaptive palette keeps its own diffusion.
    strength_->setEnabled(mapped);
    linear_->setEnabled(mapped);
    linear_->setChecked(linearChosen_.value_or(given != nullptr && given->appears));
    const Depth* checked = CheckedDepth();
    refine_->setEnabled(!fixed && !grayscale_->isChecked() && checked != nullptr &&
                        checked->bits <= 8);
}

void BmpOptionsDialog::DepthClicked(std::size_t index) {
    // 24 and 16 bits have no palette: they take the list back to Adaptive.
    if (Depths[index].bits > 8 && palette_->currentIndex() != AdaptiveItem) {
        palette_->setCurrentIndex(AdaptiveItem);
        builtIn_.reset();
    }
    if (Given() == nullptr) {
        count_->setText(QString::number(Depths[index].colorCount));
        count_->setEnabled(Depths[index].countEditable);
    }
    Update();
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

void BmpOptionsDialog::CheckDepthFor(const FixedPalette& palette) {
    const std::int32_t bits = PaletteBits(palette.count);
    for (std::size_t i = 0; i < Depths.size(); ++i) {
        depthButtons_[i]->setChecked(Depths[i].bits == bits);
    }
}

void BmpOptionsDialog::PaletteChosen(int item) {
    builtIn_.reset();
    if (item == AdaptiveItem) {
        // Back to the program's own choice: the checked depth's count, as its button enters.
        if (const Depth* checked = CheckedDepth()) {
            count_->setText(QString::number(checked->colorCount));
            count_->setEnabled(checked->countEditable);
        }
    } else if (item == FileItem()) {
        if (filePalette_) {
            CheckDepthFor(*filePalette_);
        } else if (const Depth* checked = CheckedDepth(); checked == nullptr || checked->bits > 8) {
            // The file decides the depth once it is read; until then 8 bits hold any.
            for (std::size_t i = 0; i < Depths.size(); ++i) {
                depthButtons_[i]->setChecked(Depths[i].bits == 8);
            }
            count_->setText(QString::number(256));
            count_->setEnabled(false);
        } else {
            count_->setEnabled(false);
        }
    } else {
        builtIn_ = BuiltInPalette(BuiltInPaletteNames()[static_cast<std::size_t>(item - 1)]);
        if (builtIn_) CheckDepthFor(*builtIn_);
    }
    Update();
}

void BmpOptionsDialog::Browse() {
    QFileDialog chooser(this, tr("Palette File"));
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters(
        {tr("Palettes (*.gpl *.txt *.hex)"), tr("GIMP Palette (*.gpl)"), tr("All Files (*)")});
    if (!file_->text().isEmpty()) {
        const QFileInfo current(file_->text());
        chooser.setDirectory(current.absolutePath());
        chooser.selectFile(current.fileName());
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    UsePaletteFile(chooser.selectedFiles().constFirst());
}

bool BmpOptionsDialog::UsePaletteFile(const QString& path) {
    const PaletteResult read = ReadPaletteFile(LocalPath(path));
    if (!read.palette) {
        Reporter{}.Report("The palette file %s cannot be used: %s", Arg(LocalPath(path)),
                          Arg(read.error));
        return false;
    }
    filePalette_ = read.palette;
    file_->setText(path);
    palette_->setCurrentIndex(FileItem());
    CheckDepthFor(*filePalette_);
    Update();
    return true;
}

void BmpOptionsDialog::accept() {
    const int item = palette_->currentIndex();
    FixedPalette palette;  // Adaptive: none
    if (item == FileItem()) {
        if (file_->text().isEmpty()) {
            Reporter{}.Report("Choose a palette file (Browse...), or another palette");
            return;
        }
        // Read again: the file may have been edited since it was chosen.
        const std::string path = LocalPath(file_->text());
        PaletteResult read = ReadPaletteFile(path);
        if (!read.palette) {
            Reporter{}.Report("The palette file %s cannot be used: %s", Arg(path), Arg(read.error));
            return;
        }
        filePalette_ = read.palette;
        const Depth* checked = CheckedDepth();
        if (checked == nullptr || !Holds(checked->bits, *filePalette_)) {
            // Grown since it was chosen: the user sees the new depth before anything is written.
            CheckDepthFor(*filePalette_);
            Update();
            Reporter{}.Report(
                "The palette file %s now has %d colours, more than the depth "
                "chosen holds",
                Arg(path), Arg(filePalette_->count));
            return;
        }
        Update();
        palette = *filePalette_;
    } else if (const FixedPalette* given = Given()) {
        palette = *given;
    }

    settings_.grayscale = grayscale_->isChecked() ? 1 : 0;
    if (const Depth* checked = CheckedDepth()) settings_.bitsPerPixel = checked->bits;
    settings_.colorCount = palette.count > 0 ? palette.count : DialogNumberSetting(count_->text());
    settings_.palette = std::move(palette);
    settings_.dither = ditherChosen_;
    const bool mapped = settings_.palette.count > 0 || settings_.bitsPerPixel == 16;
    settings_.ditherStrength = mapped ? strength_->value() / 100.0 : 1;
    settings_.linear = mapped ? linearChosen_ : std::nullopt;
    settings_.refine = refine_->isEnabled() && refine_->isChecked();
    settings_.tone = {saturation_->value(), contrast_->value(), brightness_->value()};
    QDialog::accept();
}

}  // namespace pixelbay
