// SPDX-License-Identifier: MIT
#include "quantize/QuantizedRows.h"

namespace pixelbay {

QuantizedRows::QuantizedRows(RowSource& source, std::int32_t colorCount)
    : source_(source), colorCount_(colorCount) {
    SetSize(source.Width(), source.Height(), 1);
}

bool QuantizedRows::MakePalette() {
    if (Width() == 0 || Height() == 0) return true;
    if (!quantizer_.Start(Width())) return SourceEnd(source_).Fail("Quantization error");
    const auto count = [&](std::size_t, std::size_t, Rows band) {
        quantizer_.AddPixels(band);
        return true;
    };
    if (ForEachBand(source_, source_.Order(), BandRows(source_), count) != BandResult::Done) {
        return false;
    }
    palette_ = quantizer_.MakePalette(colorCount_);
    return true;
}

Rows QuantizedRows::Read(std::size_t first, std::size_t count) {
    const Rows rows = source_.Read(first, count);
    const std::size_t bytes = count * RowBytes();
    if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
    if (Width() > 0) quantizer_.MapRows(rows, {band_.data(), bytes}, first);
    return {band_.data(), bytes};
}

}  // namespace pixelbay
