// SPDX-License-Identifier: MIT
// PaletteMapper.cpp: the nearest-colour search and the serpentine diffusion onto given
// palettes and onto 5-6-5 pixels. The diffusion loop is one template per kernel, direction and
// kind of target, so the per-pixel work has no calls through pointers.
#include "quantize/PaletteMapper.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "image/Block.h"
#include "image/PixelOps.h"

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

// What the diffusion loop asks of a target: the channels it diffuses, a pixel's values in
// them, and the output for an adjusted colour together with the colour that output stands for.
struct ColorTarget {
    static constexpr int Channels = 3;
    static constexpr std::size_t OutBytes = 1;
    NearestColor& nearest;
    void In(const std::uint8_t* p, int* v) const {
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
    }
    void Out(const int* a, int* shown, std::uint8_t* out) const {
        const std::uint32_t entry = nearest.Find(a[0], a[1], a[2]);
        *out = static_cast<std::uint8_t>(entry >> 24);
        shown[0] = static_cast<int>(entry & 0xFF);
        shown[1] = static_cast<int>((entry >> 8) & 0xFF);
        shown[2] = static_cast<int>((entry >> 16) & 0xFF);
    }
};

struct GreyTarget {
    static constexpr int Channels = 1;
    static constexpr std::size_t OutBytes = 1;
    const std::array<std::uint8_t, 256>& index;
    const std::array<std::uint8_t, 256>& value;
    void In(const std::uint8_t* p, int* v) const { v[0] = Luminance(p[2], p[1], p[0]); }
    void Out(const int* a, int* shown, std::uint8_t* out) const {
        const std::uint8_t j = index[static_cast<std::size_t>(a[0])];
        *out = j;
        shown[0] = value[j];
    }
};

struct Rgb565Target {
    static constexpr int Channels = 3;
    static constexpr std::size_t OutBytes = 2;
    void In(const std::uint8_t* p, int* v) const {
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
    }
    void Out(const int* a, int* shown, std::uint8_t* out) const {
        const unsigned blue = Level5Of[static_cast<std::size_t>(a[0])];
        const unsigned green = Level6Of[static_cast<std::size_t>(a[1])];
        const unsigned red = Level5Of[static_cast<std::size_t>(a[2])];
        const unsigned code = red << 11 | green << 5 | blue;
        out[0] = static_cast<std::uint8_t>(code);
        out[1] = static_cast<std::uint8_t>(code >> 8);
        shown[0] = ValueOf5[blue];
        shown[1] = ValueOf6[green];
        shown[2] = ValueOf5[red];
    }
};

template <typename Target>
void MapNearest(const std::uint8_t* row, std::uint8_t* out, std::size_t width, Target& target) {
    int v[Target::Channels];
    int shown[Target::Channels];
    for (std::size_t x = 0; x < width; ++x) {
        target.In(row + 3 * x, v);
        target.Out(v, shown, out + Target::OutBytes * x);
    }
}

// One row in scan order. `cur` holds what the rows above passed to each column of this row,
// `next` and `next2` collect for the rows below; what passes along the row is carried in
// registers. Each array has the column x at entry (x + 1) × Channels.
template <Dither Kernel, bool Forward, typename Target>
void Diffuse(const std::uint8_t* row, std::uint8_t* out, std::size_t width, const std::int16_t* cur,
             std::int16_t* next, std::int16_t* next2, Target& target) {
    constexpr int C = Target::Channels;
    constexpr int Shift = Kernel == Dither::FloydSteinberg ? 4 : 3;  // sixteenths or eighths
    constexpr int Half = 1 << (Shift - 1);
    constexpr std::ptrdiff_t Ahead = Forward ? C : -C;
    int carry1[C] = {};  // for the next pixel of the scan
    int carry2[C] = {};  // for the one after it (Atkinson)
    int v[C];
    int a[C];
    int shown[C];
    for (std::size_t j = 0; j < width; ++j) {
        const std::size_t x = Forward ? j : width - 1 - j;
        const std::size_t at = (x + 1) * C;
        target.In(row + 3 * x, v);
#pragma GCC unroll 3
        for (int k = 0; k < C; ++k) {
            // >> on a negative int is an arithmetic shift: the share rounds half up.
            a[k] = std::clamp(v[k] + ((cur[at + k] + carry1[k] + Half) >> Shift), 0, 255);
        }
        target.Out(a, shown, out + Target::OutBytes * x);
#pragma GCC unroll 3
        for (int k = 0; k < C; ++k) {
            const int e = a[k] - shown[k];
            std::int16_t* below = next + at + k;
            if constexpr (Kernel == Dither::FloydSteinberg) {
                carry1[k] = 7 * e;
                below[-Ahead] = static_cast<std::int16_t>(below[-Ahead] + 3 * e);
                below[0] = static_cast<std::int16_t>(below[0] + 5 * e);
                below[Ahead] = static_cast<std::int16_t>(below[Ahead] + e);
            } else {
                carry1[k] = carry2[k] + e;
                carry2[k] = e;
                below[-Ahead] = static_cast<std::int16_t>(below[-Ahead] + e);
                below[0] = static_cast<std::int16_t>(below[0] + e);
                below[Ahead] = static_cast<std::int16_t>(below[Ahead] + e);
                next2[at + k] = static_cast<std::int16_t>(next2[at + k] + e);
            }
        }
    }
}

template <typename Target>
void MapWith(Dither dither, bool forward, const std::uint8_t* row, std::uint8_t* out,
             std::size_t width, std::array<std::int16_t*, 3>& rows, Target& target) {
    switch (dither) {
        case Dither::None:
            MapNearest(row, out, width, target);
            break;
        case Dither::FloydSteinberg:
            if (forward) {
                Diffuse<Dither::FloydSteinberg, true>(row, out, width, rows[0], rows[1], nullptr,
                                                      target);
            } else {
                Diffuse<Dither::FloydSteinberg, false>(row, out, width, rows[0], rows[1], nullptr,
                                                       target);
            }
            break;
        case Dither::Atkinson:
            if (forward) {
                Diffuse<Dither::Atkinson, true>(row, out, width, rows[0], rows[1], rows[2], target);
            } else {
                Diffuse<Dither::Atkinson, false>(row, out, width, rows[0], rows[1], rows[2],
                                                 target);
            }
            break;
    }
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<Dither> DitherFromName(std::string_view name) {
    const std::string word = Lower(name);
    if (word == "fs" || word == "floyd-steinberg") return Dither::FloydSteinberg;
    if (word == "atkinson") return Dither::Atkinson;
    if (word == "none") return Dither::None;
    return std::nullopt;
}

std::string_view DitherName(Dither dither) {
    switch (dither) {
        case Dither::FloydSteinberg:
            return "fs";
        case Dither::Atkinson:
            return "atkinson";
        case Dither::None:
            break;
    }
    return "none";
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

bool PaletteMapper::Allocate(std::size_t width, int channels) {
    width_ = width;
    rowsDone_ = 0;
    tooWide_ = false;
    const int rows = dither_ == Dither::FloydSteinberg ? 2 : (dither_ == Dither::Atkinson ? 3 : 0);
    if (rows == 0) return true;
    const auto entries = CheckedMul(width + 2, static_cast<std::size_t>(channels));
    const auto all = entries ? CheckedMul(*entries, static_cast<std::size_t>(rows)) : std::nullopt;
    const auto bytes = all ? CheckedMul(*all, sizeof(std::int16_t)) : std::nullopt;
    if (!bytes || *bytes > MaxErrorBytes) {
        tooWide_ = true;
        const std::size_t perColumn =
            static_cast<std::size_t>(rows * channels) * sizeof(std::int16_t);
        widestRow_ = MaxErrorBytes / perColumn - 2;
        return false;
    }
    errors_.reset(new (std::nothrow) std::int16_t[*all]());
    if (!errors_) return false;
    errorRowEntries_ = *entries;
    for (int r = 0; r < rows; ++r) errorRows_[r] = errors_.get() + r * *entries;
    return true;
}

bool PaletteMapper::Start(const FixedPalette& palette, Dither dither, std::size_t width,
                          std::optional<std::int32_t> threshold) {
    dither_ = dither;
    const bool twoByLuminance = threshold && palette.count == 2 && palette.unused.none();
    target_ = palette.grey || twoByLuminance ? Target::Grey : Target::Color;
    if (twoByLuminance) {
        // Black and white without diffusion: the darker entry below the threshold.
        dither_ = Dither::None;
        for (std::size_t j = 0; j < 2; ++j) {
            greyValue_[j] = Luminance(palette.entries[4 * j], palette.entries[4 * j + 1],
                                      palette.entries[4 * j + 2]);
        }
        const std::uint8_t lighter = greyValue_[1] > greyValue_[0] ? 1 : 0;
        for (int g = 0; g < 256; ++g) {
            greyIndex_[g] = static_cast<std::uint8_t>(g >= *threshold ? lighter : 1 - lighter);
        }
    } else if (palette.grey) {
        // The grey of each entry, and for each grey the nearest entry (the lowest index among
        // equally near ones).
        const std::int32_t count = std::clamp(palette.count, 1, MaxPaletteEntries);
        for (std::int32_t j = 0; j < count; ++j) greyValue_[j] = palette.entries[4 * j];
        for (int g = 0; g < 256; ++g) {
            int best = INT_MAX;
            for (std::int32_t j = 0; j < count; ++j) {
                if (palette.unused.test(static_cast<std::size_t>(j))) continue;
                const int d = std::abs(greyValue_[j] - g);
                if (d < best) {
                    best = d;
                    greyIndex_[g] = static_cast<std::uint8_t>(j);
                }
            }
        }
    } else if (!nearest_.Start(palette.entries, palette.count, palette.unused)) {
        return false;
    }
    return Allocate(width, target_ == Target::Grey ? 1 : 3);
}

bool PaletteMapper::StartRgb565(Dither dither, std::size_t width) {
    dither_ = dither;
    target_ = Target::Rgb565;
    return Allocate(width, 3);
}

void PaletteMapper::MapRow(const std::uint8_t* row, std::uint8_t* out) {
    const bool forward = rowsDone_ % 2 == 0;
    ++rowsDone_;
    switch (target_) {
        case Target::Color: {
            ColorTarget target{nearest_};
            MapWith(dither_, forward, row, out, width_, errorRows_, target);
            break;
        }
        case Target::Grey: {
            GreyTarget target{greyIndex_, greyValue_};
            MapWith(dither_, forward, row, out, width_, errorRows_, target);
            break;
        }
        case Target::Rgb565: {
            Rgb565Target target;
            MapWith(dither_, forward, row, out, width_, errorRows_, target);
            break;
        }
    }
    // The row just mapped has passed on all it had; its errors become the last row's.
    if (dither_ == Dither::FloydSteinberg) {
        std::swap(errorRows_[0], errorRows_[1]);
        std::fill_n(errorRows_[1], errorRowEntries_, std::int16_t{0});
    } else if (dither_ == Dither::Atkinson) {
        std::int16_t* done = errorRows_[0];
        errorRows_[0] = errorRows_[1];
        errorRows_[1] = errorRows_[2];
        errorRows_[2] = done;
        std::fill_n(errorRows_[2], errorRowEntries_, std::int16_t{0});
    }
}

}  // namespace pixelbay
