// SPDX-License-Identifier: MIT
#include "bmp/BmpRowSource.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/HugePages.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

// The `count` rows of `rows` in the opposite order, exchanged in place a piece at a time, so
// that a row of any width needs no buffer of its size. Only the first `filled` rows may hold
// anything but black; two black rows are not exchanged.
void ReverseRows(std::uint8_t* rows, std::size_t count, std::size_t rowBytes, std::size_t filled) {
    std::array<std::uint8_t, 4096> piece;
    for (std::size_t i = 0; i < std::min(filled, count / 2); ++i) {
        std::uint8_t* upper = rows + i * rowBytes;
        std::uint8_t* lower = rows + (count - 1 - i) * rowBytes;
        for (std::size_t done = 0; done < rowBytes; done += piece.size()) {
            const std::size_t n = std::min(piece.size(), rowBytes - done);
            std::memcpy(piece.data(), upper + done, n);
            std::memcpy(upper + done, lower + done, n);
            std::memcpy(lower + done, piece.data(), n);
        }
    }
}

}  // namespace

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
    status_ = decoder_.ReadRows(rows, count);
    if (Failed()) return {};
    // Stored top row first; the band holds its lowest row first. The band is read in one call
    // and turned round after: a call per row cost more than the row itself where rows are
    // narrow (seconds for a picture of a hundred million rows that the file does not hold).
    if (topDown_) ReverseRows(rows, count, RowBytes(), decoder_.FilledRows());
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
        // Stored row i is image row i from the top, canonical row height - 1 - i. As in Read, a
        // band of rows is read in one call into the place its rows take, then turned round.
        const std::size_t bandRows = BandRows(*this);
        for (std::size_t top = 0; top < height && rowBytes != 0 && !Failed(); top += bandRows) {
            if (mayEndEarly && decoder_.DataEnded()) break;
            const std::size_t count = std::min(bandRows, height - top);
            std::uint8_t* rows = block.get() + (height - top - count) * rowBytes;
            status_ = decoder_.ReadRows(rows, count, mayEndEarly);
            if (!Failed()) ReverseRows(rows, count, rowBytes, decoder_.FilledRows());
        }
    }
    if (Failed()) return nullptr;
    return block;
}

}  // namespace pixelbay
