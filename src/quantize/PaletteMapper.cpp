// SPDX-License-Identifier: MIT
// PaletteMapper.cpp: the nearest-colour search and the serpentine diffusion onto given
// palettes and onto 5-6-5 pixels. A kernel is a row of the table below; the diffusion loop is
// one template, made for each kernel, direction and kind of target, so the per-pixel work has
// no calls through pointers and every weight is a constant.
#include "quantize/PaletteMapper.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "image/Block.h"
#include "image/PixelOps.h"
#include "quantize/DitherPatterns.h"

namespace pixelbay {
namespace {

// Blocks of 8 values per channel, 32768 of them.
constexpr int BlockShift = NearestColor::BlockShift;
constexpr int BlockBits = NearestColor::BlockBits;
constexpr int BlockSide = 1 << BlockShift;
constexpr std::size_t BlockCount = std::size_t{1} << (3 * BlockBits);
// Room for the lists of all blocks of a palette of up to 16 entries, or of about a quarter of
// the blocks with lists of 64: 2 MB.
constexpr std::size_t PoolEntries = std::size_t{1} << 19;

// The working memory of the diffusion stays within the picture limit.
constexpr std::uint64_t MaxErrorBytes = INT32_MAX;

constexpr std::array<std::uint8_t, 256> LevelTable(int levels) {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        table[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>((v * (levels - 1) + 127) / 255);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> ValueTable(int levels) {
    std::array<std::uint8_t, 256> table{};
    for (int level = 0; level < levels; ++level) {
        table[static_cast<std::size_t>(level)] =
            static_cast<std::uint8_t>((level * 255 + (levels - 1) / 2) / (levels - 1));
    }
    return table;
}
constexpr auto Level5Of = LevelTable(32);
constexpr auto Level6Of = LevelTable(64);
constexpr auto ValueOf5 = ValueTable(32);
constexpr auto ValueOf6 = ValueTable(64);

// One share of a kernel: how many columns ahead in the scan and rows down it lands, and its
// weight in the kernel's unit.
struct Share {
    int ahead;
    int down;
    int weight;
};

// A diffusion kernel as published: the weights of the pixels after the current one, over a
// common denominator `unit`. Weights that sum to less than the unit drop the rest (Atkinson).
struct Kernel {
    int unit;
    int count;
    std::array<Share, 12> shares;
};

// clang-format off
constexpr Kernel FloydSteinbergKernel{16, 4, {{
    {1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}};
constexpr Kernel AtkinsonKernel{8, 6, {{
    {1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}};
constexpr Kernel JarvisJudiceNinkeKernel{48, 12, {{
    {1, 0, 7}, {2, 0, 5},
    {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
    {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}}};
constexpr Kernel StuckiKernel{42, 12, {{
    {1, 0, 8}, {2, 0, 4},
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
    {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}}};
constexpr Kernel BurkesKernel{32, 7, {{
    {1, 0, 8}, {2, 0, 4},
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}}};
constexpr Kernel SierraKernel{32, 10, {{
    {1, 0, 5}, {2, 0, 3},
    {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
    {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}}};
constexpr Kernel SierraLiteKernel{4, 3, {{
    {1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}}};
// clang-format on

// The kernel of a diffusion; null for the ordered dithers and none.
constexpr const Kernel* KernelOf(Dither dither) {
    switch (dither) {
        case Dither::FloydSteinberg:
            return &FloydSteinbergKernel;
        case Dither::Atkinson:
            return &AtkinsonKernel;
        case Dither::JarvisJudiceNinke:
            return &JarvisJudiceNinkeKernel;
        case Dither::Stucki:
            return &StuckiKernel;
        case Dither::Burkes:
            return &BurkesKernel;
        case Dither::Sierra:
            return &SierraKernel;
        case Dither::SierraLite:
            return &SierraLiteKernel;
        case Dither::Bayer:
        case Dither::BlueNoise:
        case Dither::None:
            break;
    }
    return nullptr;
}

// Rows a kernel keeps: the current one and those it reaches below.
constexpr int RowsOf(const Kernel& kernel) {
    int rows = 1;
    for (int s = 0; s < kernel.count; ++s) rows = std::max(rows, kernel.shares[s].down + 1);
    return rows;
}

// The weight a kernel gives the pixel `ahead` columns on in the same row.
constexpr int AlongRow(const Kernel& kernel, int ahead) {
    for (int s = 0; s < kernel.count; ++s) {
        if (kernel.shares[s].down == 0 && kernel.shares[s].ahead == ahead) {
            return kernel.shares[s].weight;
        }
    }
    return 0;
}

constexpr bool MatchInLinearLight = false;
// How far past the working space values may reach with appearances, in quarters of it: a
// quarter gave the simulated panel its least error (bench/README.md, the epaper section).
constexpr int AppearanceReach = 1;

// How far a value and the errors passed to it may go, beyond the working space's 0..top that
// the nearest colour is found for.
struct Reach {
    int low;
    int high;
};

// Columns of margin on each side of an error row: the farthest a kernel reaches sideways.
constexpr int Margin = 2;

// What a pixel takes of the errors passed to it, `total` units: total / Unit rounded, halves
// up (floor of total / Unit + 1/2).
template <int Unit>
int Take(std::int32_t total) {
    if constexpr ((Unit & (Unit - 1)) == 0) {
        constexpr int Shift = std::countr_zero(static_cast<unsigned>(Unit));
        // >> on a negative int is an arithmetic shift, a floor.
        return (total + Unit / 2) >> Shift;
    } else {
        // Floor division through a bias that keeps the dividend positive: |total| stays far
        // below Unit × Bias (a working value of at most LinearTop times the sum of weights).
        constexpr std::int64_t Bias = 1 << 16;
        return static_cast<int>((total + Unit / 2 + Unit * Bias) / Unit - Bias);
    }
}

// What the loops ask of a target: the channels it counts, a pixel's working values in them,
// the highest working value, and the output for an adjusted value together with the value
// that output shows.
// `Mapped`: the working values come through the tables (linear light, a range mapping);
// without, they are the sRGB bytes themselves and each entry shows its own colour.
template <int Top, bool Mapped>
struct ColorTarget {
    static constexpr int Channels = 3;
    static constexpr std::size_t OutBytes = 1;
    static constexpr int High = Top;
    NearestColor& nearest;
    const std::array<std::array<std::int32_t, 256>, 3>& in;
    const std::uint8_t* toSrgb;
    const std::array<std::array<std::int32_t, 3>, MaxPaletteEntries>& shown;
    void In(const std::uint8_t* p, int* v) const {
        if constexpr (Mapped) {
            v[0] = in[0][p[0]];
            v[1] = in[1][p[1]];
            v[2] = in[2][p[2]];
        } else {
            v[0] = p[0];
            v[1] = p[1];
            v[2] = p[2];
        }
    }
    void Out(const int* a, int* s, std::uint8_t* out) const {
        std::uint32_t entry;
        if constexpr (Top == 255) {
            entry = nearest.Find(a[0], a[1], a[2]);
        } else {
            entry = nearest.Find(toSrgb[a[0]], toSrgb[a[1]], toSrgb[a[2]]);
        }
        const std::uint32_t j = entry >> 24;
        *out = static_cast<std::uint8_t>(j);
        if constexpr (Mapped) {
            s[0] = shown[j][0];
            s[1] = shown[j][1];
            s[2] = shown[j][2];
        } else {
            s[0] = static_cast<int>(entry & 0xFF);
            s[1] = static_cast<int>((entry >> 8) & 0xFF);
            s[2] = static_cast<int>((entry >> 16) & 0xFF);
        }
    }
};

template <int Top>
struct GreyTarget {
    static constexpr int Channels = 1;
    static constexpr std::size_t OutBytes = 1;
    static constexpr int High = Top;
    const std::array<std::int32_t, 256>& in;
    const std::uint8_t* index;
    const std::array<std::array<std::int32_t, 3>, MaxPaletteEntries>& shown;
    void In(const std::uint8_t* p, int* v) const { v[0] = in[Luminance(p[2], p[1], p[0])]; }
    void Out(const int* a, int* s, std::uint8_t* out) const {
        const std::uint8_t j = index[a[0]];
        *out = j;
        s[0] = shown[j][0];
    }
};

template <int Top>
struct Rgb565Target {
    static constexpr int Channels = 3;
    static constexpr std::size_t OutBytes = 2;
    static constexpr int High = Top;
    const std::array<std::array<std::int32_t, 256>, 3>& in;
    const std::uint8_t* level5;  // the nearest level of each working value
    const std::uint8_t* level6;
    const std::array<std::int32_t, 32>& value5;
    const std::array<std::int32_t, 64>& value6;
    void In(const std::uint8_t* p, int* v) const {
        v[0] = in[0][p[0]];
        v[1] = in[1][p[1]];
        v[2] = in[2][p[2]];
    }
    void Out(const int* a, int* s, std::uint8_t* out) const {
        const unsigned blue = level5[a[0]];
        const unsigned green = level6[a[1]];
        const unsigned red = level5[a[2]];
        const unsigned code = red << 11 | green << 5 | blue;
        out[0] = static_cast<std::uint8_t>(code);
        out[1] = static_cast<std::uint8_t>(code >> 8);
        s[0] = value5[blue];
        s[1] = value6[green];
        s[2] = value5[red];
    }
};

template <typename Target>
void MapNearest(const std::uint8_t* row, std::uint8_t* out, std::size_t width,
                const Target& target) {
    int v[Target::Channels];
    int shown[Target::Channels];
    for (std::size_t x = 0; x < width; ++x) {
        target.In(row + 3 * x, v);
        target.Out(v, shown, out + Target::OutBytes * x);
    }
}

// One row with an ordered pattern: each pixel moved by its cell's offset, then to its nearest.
template <typename Target>
void MapOrdered(const std::uint8_t* row, std::uint8_t* out, std::size_t width,
                const std::array<std::int32_t, 3>* line, std::size_t side, const Target& target) {
    constexpr int C = Target::Channels;
    int v[C];
    int a[C];
    int shown[C];
    for (std::size_t x = 0; x < width; ++x) {
        target.In(row + 3 * x, v);
        const std::array<std::int32_t, 3>& offset = line[x & (side - 1)];
        for (int k = 0; k < C; ++k) a[k] = std::clamp(v[k] + offset[k], 0, Target::High);
        target.Out(a, shown, out + Target::OutBytes * x);
    }
}

// One row in scan order with the kernel K. rows[0] holds what the rows above passed to each
// column of this row, rows[1] and rows[2] collect for the rows below; what passes along the
// row is carried in registers. Each array has the column x at entry (x + Margin) × Channels.
// Each error is first scaled by the strength (in 1/1024; 1024 passes it on whole).
// `Whole`: the strength is 1 and values stay within 0..High, which saves a multiplication and
// a clamp a channel.
template <const Kernel& K, bool Forward, bool Whole, typename Target>
void Diffuse(const std::uint8_t* row, std::uint8_t* out, std::size_t width,
             const std::array<std::int32_t*, 3>& rows, int strength, Reach reach,
             const Target& target) {
    constexpr int C = Target::Channels;
    constexpr std::ptrdiff_t Ahead = Forward ? C : -C;
    constexpr int Along1 = AlongRow(K, 1);
    constexpr int Along2 = AlongRow(K, 2);
    const std::int32_t* cur = rows[0];
    int carry1[C] = {};  // for the next pixel of the scan
    int carry2[C] = {};  // for the one after it
    int v[C];
    int wide[C];
    int a[C];
    int shown[C];
    for (std::size_t j = 0; j < width; ++j) {
        const std::size_t x = Forward ? j : width - 1 - j;
        const std::size_t at = (x + Margin) * C;
        target.In(row + 3 * x, v);
#pragma GCC unroll 3
        for (int k = 0; k < C; ++k) {
            if constexpr (Whole) {
                wide[k] = std::clamp(v[k] + Take<K.unit>(cur[at + k] + carry1[k]), 0, Target::High);
                a[k] = wide[k];
            } else {
                wide[k] =
                    std::clamp(v[k] + Take<K.unit>(cur[at + k] + carry1[k]), reach.low, reach.high);
                a[k] = std::clamp(wide[k], 0, Target::High);
            }
        }
        target.Out(a, shown, out + Target::OutBytes * x);
#pragma GCC unroll 3
        for (int k = 0; k < C; ++k) {
            // Exact at 1024: (e × 1024 + 512) >> 10 is e.
            const int e =
                Whole ? wide[k] - shown[k] : ((wide[k] - shown[k]) * strength + 512) >> 10;
            carry1[k] = carry2[k] + Along1 * e;
            carry2[k] = Along2 * e;
#pragma GCC unroll 12
            for (int s = 0; s < K.count; ++s) {
                const Share share = K.shares[s];
                if (share.down == 0) continue;
                rows[share.down][static_cast<std::ptrdiff_t>(at) + k + share.ahead * Ahead] +=
                    share.weight * e;
            }
        }
    }
}

template <const Kernel& K, typename Target>
void DiffuseRow(bool forward, const std::uint8_t* row, std::uint8_t* out, std::size_t width,
                const std::array<std::int32_t*, 3>& rows, int strength, Reach reach,
                const Target& target) {
    const bool whole = strength == 1024 && reach.low == 0 && reach.high == Target::High;
    if (whole) {
        if (forward) {
            Diffuse<K, true, true>(row, out, width, rows, strength, reach, target);
        } else {
            Diffuse<K, false, true>(row, out, width, rows, strength, reach, target);
        }
    } else if (forward) {
        Diffuse<K, true, false>(row, out, width, rows, strength, reach, target);
    } else {
        Diffuse<K, false, false>(row, out, width, rows, strength, reach, target);
    }
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct DitherNaming {
    Dither dither;
    std::string_view name;
};
constexpr DitherNaming DitherNames[] = {
    {Dither::FloydSteinberg, "fs"},      {Dither::Atkinson, "atkinson"},
    {Dither::JarvisJudiceNinke, "jjn"},  {Dither::Stucki, "stucki"},
    {Dither::Burkes, "burkes"},          {Dither::Sierra, "sierra"},
    {Dither::SierraLite, "sierra-lite"}, {Dither::Bayer, "bayer"},
    {Dither::BlueNoise, "blue-noise"},   {Dither::None, "none"},
};

// The median of the distances from each entry to the nearest entry unlike it, the greatest
// difference of one channel counting (for a grey palette the spacing of its greys); the whole
// range when all entries are alike. Unused entries take no part.
int PatternAmplitude(const std::array<std::array<std::int32_t, 3>, MaxPaletteEntries>& shown,
                     const std::bitset<MaxPaletteEntries>& unused, std::int32_t count, int channels,
                     int top) {
    std::vector<int> nearest;
    for (std::int32_t i = 0; i < count; ++i) {
        if (unused.test(static_cast<std::size_t>(i))) continue;
        int best = INT_MAX;
        for (std::int32_t j = 0; j < count; ++j) {
            if (unused.test(static_cast<std::size_t>(j))) continue;
            int d = 0;
            for (int k = 0; k < channels; ++k) d = std::max(d, std::abs(shown[i][k] - shown[j][k]));
            if (d > 0) best = std::min(best, d);
        }
        if (best != INT_MAX) nearest.push_back(best);
    }
    if (nearest.empty()) return top;
    std::sort(nearest.begin(), nearest.end());
    return nearest[nearest.size() / 2];
}

}  // namespace

double SrgbToLinear(double value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int LinearToSrgb(double linear) {
    const double l = std::clamp(linear, 0.0, 1.0);
    const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(255.0 * c));
}

RangeMap PanelRange(const FixedPalette& palette) {
    RangeMap range;
    if (!palette.appears || palette.count < 1) return range;
    const auto luminance = [&palette](std::int32_t j) {
        const std::uint8_t* e = &palette.appearance[4 * static_cast<std::size_t>(j)];
        return Luminance(e[0], e[1], e[2]);
    };
    // Over the used entries only: an unused one is never shown.
    std::int32_t dark = -1, light = -1;
    for (std::int32_t j = 0; j < std::min(palette.count, MaxPaletteEntries); ++j) {
        if (palette.unused.test(static_cast<std::size_t>(j))) continue;
        if (dark < 0) {
            dark = light = j;
            continue;
        }
        if (luminance(j) < luminance(dark)) dark = j;
        if (luminance(j) > luminance(light)) light = j;
    }
    if (dark < 0) return range;
    for (int c = 0; c < 3; ++c) {
        range.black[c] = SrgbToLinear(palette.appearance[4 * static_cast<std::size_t>(dark) + c]);
        range.white[c] = SrgbToLinear(palette.appearance[4 * static_cast<std::size_t>(light) + c]);
    }
    return range;
}

std::optional<Dither> DitherFromName(std::string_view name) {
    const std::string word = Lower(name);
    if (word == "floyd-steinberg") return Dither::FloydSteinberg;
    for (const DitherNaming& n : DitherNames) {
        if (n.name == word) return n.dither;
    }
    return std::nullopt;
}

std::string_view DitherName(Dither dither) {
    for (const DitherNaming& n : DitherNames) {
        if (n.dither == dither) return n.name;
    }
    return "none";
}

std::string DitherNameList() {
    std::string list;
    for (std::size_t i = 0; i < std::size(DitherNames); ++i) {
        if (i > 0) list += i + 1 == std::size(DitherNames) ? " or " : ", ";
        list += DitherNames[i].name;
    }
    return list;
}

bool NearestColor::Start(const Palette& palette, std::int32_t count,
                         const std::bitset<MaxPaletteEntries>& unused) {
    // The entries that can be found, in ascending order, each with its own index: the lowest
    // index still wins a tie.
    count_ = 0;
    for (std::int32_t j = 0; j < std::clamp(count, 1, MaxPaletteEntries); ++j) {
        if (unused.test(static_cast<std::size_t>(j))) continue;
        // Canonical order: blue, green, red.
        entries_[count_++] = static_cast<std::uint32_t>(palette[4 * j + 2]) |
                             static_cast<std::uint32_t>(palette[4 * j + 1]) << 8 |
                             static_cast<std::uint32_t>(palette[4 * j]) << 16 |
                             static_cast<std::uint32_t>(j) << 24;
    }
    if (count_ == 0) entries_[count_++] = 0;
    lists_.reset(new (std::nothrow) std::uint32_t[BlockCount]());
    // Pages of the pool are touched only as lists fill them.
    pool_.reset(new (std::nothrow) std::uint32_t[PoolEntries]);
    poolUsed_ = 0;
    return lists_ && pool_;
}

// Let F be the smallest, over all entries, of an entry's greatest distance from the block:
// that entry is at most F from every colour of the block, so the nearest entry to any of them
// is too, and an entry whose least distance from the block passes F is never the nearest. The
// list keeps the others in ascending order, so a search of the list finds the same
// lowest-numbered nearest entry as a search of the whole palette.
std::uint32_t NearestColor::MakeList(std::size_t block) {
    constexpr std::size_t Mask = (std::size_t{1} << BlockBits) - 1;
    const int low[3] = {static_cast<int>(block >> (2 * BlockBits)) << BlockShift,
                        static_cast<int>((block >> BlockBits) & Mask) << BlockShift,
                        static_cast<int>(block & Mask) << BlockShift};
    std::array<std::int32_t, MaxPaletteEntries> least{};
    std::int32_t bound = INT32_MAX;
    for (std::int32_t j = 0; j < count_; ++j) {
        std::int32_t nearest = 0;
        std::int32_t farthest = 0;
        for (int k = 0; k < 3; ++k) {
            const int c = static_cast<int>((entries_[j] >> (8 * k)) & 0xFF);
            const int lo = low[k];
            const int hi = low[k] + BlockSide - 1;
            const int inside = c < lo ? lo - c : (c > hi ? c - hi : 0);
            const int across = std::max(std::abs(c - lo), std::abs(c - hi));
            nearest += inside * inside;
            farthest += across * across;
        }
        least[j] = nearest;
        bound = std::min(bound, farthest);
    }
    std::uint32_t n = 0;
    std::int32_t first = 0;
    for (std::int32_t j = count_ - 1; j >= 0; --j) {
        if (least[j] <= bound) {
            ++n;
            first = j;
        }
    }
    std::uint32_t list = Everything;
    if (n == 1) {
        list = Single | static_cast<std::uint32_t>(first);
    } else if (poolUsed_ + n <= PoolEntries) {
        list = static_cast<std::uint32_t>(poolUsed_) << CountBits | n;
        for (std::int32_t j = 0; j < count_; ++j) {
            if (least[j] <= bound) pool_[poolUsed_++] = entries_[j];
        }
    }
    lists_[block] = list;
    return list;
}

std::uint32_t NearestColor::Search(std::uint32_t list, int c0, int c1, int c2) const {
    const bool everything = (list & CountMask) == Everything;
    const std::uint32_t* entry = everything ? entries_.data() : &pool_[list >> CountBits];
    const std::uint32_t n = everything ? static_cast<std::uint32_t>(count_) : (list & CountMask);
    std::uint32_t result = entry[0];
    std::int32_t best = INT32_MAX;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t e = entry[i];
        const int d0 = static_cast<int>(e & 0xFF) - c0;
        const int d1 = static_cast<int>((e >> 8) & 0xFF) - c1;
        const int d2 = static_cast<int>((e >> 16) & 0xFF) - c2;
        const std::int32_t d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < best) {  // strictly: the lowest index wins a tie
            best = d;
            result = e;
        }
    }
    return result;
}

void PaletteMapper::MakeSpace(bool linear, const RangeMap& range) {
    linear_ = linear;
    top_ = linear ? LinearTop : 255;
    const bool identity = range.black[0] == 0 && range.black[1] == 0 && range.black[2] == 0 &&
                          range.white[0] == 1 && range.white[1] == 1 && range.white[2] == 1;
    const auto working = [&](int channel, double value) {
        if (identity && !linear) return static_cast<std::int32_t>(value);
        const double l = range.Map(channel, SrgbToLinear(value));
        return linear ? static_cast<std::int32_t>(std::lround(l * LinearTop))
                      : static_cast<std::int32_t>(LinearToSrgb(l));
    };
    for (int v = 0; v < 256; ++v) {
        // Canonical order: blue, green, red; the range's red, green, blue.
        for (int k = 0; k < 3; ++k) in_[k][static_cast<std::size_t>(v)] = working(2 - k, v);
    }
    // A grey takes the range of the three channels weighted as Luminance weighs them.
    RangeMap grey;
    for (int c = 0; c < 3; ++c) {
        const double black =
            0.299 * range.black[0] + 0.587 * range.black[1] + 0.114 * range.black[2];
        const double white =
            0.299 * range.white[0] + 0.587 * range.white[1] + 0.114 * range.white[2];
        grey.black[c] = identity ? 0 : black;
        grey.white[c] = identity ? 1 : white;
    }
    for (int v = 0; v < 256; ++v) {
        const double l = grey.Map(0, SrgbToLinear(v));
        greyIn_[static_cast<std::size_t>(v)] =
            identity && !linear ? v
            : linear            ? static_cast<std::int32_t>(std::lround(l * LinearTop))
                                : LinearToSrgb(l);
    }
    // Diffusion keeps the mean whatever the threshold, and chooses by sRGB values, as the eye
    // compares (on the simulated panel: 4.16 against 4.63 by the cube root of each channel's
    // light and 4.90 by linear light). An ordered pattern moves values about a threshold,
    // which must then lie in the pattern's space: linear light itself.
    toSrgb_.assign(static_cast<std::size_t>(top_) + 1, 0);
    for (int w = 0; w <= top_; ++w) {
        toSrgb_[static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(MatchValue(w));
    }
}

int PaletteMapper::MatchValue(int working) const {
    if (!linear_) return working;
    const double light = static_cast<double>(working) / LinearTop;
    if (ordered_) return static_cast<int>(std::lround(255 * light));
    return LinearToSrgb(light);
}

bool PaletteMapper::Allocate(std::size_t width, int channels) {
    width_ = width;
    rowsDone_ = 0;
    tooWide_ = false;
    const Kernel* kernel = strength_ > 0 ? KernelOf(options_.dither) : nullptr;
    const int rows = kernel != nullptr ? RowsOf(*kernel) : 0;
    errorRowCount_ = rows;
    if (rows == 0) return true;
    const auto entries = CheckedMul(width + 2 * Margin, static_cast<std::size_t>(channels));
    const auto all = entries ? CheckedMul(*entries, static_cast<std::size_t>(rows)) : std::nullopt;
    const auto bytes = all ? CheckedMul(*all, sizeof(std::int32_t)) : std::nullopt;
    if (!bytes || *bytes > MaxErrorBytes) {
        tooWide_ = true;
        const std::size_t perColumn =
            static_cast<std::size_t>(rows * channels) * sizeof(std::int32_t);
        widestRow_ = MaxErrorBytes / perColumn - 2 * Margin;
        return false;
    }
    errors_.reset(new (std::nothrow) std::int32_t[*all]());
    if (!errors_) return false;
    errorRowEntries_ = *entries;
    for (int r = 0; r < rows; ++r) errorRows_[r] = errors_.get() + r * *entries;
    return true;
}

void PaletteMapper::MakePattern(const std::array<int, 3>& amplitude) {
    pattern_.clear();
    patternSide_ = 0;
    if (!IsOrdered(options_.dither) || strength_ == 0) return;
    const std::span<const std::uint16_t> ranks =
        options_.dither == Dither::Bayer ? BayerRanks() : BlueNoiseRanks();
    patternSide_ = options_.dither == Dither::Bayer ? BayerSide : BlueNoiseSide;
    const double cells = static_cast<double>(ranks.size());
    const double strength = strength_ / 1024.0;
    pattern_.resize(ranks.size());
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        // Thresholds at the middles of equal steps, centred on zero.
        const double t = (ranks[i] + 0.5) / cells - 0.5;
        for (int k = 0; k < 3; ++k) {
            pattern_[i][static_cast<std::size_t>(k)] =
                static_cast<std::int32_t>(std::lround(strength * amplitude[k] * t));
        }
    }
}

bool PaletteMapper::Start(const FixedPalette& palette, const DitherOptions& options,
                          std::size_t width, std::optional<std::int32_t> threshold) {
    options_ = options;
    const std::int32_t count = std::clamp(palette.count, 1, MaxPaletteEntries);
    const bool twoByLuminance = threshold && palette.count == 2 && palette.unused.none();
    if (twoByLuminance) {
        // Black and white without diffusion, by the picture's own Luminance (in sRGB values,
        // as the threshold is given): the darker entry below the threshold.
        options_ = DitherOptions{Dither::None};
        strength_ = 0;
        ordered_ = false;
        MakeSpace(false, RangeMap{});
        mapped_ = false;
        reachLow_ = 0;
        reachHigh_ = top_;
        for (std::size_t j = 0; j < 2; ++j) {
            shown_[j][0] = Luminance(palette.entries[4 * j], palette.entries[4 * j + 1],
                                     palette.entries[4 * j + 2]);
        }
        const std::uint8_t lighter = shown_[1][0] > shown_[0][0] ? 1 : 0;
        greyIndex_.assign(256, 0);
        for (int g = 0; g < 256; ++g) {
            greyIndex_[static_cast<std::size_t>(g)] =
                static_cast<std::uint8_t>(g >= *threshold ? lighter : 1 - lighter);
        }
        target_ = Target::Grey;
        MakePattern({0, 0, 0});
        return Allocate(width, 1);
    }
    strength_ = static_cast<int>(std::lround(std::clamp(options.strength, 0.0, 1.0) * 1024));
    ordered_ = IsOrdered(options.dither) && strength_ > 0;
    const bool appears = palette.appears && !options.matchWritten;
    MakeSpace(options.linear.value_or(appears), appears ? PanelRange(palette) : RangeMap{});
    mapped_ = linear_ || appears;
    // Appearances cover a small part of the picture's colours: errors clipped at the working
    // space's ends would be lost, and the picture's mean with them.
    reachLow_ = appears ? -top_ * AppearanceReach / 4 : 0;
    reachHigh_ = appears ? top_ + top_ * AppearanceReach / 4 : top_;
    const Palette& looks = appears ? palette.appearance : palette.entries;
    const auto used = [&palette](std::int32_t j) {
        return !palette.unused.test(static_cast<std::size_t>(j));
    };
    bool grey = true;
    // The entries as they are matched (red, green, blue, 0); unused ones are never found.
    Palette look{};
    for (std::int32_t j = 0; j < count; ++j) {
        const std::uint8_t* e = &looks[4 * static_cast<std::size_t>(j)];
        if (used(j) && (e[0] != e[1] || e[1] != e[2])) grey = false;
        for (int k = 0; k < 3; ++k) {
            const int value = e[2 - k];
            shown_[j][k] =
                linear_ ? static_cast<std::int32_t>(std::lround(SrgbToLinear(value) * LinearTop))
                        : value;
            look[4 * static_cast<std::size_t>(j) + 2 - k] =
                static_cast<std::uint8_t>(MatchValue(shown_[j][k]));
        }
    }
    target_ = grey ? Target::Grey : Target::Color;
    if (grey) {
        // For each working value the nearest entry by its sRGB grey (the lowest index among
        // equally near ones).
        greyIndex_.assign(static_cast<std::size_t>(top_) + 1, 0);
        for (int w = 0; w <= top_; ++w) {
            const int g = toSrgb_[static_cast<std::size_t>(w)];
            int best = INT_MAX;
            for (std::int32_t j = 0; j < count; ++j) {
                if (!used(j)) continue;
                const int d = std::abs(look[4 * static_cast<std::size_t>(j)] - g);
                if (d < best) {
                    best = d;
                    greyIndex_[static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(j);
                }
            }
        }
    } else if (!nearest_.Start(look, palette.count, palette.unused)) {
        return false;
    }
    const int amplitude = PatternAmplitude(shown_, palette.unused, count, grey ? 1 : 3, top_);
    MakePattern({amplitude, amplitude, amplitude});
    return Allocate(width, grey ? 1 : 3);
}

bool PaletteMapper::StartRgb565(const DitherOptions& options, std::size_t width) {
    options_ = options;
    strength_ = static_cast<int>(std::lround(std::clamp(options.strength, 0.0, 1.0) * 1024));
    ordered_ = IsOrdered(options.dither) && strength_ > 0;
    target_ = Target::Rgb565;
    MakeSpace(options.linear.value_or(false), RangeMap{});
    reachLow_ = 0;
    reachHigh_ = top_;
    const auto working = [this](int value) {
        return linear_ ? static_cast<std::int32_t>(std::lround(SrgbToLinear(value) * LinearTop))
                       : value;
    };
    for (std::size_t l = 0; l < 32; ++l) value5_[l] = working(ValueOf5[l]);
    for (std::size_t l = 0; l < 64; ++l) value6_[l] = working(ValueOf6[l]);
    // The nearest level of each working value: by its sRGB value, or for an ordered pattern
    // in linear light by the levels' working values (the lower on a tie).
    const auto nearestLevels = [this](std::vector<std::uint8_t>& levels, const auto& values,
                                      const auto& byValue) {
        levels.assign(static_cast<std::size_t>(top_) + 1, 0);
        for (int w = 0; w <= top_; ++w) {
            std::size_t level = 0;
            if (linear_ && ordered_) {
                for (std::size_t l = 1; l < values.size(); ++l) {
                    if (std::abs(values[l] - w) < std::abs(values[level] - w)) level = l;
                }
            } else {
                level = byValue[toSrgb_[static_cast<std::size_t>(w)]];
            }
            levels[static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(level);
        }
    };
    nearestLevels(level5_, value5_, Level5Of);
    nearestLevels(level6_, value6_, Level6Of);
    // One level's step (on average, in linear light); blue and red have 5 bits, green 6.
    const int step5 = (top_ + 15) / 31;
    const int step6 = (top_ + 31) / 63;
    MakePattern({step5, step6, step5});
    return Allocate(width, 3);
}

template <typename T>
void PaletteMapper::MapWith(T& target, bool forward, const std::uint8_t* row, std::uint8_t* out) {
    if (errorRowCount_ > 0) {
        switch (options_.dither) {
            case Dither::FloydSteinberg:
                return DiffuseRow<FloydSteinbergKernel>(forward, row, out, width_, errorRows_,
                                                        strength_, Reach{reachLow_, reachHigh_},
                                                        target);
            case Dither::Atkinson:
                return DiffuseRow<AtkinsonKernel>(forward, row, out, width_, errorRows_, strength_,
                                                  Reach{reachLow_, reachHigh_}, target);
            case Dither::JarvisJudiceNinke:
                return DiffuseRow<JarvisJudiceNinkeKernel>(forward, row, out, width_, errorRows_,
                                                           strength_, Reach{reachLow_, reachHigh_},
                                                           target);
            case Dither::Stucki:
                return DiffuseRow<StuckiKernel>(forward, row, out, width_, errorRows_, strength_,
                                                Reach{reachLow_, reachHigh_}, target);
            case Dither::Burkes:
                return DiffuseRow<BurkesKernel>(forward, row, out, width_, errorRows_, strength_,
                                                Reach{reachLow_, reachHigh_}, target);
            case Dither::Sierra:
                return DiffuseRow<SierraKernel>(forward, row, out, width_, errorRows_, strength_,
                                                Reach{reachLow_, reachHigh_}, target);
            case Dither::SierraLite:
                return DiffuseRow<SierraLiteKernel>(forward, row, out, width_, errorRows_,
                                                    strength_, Reach{reachLow_, reachHigh_},
                                                    target);
            case Dither::Bayer:
            case Dither::BlueNoise:
            case Dither::None:
                break;
        }
    }
    if (!pattern_.empty()) {
        const std::size_t y = (rowsDone_ - 1) & (patternSide_ - 1);
        return MapOrdered(row, out, width_, &pattern_[y * patternSide_], patternSide_, target);
    }
    MapNearest(row, out, width_, target);
}

void PaletteMapper::MapRow(const std::uint8_t* row, std::uint8_t* out) {
    const bool forward = rowsDone_ % 2 == 0;
    ++rowsDone_;
    const std::uint8_t* toSrgb = toSrgb_.data();
    switch (target_) {
        case Target::Color:
            if (linear_) {
                ColorTarget<LinearTop, true> target{nearest_, in_, toSrgb, shown_};
                MapWith(target, forward, row, out);
            } else if (mapped_) {
                ColorTarget<255, true> target{nearest_, in_, toSrgb, shown_};
                MapWith(target, forward, row, out);
            } else {
                ColorTarget<255, false> target{nearest_, in_, toSrgb, shown_};
                MapWith(target, forward, row, out);
            }
            break;
        case Target::Grey:
            if (linear_) {
                GreyTarget<LinearTop> target{greyIn_, greyIndex_.data(), shown_};
                MapWith(target, forward, row, out);
            } else {
                GreyTarget<255> target{greyIn_, greyIndex_.data(), shown_};
                MapWith(target, forward, row, out);
            }
            break;
        case Target::Rgb565:
            if (linear_) {
                Rgb565Target<LinearTop> target{in_, level5_.data(), level6_.data(), value5_,
                                               value6_};
                MapWith(target, forward, row, out);
            } else {
                Rgb565Target<255> target{in_, level5_.data(), level6_.data(), value5_, value6_};
                MapWith(target, forward, row, out);
            }
            break;
    }
    // The row just mapped has passed on all it had: the rows below move up, and it comes back
    // empty as the lowest.
    if (errorRowCount_ > 0) {
        std::int32_t* done = errorRows_[0];
        for (int r = 0; r + 1 < errorRowCount_; ++r) errorRows_[r] = errorRows_[r + 1];
        errorRows_[errorRowCount_ - 1] = done;
        std::fill_n(done, errorRowEntries_, std::int32_t{0});
    }
}

}  // namespace pixelbay
