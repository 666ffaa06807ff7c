// SPDX-License-Identifier: MIT
// PaletteRows.h: the stage of a given palette (see image/RowSource.h): index rows (one byte per
// pixel) of the picture mapped onto a fixed palette, or 16-bit rows (5-6-5, two bytes per pixel,
// low byte first), with PaletteMapper's diffusion. Streams: the rows are mapped from the top
// row down as they come, holding one band and the diffusion's few rows whatever the height.
// The scan always starts at the top row, so a picture maps to the same pixels whichever reader
// or window it comes from. Its source comes top row first or is Seekable (the road reads one
// that comes bottom row first only through WholeRows, which holds the whole picture). Its rows
// come top row first, one band after another. Reports its own failures: "Memory error", or
// TooWideToDitherText when the diffusion's rows would pass the picture limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"
#include "stages/Stage.h"

namespace pixelbay {

// %d: the widest rows the dithering asked for takes (without dithering any width maps).
inline constexpr const char* TooWideToDitherText =
    "Rows of more than %d pixels are too wide to dither";

class PaletteRows final : public Stage {
public:
    // Onto `palette` (one byte per pixel). For black and white: with a `threshold`, a palette
    // of two entries by Luminance without diffusion (see PaletteMapper::Start); with `invert`,
    // the two indices of such a palette change places after the mapping (ink where there was
    // paper).
    PaletteRows(RowSource& source, const FixedPalette& palette, const DitherOptions& dither,
                std::optional<std::int32_t> threshold = std::nullopt, bool invert = false);
    // Onto 5-6-5 pixels (two bytes per pixel).
    PaletteRows(RowSource& source, const DitherOptions& dither);

    // Makes the diffusion's rows; call it before the first Read. False after a failure,
    // reported once the source is finished (see the header's texts).
    bool Start();

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    // Bands one after another from the top row down; Start first.
    Rows Read(std::size_t first, std::size_t count) override;
    bool Failed() const override { return started_ == false || Stage::Failed() || band_.failed(); }

private:
    std::optional<FixedPalette> palette_;  // none: 5-6-5
    DitherOptions dither_;
    std::optional<std::int32_t> threshold_;
    bool invert_ = false;
    std::optional<bool> started_;  // Start's result once called
    PaletteMapper mapper_;
    Band band_{"Memory error"};
};

}  // namespace pixelbay
