// SPDX-License-Identifier: MIT
// ColorQuantizer.cpp: the six-level colour tree that folds its least populated nodes into their
// parents until the requested number of colours remains, and the serpentine error-diffusion
// mapping onto the resulting palette. Everything one quantization needs lives in one
// ColorQuantizer object; the large parts (tree, heap, cache, error row) are allocated without
// throwing, so a lack of memory is an ordinary false result.
#include "quantize/ColorQuantizer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "image/Block.h"

namespace pixelbay {
namespace {

constexpr int LevelCount = 6;
constexpr int LeafLevel = LevelCount - 1;
constexpr std::size_t LeafCount = 32768;
constexpr std::size_t NodeCount = 37449;  // 1 + 8 + 64 + 512 + 4096 + 32768
// Where each level starts in the one array that holds all of them.
constexpr std::array<std::size_t, LevelCount> LevelStart = {0, 1, 9, 73, 585, 4681};
constexpr std::size_t CellCount = 32768;
constexpr int MaxColors = 256;
constexpr int ErrorLimit = 20;  // no channel passes on more error than this
constexpr std::uint32_t NotLookedUp = 0xFFFFFFFF;

}  // namespace

bool ColorQuantizer::Start(std::size_t width) {
    const auto rowEntries = CheckedMul(width, 3);
    if (!rowEntries) return false;
    width_ = width;
    nodes_.reset(new (std::nothrow) ColorNode[NodeCount]());
    heap_.reset(new (std::nothrow) HeapEntry[LeafCount + 1]);  // position 0 is unused
    cache_.reset(new (std::nothrow) std::uint32_t[CellCount]);
    errorRow_.reset(new (std::nothrow) std::int16_t[std::max<std::size_t>(*rowEntries, 1)]);
    if (!nodes_ || !heap_ || !cache_ || !errorRow_) return false;
    BuildTables();
    return true;
}

void ColorQuantizer::BuildTables() {
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 256; ++v) {
            // Bit b (7..3) of channel k goes to bit 3 × (b − 3) + (2 − k) of the leaf index:
            // most significant bits first, channel 0 before 1 before 2 at each position.
            std::uint16_t bits = 0;
            for (int b = 7; b >= 3; --b) {
                if (v & (1 << b)) bits |= static_cast<std::uint16_t>(1u << (3 * (b - 3) + 2 - k));
            }
            leafBits_[k][v] = bits;
        }
    }
    for (int v = -255; v <= 255; ++v) squares_[v + 255] = v * v;
    for (auto& plane : planes_) plane.fill(0);
    paletteSize_ = 0;
    heapSize_ = 0;
}

void ColorQuantizer::AddPixels(std::span<const std::uint8_t> block) {
    assert(block.size() % 3 == 0 && "pixels of 3 bytes");
    const std::uint8_t* pixels = block.data();
    const std::size_t pixelCount = block.size() / 3;
    ColorNode* leaves = nodes_.get() + LevelStart[LeafLevel];
    const auto& bits0 = leafBits_[0];
    const auto& bits1 = leafBits_[1];
    const auto& bits2 = leafBits_[2];
    for (std::size_t p = 0; p < pixelCount; ++p, pixels += 3) {
        const unsigned c0 = pixels[0], c1 = pixels[1], c2 = pixels[2];
        ColorNode& leaf = leaves[bits0[c0] + bits1[c1] + bits2[c2]];
        leaf.channelSum[0] += c0;
        leaf.channelSum[1] += c1;
        leaf.channelSum[2] += c2;
        ++leaf.ownCount;
    }
}

void ColorQuantizer::BuildHeap() {
    ColorNode* leaves = nodes_.get() + LevelStart[LeafLevel];
    for (std::size_t i = 0; i < LeafCount; ++i) {
        ColorNode& leaf = leaves[i];
        if (leaf.ownCount == 0) continue;
        heap_[++heapSize_] = HeapEntry{static_cast<std::uint16_t>(i), LeafLevel};
        leaf.subtreeCount = leaf.ownCount;
        std::size_t below = i;
        for (int level = LeafLevel - 1; level >= 0; --level) {
            ColorNode& ancestor = Node(level, below >> 3);
            ancestor.subtreeCount += leaf.ownCount;
            ancestor.childMask |= static_cast<std::uint8_t>(1u << (below & 7));
            below >>= 3;
        }
    }
    for (std::size_t k = heapSize_; k >= 1; --k) SiftDown(k);
}

Palette ColorQuantizer::MakePalette(std::int32_t colorCount, int refinePasses) {
    BuildHeap();
    ReduceTree(std::clamp(colorCount, 0, MaxColors));
    AssignPalette(0, 0);
    if (refinePasses > 0) Refine(refinePasses);
    std::fill_n(cache_.get(), CellCount, NotLookedUp);
    std::fill_n(errorRow_.get(), 3 * width_, std::int16_t{0});
    // Channels 0, 1, 2 of a canonical pixel are blue, green, red; an entry is red first.
    Palette palette{};
    for (int j = 0; j < paletteSize_; ++j) {
        palette[4 * j] = planes_[2][j];
        palette[4 * j + 1] = planes_[1][j];
        palette[4 * j + 2] = planes_[0][j];
    }
    return palette;
}

ColorQuantizer::ColorNode& ColorQuantizer::Node(int level, std::size_t index) {
    return nodes_[LevelStart[level] + index];
}

std::uint64_t ColorQuantizer::Key(HeapEntry e) const {
    return nodes_[LevelStart[e.level] + e.index].subtreeCount;
}

void ColorQuantizer::SiftDown(std::size_t k) {
    const HeapEntry e = heap_[k];
    const std::uint64_t key = Key(e);
    const std::size_t n = heapSize_;
    while (k <= n / 2) {
        std::size_t q = 2 * k;
        // On equal keys the left child is taken, and a sinking entry never passes an equal key.
        if (q < n && Key(heap_[q]) > Key(heap_[q + 1])) ++q;
        if (key <= Key(heap_[q])) break;
        heap_[k] = heap_[q];
        k = q;
    }
    heap_[k] = e;
}

void ColorQuantizer::ReduceTree(std::int32_t colorCount) {
    while (static_cast<std::int64_t>(heapSize_) > colorCount) {
        const HeapEntry top = heap_[1];
        if (top.level == 0) {
            // Only when no colour at all was asked for: the root keeps every pixel.
            heapSize_ = 0;
            break;
        }
        ColorNode& node = Node(top.level, top.index);
        const int parentLevel = top.level - 1;
        const std::size_t parentIndex = top.index >> 3;
        ColorNode& parent = Node(parentLevel, parentIndex);
        if (parent.ownCount != 0) {
            heap_[1] = heap_[heapSize_];
            --heapSize_;
        } else {
            heap_[1] = HeapEntry{static_cast<std::uint16_t>(parentIndex),
                                 static_cast<std::uint8_t>(parentLevel)};
        }
        parent.ownCount += node.ownCount;
        for (int k = 0; k < 3; ++k) parent.channelSum[k] += node.channelSum[k];
        parent.childMask = static_cast<std::uint8_t>(parent.childMask & ~(1u << (top.index & 7)));
        SiftDown(1);
    }
}

void ColorQuantizer::AssignPalette(std::size_t index, int level) {
    ColorNode& node = Node(level, index);
    if (node.childMask != 0) {
        for (int g = 7; g >= 0; --g) {
            if (node.childMask & (1u << g)) AssignPalette(8 * index + g, level + 1);
        }
    }
    if (node.ownCount != 0) {
        const int j = paletteSize_;
        for (int k = 0; k < 3; ++k) {
            planes_[k][j] =
                static_cast<std::uint8_t>((node.channelSum[k] + node.ownCount / 2) / node.ownCount);
        }
        ++paletteSize_;
    }
}

// The leaves keep the counts and sums the pixels gave them: folding adds a node's pixels to
// its parent without taking them from the node.
void ColorQuantizer::Refine(int passes) {
    if (paletteSize_ < 2) return;
    struct Cell {
        std::array<double, 3> mean;
        double weight;
    };
    std::vector<Cell> cells;
    const ColorNode* leaves = nodes_.get() + LevelStart[LeafLevel];
    for (std::size_t i = 0; i < LeafCount; ++i) {
        const ColorNode& leaf = leaves[i];
        if (leaf.ownCount == 0) continue;
        Cell cell;
        const double count = static_cast<double>(leaf.ownCount);
        for (int k = 0; k < 3; ++k) cell.mean[k] = static_cast<double>(leaf.channelSum[k]) / count;
        const double high = std::max({cell.mean[0], cell.mean[1], cell.mean[2]});
        const double low = std::min({cell.mean[0], cell.mean[1], cell.mean[2]});
        cell.weight = std::pow(count, 0.75) * (1 + 2 * (high - low) / 255);
        cells.push_back(cell);
    }
    const auto n = static_cast<std::size_t>(paletteSize_);
    std::vector<std::array<double, 3>> centre(n);
    for (std::size_t j = 0; j < n; ++j) {
        for (int k = 0; k < 3; ++k) centre[j][k] = planes_[k][j];
    }
    std::vector<std::array<double, 3>> sum(n);
    std::vector<double> weight(n);
    std::vector<double> cost(cells.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(sum.begin(), sum.end(), std::array<double, 3>{});
        std::fill(weight.begin(), weight.end(), 0.0);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            std::size_t best = 0;
            double bestD = 1e300;
            for (std::size_t j = 0; j < n; ++j) {
                const double d0 = cell.mean[0] - centre[j][0], d1 = cell.mean[1] - centre[j][1],
                             d2 = cell.mean[2] - centre[j][2];
                const double d = d0 * d0 + d1 * d1 + d2 * d2;
                if (d < bestD) {
                    bestD = d;
                    best = j;
                }
            }
            for (int k = 0; k < 3; ++k) sum[best][k] += cell.weight * cell.mean[k];
            weight[best] += cell.weight;
            cost[c] = cell.weight * bestD;
        }
        // The entry that is missed least, what its cells would cost at its nearest other
        // entry, moves to the cell served worst when that cell costs more: a small vivid area
        // far from every entry takes one of its own.
        std::size_t spare = n;
        double spareLoss = 1e300;
        for (std::size_t j = 0; j < n; ++j) {
            double nearest = 1e300;
            for (std::size_t i = 0; i < n; ++i) {
                if (i == j) continue;
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += (centre[j][k] - centre[i][k]) * (centre[j][k] - centre[i][k]);
                nearest = std::min(nearest, d);
            }
            const double loss = weight[j] * nearest;
            if (loss < spareLoss) {
                spareLoss = loss;
                spare = j;
            }
        }
        const auto worst =
            static_cast<std::size_t>(std::max_element(cost.begin(), cost.end()) - cost.begin());
        if (cost[worst] <= spareLoss) spare = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == spare) {
                centre[j] = cells[worst].mean;
            } else if (weight[j] > 0) {
                for (int k = 0; k < 3; ++k) centre[j][k] = sum[j][k] / weight[j];
            }
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (int k = 0; k < 3; ++k) {
            planes_[k][j] =
                static_cast<std::uint8_t>(std::clamp(std::lround(centre[j][k]), 0L, 255L));
        }
    }
}

std::uint8_t ColorQuantizer::FindNearest(int c0, int c1, int c2) const {
    // Measured from the centre of the colour's 8 × 8 × 8 cell, so one answer serves the cell.
    const int m0 = (c0 & 0xF8) + 4, m1 = (c1 & 0xF8) + 4, m2 = (c2 & 0xF8) + 4;
    std::int32_t best = 200000;
    int result = 0;
    for (int j = 0; j < paletteSize_; ++j) {
        const std::int32_t d = squares_[planes_[0][j] - m0 + 255] +
                               squares_[planes_[1][j] - m1 + 255] +
                               squares_[planes_[2][j] - m2 + 255];
        if (d < best) {  // strictly: the lowest-numbered entry wins a tie
            best = d;
            result = j;
        }
    }
    return static_cast<std::uint8_t>(result);
}

// One row in scan order. errorRow_ holds, per column, the error of the pixel directly above
// (zero above the first row); each pixel reads it before storing its own in its place.
//
// The row's pixels form one chain (each pixel's error adjusts the next), so the loop is kept
// short in latency: clamping is done with min/max rather than table loads, and a cache entry
// carries the entry's colour along with its index.
template <bool Forward>
void ColorQuantizer::MapRow(const std::uint8_t* row, std::uint8_t* out, std::size_t width) {
    std::uint32_t* cache = cache_.get();
    std::int16_t* errors = errorRow_.get();
    int prev0 = 0, prev1 = 0, prev2 = 0;
    for (std::size_t j = 0; j < width; ++j) {
        const std::size_t x = Forward ? j : width - 1 - j;
        const std::uint8_t* p = row + 3 * x;
        std::int16_t* e = errors + 3 * x;
        // p + ((up + prev) >> 1) as (2p + up + prev) >> 1: the same value, since 2p is even,
        // with 2p + up ready before prev is known. >> on a negative int is an arithmetic shift,
        // so the halving rounds towards minus infinity.
        const int a0 = std::clamp((2 * p[0] + e[0] + prev0) >> 1, 0, 255);
        const int a1 = std::clamp((2 * p[1] + e[1] + prev1) >> 1, 0, 255);
        const int a2 = std::clamp((2 * p[2] + e[2] + prev2) >> 1, 0, 255);
        const std::size_t cell = ((a0 & 0xF8) << 7) | ((a1 & 0xF8) << 2) | (a2 >> 3);
        std::uint32_t entry = cache[cell];
        if (entry == NotLookedUp) {
            entry = CacheEntry(FindNearest(a0, a1, a2));
            cache[cell] = entry;
        }
        out[x] = static_cast<std::uint8_t>(entry);
        prev0 = std::clamp(a0 - static_cast<int>((entry >> 8) & 0xFF), -ErrorLimit, ErrorLimit);
        prev1 = std::clamp(a1 - static_cast<int>((entry >> 16) & 0xFF), -ErrorLimit, ErrorLimit);
        prev2 = std::clamp(a2 - static_cast<int>(entry >> 24), -ErrorLimit, ErrorLimit);
        e[0] = static_cast<std::int16_t>(prev0);
        e[1] = static_cast<std::int16_t>(prev1);
        e[2] = static_cast<std::int16_t>(prev2);
    }
}

void ColorQuantizer::MapRows(std::span<const std::uint8_t> rows, std::span<std::uint8_t> indices,
                             std::size_t firstRow) {
    assert(indices.size() % width_ == 0 && "whole rows of indices");
    const std::size_t count = indices.size() / width_;
    AssertHolds(rows, CanonicalBytes(width_, count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* row = rows.data() + 3 * width_ * i;
        std::uint8_t* out = indices.data() + width_ * i;
        if ((firstRow + i) % 2 == 0) {
            MapRow<true>(row, out, width_);
        } else {
            MapRow<false>(row, out, width_);
        }
    }
}

bool Quantize(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> indices,
              std::int32_t width, std::int32_t height, std::int32_t colorCount, Palette& palette) {
    if (width <= 0 || height <= 0) {
        palette.fill(0);
        return true;
    }
    const auto pixelCount =
        CheckedMul(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    if (!pixelCount || !CheckedMul(*pixelCount, 3)) return false;
    AssertHolds(pixels, 3 * *pixelCount);
    AssertHolds(indices, *pixelCount);

    // The tables alone are a few kilobytes; the large parts are allocated by Start.
    ColorQuantizer quantizer;
    if (!quantizer.Start(static_cast<std::size_t>(width))) return false;
    quantizer.AddPixels(pixels.first(3 * *pixelCount));
    const Palette made = quantizer.MakePalette(colorCount);
    quantizer.MapRows(pixels, indices.first(*pixelCount), 0);
    palette = made;
    return true;
}

}  // namespace pixelbay
