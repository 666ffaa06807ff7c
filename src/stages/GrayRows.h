// SPDX-License-Identifier: MIT
// GrayRows.h: the stage that turns a picture grey in colour rows (see image/RowSource.h). Works
// row by row and streams: it keeps its source's order and seeking, and holds one band of its
// own.
#pragma once

#include "image/PixelOps.h"
#include "stages/RowByRowStage.h"

namespace pixelbay {

// Canonical rows whose three bytes are each pixel's Luminance: a grey picture in colour rows.
class GrayRows final : public RowByRowStage {
public:
    explicit GrayRows(RowSource& source) : RowByRowStage(source, 3, "Memory alloc failed") {}

private:
    void MapBand(Rows in, std::span<std::uint8_t> out) const override { MakeGray(in, out); }
};

}  // namespace pixelbay
