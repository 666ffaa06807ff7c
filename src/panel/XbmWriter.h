// SPDX-License-Identifier: MIT
// XbmWriter.h: an X11 bitmap (XBM), as X11's XWriteBitmapFile writes one and u8g2's drawXBM
// takes it: "#define NAME_width W", "#define NAME_height H", then "static unsigned char
// NAME_bits[]" of rows of 1 bit a pixel, least significant bit first, each row padded to a
// byte, 12 bytes a line. A bit is 1 where the pixel has ink: palette index 0 (black), as X11
// and ImageMagick read it. Streams (see PanelBytes.h).
#pragma once

#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "panel/PanelLayout.h"

namespace pixelbay {

// Writes the index rows of `rows` (0 ink, 1 paper) to `out` under `options.name` and commits
// it. Failures as WriteRaw's.
bool WriteXbm(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options);

}  // namespace pixelbay
