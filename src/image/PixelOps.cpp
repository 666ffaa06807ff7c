// SPDX-License-Identifier: MIT
#include "image/PixelOps.h"

#include <algorithm>
#include <cstring>

namespace pixelbay {

bool SwapRedBlue(std::span<std::uint8_t> block, std::uint32_t width, std::uint32_t rows) {
    if (block.data() == nullptr) return false;
    AssertHolds(block, CanonicalBytes(width, rows));
    std::uint8_t* p = block.data();
    const std::size_t count = static_cast<std::size_t>(width) * rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::swap(p[3 * i], p[3 * i + 2]);
    }
    return true;
}

bool FlipRows(std::span<std::uint8_t> block, std::uint32_t rowBytes, std::uint32_t rows) {
    if (block.data() == nullptr) return false;
    AssertHolds(block, static_cast<std::size_t>(rowBytes) * rows);
    // One scratch row is enough for the exchange; it is still allocated up front so that a
    // lack of memory leaves the block untouched.
    Block scratch = AllocateBlock(std::max<std::size_t>(rowBytes, 1));
    if (!scratch) return false;
    for (std::uint32_t i = 0; i < rows / 2; ++i) {
        std::uint8_t* top = block.data() + static_cast<std::size_t>(i) * rowBytes;
        std::uint8_t* bottom = block.data() + static_cast<std::size_t>(rows - 1 - i) * rowBytes;
        std::memcpy(scratch.get(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, scratch.get(), rowBytes);
    }
    return true;
}

void MakeGray(std::span<std::uint8_t> block, std::int32_t width, std::int32_t height) {
    if (block.data() == nullptr || width <= 0 || height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    AssertHolds(block, 3 * count);
    std::uint8_t* pixels = block.data();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels + 3 * i;
        const auto grey = static_cast<std::uint8_t>(Luminance(p[2], p[1], p[0]));
        p[0] = p[1] = p[2] = grey;
    }
}

void MakeGray(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> gray) {
    const std::size_t count = gray.size() / 3;
    AssertHolds(pixels, 3 * count);
    const std::uint8_t* p = pixels.data();
    std::uint8_t* out = gray.data();
    for (std::size_t i = 0; i < count; ++i, p += 3, out += 3) {
        const auto level = static_cast<std::uint8_t>(Luminance(p[2], p[1], p[0]));
        out[0] = out[1] = out[2] = level;
    }
}

std::array<std::uint8_t, 256> GrayLevelOf(std::int32_t levels) {
    const std::int32_t n = std::clamp(levels, 0, 256);
    std::array<std::uint8_t, 256> levelOf{};
    for (int g = 0; g < 256; ++g) levelOf[g] = static_cast<std::uint8_t>((g * n) / 256);
    return levelOf;
}

void FillGrayPalette(std::int32_t levels, std::span<std::uint8_t> palette) {
    const std::int32_t n = std::clamp(levels, 0, 256);
    for (std::int32_t i = 0; i < n && static_cast<std::size_t>(4 * i + 2) < palette.size(); ++i) {
        const auto level = static_cast<std::uint8_t>((i * 256) / n);
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = level;
    }
}

void MapToGrayLevels(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> indices,
                     const std::array<std::uint8_t, 256>& levelOf) {
    const std::size_t count = indices.size();
    AssertHolds(pixels, 3 * count);
    const std::uint8_t* p = pixels.data();
    std::uint8_t* out = indices.data();
    // The index of a grey value depends on nothing else, so it is looked up, not recomputed.
    for (std::size_t i = 0; i < count; ++i, p += 3) {
        out[i] = levelOf[Luminance(p[2], p[1], p[0])];
    }
}

Block MakeGrayIndex(std::span<const std::uint8_t> block, std::int32_t width, std::int32_t height,
                    std::int32_t levels, std::span<std::uint8_t> palette) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
    const auto count = CheckedMul(w, h);
    if (!count) return nullptr;
    Block indices = AllocateBlock(std::max<std::size_t>(*count, 1));
    if (!indices) return nullptr;
    FillGrayPalette(levels, palette);
    MapToGrayLevels(block, {indices.get(), *count}, GrayLevelOf(levels));
    return indices;
}

Block MakePaddedRows(std::span<const std::uint8_t> block, std::int32_t width, std::int32_t height) {
    if (block.data() == nullptr || width < 0 || height < 0) return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const auto stride =
        static_cast<std::size_t>(PaddedStride(static_cast<std::uint64_t>(width), 24));
    const auto total = CheckedMul(stride, static_cast<std::size_t>(height));
    if (!total) return nullptr;
    AssertHolds(block, rowBytes * static_cast<std::size_t>(height));
    Block padded = AllocateZeroedBlock(std::max<std::size_t>(*total, 1));
    if (!padded) return nullptr;
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(padded.get() + y * stride, block.data() + y * rowBytes, rowBytes);
    }
    return padded;
}

}  // namespace pixelbay
