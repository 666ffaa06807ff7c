// SPDX-License-Identifier: MIT
// PngWriter.h: writes a PNG file: 8-bit RGB, 8-bit grey, a palette of the smallest depth of 1,
// 2, 4 or 8 bits that holds it, or grey of 1, 2, 4 or 8 bits for a palette that is exactly the
// evenly spaced grey levels of that depth. Never interlaced; rows are filtered as they come
// (every filter tried on each row of 8-bit colour or grey, the one whose bytes have the least
// order-0 entropy kept; none for palette and packed rows) and deflated in bands of rows on every
// processor, the bands joined into one zlib stream (a sync flush between bands, the last 32 KiB of
// the band before as each band's dictionary, the Adler-32 checksums combined), so that memory stays
// a few bands a processor whatever the picture's size.
//
// The writer takes its rows from a RowSource, a band at a time, and never changes them, and
// writes to an output object, a ReplacingFile, as the other writers do: the file goes to its
// target only when complete. Every failure is reported once; false then.
#pragma once

#include <cstdint>
#include <span>

#include "image/PhotoInfo.h"
#include "image/RowSource.h"
#include "io/ReplacingFile.h"

namespace pixelbay {

struct PngWriteOptions {
    // 24: the rows are canonical colour rows. 1 to 8: they are index rows, one byte per pixel,
    // each below `entries`.
    std::int32_t bits = 24;
    // Colour rows written as grey 8: the rows are grey already (each pixel's three bytes
    // equal, as GrayRows makes them) and the first byte of each pixel is kept.
    bool grayscale = false;
    // Palette entries written (PLTE in this order: index i is the i-th colour), held to 1 .. 256
    // and to what `palette` holds; 4 bytes an entry: red, green, blue, spare.
    std::int32_t entries = 0;
    std::span<const std::uint8_t> palette{};
    // Resolution in pixels per metre (pHYs); 0 for none.
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    // The ICC profile (iCCP, for RGB output while it describes the pixels) and the EXIF block
    // (eXIf, made upright once the pixels were turned). None when null.
    const PhotoInfo* photo = nullptr;
    // zlib's level, 0 to 9: 7, as ImageMagick writes by default.
    int level = 7;
    // Threads that deflate bands, the calling thread among them; 0: one per processor.
    unsigned threads = 0;
};

// Writes the rows of `rows` to `out` and commits it. Takes the rows top row first: from a source
// that can give them so, or else all at once. An output that is not open is "Can't open file
// for writing", said once the source is finished, with the reason out.error() keeps; a write,
// flush or rename that fails is "Write error"; a picture without pixels, which PNG cannot
// hold, is refused before any is read.
bool WritePng(RowSource& rows, ReplacingFile& out, const PngWriteOptions& options);

}  // namespace pixelbay
