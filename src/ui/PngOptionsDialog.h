// SPDX-License-Identifier: MIT
// PngOptionsDialog.h: "PNG Options", the BMP options' depth, colour count, grayscale, palette
// and dithering controls for a PNG file, without 16 bits. The PNG writer takes the smallest
// depth of 1, 2, 4 or 8 bits that holds the palette the choices make.
#pragma once

#include "ui/BmpOptionsDialog.h"

namespace pixelbay {

class PngOptionsDialog final : public BmpOptionsDialog {
    Q_OBJECT

public:
    explicit PngOptionsDialog(ConvertSettings& settings, QWidget* parent = nullptr);
};

}  // namespace pixelbay
