// SPDX-License-Identifier: MIT
// fuzz_palette.cpp: the palette file reader. The input is taken as a palette file's text; a
// palette it gives must hold 1 to 256 entries, at least one used, nothing past its count, and
// a row of every colour mapped onto it (each diffusion, and a threshold) must give only its
// used indices. Seeds: GIMP palettes, #rrggbb and Lospec lists, unused lines, broken lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"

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
    for (std::size_t j = static_cast<std::size_t>(palette.count); j < MaxPaletteEntries; ++j) {
        if (palette.unused.test(j) || palette.entries[4 * j] != 0 ||
            palette.entries[4 * j + 1] != 0 || palette.entries[4 * j + 2] != 0) {
            std::abort();
        }
    }
    // A row of 4096 colours across the cube, twice (so the diffusion carries errors down).
    constexpr std::size_t Width = 4096;
    std::vector<std::uint8_t> row(3 * Width);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 97 + i / 7);
    std::vector<std::uint8_t> out(Width);
    for (const Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson}) {
        for (const bool threshold : {false, true}) {
            PaletteMapper mapper;
            if (!mapper.Start(palette, dither, Width,
                              threshold ? std::optional<std::int32_t>(128) : std::nullopt)) {
                std::abort();
            }
            for (int pass = 0; pass < 2; ++pass) {
                mapper.MapRow(row.data(), out.data());
                for (const std::uint8_t index : out) {
                    if (index >= palette.count || palette.unused.test(index)) std::abort();
                }
            }
        }
    }
    return 0;
}
