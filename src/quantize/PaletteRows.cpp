// SPDX-License-Identifier: MIT
#include "quantize/PaletteRows.h"

#include <cstring>

#include "image/PixelOps.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

// Rows that come bottom row first only are read whole, once, so that the top row can come first.
bool NeedsWhole(const RowSource& picture) {
    return picture.Order() == RowOrder::BottomUp && !picture.Seekable();
}

}  // namespace

PaletteRows::PaletteRows(RowSource& picture, const FixedPalette& palette, Dither dither,
                         bool grayscale)
    : whole_(picture),
      rows_(NeedsWhole(picture) ? static_cast<RowSource&>(whole_) : picture),
      palette_(palette),
      dither_(dither),
      grayscale_(grayscale && !palette.grey) {
    SetSize(picture.Width(), picture.Height(), 1);
}

PaletteRows::PaletteRows(RowSource& picture, Dither dither, bool grayscale)
    : whole_(picture),
      rows_(NeedsWhole(picture) ? static_cast<RowSource&>(whole_) : picture),
      dither_(dither),
      grayscale_(grayscale) {
    SetSize(picture.Width(), picture.Height(), 2);
}

bool PaletteRows::Start() {
    started_ = true;
    const bool ready = palette_ ? mapper_.Start(*palette_, dither_, Width())
                                : mapper_.StartRgb565(dither_, Width());
    if (!ready) {
        Reporter{}.Report(mapper_.TooWide() ? TooWideToDitherText : "Memory error");
        return false;
    }
    if (grayscale_) {
        const auto bytes = CheckedMul(Width(), 3);
        if (bytes) greyRow_ = AllocateBlock(*bytes);
        if (!greyRow_) {
            Reporter{}.Report("Memory error");
            return false;
        }
    }
    return true;
}

std::uint8_t* PaletteRows::Read(std::size_t first, std::size_t count) {
    if (failed_) return nullptr;
    if (!started_ && !Start()) {
        failed_ = true;
        return nullptr;
    }
    const std::uint8_t* rows = rows_.Read(first, count);
    const auto bytes = CheckedMul(count, RowBytes());
    if (rows == nullptr || !bytes || !band_.Reserve(*bytes)) {
        failed_ = true;
        return nullptr;
    }
    // Rows lie lowest first in the band; the scan goes from the top.
    const std::size_t inBytes = rows_.RowBytes();
    for (std::size_t k = count; k-- > 0;) {
        const std::uint8_t* row = rows + k * inBytes;
        if (grayscale_) {
            std::memcpy(greyRow_.get(), row, inBytes);
            MakeGray({greyRow_.get(), inBytes}, static_cast<std::int32_t>(Width()), 1);
            row = greyRow_.get();
        }
        mapper_.MapRow(row, band_.data() + k * RowBytes());
    }
    return band_.data();
}

}  // namespace pixelbay
