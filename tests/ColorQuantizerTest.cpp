#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "quantize/ColorQuantizer.h"

namespace pixelbay {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

// A pixel as its three bytes lie in memory: channel 0 first.
struct Rgb3 {
    int c0, c1, c2;
    bool operator==(const Rgb3&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb3& c) {
    return os << "(" << c.c0 << ", " << c.c1 << ", " << c.c2 << ")";
}

std::vector<std::uint8_t> Bytes(const std::vector<Rgb3>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const Rgb3& p : pixels) {
        bytes.push_back(static_cast<std::uint8_t>(p.c0));
        bytes.push_back(static_cast<std::uint8_t>(p.c1));
        bytes.push_back(static_cast<std::uint8_t>(p.c2));
    }
    return bytes;
}

Rgb3 Entry(const std::array<std::uint8_t, 768>& palette, int j) {
    return {palette[j], palette[256 + j], palette[512 + j]};
}

// The palette entries up to the last one that is not black, which covers every test below
// whose palette has no black entry at its end; the rest must be zero.
std::vector<Rgb3> Entries(const std::array<std::uint8_t, 768>& palette, int count) {
    std::vector<Rgb3> entries;
    for (int j = 0; j < count; ++j) entries.push_back(Entry(palette, j));
    return entries;
}

struct Result {
    bool ok = false;
    std::vector<std::uint8_t> indices;
    std::array<std::uint8_t, 768> palette{};
};

Result RunQuantize(const std::vector<std::uint8_t>& bytes, int width, int height, int colors) {
    Result r;
    r.indices.assign(static_cast<std::size_t>(width) * height, 0xEE);
    r.palette.fill(0xEE);
    r.ok = Quantize(bytes.data(), r.indices.data(), width, height, colors, r.palette);
    return r;
}

void ExpectZeroFrom(const std::array<std::uint8_t, 768>& palette, int first) {
    for (int j = first; j < 256; ++j) {
        ASSERT_EQ(Entry(palette, j), (Rgb3{0, 0, 0})) << "entry " << j;
    }
}

// Palettes of small pictures: the order of folding on equal keys, the numbering (children with
// higher digits first, a node after its children), the interleaved leaf index and the rounding.
TEST(ColorQuantizer, PalettesOfSmallPictures) {
    const struct {
        const char* name;
        std::vector<Rgb3> pixels;
        int colors;
        std::vector<Rgb3> palette;
    } Cases[] = {
        {"equal keys fold in ascending leaf order",
         {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, 2, {{255, 255, 255}, {0, 0, 4}}},
        {"last leaf climbs into the root, numbered after its descendants",
         {{0, 0, 0}, {0, 0, 8}, {0, 0, 8}, {255, 255, 255}}, 2, {{0, 0, 5}, {255, 255, 255}}},
        {"fewer leaves than colours: descending leaf index",
         {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}}, 16, {{255, 0, 0}, {0, 0, 255}}},
        {"leaf index puts channel 0 first at each bit",
         {{255, 0, 0}, {0, 0, 255}, {128, 64, 32}, {7, 7, 7}, {255, 255, 255}}, 256,
         {{255, 255, 255}, {255, 0, 0}, {128, 64, 32}, {0, 0, 255}, {7, 7, 7}}},
        {"leaf index interleaves the bits rather than the channels",
         {{8, 0, 0}, {0, 255, 0}, {0, 0, 16}}, 8, {{0, 255, 0}, {0, 0, 16}, {8, 0, 0}}},
        {"mean rounds half up", {{10, 0, 0}, {11, 0, 0}}, 4, {{11, 0, 0}}},
        {"mean rounds a third down", {{0, 3, 0}, {0, 3, 0}, {1, 4, 0}}, 4, {{0, 3, 0}}},
        {"low bits share a leaf", {{16, 33, 250}, {23, 39, 255}, {20, 32, 248}}, 256,
         {{20, 35, 251}}},
        {"one colour", {{9, 99, 199}, {9, 99, 199}, {9, 99, 199}, {9, 99, 199}}, 256,
         {{9, 99, 199}}},
        {"no colour asked: the mean of all", {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, 0,
         {{118, 102, 170}}},
        {"one colour asked: the mean of all", {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, 1,
         {{118, 102, 170}}},
        {"negative count acts as none", {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, -7,
         {{118, 102, 170}}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.pixels.size());
        const Result r = RunQuantize(Bytes(c.pixels), width, 1, c.colors);
        ASSERT_TRUE(r.ok);
        EXPECT_THAT(Entries(r.palette, static_cast<int>(c.palette.size())),
                    ElementsAreArray(c.palette));
        ExpectZeroFrom(r.palette, static_cast<int>(c.palette.size()));
    }
}

// Indices of small pictures: serpentine rows, errors from the left or right neighbour and from
// the pixel above, the clamping of adjusted values and the cell-centre search.
TEST(ColorQuantizer, IndicesOfSmallPictures) {
    const struct {
        const char* name;
        std::vector<Rgb3> pixels;
        int width, height, colors;
        std::vector<std::uint8_t> indices;
    } Cases[] = {
        {"one row: error from the previous pixel, clamped at 255",
         {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, 3, 1, 2, {1, 1, 0}},
        {"one column: error from the pixel above",
         {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, 1, 3, 2, {1, 1, 0}},
        {"second row scanned backwards", {{0, 0, 0}, {0, 0, 8}, {0, 0, 8}, {255, 255, 255}}, 2, 2,
         2, {0, 0, 0, 1}},
        {"one colour", {{5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}}, 3, 2,
         16, {0, 0, 0, 0, 0, 0}},
        {"no colour asked", {{0, 0, 0}, {255, 255, 255}, {90, 0, 200}, {3, 250, 7}}, 2, 2, 0,
         {0, 0, 0, 0}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunQuantize(Bytes(c.pixels), c.width, c.height, c.colors);
        ASSERT_TRUE(r.ok);
        EXPECT_THAT(r.indices, ElementsAreArray(c.indices));
    }
}

// 256 × 128 pixels, one in every 8 × 8 × 8 cell: every leaf is occupied, so the heap starts
// with 32768 entries (positions 1 to 32768). Run under AddressSanitizer this also checks the
// heap's room.
std::vector<std::uint8_t> EveryCell() {
    std::vector<std::uint8_t> bytes;
    for (int cell = 0; cell < 32768; ++cell) {
        // Vary the low bits too, so that the means are not just the cell corners.
        bytes.push_back(static_cast<std::uint8_t>(((cell >> 10) << 3) | (cell & 7)));
        bytes.push_back(static_cast<std::uint8_t>((((cell >> 5) & 31) << 3) | ((cell >> 3) & 7)));
        bytes.push_back(static_cast<std::uint8_t>(((cell & 31) << 3) | ((cell >> 6) & 7)));
    }
    return bytes;
}

TEST(ColorQuantizer, EveryLeafOccupied) {
    const std::vector<std::uint8_t> bytes = EveryCell();
    const Result r = RunQuantize(bytes, 256, 128, 256);
    ASSERT_TRUE(r.ok);
    std::set<std::array<int, 3>> distinct;
    for (int j = 0; j < 256; ++j) {
        const Rgb3 e = Entry(r.palette, j);
        distinct.insert({e.c0, e.c1, e.c2});
    }
    // 256 different entries: no entry is left unmade, none repeated.
    EXPECT_EQ(distinct.size(), 256u);
    std::set<int> used(r.indices.begin(), r.indices.end());
    EXPECT_GT(used.size(), 200u);

    // A count above 256 is taken as 256 rather than making more entries than the palette holds.
    const Result above = RunQuantize(bytes, 256, 128, 300);
    ASSERT_TRUE(above.ok);
    EXPECT_EQ(above.palette, r.palette);
    EXPECT_EQ(above.indices, r.indices);
}

TEST(ColorQuantizer, EmptyPictureWritesNoIndexAndZeroPalette) {
    const struct {
        const char* name;
        int width, height;
    } Cases[] = {{"no rows", 4, 0}, {"no columns", 0, 4}, {"nothing", 0, 0}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 12> pixels{};
        std::array<std::uint8_t, 4> indices;
        indices.fill(0xEE);
        std::array<std::uint8_t, 768> palette;
        palette.fill(0xEE);
        EXPECT_TRUE(Quantize(pixels.data(), indices.data(), c.width, c.height, 256, palette));
        EXPECT_THAT(indices, Each(0xEE));
        EXPECT_THAT(palette, Each(0));
    }
}

}  // namespace
}  // namespace pixelbay
