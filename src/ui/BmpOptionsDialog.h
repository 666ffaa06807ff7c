// SPDX-License-Identifier: MIT
// BmpOptionsDialog.h: "BMP Options", the bit depth, colour count and grayscale options of a BMP
// file. Reads the settings when it is made and writes them only on OK; Cancel changes nothing.
// Each depth button enters the colour count of its depth; the count box refuses, while the
// user types, a count above what the checked depth holds.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pixelbay {

struct ConvertSettings;

class BmpOptionsDialog final : public QDialog {
    Q_OBJECT

public:
    struct Depth {
        std::int32_t bits;
        std::int32_t colorCount;  // what the button enters into the count box
        bool countEditable;
        const char* text;
    };
    static constexpr std::array<Depth, 4> Depths{{
        {24, 16777216, false, "&24-bit"},
        {8, 256, true, "&8-bit"},
        {4, 16, true, "&4-bit"},
        {1, 2, false, "&1-bit"},
    }};

    BmpOptionsDialog(ConvertSettings& settings, QWidget* parent = nullptr);

    // Stores grayscale, the checked depth (unchanged when none is checked) and the count
    // (0 when the box holds no number), then closes.
    void accept() override;

    QRadioButton* depthButton(std::size_t index) const { return depthButtons_[index]; }
    QCheckBox* grayscaleBox() const { return grayscale_; }
    QLineEdit* countEdit() const { return count_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void DepthClicked(std::size_t index);
    void CheckCountLimit();
    const Depth* CheckedDepth() const;

    ConvertSettings& settings_;
    std::array<QRadioButton*, Depths.size()> depthButtons_{};
    QCheckBox* grayscale_;
    QLineEdit* count_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace pixelbay
