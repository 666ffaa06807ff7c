// SPDX-License-Identifier: MIT
// IndexedRows.h: the stage of an indexed picture without a given palette (see
// image/RowSource.h): index rows (one byte per pixel) and the palette they index, which the
// stage owns. Two kinds:
//   - grey levels: the level of each pixel's Luminance among `count` levels (held to 0..256),
//     grey × levels / 256, with the palette of those levels (FillGrayPalette's; the entries
//     from `count` on stay 0). Works row by row and streams: it keeps its source's order and
//     seeking and holds one band of its own.
//   - the adaptive quantizer: the picture mapped onto a palette of `count` of its own colours
//     (held to 0..256) with the ColorQuantizer's dithering. Needs the whole picture: the
//     palette is made from every pixel before the first can be mapped, so it reads its source
//     twice, and the source must be Seekable (the road reads one that is not through
//     WholeRows, which holds the whole picture). Its rows come bottom row first, one band
//     after another.
#pragma once

#include <array>
#include <cstdint>

#include "quantize/ColorQuantizer.h"
#include "stages/Stage.h"

namespace pixelbay {

enum class Indexing { GrayLevels, Quantized };

class IndexedRows final : public Stage {
public:
    // For Quantized, `source` is Seekable.
    // `refinePasses`: the quantizer's palette refined so (ColorQuantizer::MakePalette).
    IndexedRows(RowSource& source, Indexing indexing, std::int32_t count, int refinePasses = 0);

    // Makes the palette: for Quantized the first pass, which counts every pixel. False after a
    // failure: of the source (reported by it), "Rows of more than 214748364 pixels are too wide
    // for a colour palette" when the quantizer's working set for a row would pass the picture
    // limit, or "Quantization error" when the quantizer lacks memory (both reported once the
    // source is finished). A picture without pixels gets an all-zero palette.
    bool MakePalette();
    // The palette MakePalette made.
    const Palette& palette() const { return palette_; }

    RowOrder Order() const override;
    bool Seekable() const override;
    // Call MakePalette first.
    Rows Read(std::size_t first, std::size_t count) override;
    bool Failed() const override { return Stage::Failed() || band_.failed(); }

private:
    Indexing indexing_;
    std::int32_t count_;
    int refinePasses_;
    std::array<std::uint8_t, 256> levelOf_{};
    ColorQuantizer quantizer_;
    Palette palette_{};
    Band band_;
};

}  // namespace pixelbay
