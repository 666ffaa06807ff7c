// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <span>
#include <thread>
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

// Channel k of palette entry j: an entry holds channel 2 (red) first.
int Channel(const Palette& palette, int k, int j) { return palette[4 * j + 2 - k]; }

Rgb3 Entry(const Palette& palette, int j) {
    return {Channel(palette, 0, j), Channel(palette, 1, j), Channel(palette, 2, j)};
}

// The first `count` palette entries.
std::vector<Rgb3> Entries(const Palette& palette, int count) {
    std::vector<Rgb3> entries;
    for (int j = 0; j < count; ++j) entries.push_back(Entry(palette, j));
    return entries;
}

struct Result {
    bool ok = false;
    std::vector<std::uint8_t> indices;
    Palette palette{};
};

Result RunQuantize(const std::vector<std::uint8_t>& bytes, int width, int height, int colors) {
    Result r;
    r.indices.assign(static_cast<std::size_t>(width) * height, 0xEE);
    r.palette.fill(0xEE);
    r.ok = Quantize(bytes, r.indices, width, height, colors, r.palette);
    return r;
}

// Entries from `first` on are black, and no entry's spare byte is set.
void ExpectZeroFrom(const Palette& palette, int first) {
    for (int j = first; j < 256; ++j) {
        ASSERT_EQ(Entry(palette, j), (Rgb3{0, 0, 0})) << "entry " << j;
    }
    for (int j = 0; j < 256; ++j) ASSERT_EQ(palette[4 * j + 3], 0) << "spare byte of entry " << j;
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
        // clang-format off
        {.name = "equal keys fold in ascending leaf order",
         .pixels = {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, .colors = 2,
         .palette = {{255, 255, 255}, {0, 0, 4}}},
        {.name = "last leaf climbs into the root, numbered after its descendants",
         .pixels = {{0, 0, 0}, {0, 0, 8}, {0, 0, 8}, {255, 255, 255}}, .colors = 2,
         .palette = {{0, 0, 5}, {255, 255, 255}}},
        {.name = "a sinking entry never passes an equal key",
         .pixels = {{8, 8, 16}, {16, 255, 8}, {255, 0, 255}, {255, 16, 16}}, .colors = 3,
         .palette = {{255, 0, 255}, {255, 16, 16}, {12, 132, 12}}},
        {.name = "heap built by sifting down from the last position, not by insertion",
         .pixels = {{8, 16, 255}, {8, 16, 255}, {16, 255, 0}, {16, 255, 0}, {255, 0, 0},
                    {255, 16, 8}},
         .colors = 2, .palette = {{255, 8, 4}, {12, 136, 128}}},
        {.name = "fewer leaves than colours: descending leaf index",
         .pixels = {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}}, .colors = 16,
         .palette = {{255, 0, 0}, {0, 0, 255}}},
        {.name = "leaf index puts channel 0 first at each bit",
         .pixels = {{255, 0, 0}, {0, 0, 255}, {128, 64, 32}, {7, 7, 7}, {255, 255, 255}},
         .colors = 256,
         .palette = {{255, 255, 255}, {255, 0, 0}, {128, 64, 32}, {0, 0, 255}, {7, 7, 7}}},
        {.name = "leaf index interleaves the bits rather than the channels",
         .pixels = {{8, 0, 0}, {0, 255, 0}, {0, 0, 16}}, .colors = 8,
         .palette = {{0, 255, 0}, {0, 0, 16}, {8, 0, 0}}},
        {.name = "mean rounds half up", .pixels = {{10, 0, 0}, {11, 0, 0}}, .colors = 4,
         .palette = {{11, 0, 0}}},
        {.name = "mean rounds a third down", .pixels = {{0, 3, 0}, {0, 3, 0}, {1, 4, 0}},
         .colors = 4, .palette = {{0, 3, 0}}},
        {.name = "low bits share a leaf", .pixels = {{16, 33, 250}, {23, 39, 255}, {20, 32, 248}},
         .colors = 256, .palette = {{20, 35, 251}}},
        {.name = "one colour", .pixels = {{9, 99, 199}, {9, 99, 199}, {9, 99, 199}, {9, 99, 199}},
         .colors = 256, .palette = {{9, 99, 199}}},
        {.name = "no colour asked: the mean of all",
         .pixels = {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, .colors = 0,
         .palette = {{118, 102, 170}}},
        {.name = "one colour asked: the mean of all",
         .pixels = {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, .colors = 1,
         .palette = {{118, 102, 170}}},
        {.name = "negative count acts as none",
         .pixels = {{0, 0, 0}, {100, 50, 255}, {255, 255, 255}}, .colors = -7,
         .palette = {{118, 102, 170}}},
        // clang-format on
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
        // clang-format off
        {.name = "one row: error from the previous pixel, clamped at 255",
         .pixels = {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, .width = 3, .height = 1, .colors = 2,
         .indices = {1, 1, 0}},
        {.name = "one column: error from the pixel above",
         .pixels = {{0, 0, 0}, {0, 0, 8}, {255, 255, 255}}, .width = 1, .height = 3, .colors = 2,
         .indices = {1, 1, 0}},
        {.name = "second row scanned backwards",
         .pixels = {{0, 0, 0}, {0, 0, 8}, {0, 0, 8}, {255, 255, 255}}, .width = 2, .height = 2,
         .colors = 2, .indices = {0, 0, 0, 1}},
        {.name = "one colour",
         .pixels = {{5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {5, 6, 7}}, .width = 3,
         .height = 2, .colors = 16, .indices = {0, 0, 0, 0, 0, 0}},
        {.name = "no colour asked",
         .pixels = {{0, 0, 0}, {255, 255, 255}, {90, 0, 200}, {3, 250, 7}}, .width = 2, .height = 2,
         .colors = 0, .indices = {0, 0, 0, 0}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunQuantize(Bytes(c.pixels), c.width, c.height, c.colors);
        ASSERT_TRUE(r.ok);
        EXPECT_THAT(r.indices, ElementsAreArray(c.indices));
    }
}

// An independent model of the mapping, written the long way: two error rows of width + 2 entries
// used as stored (pixel j of the scan reads entry 1 + j, adds its error into entry 2 + j of the
// row it reads and stores it into entry width − j of the row it writes), and a plain search of
// the palette for every pixel, without a cache. `errorLimit` and `fromCellCentre` let a test show
// that its pictures depend on the limit and on the cell centre.
std::vector<std::uint8_t> ReferenceMapping(const std::vector<std::uint8_t>& bytes, int width,
                                           int height, const Palette& palette, int paletteSize,
                                           int errorLimit = 20, bool fromCellCentre = true) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    std::vector<std::array<int, 3>> rowA(width + 2), rowB(width + 2);
    for (int y = 0; y < height; ++y) {
        const bool forward = y % 2 == 0;
        auto& read = forward ? rowA : rowB;
        auto& write = forward ? rowB : rowA;
        for (int j = 0; j < width; ++j) {
            const int x = forward ? j : width - 1 - j;
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            int adjusted[3];
            for (int k = 0; k < 3; ++k) {
                const int sum = read[1 + j][k];
                const int half = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);  // floor(sum / 2)
                adjusted[k] = std::min(255, std::max(0, bytes[3 * at + k] + half));
            }
            int best = -1;
            long bestDistance = 0;
            for (int e = 0; e < paletteSize; ++e) {
                long d = 0;
                for (int k = 0; k < 3; ++k) {
                    const int m = fromCellCentre ? adjusted[k] / 8 * 8 + 4 : adjusted[k];
                    const long v = Channel(palette, k, e) - m;
                    d += v * v;
                }
                if (best < 0 || d < bestDistance) {
                    best = e;
                    bestDistance = d;
                }
            }
            indices[at] = static_cast<std::uint8_t>(best);
            for (int k = 0; k < 3; ++k) {
                const int error = std::min(
                    errorLimit, std::max(-errorLimit, adjusted[k] - Channel(palette, k, best)));
                read[2 + j][k] += error;
                write[width - j][k] = error;
            }
        }
    }
    return indices;
}

// The leaf of a colour, bit by bit: bits 7 to 3 of the channels, most significant first, channel
// 0 before 1 before 2 at each bit.
int LeafOf(int c0, int c1, int c2) {
    int leaf = 0;
    for (int b = 7; b >= 3; --b) {
        leaf = (leaf << 3) | (((c0 >> b) & 1) << 2) | (((c1 >> b) & 1) << 1) | ((c2 >> b) & 1);
    }
    return leaf;
}

struct RandomPicture {
    int width, height, colors;
    std::vector<std::uint8_t> bytes;
};

// Small pictures drawn from a few base colours with noise, so that folding, large errors and
// cell boundaries all occur.
std::vector<RandomPicture> RandomPictures() {
    std::mt19937 random(20240611);
    std::vector<RandomPicture> pictures;
    const int counts[] = {0, 1, 2, 3, 5, 8, 16, 40, 256};
    for (int n = 0; n < 120; ++n) {
        RandomPicture p;
        p.width = 1 + static_cast<int>(random() % 17);
        p.height = 1 + static_cast<int>(random() % 11);
        p.colors = counts[random() % std::size(counts)];
        std::vector<std::array<int, 3>> bases(1 + random() % 6);
        for (auto& base : bases) {
            for (int& c : base) c = static_cast<int>(random() % 256);
        }
        const int noise = static_cast<int>(random() % 60);
        for (int i = 0; i < p.width * p.height; ++i) {
            const auto& base = bases[random() % bases.size()];
            for (int k = 0; k < 3; ++k) {
                const int v =
                    base[k] + (noise ? static_cast<int>(random() % (2 * noise + 1)) - noise : 0);
                p.bytes.push_back(static_cast<std::uint8_t>(std::min(255, std::max(0, v))));
            }
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

TEST(ColorQuantizer, MappingMatchesLiteralModel) {
    int dependOnLimit = 0, dependOnCentre = 0;
    for (const RandomPicture& p : RandomPictures()) {
        SCOPED_TRACE(testing::Message()
                     << p.width << "x" << p.height << ", " << p.colors << " colours");
        const Result r = RunQuantize(p.bytes, p.width, p.height, p.colors);
        ASSERT_TRUE(r.ok);
        std::set<int> leaves;
        for (std::size_t i = 0; i < p.bytes.size(); i += 3) {
            leaves.insert(LeafOf(p.bytes[i], p.bytes[i + 1], p.bytes[i + 2]));
        }
        const int size = std::min(std::max(p.colors, 1), static_cast<int>(leaves.size()));
        ExpectZeroFrom(r.palette, size);
        const auto expected = ReferenceMapping(p.bytes, p.width, p.height, r.palette, size);
        ASSERT_EQ(r.indices, expected);
        dependOnLimit +=
            ReferenceMapping(p.bytes, p.width, p.height, r.palette, size, 255) != expected;
        dependOnCentre +=
            ReferenceMapping(p.bytes, p.width, p.height, r.palette, size, 20, false) != expected;
    }
    // The pictures are varied enough that the error limit and the cell centre both matter.
    EXPECT_GT(dependOnLimit, 5);
    EXPECT_GT(dependOnCentre, 5);
}

// An independent model of the colour tree, written the long way: nodes in a map keyed by level
// and index, the heap as a plain array from position 1 with the sift-down as described (the left
// child on equal keys, never passing an equal key), the fold loop and the post-order numbering
// with the higher child digits first. It counts how often the cases it distinguishes occur, so
// that a test can show its pictures reach them.
struct TreeModelCounts {
    int parentAlreadyColor = 0;  // the folded node's parent was in the heap: the heap shrank
    int parentTakesPlace = 0;    // the parent entered the heap in the folded node's place
    int equalKeyTies = 0;        // a sift-down compared two equal keys
    int rootLeft = 0;            // the root left the heap (0 colours asked)
};

struct TreeModelResult {
    Palette palette{};
    int size = 0;
};

TreeModelResult ReferenceTree(const std::vector<std::uint8_t>& bytes, int colors,
                              TreeModelCounts& counts) {
    struct Node {
        std::uint64_t sum[3] = {0, 0, 0};
        std::uint64_t own = 0;
        std::uint64_t subtree = 0;
        unsigned mask = 0;
    };
    std::map<std::pair<int, int>, Node> nodes;  // (level, index)
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        Node& leaf = nodes[{5, LeafOf(bytes[i], bytes[i + 1], bytes[i + 2])}];
        for (int k = 0; k < 3; ++k) leaf.sum[k] += bytes[i + k];
        ++leaf.own;
    }
    std::vector<std::pair<int, int>> heap(1);  // position 0 unused
    for (int leafIndex = 0; leafIndex < 32768; ++leafIndex) {
        const auto found = nodes.find({5, leafIndex});
        if (found == nodes.end()) continue;
        heap.push_back({5, leafIndex});
        const std::uint64_t own = found->second.own;
        found->second.subtree = own;
        int index = leafIndex;
        for (int level = 4; level >= 0; --level) {
            Node& ancestor = nodes[{level, index >> 3}];
            ancestor.subtree += own;
            ancestor.mask |= 1u << (index & 7);
            index >>= 3;
        }
    }
    auto key = [&](std::size_t position) { return nodes[heap[position]].subtree; };
    auto siftDown = [&](std::size_t k) {
        const std::size_t n = heap.size() - 1;
        const auto e = heap[k];
        const std::uint64_t eKey = nodes[e].subtree;
        while (k <= n / 2) {
            std::size_t q = 2 * k;
            if (q < n) {
                if (key(q) == key(q + 1)) ++counts.equalKeyTies;
                if (key(q) > key(q + 1)) ++q;
            }
            if (eKey <= key(q)) break;
            heap[k] = heap[q];
            k = q;
        }
        heap[k] = e;
    };
    for (std::size_t k = heap.size() - 1; k >= 1; --k) siftDown(k);
    while (static_cast<long>(heap.size() - 1) > colors) {
        const auto [level, index] = heap[1];
        if (level == 0) {
            ++counts.rootLeft;
            heap.resize(1);
            break;
        }
        const std::pair<int, int> parentKey{level - 1, index >> 3};
        Node& parent = nodes[parentKey];
        if (parent.own != 0) {
            ++counts.parentAlreadyColor;
            heap[1] = heap.back();
            heap.pop_back();
        } else {
            ++counts.parentTakesPlace;
            heap[1] = parentKey;
        }
        const Node& child = nodes[{level, index}];
        parent.own += child.own;
        for (int k = 0; k < 3; ++k) parent.sum[k] += child.sum[k];
        parent.mask &= ~(1u << (index & 7));
        if (heap.size() > 1) siftDown(1);
    }
    TreeModelResult result;
    std::function<void(int, int)> assign = [&](int level, int index) {
        Node& node = nodes[{level, index}];
        for (int g = 7; g >= 0; --g) {
            if (node.mask & (1u << g)) assign(level + 1, 8 * index + g);
        }
        if (node.own == 0) return;
        for (int k = 0; k < 3; ++k) {
            result.palette[4 * result.size + 2 - k] =
                static_cast<std::uint8_t>((node.sum[k] + node.own / 2) / node.own);
        }
        ++result.size;
    };
    if (!bytes.empty()) assign(0, 0);
    return result;
}

// Pictures with many occupied leaves, so that folding climbs several levels and meets parents
// that are already colours.
std::vector<RandomPicture> ManyLeafPictures() {
    std::mt19937 random(7);
    std::vector<RandomPicture> pictures;
    const int counts[] = {0, 1, 2, 7, 16, 64, 200, 256};
    for (int n = 0; n < 40; ++n) {
        RandomPicture p;
        p.width = 16 + static_cast<int>(random() % 48);
        p.height = 8 + static_cast<int>(random() % 24);
        p.colors = counts[n % std::size(counts)];
        const int spread = 1 + static_cast<int>(random() % 256);
        const int base = static_cast<int>(random() % 256);
        for (int i = 0; i < 3 * p.width * p.height; ++i) {
            p.bytes.push_back(static_cast<std::uint8_t>((base + random() % spread) % 256));
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

TEST(ColorQuantizer, PaletteMatchesLiteralTreeModel) {
    TreeModelCounts counts;
    auto pictures = RandomPictures();
    for (auto& p : ManyLeafPictures()) pictures.push_back(std::move(p));
    for (const RandomPicture& p : pictures) {
        SCOPED_TRACE(testing::Message()
                     << p.width << "x" << p.height << ", " << p.colors << " colours");
        const Result r = RunQuantize(p.bytes, p.width, p.height, p.colors);
        ASSERT_TRUE(r.ok);
        const TreeModelResult expected = ReferenceTree(p.bytes, p.colors, counts);
        ASSERT_EQ(Entries(r.palette, 256), Entries(expected.palette, 256));
    }
    // The pictures reach every case the model tells apart.
    EXPECT_GT(counts.parentAlreadyColor, 100);
    EXPECT_GT(counts.parentTakesPlace, 100);
    EXPECT_GT(counts.equalKeyTies, 100);
    EXPECT_GT(counts.rootLeft, 0);
}

// When no more leaves are occupied than colours are asked for, nothing is folded: one entry per
// leaf, the rounded mean of its pixels, in descending leaf order.
TEST(ColorQuantizer, UnfoldedPaletteIsLeafMeansInDescendingOrder) {
    for (const RandomPicture& p : RandomPictures()) {
        std::map<int, std::array<std::uint64_t, 4>, std::greater<>> sums;
        for (std::size_t i = 0; i < p.bytes.size(); i += 3) {
            auto& s = sums[LeafOf(p.bytes[i], p.bytes[i + 1], p.bytes[i + 2])];
            for (int k = 0; k < 3; ++k) s[k] += p.bytes[i + k];
            ++s[3];
        }
        const int colors = static_cast<int>(sums.size()) + static_cast<int>(p.colors % 3);
        SCOPED_TRACE(testing::Message()
                     << p.width << "x" << p.height << ", " << colors << " colours");
        const Result r = RunQuantize(p.bytes, p.width, p.height, colors);
        ASSERT_TRUE(r.ok);
        std::vector<Rgb3> expected;
        for (const auto& [leaf, s] : sums) {
            expected.push_back({static_cast<int>((s[0] + s[3] / 2) / s[3]),
                                static_cast<int>((s[1] + s[3] / 2) / s[3]),
                                static_cast<int>((s[2] + s[3] / 2) / s[3])});
        }
        EXPECT_THAT(Entries(r.palette, static_cast<int>(expected.size())),
                    ElementsAreArray(expected));
        ExpectZeroFrom(r.palette, static_cast<int>(expected.size()));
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
    EXPECT_EQ(r.indices, ReferenceMapping(bytes, 256, 128, r.palette, 256));

    // A count above 256 is taken as 256 rather than making more entries than the palette holds.
    const Result above = RunQuantize(bytes, 256, 128, 300);
    ASSERT_TRUE(above.ok);
    EXPECT_EQ(above.palette, r.palette);
    EXPECT_EQ(above.indices, r.indices);
}

// Each call keeps its own tree, tables, cache and palette: calls on several threads at once give
// what they give one after another.
TEST(ColorQuantizer, CallsOnSeveralThreadsDoNotMeet) {
    const std::vector<std::uint8_t> bytes = EveryCell();
    const int counts[] = {2, 16, 100, 256};
    std::vector<Result> alone;
    for (int colors : counts) alone.push_back(RunQuantize(bytes, 256, 128, colors));
    std::vector<int> mismatches(std::size(counts), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(counts); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                const Result r = RunQuantize(bytes, 256, 128, counts[t]);
                mismatches[t] += r.indices != alone[t].indices || r.palette != alone[t].palette;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_THAT(mismatches, Each(0));
}

// Entry 255 can be white, which packs like an unset slot of the mapping's cache: the root takes
// the one white pixel while everything else still needs 255 entries.
TEST(ColorQuantizer, LastEntryWhite) {
    std::vector<std::uint8_t> bytes;
    for (int cell = 0; cell < 32768; ++cell) {
        if ((cell & 0x4210) == 0x4210)
            continue;  // top bit of every channel set: not in the picture
        bytes.push_back(static_cast<std::uint8_t>((cell >> 10) << 3));
        bytes.push_back(static_cast<std::uint8_t>(((cell >> 5) & 31) << 3));
        bytes.push_back(static_cast<std::uint8_t>((cell & 31) << 3));
    }
    ASSERT_EQ(bytes.size(), 3u * 256 * 112);
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t v = x == 100 ? 255 : 0;
        bytes.insert(bytes.end(), {v, v, v});
    }
    const Result r = RunQuantize(bytes, 256, 113, 256);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(Entry(r.palette, 255), (Rgb3{255, 255, 255}));
    EXPECT_EQ(r.indices[112 * 256 + 100], 255);
    EXPECT_EQ(r.indices, ReferenceMapping(bytes, 256, 113, r.palette, 256));
}

TEST(ColorQuantizer, EmptyPictureWritesNoIndexAndZeroPalette) {
    const struct {
        const char* name;
        int width, height;
    } Cases[] = {{"no rows", 4, 0},
                 {"no columns", 0, 4},
                 {"nothing", 0, 0},
                 {"negative width", -4, 1},
                 {"negative height", 4, -1}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 12> pixels{};
        std::array<std::uint8_t, 4> indices;
        indices.fill(0xEE);
        Palette palette;
        palette.fill(0xEE);
        EXPECT_TRUE(Quantize(pixels, indices, c.width, c.height, 256, palette));
        EXPECT_THAT(indices, Each(0xEE));
        EXPECT_THAT(palette, Each(0));
    }
}

// The two passes fed a band at a time give Quantize's palette and indices bit for bit: the
// counting pass in any band order, the mapping pass in bands of any height (odd heights put
// right-to-left rows first in a band), carrying the error from band to band.
TEST(ColorQuantizer, BandsGiveTheWholePictureResult) {
    const int width = 37;
    const int height = 41;
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (const int colors : {256, 16, 1}) {
        const Result whole = RunQuantize(bytes, width, height, colors);
        ASSERT_TRUE(whole.ok);
        for (const int band : {1, 2, 5, 40}) {
            SCOPED_TRACE(::testing::Message() << colors << " colours, bands of " << band);
            ColorQuantizer quantizer;
            ASSERT_TRUE(quantizer.Start(width));
            for (int top = height; top > 0; top -= band) {  // counted from the top down
                const int first = std::max(top - band, 0);
                quantizer.AddPixels({bytes.data() + first * rowBytes,
                                     static_cast<std::size_t>(top - first) * rowBytes});
            }
            const Palette palette = quantizer.MakePalette(colors);
            EXPECT_EQ(palette, whole.palette);
            std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height, 0xEE);
            for (int first = 0; first < height; first += band) {
                const int count = std::min(band, height - first);
                quantizer.MapRows({bytes.data() + first * rowBytes, count * rowBytes},
                                  {indices.data() + static_cast<std::size_t>(first) * width,
                                   static_cast<std::size_t>(count) * width},
                                  static_cast<std::size_t>(first));
            }
            EXPECT_EQ(indices, whole.indices);
        }
    }
}

#ifndef NDEBUG
// Views that do not fit the picture's dimensions stop a debug build at the call, before a byte
// beyond them is touched. Release builds leave the checks out.
TEST(ColorQuantizerDeathTest, ViewsShorterThanThePictureStopADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::uint8_t> pixels(2 * 2 * 3);
    std::vector<std::uint8_t> indices(2 * 2);
    const std::span<const std::uint8_t> shortPixels(pixels.data(), pixels.size() - 1);
    const std::span<std::uint8_t> shortIndices(indices.data(), indices.size() - 1);
    const auto mapper = [&] {
        ColorQuantizer quantizer;
        if (!quantizer.Start(2)) std::abort();
        quantizer.AddPixels(pixels);
        quantizer.MakePalette(2);
        return quantizer;
    };
    const struct {
        const char* name;
        std::function<void()> call;
        const char* message;
    } Cases[] = {
        // clang-format off
        {"Quantize, pixels", [&] { Palette p; Quantize(shortPixels, indices, 2, 2, 2, p); },
         "shorter than its dimensions"},
        {"Quantize, indices", [&] { Palette p; Quantize(pixels, shortIndices, 2, 2, 2, p); },
         "shorter than its dimensions"},
        {"AddPixels, a split pixel", [&] { mapper().AddPixels(shortPixels); }, "pixels of 3 bytes"},
        {"MapRows, rows", [&] { mapper().MapRows(shortPixels, indices, 0); },
         "shorter than its dimensions"},
        {"MapRows, a split row", [&] { mapper().MapRows(pixels, shortIndices, 0); },
         "whole rows of indices"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.call(), c.message);
    }
}
#endif

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

// A 160 x 120 photo-like picture: grainy muted browns and greens (a leaf litter), with a small
// saturated patch (a ladybird, 0.2% of the pixels) in vivid red, in canonical order.
std::vector<std::uint8_t> PictureWithARedPatch(std::size_t& patchFirstRow) {
    const std::size_t width = 160, height = 120;
    std::vector<std::uint8_t> bytes;
    std::mt19937 grain(11);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const bool patch = x >= 100 && x < 106 && y >= 60 && y < 66;
            const int noise = static_cast<int>(grain() % 96);
            const int blue = patch ? 10 : static_cast<int>(20 + y / 4 + grain() % 48);
            const int green = patch ? 10 : static_cast<int>(40 + x / 2 + grain() % 48);
            const int red = patch ? 250 : static_cast<int>(100 + y / 2 + noise);
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                          static_cast<std::uint8_t>(red)});
        }
    }
    patchFirstRow = 60;
    return bytes;
}

// The patch's pixels that come out as an entry near the patch's red.
int RedPatchPixels(const std::vector<std::uint8_t>& bytes, int refinePasses, Palette& palette) {
    const std::size_t width = 160, height = 120;
    ColorQuantizer quantizer;
    EXPECT_TRUE(quantizer.Start(width));
    quantizer.AddPixels(bytes);
    palette = quantizer.MakePalette(16, refinePasses);
    std::vector<std::uint8_t> indices(width * height);
    quantizer.MapRows(bytes, indices, 0);
    int red = 0;
    for (std::size_t y = 60; y < 66; ++y) {
        for (std::size_t x = 100; x < 106; ++x) {
            const Rgb3 e = Entry(palette, indices[y * width + x]);
            if (std::abs(e.c2 - 250) + std::abs(e.c1 - 10) + std::abs(e.c0 - 10) < 60) ++red;
        }
    }
    return red;
}

TEST(ColorQuantizer, RefineGivesASmallSaturatedPatchItsColour) {
    std::size_t first = 0;
    const std::vector<std::uint8_t> bytes = PictureWithARedPatch(first);
    Palette plain{}, refined{}, again{};
    // The tree folds the patch's few pixels into the colours about them.
    EXPECT_EQ(RedPatchPixels(bytes, 0, plain), 0);
    // Refined, a red entry of its own holds the patch.
    EXPECT_EQ(RedPatchPixels(bytes, 4, refined), 36);
    // Without passes the palette is the tree's, byte for byte.
    RedPatchPixels(bytes, 0, again);
    EXPECT_EQ(again, plain);
    // The rest of the picture keeps 15 entries of its own.
    EXPECT_NE(refined, plain);
}

}  // namespace
}  // namespace pixelbay
