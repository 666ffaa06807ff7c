// SPDX-License-Identifier: MIT
// FixedPalette.h: palettes that are given rather than made from the picture, for displays whose
// driver takes an index as the panel's colour code: the built-in tables and palette files (a
// GIMP palette, or one #rrggbb per line). Entries keep their given order, so index i is the
// i-th colour. Values only; ReadPaletteFile and FindPalette read the one file they are given.
// Nothing here reports: a failure comes back as a text that says what is wrong.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quantize/ColorQuantizer.h"

namespace pixelbay {

inline constexpr std::int32_t MaxPaletteEntries = 256;

// What a writer says when asked for fewer bits per pixel than a palette's entries need.
inline constexpr const char* PaletteTooLargeText =
    "The palette has more colours than the file's depth holds";

struct FixedPalette {
    std::string name;        // the built-in's name, or the file's path as given
    Palette entries{};       // red, green, blue, 0 per entry; all zero from `count` on
    std::int32_t count = 0;  // 1 .. MaxPaletteEntries
    bool grey = false;       // every entry has red = green = blue: mapped by Luminance
    // Indices that hold no colour and are never written (their entry is black); at least one
    // entry is used.
    std::bitset<MaxPaletteEntries> unused{};
    // How each entry looks on the panel it is written for, when that was measured (red,
    // green, blue, 0 per entry, as `entries`): the mapper then matches the picture against
    // these and writes the index, so the file keeps the written colours. False: the entries
    // look as written. An unused entry's look is never matched.
    bool appears = false;
    Palette appearance{};
};

// The built-in names, in the order --help and the window list them.
std::span<const std::string_view> BuiltInPaletteNames();

// The built-in palette of that name (lower case as listed; any case is taken), or nothing; a
// panel's palette with its measured appearance (PanelAppearance.h).
std::optional<FixedPalette> BuiltInPalette(std::string_view name);

// A palette, or the reason there is none (one line, no trailing newline).
struct PaletteResult {
    std::optional<FixedPalette> palette;
    std::string error;
};

// The palette in a file's text: a GIMP palette (first line "GIMP Palette"; "Name:" and
// "Columns:" lines, "#" comments and blank lines skipped; then "R G B [name]" per colour), or
// else one "#rrggbb" or "rrggbb" per line, blank lines skipped; a line "#rrggbb #RRGGBB" gives
// the colour written and then how it looks on the panel (the palette then `appears`; a line of
// one colour looks as written). In both, a line "unused" (any case) reserves the next index.
// Carriage returns before a line's end are taken. Errors: no colour at all (unused lines
// alone), more than 256 entries, and the first malformed line by its number.
PaletteResult ParsePaletteText(std::string_view text, std::string name);

// The palette in the file at `path`. Errors as ParsePaletteText's, and a file that cannot be
// opened or read (with the system's reason), that is not a regular file (a FIFO, a device, a
// directory: opened without waiting, and refused), or that is larger than any palette file can
// be.
PaletteResult ReadPaletteFile(const std::string& path);

// `nameOrPath` as the user gives it: a built-in name, else a palette file. A word without a
// slash or a dot that names neither is an unknown name, said as such.
PaletteResult FindPalette(const std::string& nameOrPath);

// Bits per pixel that an indexed file needs for `count` entries: the smallest of 1, 4 and 8
// that holds them (counts above 256 give 8 too; a palette never has more).
std::int32_t PaletteBits(std::int32_t count);

// "bw, gray4, gray16, vga16, web216, epaper7, bwr, bwry, spectra6"
std::string BuiltInPaletteList();

}  // namespace pixelbay
