// SPDX-License-Identifier: MIT
#include "stages/IndexedRows.h"

#include <algorithm>
#include <cstdint>

#include "image/PixelOps.h"

namespace pixelbay {
namespace {

// A row being quantized takes its 3 bytes a pixel, the quantizer's error for it (6 bytes a
// pixel) and its indices (1 byte a pixel): wider rows than this would take more than the
// picture limit of 2^31 - 1 bytes, and are refused before anything is allocated or read.
constexpr std::size_t MaxQuantizedWidth = INT32_MAX / 10;
constexpr const char* TooWideText =
    "Rows of more than 214748364 pixels are too wide for a colour palette";
static_assert(MaxQuantizedWidth == 214748364);

}  // namespace

IndexedRows::IndexedRows(RowSource& source, Indexing indexing, std::int32_t count, int refinePasses)
    : Stage(source),
      indexing_(indexing),
      count_(std::clamp(count, 0, 256)),
      refinePasses_(refinePasses),
      band_(indexing == Indexing::GrayLevels ? "Failed to allocate space for RGB buffer"
                                             : "Memory error") {
    SetSize(source.Width(), source.Height(), 1);
}

RowOrder IndexedRows::Order() const {
    return indexing_ == Indexing::GrayLevels ? source_.Order() : RowOrder::BottomUp;
}

bool IndexedRows::Seekable() const {
    return indexing_ == Indexing::GrayLevels && source_.Seekable();
}

bool IndexedRows::MakePalette() {
    if (indexing_ == Indexing::GrayLevels) {
        levelOf_ = GrayLevelOf(count_);
        FillGrayPalette(count_, palette_);
        return true;
    }
    if (Width() == 0 || Height() == 0) return true;
    if (Width() > MaxQuantizedWidth) return SourceEnd(source_).Fail(TooWideText);
    if (!quantizer_.Start(Width())) return SourceEnd(source_).Fail("Quantization error");
    const auto add = [&](std::size_t, std::size_t, Rows band) {
        quantizer_.AddPixels(band);
        return true;
    };
    if (ForEachBand(source_, source_.Order(), BandRows(source_), add) != BandResult::Done) {
        return false;
    }
    palette_ = quantizer_.MakePalette(count_, refinePasses_);
    return true;
}

Rows IndexedRows::Read(std::size_t first, std::size_t count) {
    const Rows rows = source_.Read(first, count);
    const std::size_t bytes = count * RowBytes();
    if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
    if (indexing_ == Indexing::GrayLevels) {
        MapToGrayLevels(rows, {band_.data(), bytes}, levelOf_);
    } else if (Width() > 0) {
        quantizer_.MapRows(rows, {band_.data(), bytes}, first);
    }
    return {band_.data(), bytes};
}

}  // namespace pixelbay
