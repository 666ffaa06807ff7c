// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "image/PixelOps.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(Luminance, PrimariesAndGreys) {
    const struct {
        int r, g, b, grey;
    } Cases[] = {
        // clang-format off
        {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {255, 255, 255, 255},
        {0, 0, 0, 0},    {200, 20, 10, 72}, {128, 128, 128, 128}, {127, 127, 127, 126},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(Luminance(c.r, c.g, c.b), c.grey);
    }
}

// The weighted sum is added green and blue first, then red; in the plain order these colours
// give another grey (0 and 56).
TEST(Luminance, AdditionOrderMatters) {
    EXPECT_EQ(Luminance(1, 1, 1), 1);
    EXPECT_EQ(Luminance(1, 51, 226), 55);
}

TEST(MakeGray, WritesLuminanceIntoAllThreeBytes) {
    std::vector<std::uint8_t> block{10, 20, 200, 255, 255, 255};
    MakeGray(block, 2, 1);
    EXPECT_THAT(block, ElementsAre(72, 72, 72, 255, 255, 255));
}

TEST(MakeGrayIndex, LevelsAndIndices) {
    // Pixels (blue, green, red) with greys 0, 127, 128, 255.
    const std::vector<std::uint8_t> block{0, 0, 0, 127, 127, 127, 128, 128, 128, 255, 255, 255};
    const struct {
        int levels;
        std::vector<int> paletteLevels;
        std::vector<int> indices;
    } Cases[] = {
        // clang-format off
        {2, {0, 128}, {0, 0, 1, 1}},
        {16, {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240},
         {0, 7, 8, 15}},
        {3, {0, 85, 170}, {0, 1, 1, 2}},
        {0, {}, {0, 0, 0, 0}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.levels);
        std::array<std::uint8_t, 1024> palette;
        palette.fill(0xEE);
        const Block indices = MakeGrayIndex(block, 2, 2, c.levels, palette);
        ASSERT_TRUE(indices);
        EXPECT_THAT(std::vector<int>(indices.get(), indices.get() + 4),
                    ElementsAreArray(c.indices));
        for (std::size_t i = 0; i < c.paletteLevels.size(); ++i) {
            EXPECT_THAT(
                std::vector<int>(&palette[4 * i], &palette[4 * i] + 4),
                ElementsAre(c.paletteLevels[i], c.paletteLevels[i], c.paletteLevels[i], 0xEE))
                << "entry " << i;
        }
        EXPECT_EQ(palette[4 * c.paletteLevels.size()], 0xEE) << "entries beyond untouched";
    }
}

TEST(MakeGrayIndex, TwoHundredFiftySixLevelsGiveTheLuminanceItself) {
    std::vector<std::uint8_t> block;
    for (int g = 0; g < 256; ++g)
        block.insert(block.end(), {std::uint8_t(g), std::uint8_t(g), std::uint8_t(g)});
    std::array<std::uint8_t, 1024> palette{};
    const Block indices = MakeGrayIndex(block, 256, 1, 256, palette);
    ASSERT_TRUE(indices);
    for (int g = 0; g < 256; ++g) {
        EXPECT_EQ(indices[g], Luminance(g, g, g));
        EXPECT_EQ(palette[4 * g], g);
    }
}

TEST(FlipRows, ReversesRowsInPlace) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> before, after;
        std::uint32_t rows;
    } Cases[] = {
        // clang-format off
        {"no rows", {}, {}, 0},
        {"one row", {1, 2}, {1, 2}, 1},
        {"three rows", {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}, 3},
        {"four rows", {1, 2, 3, 4, 5, 6, 7, 8}, {7, 8, 5, 6, 3, 4, 1, 2}, 4},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> block = c.before;
        block.push_back(99);  // a guard byte that must stay
        EXPECT_TRUE(FlipRows(block, 2, c.rows));
        block.pop_back();
        EXPECT_EQ(block, c.after);
    }
    EXPECT_FALSE(FlipRows({}, 2, 3));
}

TEST(SwapRedBlue, TwiceRestores) {
    std::vector<std::uint8_t> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(SwapRedBlue(block, 2, 2));
    EXPECT_THAT(block, ElementsAre(3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10));
    EXPECT_TRUE(SwapRedBlue(block, 2, 2));
    EXPECT_THAT(block, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
    EXPECT_FALSE(SwapRedBlue({}, 1, 1));
}

TEST(MakePaddedRows, StrideIsRowRoundedUpToFour) {
    const struct { int width, stride; } Cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::uint8_t> block(static_cast<std::size_t>(c.width) * 3 * 2);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i + 1);
        const Block padded = MakePaddedRows(block, c.width, 2);
        ASSERT_TRUE(padded);
        for (int y = 0; y < 2; ++y) {
            for (int i = 0; i < c.width * 3; ++i) {
                EXPECT_EQ(padded[y * c.stride + i], block[y * c.width * 3 + i]);
            }
            for (int i = c.width * 3; i < c.stride; ++i) EXPECT_EQ(padded[y * c.stride + i], 0);
        }
    }
    EXPECT_FALSE(MakePaddedRows({}, 1, 1));
}

#ifndef NDEBUG
// A block shorter than the dimensions that come with it stops a debug build at the call, before
// a byte beyond it is touched. Release builds leave the check out.
TEST(PixelOpsDeathTest, BlockShorterThanItsDimensionsStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::uint8_t> block(2 * 2 * 3 - 1);  // one byte short of 2 × 2 pixels
    std::array<std::uint8_t, 4> indices{};
    std::array<std::uint8_t, 1024> palette{};
    const struct {
        const char* name;
        std::function<void()> call;
    } Cases[] = {
        // clang-format off
        {"SwapRedBlue", [&] { SwapRedBlue(block, 2, 2); }},
        {"FlipRows", [&] { FlipRows(block, 6, 2); }},
        {"MakeGray", [&] { MakeGray(block, 2, 2); }},
        {"MapToGrayLevels", [&] { MapToGrayLevels(block, indices, GrayLevelOf(2)); }},
        {"MakeGrayIndex", [&] { MakeGrayIndex(block, 2, 2, 2, palette); }},
        {"MakePaddedRows", [&] { MakePaddedRows(block, 2, 2); }},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.call(), "shorter than its dimensions");
    }
}
#endif

}  // namespace
}  // namespace pixelbay
