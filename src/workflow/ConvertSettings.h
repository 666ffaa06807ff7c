// SPDX-License-Identifier: MIT
// ConvertSettings.h: the conversion options, for one run only. The option dialogs write them on
// OK; the save engine reads them. The first five are the program's own; the palette and the
// dithering choice are for pictures made for displays.
#pragma once

#include <cstdint>
#include <optional>

#include "image/ResizePlan.h"
#include "panel/PanelLayout.h"
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"
#include "stages/ToneRows.h"
#include "stages/TurnRows.h"

namespace pixelbay {

struct ConvertSettings {
    std::int32_t quality = 70;  // stored as typed; the JPEG library takes < 1 as 1, > 100 as 100
    std::int32_t progressive = 0;
    std::int32_t grayscale = 0;      // one setting for both formats
    std::int32_t bitsPerPixel = 24;  // 24, 16 (5-6-5), 8, 4 or 1
    std::int32_t colorCount = 16777216;
    // A given palette for 8, 4 or 1 bits, written in its order; none (count 0): the adaptive
    // quantizer's palette (or grey levels with `grayscale`), as the program has always made it.
    FixedPalette palette{};
    // How a given palette or 16 bits are dithered; none: Floyd-Steinberg onto a palette, no
    // dithering at 16 bits. The adaptive quantizer keeps its own diffusion whatever this says.
    std::optional<Dither> dither{};
    // The share of the error diffused, or of the ordered pattern's amplitude (0 to 1), and
    // whether the error is counted in linear light (none: with a palette's appearances only).
    double ditherStrength = 1;
    std::optional<bool> linear{};
    // A palette's appearances ignored: matched against the colours written (--match written).
    bool matchWritten = false;
    // The adaptive palette refined by a few passes of k-means before its diffusion (--refine).
    bool refine = false;
    // Saturation, contrast and brightness before grey, a palette or the quantizer, for every
    // output; all 1: no tone stage.
    ToneSettings tone{};
    // Black and white without dithering (--threshold): a two-colour palette mapped by
    // Luminance, the lighter colour from this value up. --invert: ink and paper change places.
    std::optional<std::int32_t> threshold{};
    bool invert = false;
    // Photos: turn the picture upright by its EXIF Orientation (--no-auto-orient turns it off),
    // and take the stored colours as sRGB instead of converting them by the ICC profile
    // (--ignore-profile).
    bool autoOrient = true;
    bool ignoreProfile = false;
    // The size the target needs (--resize, --fit, --background): applied after the turn and
    // the colours to sRGB, before grey, a palette or the quantizer; none: the picture's own.
    std::optional<ResizeRequest> resize{};
    // The colour transparent pixels of a PNG file are composited over (0xRRGGBB): white unless
    // --background gives another.
    std::uint32_t background = 0xFFFFFF;
    // Turned and flipped for a panel mounted turned (--rotate, --flip): after the turn upright,
    // before the resize, in every output.
    TurnRequest turn{};
    // The firmware outputs: the layout of their bits and what their C text says. Their index
    // layouts take `palette` (or the adaptive quantizer's colours, or grey levels) as BMP's
    // depths do; bitsPerPixel is not theirs.
    PanelWriteOptions panel{};
};

}  // namespace pixelbay
