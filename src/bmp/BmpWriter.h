// SPDX-License-Identifier: MIT
// BmpWriter.h: writes an uncompressed BMP file, 24 bits, 16 bits (5-6-5 bit fields) or 8, 4 or
// 1 bits with a colour table.
// The writer takes its rows from a RowSource, a band at a time, and never changes them, and
// writes them to an output object, a ReplacingFile: the file is written beside its target and
// put in place only when complete, so after a failure the target is as it was and nothing is
// left beside it. Every failure is reported once; false then. A write, flush or rename that
// fails is "Write error". Nothing throws, and no buffer grows with the width beyond the
// source's own band. How the file meets an existing target is io/ReplacingFile.h's policy;
// with ExistingTarget::Keep a target that exists when the file is complete stays, and that
// failure is left to the caller to report.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/ReplacingFile.h"

namespace pixelbay {

// The channel masks of 16-bit files: red 5 bits, green 6, blue 5.
inline constexpr std::uint32_t Rgb565RedMask = 0xF800;
inline constexpr std::uint32_t Rgb565GreenMask = 0x07E0;
inline constexpr std::uint32_t Rgb565BlueMask = 0x001F;

struct BmpWriteOptions {
    // 24: the rows are canonical colour rows. 16: rows of 5-6-5 pixels, 2 bytes each, low byte
    // first, written with bit fields (compression 3, the masks above after a 40-byte info header,
    // no colour table). 8, 4 or 1: they are index rows, one byte per pixel, cut to their low
    // `bits` bits. Any other depth is refused ("Error : nBits > 8????") once the source is
    // finished.
    std::int32_t bits = 24;
    // Palette entries written, held to 0 .. 2^bits and to what `palette` holds.
    std::int32_t entries = 0;
    // 4 bytes an entry: red, green, blue, spare.
    std::span<const std::uint8_t> palette;
    // Resolution in pixels per metre (biXPelsPerMeter, biYPelsPerMeter); 0 for none.
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// Writes the rows of `rows` to `out` and commits it. An output that is not open is "Can't open
// file for writing", said once the source is finished, with the reason out.error() keeps. Rows
// that come top row first are placed from the end of the file when the output can seek, and
// read whole otherwise.
bool WriteBmp(RowSource& rows, ReplacingFile& out, const BmpWriteOptions& options);

// ---- Whole pictures: the writers' specified forms, for tests and fuzzers ----------------------

// A 24-bit file from a canonical block.
bool WriteBmp24File(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                    std::int32_t height);

// A palette file of `bits` per pixel from an index image (rows as the picture's, one byte per
// pixel) and `entries` palette entries of 4 bytes: red, green, blue, spare. The entry count is
// held to 0 .. 2^bits (and to what `palette` holds); indices are cut to their low `bits` bits.
bool WriteBmpIndexedFile(const std::string& path, const std::uint8_t* indices, std::int32_t width,
                         std::int32_t height, std::int32_t bits, std::int32_t entries,
                         std::span<const std::uint8_t> palette);

// The picture as a 24-bit file; with `grayscale` the picture itself turns grey first.
bool WriteBmp24(Picture& picture, const std::string& path, bool grayscale,
                ExistingTarget existing = ExistingTarget::Replace);

// The picture as an 8-, 4- or 1-bit file with `colorCount` colours or grey levels (held to
// 0 .. 2^bits); the palette always has 2^bits entries. The picture is not changed.
bool WriteBmpIndexed(const Picture& picture, const std::string& path, std::int32_t bits,
                     std::int32_t colorCount, bool grayscale,
                     ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
