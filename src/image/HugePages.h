// SPDX-License-Identifier: MIT
// HugePages.h: advice to the kernel for large pixel blocks.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace pixelbay {

// A photograph's block is tens of megabytes, first touched row by row as it is filled: in 2 MB
// pages that is a few dozen page faults instead of thousands, which on some machines cost more
// than the decoding. Only advice; the block is the same either way, and small blocks are left
// alone.
inline void AdviseHugePages(std::uint8_t* block, std::size_t bytes) {
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    if (block == nullptr || bytes < 4 * Huge) return;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t end = (first + bytes) & ~(Huge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace pixelbay
