// SPDX-License-Identifier: MIT
#include "quantize/PanelAppearance.h"

#include <algorithm>
#include <array>

namespace pixelbay {
namespace {

// E Ink Spectra 6 (the 7.3-inch and 13.3-inch panels of photo frames), in the panel's code
// order: black, white, yellow, red, an unused code, blue, green. Photographed solid colour
// fields, published by the esp32-photoframe project (aitjcize/esp32-photoframe, the
// "perceived" Spectra 6 palette of its image converter, @aitjcize/epaper-image-convert
// 0.1.x). The published list gives the unused code 4 the look of white; the built-in marks
// that code unused, so its look is never taken.
constexpr std::array<std::uint32_t, 7> Spectra6Looks = {0x020202, 0xbec8c8, 0xcdca00, 0x871300,
                                                        0xbec8c8, 0x05409e, 0x27663c};

constexpr std::array<PanelMeasurement, 1> Measurements = {{
    {"spectra6", Spectra6Looks,
     "esp32-photoframe (aitjcize/esp32-photoframe), measured Spectra 6 palette"},
}};

}  // namespace

std::span<const PanelMeasurement> PanelMeasurements() { return Measurements; }

const PanelMeasurement* FindPanelMeasurement(std::string_view name) {
    for (const PanelMeasurement& m : Measurements) {
        if (m.palette == name) return &m;
    }
    return nullptr;
}

void AddPanelAppearance(FixedPalette& palette) {
    const PanelMeasurement* m = FindPanelMeasurement(palette.name);
    if (m == nullptr || m->looks.size() != static_cast<std::size_t>(palette.count)) return;
    palette.appears = true;
    palette.appearance = {};
    for (std::size_t i = 0; i < m->looks.size(); ++i) {
        if (palette.unused.test(i)) continue;  // stays black, as its entry
        palette.appearance[4 * i] = static_cast<std::uint8_t>(m->looks[i] >> 16);
        palette.appearance[4 * i + 1] = static_cast<std::uint8_t>(m->looks[i] >> 8);
        palette.appearance[4 * i + 2] = static_cast<std::uint8_t>(m->looks[i]);
    }
}

Block PanelLook(std::span<const std::uint8_t> pixels, const FixedPalette& palette) {
    Block look = AllocateBlock(std::max<std::size_t>(pixels.size(), 1));
    if (!look) return look;
    std::copy(pixels.begin(), pixels.end(), look.get());
    if (!palette.appears) return look;
    const std::size_t count = static_cast<std::size_t>(std::clamp(palette.count, 0, 256));
    // The last colour met and its look, so that a run of one colour costs one comparison.
    std::uint32_t lastColor = 0xFFFFFFFF;
    std::uint32_t lastLook = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const std::uint32_t color = static_cast<std::uint32_t>(pixels[i + 2]) << 16 |
                                    static_cast<std::uint32_t>(pixels[i + 1]) << 8 | pixels[i];
        if (color != lastColor) {
            lastColor = color;
            lastLook = color;
            for (std::size_t j = 0; j < count; ++j) {
                if (palette.unused.test(j)) continue;
                const std::uint8_t* e = &palette.entries[4 * j];
                if ((static_cast<std::uint32_t>(e[0]) << 16 |
                     static_cast<std::uint32_t>(e[1]) << 8 | e[2]) == color) {
                    const std::uint8_t* l = &palette.appearance[4 * j];
                    lastLook = static_cast<std::uint32_t>(l[0]) << 16 |
                               static_cast<std::uint32_t>(l[1]) << 8 | l[2];
                    break;
                }
            }
        }
        look[i] = static_cast<std::uint8_t>(lastLook);
        look[i + 1] = static_cast<std::uint8_t>(lastLook >> 8);
        look[i + 2] = static_cast<std::uint8_t>(lastLook >> 16);
    }
    return look;
}

}  // namespace pixelbay
