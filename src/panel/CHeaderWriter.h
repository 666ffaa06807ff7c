// SPDX-License-Identifier: MIT
// CHeaderWriter.h: a C header that compiles as C99 and as C++ (with -Wall -Wextra -pedantic),
// to be compiled into a firmware:
//
//   // logo.h: 128 x 64 pixels, layout mono-h (...). Made by Pixelbay.
//   #ifndef LOGO_H
//   #define LOGO_H
//   #include <stdint.h>
//   #define LOGO_WIDTH 128
//   #define LOGO_HEIGHT 64
//   static const uint8_t logo[1024] PROGMEM = {
//       0x00, 0x3c, ...
//   };
//   #endif
//
// One array of the layout's bytes (PanelLayout.h), `uint8_t`, or `uint16_t` for RGB565: each
// value is the two bytes of a raw file, low byte first, so that on a little-endian chip the
// array's memory is the raw file (rgb565-be is then "RGB565 swapped"). Planes add
// NAME_PLANE_BYTES, where the colour plane starts. The attribute, when given, follows the
// declarator. Streams (see PanelBytes.h).
#pragma once

#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "panel/PanelLayout.h"

namespace pixelbay {

// What a picture without pixels is told: C has no empty arrays.
inline constexpr const char* NoPixelsForCText = "A picture without pixels makes no C array";

// Writes the rows of `rows` (index rows for the index layouts, colour rows for the others) to
// `out` under `options.name` and commits it. Failures as WriteRaw's, and NoPixelsForCText.
bool WriteCHeader(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options);

}  // namespace pixelbay
