// SPDX-License-Identifier: MIT
// RawWriter.h: a raw framebuffer: the bytes of the layout and nothing else, as a display's
// driver sends them (PanelLayout.h says each layout's bits; RGB565 little-endian, rgb565-be
// big-endian; planes: the black plane, then the colour plane). Streams (see PanelBytes.h).
#pragma once

#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "panel/PanelLayout.h"

namespace pixelbay {

// Writes the rows of `rows` (index rows for the index layouts, colour rows for the others) to
// `out` and commits it. Failures are reported once: "Can't open file for writing" (with the
// reason), "Out of memory!", "Write error". False then.
bool WriteRaw(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options);

}  // namespace pixelbay
