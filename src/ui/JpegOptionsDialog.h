// SPDX-License-Identifier: MIT
// JpegOptionsDialog.h: "Jpeg Options", the quality, progressive and grayscale options of a JPEG
// file. Reads the settings when it is made and writes them only on OK; Cancel changes nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSlider;

namespace pixelbay {

struct ConvertSettings;
class QualityEdit;

class JpegOptionsDialog final : public QDialog {
    Q_OBJECT

public:
    JpegOptionsDialog(ConvertSettings& settings, QWidget* parent = nullptr);

    // Stores quality (what the edit box holds, as typed; 0 when it is not a number),
    // progressive and grayscale, then closes.
    void accept() override;

    QualityEdit* qualityEdit() const { return quality_; }
    QSlider* slider() const { return slider_; }
    QCheckBox* progressiveBox() const { return progressive_; }
    QCheckBox* grayscaleBox() const { return grayscale_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    ConvertSettings& settings_;
    QualityEdit* quality_;
    QSlider* slider_;
    QCheckBox* progressive_;
    QCheckBox* grayscale_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace pixelbay
