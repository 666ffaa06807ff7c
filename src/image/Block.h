// SPDX-License-Identifier: MIT
// Block.h: owned byte blocks, open files as objects, and checked size arithmetic. Blocks sized
// by a file come from AllocateBlock or AllocateZeroedBlock, which return null instead of
// throwing, so a failed allocation stays an ordinary result. Pixel operations take blocks as
// views and check them against their dimensions in debug builds with AssertHolds.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace pixelbay {

struct BlockFree {
    void operator()(std::uint8_t* block) const { std::free(block); }
};
using Block = std::unique_ptr<std::uint8_t[], BlockFree>;

// A new uninitialised block of n bytes, or null when it cannot be had.
inline Block AllocateBlock(std::size_t n) {
    return Block(static_cast<std::uint8_t*>(std::malloc(n > 0 ? n : 1)));
}

// A new block of n zero bytes, or null when it cannot be had. The zeros cost nothing until a
// byte is touched: a large block comes as fresh pages from the system, which are zero already,
// so the rows a reader never writes take neither time nor memory.
inline Block AllocateZeroedBlock(std::size_t n) {
    return Block(static_cast<std::uint8_t*>(std::calloc(n > 0 ? n : 1, 1)));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// a × b, or nothing when the product does not fit.
constexpr std::optional<std::size_t> CheckedMul(std::size_t a, std::size_t b) {
    if (a != 0 && b > SIZE_MAX / a) return std::nullopt;
    return a * b;
}

// Bytes of one stored BMP row of `width` pixels at `bits` per pixel, padded to 4 bytes.
constexpr std::uint64_t PaddedStride(std::uint64_t width, std::uint64_t bits) {
    return ((bits * width + 31) / 32) * 4;
}

// Bytes of `rows` unpadded rows of `width` 3-byte pixels: what a canonical block of that size
// holds. For checking views only; a size from a file is checked with CheckedMul where it is read.
constexpr std::size_t CanonicalBytes(std::size_t width, std::size_t rows) {
    return width * rows * 3;
}

// Debug builds stop here when `view` holds fewer than the `needed` bytes an operation is about
// to touch; release builds leave the per-call check out, as they leave out any per-pixel one.
template <typename T>
constexpr void AssertHolds(std::span<T> view, std::size_t needed) {
    assert(view.size() >= needed && "a view is shorter than its dimensions need");
    static_cast<void>(view);
    static_cast<void>(needed);
}

}  // namespace pixelbay
