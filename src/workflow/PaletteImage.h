// SPDX-License-Identifier: MIT
// PaletteImage.h: a palette given as a picture (a BMP file, or any file the road reads by its
// content): its distinct colours in reading order, from the top row down and left to right,
// as palette sites such as Lospec give them as swatch images.
#pragma once

#include <string>

#include "quantize/FixedPalette.h"

namespace pixelbay {

// The palette that `nameOrPath` names: a built-in name, a picture file (told by its first
// bytes: "BM", or PNG's signature), else a palette text file (see FindPalette). Shows nothing:
// what the road would report of a picture that cannot be read becomes the error, as do a
// picture of more than 256 colours and one without pixels.
PaletteResult FindPaletteOrImage(const std::string& nameOrPath);

// The distinct colours of the picture file at `path`, in reading order; errors as above.
PaletteResult ReadPaletteImage(const std::string& path);

}  // namespace pixelbay
