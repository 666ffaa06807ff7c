// SPDX-License-Identifier: MIT
#include "quantize/PanelAppearance.h"

#include <array>

namespace pixelbay {
namespace {

// E Ink Spectra 6 (the 7.3-inch and 13.3-inch panels of photo frames), in the panel's code
// order: black, white, yellow, red, an unused code, blue, green. Photographed solid colour
// fields, published by the esp32-photoframe project (aitjcize/esp32-photoframe, the
// "perceived" Spectra 6 palette of its image converter, @aitjcize/epaper-image-convert
// 0.1.x). The unused code looks as white does: a tie always goes to the lower index, so it
// is never chosen.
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
        palette.appearance[4 * i] = static_cast<std::uint8_t>(m->looks[i] >> 16);
        palette.appearance[4 * i + 1] = static_cast<std::uint8_t>(m->looks[i] >> 8);
        palette.appearance[4 * i + 2] = static_cast<std::uint8_t>(m->looks[i]);
    }
}

}  // namespace pixelbay
