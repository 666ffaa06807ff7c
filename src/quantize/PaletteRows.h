// SPDX-License-Identifier: MIT
// PaletteRows.h: the stage that maps a picture onto a given palette (index rows, one byte per
// pixel) or onto 5-6-5 pixels (two bytes per pixel, low byte first), with PaletteMapper. It
// streams: the rows are mapped from the top row down as they come, so a conversion holds a band
// and the diffusion's few rows whatever the picture's height; a source that can give its rows
// only bottom row first is read whole. The scan always starts at the top row, so a picture maps
// to the same indices whichever reader or window it comes from. Reports its own failures: "Memory
// error", or TooWideText when the diffusion's rows would pass the picture limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "image/RowSource.h"
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"

namespace pixelbay {

inline constexpr const char* TooWideToDitherText =
    "The picture is too wide to dither; it can be mapped without dithering";

class PaletteRows final : public RowSource {
public:
    // Onto `palette`; with `grayscale` each pixel turns grey (Luminance) first. A grey palette
    // compares by Luminance anyway.
    PaletteRows(RowSource& picture, const FixedPalette& palette, Dither dither, bool grayscale);
    // Onto 5-6-5 pixels.
    PaletteRows(RowSource& picture, Dither dither, bool grayscale);

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    // Bands one after another from the top row down.
    std::uint8_t* Read(std::size_t first, std::size_t count) override;
    bool Finish() override { return rows_.Finish(); }
    bool Failed() const override { return failed_ || rows_.Failed(); }

private:
    bool Start();

    WholeRows whole_;
    RowSource& rows_;  // the picture, or all of it at once when it comes bottom row first only
    std::optional<FixedPalette> palette_;  // none: 5-6-5
    Dither dither_;
    bool grayscale_;
    bool started_ = false;
    bool failed_ = false;
    PaletteMapper mapper_;
    Band band_{"Memory error"};
    Block greyRow_;  // a row turned grey, with `grayscale`
};

}  // namespace pixelbay
