// SPDX-License-Identifier: MIT
// BmpOptionsDialog.h: "BMP Options", the bit depth, colour count and grayscale options of a BMP
// file, and the palette for displays. Reads the settings when it is made and writes them only
// on OK; Cancel changes nothing. Each depth button enters the colour count of its depth; the
// count box refuses, while the user types, a count above what the checked depth holds.
//
// The palette is Adaptive (the quantizer's own, or grey levels), a built-in one or a palette
// file. A given palette checks the smallest depth that holds it and disables the depths that
// are too small; the count box then shows its colours. 24 and 16 bits have no palette:
// checking one takes the list back to Adaptive.
// The dithering choice applies to a given palette and to 16 bits; the adaptive quantizer keeps
// its own. A palette file is read when it is chosen and again on OK, so that an edited file is
// taken as it is now; a file that cannot be used is said in a message and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QDialog>
#include <QString>

#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pixelbay {

struct ConvertSettings;

// The formats whose depth and palette choices the dialog offers.
enum class IndexedFormat { Bmp, Png };

class BmpOptionsDialog : public QDialog {
    Q_OBJECT

public:
    struct Depth {
        std::int32_t bits;
        std::int32_t colorCount;  // what the button enters into the count box
        bool countEditable;
        const char* text;
    };
    // The four depths of the program's own dialog keep their places (index 0 to 3); 16 bits
    // comes last here and is shown after 24 bits.
    static constexpr std::array<Depth, 5> Depths{{
        {24, 16777216, false, "&24-bit"},
        {8, 256, true, "&8-bit"},
        {4, 16, true, "&4-bit"},
        {1, 2, false, "&1-bit"},
        {16, 65536, false, "1&6-bit"},
    }};
    static constexpr std::size_t Rgb565Depth = 4;

    // The palette list: Adaptive first, then the built-ins in their order, then a file.
    static constexpr int AdaptiveItem = 0;
    static int BuiltInItem(std::size_t builtIn) { return static_cast<int>(builtIn) + 1; }
    int FileItem() const;

    // The dithering list, in this order (the order of the values of Dither).
    static constexpr std::array<Dither, AllDithers.size()> Dithers{
        Dither::FloydSteinberg, Dither::Atkinson, Dither::None,   Dither::JarvisJudiceNinke,
        Dither::Stucki,         Dither::Burkes,   Dither::Sierra, Dither::SierraLite,
        Dither::Bayer,          Dither::BlueNoise};

    // For a PNG file, "PNG Options" without 16 bits (settings of 16 bits check 24).
    BmpOptionsDialog(ConvertSettings& settings, QWidget* parent = nullptr,
                     IndexedFormat format = IndexedFormat::Bmp);

    // Stores grayscale, the checked depth (unchanged when none is checked), the count (0 when
    // the box holds no number), the palette and the dithering, then closes. A palette file is
    // read again first: when it can no longer be used, or no longer fits the checked depth,
    // that is said and the dialog stays open.
    void accept() override;

    // What Browse does once the user has chosen `path`: reads the palette file there and takes
    // it, or says why it cannot be used and keeps what was chosen before. Whether it was taken.
    bool UsePaletteFile(const QString& path);

    QRadioButton* depthButton(std::size_t index) const { return depthButtons_[index]; }
    QCheckBox* grayscaleBox() const { return grayscale_; }
    QLineEdit* countEdit() const { return count_; }
    QComboBox* paletteBox() const { return palette_; }
    QLineEdit* paletteFileEdit() const { return file_; }
    QPushButton* browseButton() const { return browse_; }
    QComboBox* ditherBox() const { return dither_; }
    QSpinBox* strengthBox() const { return strength_; }
    QCheckBox* linearBox() const { return linear_; }
    QCheckBox* refineBox() const { return refine_; }
    QDoubleSpinBox* saturationBox() const { return saturation_; }
    QDoubleSpinBox* contrastBox() const { return contrast_; }
    QDoubleSpinBox* brightnessBox() const { return brightness_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void DepthClicked(std::size_t index);
    void CheckCountLimit();
    const Depth* CheckedDepth() const;
    void PaletteChosen(int item);
    void Browse();
    // Enables the depths, the count box, the file and the dithering as the palette and the
    // depth ask, and shows the palette's colour count.
    void Update();
    // The given palette that the list stands for now (a file only once it has been read).
    const FixedPalette* Given() const;
    // Checks the smallest depth that holds `palette`.
    void CheckDepthFor(const FixedPalette& palette);
    Dither ShownDither() const;

    ConvertSettings& settings_;
    std::array<QRadioButton*, Depths.size()> depthButtons_{};
    QCheckBox* grayscale_;
    QLineEdit* count_;
    QComboBox* palette_;
    QLineEdit* file_;
    QPushButton* browse_;
    QComboBox* dither_;
    QSpinBox* strength_;  // percent
    QCheckBox* linear_;
    QCheckBox* refine_;
    QDoubleSpinBox* saturation_;
    QDoubleSpinBox* contrast_;
    QDoubleSpinBox* brightness_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::optional<FixedPalette> builtIn_;      // the built-in palette chosen in the list
    std::optional<FixedPalette> filePalette_;  // the palette file last read, when it could be
    std::optional<Dither> ditherChosen_;       // none: the default of what is dithered
    std::optional<bool> linearChosen_;         // none: the default of the palette
};

}  // namespace pixelbay
