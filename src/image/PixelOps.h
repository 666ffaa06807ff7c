// SPDX-License-Identifier: MIT
// PixelOps.h: the pixel operations shared by the readers, writers and the window. None of them
// reports anything; a null block or a failed allocation gives false or null. Blocks come as
// views; a view shorter than the operation's dimensions need stops a debug build at the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/Block.h"

namespace pixelbay {

// Exchanges bytes 0 and 2 of every 3-byte pixel of `rows` rows of `width` pixels (width × 3
// bytes apart). False when the block is null.
bool SwapRedBlue(std::span<std::uint8_t> block, std::uint32_t width, std::uint32_t rows);

// Reverses the order of `rows` rows of `rowBytes` bytes in place. False when the block is null
// or scratch memory is lacking; the block is then untouched.
bool FlipRows(std::span<std::uint8_t> block, std::uint32_t rowBytes, std::uint32_t rows);

// The program's single grey rule: (0.587 g + 0.114 b) + 0.299 r in double precision, added in
// that order, truncated toward zero.
inline int Luminance(int red, int green, int blue) {
    return static_cast<int>((0.587 * green + 0.114 * blue) + 0.299 * red);
}

// Replaces the three bytes of every pixel of a canonical block by its Luminance.
void MakeGray(std::span<std::uint8_t> block, std::int32_t width, std::int32_t height);

// The same from `pixels` into `gray`, as many pixels as `gray` holds whole ones: each pixel's
// three bytes its Luminance.
void MakeGray(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> gray);

// The level that each grey value takes among `levels` grey levels (held to 0..256):
// grey × levels / 256.
std::array<std::uint8_t, 256> GrayLevelOf(std::int32_t levels);

// Bytes 0..2 of palette entry i := i × 256 / levels for the `levels` (held to 0..256) first
// entries of `palette` (4 bytes each); byte 3 and the other entries untouched.
void FillGrayPalette(std::int32_t levels, std::span<std::uint8_t> palette);

// One index per pixel, as many as `indices` holds, from as many canonical pixels at the start of
// `pixels`: the level of the pixel's Luminance.
void MapToGrayLevels(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> indices,
                     const std::array<std::uint8_t, 256>& levelOf);

// Builds a grey palette of `levels` entries (bytes 0..2 of entry i = i × 256 / levels; byte 3
// and entries from `levels` on untouched) and returns a new index block of width × height
// bytes in the block's row order, or null when it cannot be allocated (palette untouched then).
// `palette` holds at least `levels` 4-byte entries.
Block MakeGrayIndex(std::span<const std::uint8_t> block, std::int32_t width, std::int32_t height,
                    std::int32_t levels, std::span<std::uint8_t> palette);

// Copies the rows of a canonical block into rows padded to 4 bytes (padding zero).
// Returns the new block, or null when the block is null or memory is lacking.
Block MakePaddedRows(std::span<const std::uint8_t> block, std::int32_t width, std::int32_t height);

}  // namespace pixelbay
