// SPDX-License-Identifier: MIT
// fuzz_palette.cpp: the palette file reader, and the mapper on what it reads. The input is taken
// as a palette file's text (GIMP or #rrggbb lines, with or without the look of each colour);
// a palette that reads is checked (1 to 256 entries, nothing past its count) and a small
// picture of every level is mapped onto it by every dither, in sRGB values and in linear light,
// as written and against its looks. Seeds: palettes of each form, and lines damaged by hand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"
#include "quantize/PanelAppearance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixelbay;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PaletteResult result = ParsePaletteText(text, "fuzz");
    if (!result.palette) {
        if (result.error.empty()) std::abort();
        return 0;
    }
    const FixedPalette& palette = *result.palette;
    if (palette.count < 1 || palette.count > MaxPaletteEntries) std::abort();
    for (std::size_t j = static_cast<std::size_t>(palette.count); j < 256; ++j) {
        if (palette.entries[4 * j] != 0 || palette.appearance[4 * j] != 0) std::abort();
    }
    constexpr std::size_t Width = 19, Height = 5;
    std::vector<std::uint8_t> row(3 * Width);
    std::vector<std::uint8_t> out(Width);
    for (const Dither dither : AllDithers) {
        for (const bool linear : {false, true}) {
            for (const bool written : {false, true}) {
                PaletteMapper mapper;
                if (!mapper.Start(palette, DitherOptions{dither, 0.75, linear, written}, Width)) {
                    std::abort();
                }
                for (std::size_t y = 0; y < Height; ++y) {
                    for (std::size_t i = 0; i < row.size(); ++i) {
                        row[i] = static_cast<std::uint8_t>(i * 41 + y * 97);
                    }
                    mapper.MapRow(row.data(), out.data());
                    for (const std::uint8_t index : out) {
                        if (index >= palette.count) std::abort();
                    }
                }
            }
        }
    }
    const Block look = PanelLook(row, palette);
    if (!look) std::abort();
    return 0;
}
