// SPDX-License-Identifier: MIT
// PanelAppearance.h: how the colours of the built-in panel palettes look on their panels, as
// measured and published, by palette name. A colour e-paper panel does not show what its
// driver is sent: its white is a light grey, its inks darker and duller than their codes. A
// palette carrying these is matched against them (PaletteMapper.h) and written as given.
// Values only; immutable tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/Block.h"
#include "quantize/FixedPalette.h"

namespace pixelbay {

struct PanelMeasurement {
    std::string_view palette;              // the built-in palette's name
    std::span<const std::uint32_t> looks;  // 0xRRGGBB per entry, in the palette's order
    std::string_view source;               // where the measurement was published
};

// Every measurement known, one per palette name.
std::span<const PanelMeasurement> PanelMeasurements();

// The measurement of the palette named `name` (exactly, lower case), or null.
const PanelMeasurement* FindPanelMeasurement(std::string_view name);

// Gives `palette` the measured appearance of its name when one is known and has as many
// entries as it (its unused entries keep a black look, as their entries); leaves it as it is
// otherwise.
void AddPanelAppearance(FixedPalette& palette);

// A picture written onto `palette` as its panel shows it: `pixels` (canonical: blue, green, red,
// 3 bytes a pixel) with each pixel that has the colour of an entry written taking the look of
// the first such entry that is used; other pixels stay as they are. A new block of the same size,
// or null when memory is lacking.
Block PanelLook(std::span<const std::uint8_t> pixels, const FixedPalette& palette);

}  // namespace pixelbay
