// SPDX-License-Identifier: MIT
#include "stages/PaletteRows.h"

#include <cassert>
#include <string>

#include "image/Reporter.h"

namespace pixelbay {

PaletteRows::PaletteRows(RowSource& source, const FixedPalette& palette,
                         const DitherOptions& dither, std::optional<std::int32_t> threshold,
                         bool invert)
    : Stage(source),
      palette_(palette),
      dither_(dither),
      threshold_(threshold),
      invert_(invert && palette.count == 2) {
    assert((source.Order() == RowOrder::TopDown || source.Seekable()) && "rows top row first");
    SetSize(source.Width(), source.Height(), 1);
}

PaletteRows::PaletteRows(RowSource& source, const DitherOptions& dither)
    : Stage(source), dither_(dither) {
    assert((source.Order() == RowOrder::TopDown || source.Seekable()) && "rows top row first");
    SetSize(source.Width(), source.Height(), 2);
}

bool PaletteRows::Start() {
    if (started_) return *started_;
    started_ = palette_ ? mapper_.Start(*palette_, dither_, Width(), threshold_)
                        : mapper_.StartRgb565(dither_, Width());
    if (!*started_) {
        const std::string tooWide =
            FormatMessageText(TooWideToDitherText, static_cast<std::int64_t>(mapper_.WidestRow()));
        return SourceEnd(source_).Fail(mapper_.TooWide() ? tooWide.c_str() : "Memory error");
    }
    return true;
}

Rows PaletteRows::Read(std::size_t first, std::size_t count) {
    assert(started_ && "Start first");
    if (started_ != true) return {};
    const Rows rows = source_.Read(first, count);
    const std::size_t bytes = count * RowBytes();
    if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
    // Rows lie lowest first in the band; the scan goes from the top.
    const std::size_t inBytes = source_.RowBytes();
    for (std::size_t k = count; k-- > 0;) {
        mapper_.MapRow(rows.data() + k * inBytes, band_.data() + k * RowBytes());
    }
    if (invert_) {
        for (std::size_t i = 0; i < bytes; ++i) band_.data()[i] ^= 1;
    }
    return {band_.data(), bytes};
}

}  // namespace pixelbay
