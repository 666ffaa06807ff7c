// SPDX-License-Identifier: MIT
// QuantizedRows.h: the stage of the adaptive quantizer (see RowSource.h): index rows (one byte
// per pixel) of the picture mapped onto a palette of its own colours with the ColorQuantizer's
// dithering. Needs the whole picture: the palette is made from every pixel before the first
// can be mapped, so it reads its source twice, and the source must be Seekable (the road reads
// one that is not through WholeRows, which holds the whole picture). Its rows come bottom row
// first, one band after another.
#pragma once

#include <cstdint>

#include "image/RowSource.h"
#include "quantize/ColorQuantizer.h"

namespace pixelbay {

class QuantizedRows final : public RowSource {
public:
    // `source` is Seekable; `colorCount` is held to 0..256.
    QuantizedRows(RowSource& source, std::int32_t colorCount);

    // The first pass: counts every pixel and makes the palette. False after a failure: of the
    // source (reported by it), "Rows of more than 214748364 pixels are too wide for a colour
    // palette" when the quantizer's working set for a row would pass the picture limit, or
    // "Quantization error" when the quantizer lacks memory (both reported once the source is
    // finished). A picture without pixels gets an all-zero palette.
    bool MakePalette();
    // The palette MakePalette made.
    const Palette& palette() const { return palette_; }

    RowOrder Order() const override { return RowOrder::BottomUp; }
    bool Seekable() const override { return false; }
    // The second pass; call MakePalette first.
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed() || band_.failed(); }

private:
    RowSource& source_;
    std::int32_t colorCount_;
    ColorQuantizer quantizer_;
    Palette palette_{};
    Band band_{"Memory error"};
};

}  // namespace pixelbay
