// SPDX-License-Identifier: MIT
#include "bmp/BmpRowSource.h"

namespace pixelbay {

BmpRowSource::BmpRowSource(std::FILE* file, const BmpLayout& layout)
    : decoder_(file, layout), topDown_(layout.topDown) {
    SetSize(static_cast<std::size_t>(layout.width), static_cast<std::size_t>(layout.height), 3);
}

std::uint8_t* BmpRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || first + count > Height() || !band_.Reserve(count * RowBytes())) {
        failed_ = true;
        return nullptr;
    }
    // The stored row where the band starts: canonical row `first` for a bottom-up file; the
    // band's top row, stored row height - first - count, for a top-down one.
    const std::size_t stored = topDown_ ? Height() - first - count : first;
    if (decoder_.NextRow() != stored && !decoder_.SeekRow(stored)) {
        failed_ = true;
        return nullptr;
    }
    std::uint8_t* rows = band_.data();
    if (!topDown_) {
        failed_ = decoder_.ReadRows(rows, count) != BmpStatus::Ok;
    } else {
        // Stored top row first; the band holds its lowest row first.
        for (std::size_t i = 0; i < count && !failed_; ++i) {
            failed_ = decoder_.ReadRows(rows + (count - 1 - i) * RowBytes(), 1) != BmpStatus::Ok;
        }
    }
    return failed_ ? nullptr : rows;
}

}  // namespace pixelbay
