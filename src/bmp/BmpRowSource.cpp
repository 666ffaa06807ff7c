// SPDX-License-Identifier: MIT
#include "bmp/BmpRowSource.h"

#include "image/HugePages.h"
#include "image/Reporter.h"

namespace pixelbay {

BmpRowSource::BmpRowSource(std::FILE* file, const BmpLayout& layout)
    : decoder_(file, layout), layout_(layout), topDown_(layout.topDown) {
    SetSize(static_cast<std::size_t>(layout.width), static_cast<std::size_t>(layout.height), 3);
}

Rows BmpRowSource::Read(std::size_t first, std::size_t count) {
    if (Failed()) return {};
    if (first + count > Height()) {
        status_ = BmpStatus::ReadError;
        return {};
    }
    if (!band_.Reserve(count * RowBytes())) {
        status_ = BmpStatus::OutOfMemory;
        return {};
    }
    // The stored row where the band starts: canonical row `first` for a bottom-up file; the
    // band's top row, stored row height - first - count, for a top-down one.
    const std::size_t stored = topDown_ ? Height() - first - count : first;
    if (decoder_.NextRow() != stored && !decoder_.SeekRow(stored)) {
        status_ = BmpStatus::ReadError;
        return {};
    }
    std::uint8_t* rows = band_.data();
    if (!topDown_) {
        status_ = decoder_.ReadRows(rows, count);
    } else {
        // Stored top row first; the band holds its lowest row first.
        for (std::size_t i = 0; i < count && status_ == BmpStatus::Ok; ++i) {
            status_ = decoder_.ReadRows(rows + (count - 1 - i) * RowBytes(), 1);
        }
    }
    if (Failed()) return {};
    return {rows, count * RowBytes()};
}

Block BmpRowSource::ReadAll() {
    if (Failed()) return nullptr;
    const std::size_t rowBytes = RowBytes();
    const std::size_t height = Height();
    // Files that may hold fewer rows than they declare (24-bit rows without filler, run-length
    // data) get a zeroed block: the rows they do not hold stay untouched zero pages, costing
    // neither time nor memory.
    const bool mayEndEarly = layout_.MayEndEarly();
    Block block =
        mayEndEarly ? AllocateZeroedBlock(rowBytes * height) : AllocateBlock(rowBytes * height);
    if (!block) {
        status_ = BmpStatus::OutOfMemory;
        Reporter{}.Report("Memory alloc failed");
        return nullptr;
    }
    AdviseHugePages(block.get(), rowBytes * height);
    if (!layout_.topDown) {
        // Stored bottom row first, as the picture keeps them.
        status_ = decoder_.ReadRows(block.get(), height, mayEndEarly);
    } else {
        for (std::size_t i = 0; i < height && rowBytes != 0 && !Failed(); ++i) {
            if (mayEndEarly && decoder_.DataEnded()) break;
            // Stored row i is image row i from the top, canonical row height - 1 - i.
            status_ = decoder_.ReadRows(block.get() + (height - 1 - i) * rowBytes, 1, mayEndEarly);
        }
    }
    if (Failed()) return nullptr;
    return block;
}

}  // namespace pixelbay
