// SPDX-License-Identifier: MIT
#include "image/RowSource.h"

#include <cstring>

#include "image/Reporter.h"

namespace pixelbay {

Block RowSource::ReadAll() {
    const auto bytes = CheckedMul(Height(), RowBytes());
    // A picture without bytes still gets a one-byte block, because null means failure to the
    // caller.
    Block block = bytes ? AllocateBlock(*bytes > 0 ? *bytes : 1) : nullptr;
    if (!block) {
        SourceEnd(*this).Fail("Memory alloc failed");
        return nullptr;
    }
    const auto copy = [&](std::size_t first, std::size_t, Rows rows) {
        // `first` counts from the bottom row, so top-down bands fill the block from its end: 10
        // rows in bands of 4 land at rows 6, 2 and 0.
        if (!rows.empty()) std::memcpy(block.get() + first * RowBytes(), rows.data(), rows.size());
        return true;
    };
    if (ForEachBand(*this, Order(), BandRows(*this), copy) != BandResult::Done) return nullptr;
    if (!SourceEnd(*this).Finish()) return nullptr;
    return block;
}

bool SourceEnd::Fail(const char* text) {
    if (Finish() && text != nullptr) Reporter{}.Report(text);
    return false;
}

bool Band::Reserve(std::size_t bytes) {
    if (failed_) return false;
    if (bytes <= size_ && block_) return true;
    // Growing drops the old bytes, so a caller reserves before it fills the band.
    block_ = AllocateBlock(bytes > 0 ? bytes : 1);
    size_ = block_ ? bytes : 0;
    if (!block_) {
        failed_ = true;
        Reporter{}.Report(noMemoryText_);
        return false;
    }
    return true;
}

}  // namespace pixelbay
