// SPDX-License-Identifier: MIT
// fuzz_palette.cpp: the palette file reader, and the mapper on what it reads. The input is taken
// as a palette file's text (GIMP, #rrggbb or Lospec lines, with or without the look of each
// colour, unused lines among them); a palette it gives must hold 1 to 256 entries, at least one
// used, nothing past its count and no look for an unused entry, and a row of every colour
// mapped onto it by every dither, in sRGB values and in linear light, as written and against
// its looks, and by a threshold, must give only its used indices; its panel look is made of the
// same row. Seeds: palettes of each form, unused lines, and lines damaged by hand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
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
    if (palette.unused.count() >= static_cast<std::size_t>(palette.count)) std::abort();
    for (std::size_t j = 0; j < MaxPaletteEntries; ++j) {
        const bool past = j >= static_cast<std::size_t>(palette.count);
        if (past && palette.unused.test(j)) std::abort();
        if (!past && !palette.unused.test(j)) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            if (palette.entries[4 * j + k] != 0 || palette.appearance[4 * j + k] != 0) {
                std::abort();
            }
        }
    }
    // A row of 4096 colours across the cube, twice (so the diffusion carries errors down).
    constexpr std::size_t Width = 4096;
    std::vector<std::uint8_t> row(3 * Width);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 97 + i / 7);
    std::vector<std::uint8_t> out(Width);
    const auto mapAndCheck = [&](const DitherOptions& options,
                                 std::optional<std::int32_t> threshold) {
        PaletteMapper mapper;
        if (!mapper.Start(palette, options, Width, threshold)) std::abort();
        for (int pass = 0; pass < 2; ++pass) {
            mapper.MapRow(row.data(), out.data());
            for (const std::uint8_t index : out) {
                if (index >= palette.count || palette.unused.test(index)) std::abort();
            }
        }
    };
    for (const Dither dither : AllDithers) {
        for (const bool linear : {false, true}) {
            for (const bool written : {false, true}) {
                mapAndCheck(DitherOptions{dither, 0.75, linear, written}, std::nullopt);
            }
        }
        // A threshold maps by Luminance whatever the dithering says.
        mapAndCheck(DitherOptions{dither}, 128);
    }
    const Block look = PanelLook(row, palette);
    if (!look) std::abort();
    return 0;
}
