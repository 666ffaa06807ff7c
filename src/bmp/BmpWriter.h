// SPDX-License-Identifier: MIT
// BmpWriter.h: writes a picture as an uncompressed BMP file, 24 bits or 8, 4 or 1 bits with a
// colour table (grey levels, or colours from the ColorQuantizer). The writers take their rows
// from a RowSource, a band at a time: from a whole Picture, or from a reader as it reads. The
// file is written beside its target and put in place only when complete: after a failure the
// target is as it was and nothing is left beside it. Every failure is reported once; false
// then. A write, flush or rename that fails is "Write error". Nothing throws, and no buffer
// grows with the width beyond the source's own band. How the file meets an existing target is
// io/ReplacingFile.h's policy; with ExistingTarget::Keep a target that exists when the file is
// complete stays, and that failure is left to the caller to report.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"

namespace pixelbay {

// The channel masks of 16-bit files as WriteBmp16Rows writes them.
inline constexpr std::uint32_t Rgb565RedMask = 0xF800;
inline constexpr std::uint32_t Rgb565GreenMask = 0x07E0;
inline constexpr std::uint32_t Rgb565BlueMask = 0x001F;

// A 24-bit file from a canonical block.
bool WriteBmp24File(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                    std::int32_t height);

// A palette file of `bits` per pixel from an index image (rows as the picture's, one byte per
// pixel) and `entries` palette entries of 4 bytes: red, green, blue, spare. The entry count is
// held to 0 .. 2^bits (and to what `palette` holds); indices are cut to their low `bits` bits.
bool WriteBmpIndexedFile(const std::string& path, const std::uint8_t* indices, std::int32_t width,
                         std::int32_t height, std::int32_t bits, std::int32_t entries,
                         std::span<const std::uint8_t> palette);

// A 24-bit file from the canonical rows of `source`; with `grayscale` every row turns grey in
// the source's band on its way. Rows that come top row first are placed from the end of the
// file when it is a regular file, and read whole otherwise.
bool WriteBmp24Rows(const std::string& path, RowSource& source, bool grayscale,
                    ExistingTarget existing = ExistingTarget::Replace);

// A 16-bit file from rows of 5-6-5 pixels (2 bytes each, low byte first): bit fields
// (compression 3) with the masks f800 (red), 07e0 (green) and 001f (blue) after a 40-byte info
// header, no colour table; rows padded to 4 bytes.
bool WriteBmp16Rows(const std::string& path, RowSource& pixels,
                    ExistingTarget existing = ExistingTarget::Replace);

// A palette file from a source of index rows (one byte per pixel), as WriteBmpIndexedFile.
bool WriteBmpIndexedRows(const std::string& path, RowSource& indices, std::int32_t bits,
                         std::int32_t entries, std::span<const std::uint8_t> palette,
                         ExistingTarget existing = ExistingTarget::Replace);

// The picture in `source` as WriteBmpIndexed writes a Picture. The colour path reads the rows
// twice (the palette, then the mapping), so a source that cannot seek is read whole.
bool WriteBmpIndexed(RowSource& source, const std::string& path, std::int32_t bits,
                     std::int32_t colorCount, bool grayscale,
                     ExistingTarget existing = ExistingTarget::Replace);

// The picture in `source` mapped onto a given palette at `bits` per pixel (1, 4 or 8; the
// palette must fit), its entries written in their order and no others, so that index i is the
// palette's i-th colour; with `grayscale` each pixel turns grey first. The rows are mapped as
// they come (see quantize/PaletteRows.h).
bool WriteBmpFixedPalette(RowSource& source, const std::string& path, const FixedPalette& palette,
                          std::int32_t bits, Dither dither, bool grayscale,
                          ExistingTarget existing = ExistingTarget::Replace);

// The picture in `source` as a 16-bit 5-6-5 file (see WriteBmp16Rows), each channel rounded to
// its nearest level, with `dither` if not None; with `grayscale` each pixel turns grey first.
bool WriteBmp16(RowSource& source, const std::string& path, Dither dither, bool grayscale,
                ExistingTarget existing = ExistingTarget::Replace);

// The picture as a 24-bit file; with `grayscale` the picture itself turns grey first.
bool WriteBmp24(Picture& picture, const std::string& path, bool grayscale,
                ExistingTarget existing = ExistingTarget::Replace);

// The picture as an 8-, 4- or 1-bit file with `colorCount` colours or grey levels (held to
// 0 .. 2^bits); the palette always has 2^bits entries. The picture is not changed.
bool WriteBmpIndexed(Picture& picture, const std::string& path, std::int32_t bits,
                     std::int32_t colorCount, bool grayscale,
                     ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
