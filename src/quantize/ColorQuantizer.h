// SPDX-License-Identifier: MIT
// ColorQuantizer.h: reduces a picture of 3-byte pixels to a palette of at most 256 colours and
// one index per pixel, with a six-level colour tree and serpentine error diffusion. All state
// (tree, heap, tables, palette) lives in one object per call, so conversions may run at once
// on different threads. Shows no message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pixelbay {

// A palette as the BMP writers take it: 256 entries of 4 bytes, red, green, blue and a spare
// byte. Entry j holds the colour of index j; the spare bytes, and every entry beyond the colours
// made, are zero.
using Palette = std::array<std::uint8_t, 256 * 4>;

// Quantizes width × height canonical pixels (blue, green, red; rows one after another) to
// `colorCount` colours (clamped to 0..256). Writes one index per pixel into `indices` and the
// palette into `palette`. A width or height of 0 or less gives true with no index written and
// the palette all zero. False when memory is lacking; nothing is written then. `pixels` holds
// width × height × 3 bytes and `indices` width × height.
bool Quantize(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> indices,
              std::int32_t width, std::int32_t height, std::int32_t colorCount, Palette& palette);

// One quantization in two passes over the rows of a picture, for callers that read the picture
// a band at a time: Start, AddPixels for every row (in any order), MakePalette, then MapRows
// for every row from row 0 upwards. Quantize is these steps over a whole block.
class ColorQuantizer {
public:
    // Allocates the tree, heap, cache and error row for rows of `width` pixels (width > 0).
    // False when memory is lacking.
    bool Start(std::size_t width);
    // First pass: counts every 3-byte pixel of `pixels` into the tree.
    void AddPixels(std::span<const std::uint8_t> pixels);
    // Folds the tree to `colorCount` colours (clamped to 0..256), numbers the palette and
    // returns it, as Quantize gives it. With `refinePasses` > 0, that palette is then refined
    // by as many passes of k-means (Lloyd) over the picture's colours, each of the tree's
    // 32768 leaf cells standing for its pixels' mean; cells weigh by their count to the power
    // 3/4 times (1 + 2 × saturation), so that a small vivid area weighs more than its count
    // alone; in each pass the entry missed least moves to the cell served worst when that
    // cell costs more than the entry saves. The entries keep their order; 0 passes give the
    // tree's palette unchanged.
    Palette MakePalette(std::int32_t colorCount, int refinePasses = 0);
    // Second pass: maps as many rows as `indices` holds (width bytes each) from row `firstRow`
    // on to one index per pixel; `rows` holds 3 × width bytes for each. Even rows run left to
    // right, odd rows right to left, and each row takes the error of the row mapped before it,
    // so rows must come in order from row 0.
    void MapRows(std::span<const std::uint8_t> rows, std::span<std::uint8_t> indices,
                 std::size_t firstRow);

private:
    struct ColorNode {
        std::uint64_t channelSum[3];  // 64-bit: exact for pictures of any size
        std::uint64_t ownCount;       // pixels this node stands for as a palette colour
        std::uint64_t subtreeCount;   // pixels whose leaf lies below; the heap's key
        std::uint8_t childMask;       // children that hold pixels and are not folded in
    };
    struct HeapEntry {
        std::uint16_t index;  // within the level
        std::uint8_t level;
    };

    void BuildTables();
    void BuildHeap();
    void ReduceTree(std::int32_t colorCount);
    void AssignPalette(std::size_t index, int level);
    void Refine(int passes);
    ColorNode& Node(int level, std::size_t index);
    std::uint64_t Key(HeapEntry e) const;
    void SiftDown(std::size_t k);
    std::uint8_t FindNearest(int c0, int c1, int c2) const;
    // The palette index of a colour cell in bits 0-7 and that entry's channels 0, 1, 2 in bits
    // 8-15, 16-23, 24-31. Entry 255 of colour (255, 255, 255) looks like the mark of a cell not
    // looked up; its cell is then searched again each time, with the same answer.
    std::uint32_t CacheEntry(std::uint8_t index) const {
        return index | static_cast<std::uint32_t>(planes_[0][index]) << 8 |
               static_cast<std::uint32_t>(planes_[1][index]) << 16 |
               static_cast<std::uint32_t>(planes_[2][index]) << 24;
    }
    template <bool Forward>
    void MapRow(const std::uint8_t* row, std::uint8_t* out, std::size_t width);

    std::size_t width_ = 0;
    std::unique_ptr<ColorNode[]> nodes_;  // all six levels, one after another
    std::unique_ptr<HeapEntry[]> heap_;   // positions 1..heapSize_
    std::size_t heapSize_ = 0;
    std::unique_ptr<std::uint32_t[]> cache_;    // per colour cell, see CacheEntry
    std::unique_ptr<std::int16_t[]> errorRow_;  // 3 per column: the error from the row above

    std::array<std::array<std::uint16_t, 256>, 3> leafBits_{};  // channel k's share of a leaf index
    std::array<std::int32_t, 511> squares_{};                   // addressed by -255..255
    // The palette as the nearest-colour search reads it: channel k of entry j.
    std::array<std::array<std::uint8_t, 256>, 3> planes_{};
    int paletteSize_ = 0;
};

}  // namespace pixelbay
