// SPDX-License-Identifier: MIT
// FirmwareOptionsDialog.h: "Firmware Options", what Save As asks before it writes a firmware
// file (a C header, an XBM, a raw framebuffer, an LVGL image): the layout of its bits and how
// the picture becomes them, as pixelbay-convert's options say it. Reads the settings when it is
// made and writes them only on OK; Cancel changes nothing.
//
// The lists offer only what the kind takes: XBM its one layout, LVGL the seven it has; the
// palettes a layout can hold (black and white for the 1-bit layouts, bwr for planes, Adaptive
// and every built-in that fits for 2, 4 and 8 bits, none for colour layouts). The threshold and
// inversion are for the 1-bit layouts (a threshold maps without dithering), grey levels for an
// adaptive or colour layout, the low-bits-first order for 2 and 4 bits outside LVGL, the C
// attribute for a C header, checked on OK (one that cannot be used is said and the dialog
// stays). The turn and the flip apply to every layout.
#pragma once

#include <QDialog>

#include "workflow/FileKind.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pixelbay {

struct ConvertSettings;

class FirmwareOptionsDialog final : public QDialog {
    Q_OBJECT

public:
    FirmwareOptionsDialog(FileKind kind, ConvertSettings& settings, QWidget* parent = nullptr);

    QComboBox* layoutBox() const { return layout_; }
    QComboBox* paletteBox() const { return palette_; }
    QComboBox* ditherBox() const { return dither_; }
    QCheckBox* thresholdBox() const { return threshold_; }
    QSpinBox* thresholdValue() const { return thresholdValue_; }
    QCheckBox* invertBox() const { return invert_; }
    QCheckBox* greyBox() const { return grey_; }
    QCheckBox* lsbBox() const { return lsb_; }
    QComboBox* rotateBox() const { return rotate_; }
    QComboBox* flipBox() const { return flip_; }
    QLineEdit* attributeEdit() const { return attribute_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

private:
    // Fills the palette list for the layout chosen and enables what applies to it.
    void LayoutChosen();
    void UpdateEnabled();

    FileKind kind_;
    ConvertSettings& settings_;
    QComboBox* layout_;
    QComboBox* palette_;
    QComboBox* dither_;
    QCheckBox* threshold_;
    QSpinBox* thresholdValue_;
    QCheckBox* invert_;
    QCheckBox* grey_;
    QCheckBox* lsb_;
    QComboBox* rotate_;
    QComboBox* flip_;
    QLineEdit* attribute_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace pixelbay
