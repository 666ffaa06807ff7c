// SPDX-License-Identifier: MIT
// LvglWriter.h: LVGL version 9 images, byte for byte as LVGL's own converter (LVGLImage.py,
// without compression, stride aligned to 1 byte, background black) writes them from the same
// pixels: the binary form (.bin: a 12-byte header, then the data) and the C form (.c: the data
// as an array and an lv_image_dsc_t that names it).
//
//   header  offset  size  value
//   magic   0       1     0x19
//   cf      1       1     colour format: L8 0x06, I1 0x07, I2 0x08, I4 0x09, I8 0x0A,
//                         RGB888 0x0F, RGB565 0x12, RGB565_SWAPPED 0x1B
//   flags   2       2     0
//   w, h    4, 6    2, 2  the size, little-endian
//   stride  8       2     bytes a row: (w × bits + 7) / 8
//   -       10      2     0
//
// The data: for I1 to I8 a palette of 2^bits entries of 4 bytes (blue, green, red, alpha 0xFF;
// entries past the palette's own 0xFF 0xFF 0xFF 0x00), then rows of indices, most significant
// bits first. RGB565 little-endian, RGB565_SWAPPED big-endian, RGB888 blue, green, red; L8 one
// grey byte (the luminance of linear light, BT.709 weights, back to sRGB). As LVGL's converter
// does, the colour formats take each channel v as v × 255 / 256 (rounded down) first: its blend
// of an opaque pixel over the background.
//
// Layouts: mono-h (I1), 2 (I2), 4 (I4), 8 (I8, or L8 with `luma`), rgb565, rgb565-be, rgb888.
// Streams (see PanelBytes.h).
#pragma once

#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "panel/PanelLayout.h"

namespace pixelbay {

// What a picture too large for the format is told.
inline constexpr const char* LvglTooLargeText =
    "LVGL images are at most 65535 pixels a side and 65535 bytes a row";

// Whether LVGL has a colour format for the layout.
bool LvglTakes(PanelLayout layout);

// Write the rows of `rows` (index rows for mono-h, 2, 4 and 8; colour rows for the others and
// for L8) to `out` and commit it. Failures as WriteRaw's, LvglTooLargeText, and for the C form
// NoPixelsForCText.
bool WriteLvglBin(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options);
bool WriteLvglC(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options);

}  // namespace pixelbay
