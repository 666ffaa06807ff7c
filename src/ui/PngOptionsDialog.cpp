// SPDX-License-Identifier: MIT
#include "ui/PngOptionsDialog.h"

namespace pixelbay {

PngOptionsDialog::PngOptionsDialog(ConvertSettings& settings, QWidget* parent)
    : BmpOptionsDialog(settings, parent, IndexedFormat::Png) {}

}  // namespace pixelbay
