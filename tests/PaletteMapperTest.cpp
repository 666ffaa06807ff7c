// SPDX-License-Identifier: MIT
#include "quantize/PaletteMapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/PixelOps.h"
#include "quantize/DitherPatterns.h"
#include "quantize/FixedPalette.h"

namespace pixelbay {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

using Bytes = std::vector<std::uint8_t>;

// A palette of the given colours (0xRRGGBB) in order.
FixedPalette PaletteOf(const std::vector<std::uint32_t>& colors) {
    std::string text;
    char line[16];
    for (const std::uint32_t c : colors) {
        std::snprintf(line, sizeof line, "#%06x\n", static_cast<unsigned>(c));
        text += line;
    }
    return *ParsePaletteText(text, "test").palette;
}

FixedPalette RandomPalette(std::mt19937& random, int count, bool grey) {
    std::vector<std::uint32_t> colors;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t r = random() & 0xff;
        colors.push_back(grey ? (r << 16 | r << 8 | r) : (random() & 0xffffff));
    }
    return PaletteOf(colors);
}

// Rows of canonical pixels (blue, green, red) as the mapper takes them, in mapping order.
struct Rows {
    std::size_t width = 0;
    std::vector<Bytes> rows;
};

Rows RandomRows(std::mt19937& random, std::size_t width, std::size_t height) {
    Rows picture{width, {}};
    for (std::size_t y = 0; y < height; ++y) {
        Bytes row(3 * width);
        // Flat stretches, gradients and noise, so that errors both pile up and cancel.
        const int kind = static_cast<int>(y % 3);
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = kind == 0   ? static_cast<std::uint8_t>(random())
                     : kind == 1 ? static_cast<std::uint8_t>(i * 255 / row.size())
                                 : static_cast<std::uint8_t>(i % 3 == 0 ? 20 : 230);
        }
        picture.rows.push_back(std::move(row));
    }
    return picture;
}

Rows Flat(std::size_t width, std::size_t height, int b, int g, int r) {
    Rows picture{width, {}};
    for (std::size_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::size_t x = 0; x < width; ++x) {
            row.insert(row.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(r)});
        }
        picture.rows.push_back(std::move(row));
    }
    return picture;
}

std::vector<Bytes> Map(PaletteMapper& mapper, const Rows& picture) {
    std::vector<Bytes> out;
    for (const Bytes& row : picture.rows) {
        Bytes mapped(picture.width * mapper.OutputBytes());
        mapper.MapRow(row.data(), mapped.data());
        out.push_back(std::move(mapped));
    }
    return out;
}

std::vector<Bytes> MapOnto(const FixedPalette& palette, Dither dither, const Rows& picture) {
    PaletteMapper mapper;
    EXPECT_TRUE(mapper.Start(palette, dither, picture.width));
    return Map(mapper, picture);
}

// The share of pixels mapped to index 1 (white, in bw).
double WhiteShare(const std::vector<Bytes>& rows) {
    std::size_t white = 0, all = 0;
    for (const Bytes& row : rows) {
        white += static_cast<std::size_t>(std::count(row.begin(), row.end(), 1));
        all += row.size();
    }
    return static_cast<double>(white) / static_cast<double>(all);
}

// ---- The reference: the diffusion written the long way -------------------------------------
// The kernels as published: (columns ahead in the scan, rows down, weight) over a unit.

struct Share {
    int ahead, down, weight;
};
struct PublishedKernel {
    Dither dither;
    int unit;
    std::vector<Share> shares;
};
const std::vector<PublishedKernel>& PublishedKernels() {
    static const std::vector<PublishedKernel> kernels = {
        {Dither::FloydSteinberg, 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
        {Dither::Atkinson, 8, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}},
        {Dither::JarvisJudiceNinke,
         48,
         {{1, 0, 7},
          {2, 0, 5},
          {-2, 1, 3},
          {-1, 1, 5},
          {0, 1, 7},
          {1, 1, 5},
          {2, 1, 3},
          {-2, 2, 1},
          {-1, 2, 3},
          {0, 2, 5},
          {1, 2, 3},
          {2, 2, 1}}},
        {Dither::Stucki,
         42,
         {{1, 0, 8},
          {2, 0, 4},
          {-2, 1, 2},
          {-1, 1, 4},
          {0, 1, 8},
          {1, 1, 4},
          {2, 1, 2},
          {-2, 2, 1},
          {-1, 2, 2},
          {0, 2, 4},
          {1, 2, 2},
          {2, 2, 1}}},
        {Dither::Burkes,
         32,
         {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
        {Dither::Sierra,
         32,
         {{1, 0, 5},
          {2, 0, 3},
          {-2, 1, 2},
          {-1, 1, 4},
          {0, 1, 5},
          {1, 1, 4},
          {2, 1, 2},
          {-1, 2, 2},
          {0, 2, 3},
          {1, 2, 2}}},
        {Dither::SierraLite, 4, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}},
    };
    return kernels;
}
const PublishedKernel* KernelFor(Dither dither) {
    for (const PublishedKernel& k : PublishedKernels()) {
        if (k.dither == dither) return &k;
    }
    return nullptr;
}

// Errors of the whole picture in one array, every share stored where it lands, each palette
// search over every entry, each 5-6-5 level found by trying every level.

enum class Kind { Color, Grey, Rgb565 };

struct Reference {
    Kind kind;
    const FixedPalette* palette = nullptr;

    int Channels() const { return kind == Kind::Grey ? 1 : 3; }

    std::vector<int> In(const std::uint8_t* p) const {
        if (kind == Kind::Grey) return {Luminance(p[2], p[1], p[0])};
        return {p[0], p[1], p[2]};
    }

    // The output bytes for an adjusted colour, and the colour they stand for.
    Bytes Out(const std::vector<int>& a, std::vector<int>& shown) const {
        if (kind == Kind::Rgb565) {
            int levels[3];
            for (int k = 0; k < 3; ++k) {
                const int top = k == 1 ? 63 : 31;  // green has six bits
                double best = 1e9;
                for (int level = 0; level <= top; ++level) {
                    const double d = std::abs(a[k] - level * 255.0 / top);
                    if (d < best) {
                        best = d;
                        levels[k] = level;
                    }
                }
                shown[k] = static_cast<int>(std::lround(levels[k] * 255.0 / top));
            }
            const int code = levels[2] << 11 | levels[1] << 5 | levels[0];
            return {static_cast<std::uint8_t>(code & 0xff), static_cast<std::uint8_t>(code >> 8)};
        }
        long best = -1;
        int result = 0;
        for (int j = 0; j < palette->count; ++j) {
            const int r = palette->entries[4 * j], g = palette->entries[4 * j + 1],
                      b = palette->entries[4 * j + 2];
            long d = 0;
            if (kind == Kind::Grey) {
                d = std::abs(a[0] - r);
            } else {
                d = (a[0] - b) * (a[0] - b) + (a[1] - g) * (a[1] - g) + (a[2] - r) * (a[2] - r);
            }
            if (best < 0 || d < best) {
                best = d;
                result = j;
            }
        }
        if (kind == Kind::Grey) {
            shown[0] = palette->entries[4 * result];
        } else {
            shown = {palette->entries[4 * result + 2], palette->entries[4 * result + 1],
                     palette->entries[4 * result]};
        }
        return {static_cast<std::uint8_t>(result)};
    }

    // `strength` in 1/1024 of each error.
    std::vector<Bytes> Map(Dither dither, const Rows& picture, int strength = 1024) const {
        const int w = static_cast<int>(picture.width);
        const int h = static_cast<int>(picture.rows.size());
        const int c = Channels();
        const PublishedKernel* kernel = KernelFor(dither);
        const int unit = kernel ? kernel->unit : 1;
        const std::vector<Share> shares = kernel ? kernel->shares : std::vector<Share>{};
        std::vector<long> error(static_cast<std::size_t>(w * h * c), 0);
        std::vector<Bytes> out;
        for (int y = 0; y < h; ++y) {
            const bool forward = y % 2 == 0;
            Bytes mapped(static_cast<std::size_t>(w) * (kind == Kind::Rgb565 ? 2 : 1));
            for (int j = 0; j < w; ++j) {
                const int x = forward ? j : w - 1 - j;
                const std::vector<int> v = In(&picture.rows[y][3 * x]);
                std::vector<int> a(c), shown(c);
                for (int k = 0; k < c; ++k) {
                    const long incoming = error[(y * w + x) * c + k];
                    const long share = static_cast<long>(
                        std::floor((incoming + unit / 2) / static_cast<double>(unit)));
                    a[k] = static_cast<int>(std::clamp<long>(v[k] + share, 0, 255));
                }
                const Bytes bytes = Out(a, shown);
                std::copy(bytes.begin(), bytes.end(), mapped.begin() + x * bytes.size());
                for (const Share& s : shares) {
                    const int tx = x + (forward ? s.ahead : -s.ahead);
                    const int ty = y + s.down;
                    if (tx < 0 || tx >= w || ty >= h) continue;
                    for (int k = 0; k < c; ++k) {
                        const long e = static_cast<long>(
                            std::floor((a[k] - shown[k]) * strength / 1024.0 + 0.5));
                        error[(ty * w + tx) * c + k] += s.weight * e;
                    }
                }
            }
            out.push_back(std::move(mapped));
        }
        return out;
    }
};

TEST(PaletteMapper, EveryKernelAndTargetAsTheReferenceMapsIt) {
    std::mt19937 random(21);
    const FixedPalette randomColors = RandomPalette(random, 256, false);
    const FixedPalette randomGreys = RandomPalette(random, 5, true);
    const FixedPalette twoAlike = PaletteOf({0x102030, 0x808080, 0x102030, 0x808080});
    const FixedPalette epaper7 = *BuiltInPalette("epaper7"), web216 = *BuiltInPalette("web216"),
                       vga16 = *BuiltInPalette("vga16"), bw = *BuiltInPalette("bw"),
                       gray4 = *BuiltInPalette("gray4");
    const struct {
        const char* name;
        Kind kind;
        const FixedPalette* palette;
    } Targets[] = {
        {"epaper7", Kind::Color, &epaper7},
        {"web216", Kind::Color, &web216},
        {"vga16", Kind::Color, &vga16},
        {"256 random colours", Kind::Color, &randomColors},
        {"equal entries: the lowest index", Kind::Color, &twoAlike},
        {"bw", Kind::Grey, &bw},
        {"gray4", Kind::Grey, &gray4},
        {"5 random greys", Kind::Grey, &randomGreys},
        {"RGB565", Kind::Rgb565, nullptr},
    };
    const Rows pictures[] = {RandomRows(random, 37, 23), RandomRows(random, 1, 9),
                             RandomRows(random, 2, 2), RandomRows(random, 64, 1)};
    for (const auto& t : Targets) {
        for (const Dither dither : AllDithers) {
            if (IsOrdered(dither)) continue;
            for (const Rows& picture : pictures) {
                SCOPED_TRACE(std::string(t.name) + ", " + std::string(DitherName(dither)) +
                             ", width " + std::to_string(picture.width));
                PaletteMapper mapper;
                const bool started = t.kind == Kind::Rgb565
                                         ? mapper.StartRgb565(dither, picture.width)
                                         : mapper.Start(*t.palette, dither, picture.width);
                ASSERT_TRUE(started);
                const Reference reference{t.kind, t.palette};
                EXPECT_EQ(Map(mapper, picture), reference.Map(dither, picture));
            }
        }
    }
}

TEST(PaletteMapper, EachKernelAsTheWorkedExample) {
    // A 6 x 4 grey picture onto black and white, worked by hand from the published weights
    // (errors shared exactly, each pixel taking its total rounded half up; serpentine): each
    // kernel leaves a picture of its own.
    const int greys[4][6] = {{144, 140, 160, 128, 160, 160},
                             {140, 140, 112, 96, 128, 160},
                             {160, 100, 160, 96, 140, 100},
                             {100, 128, 96, 96, 160, 140}};
    Rows picture{6, {}};
    for (const auto& line : greys) {
        Bytes row;
        for (const int g : line) {
            const auto v = static_cast<std::uint8_t>(g);
            row.insert(row.end(), {v, v, v});
        }
        picture.rows.push_back(std::move(row));
    }
    const struct {
        Dither dither;
        const char* rows[4];
    } Cases[] = {
        {Dither::FloydSteinberg, {"101011", "101010", "101010", "010101"}},
        {Dither::Atkinson, {"101111", "110001", "001010", "011010"}},
        {Dither::JarvisJudiceNinke, {"101111", "010000", "101010", "010011"}},
        {Dither::Stucki, {"101011", "011001", "101010", "010011"}},
        {Dither::Burkes, {"101011", "011001", "101010", "010001"}},
        {Dither::Sierra, {"101011", "011001", "101010", "000011"}},
        {Dither::SierraLite, {"101011", "101001", "101010", "010101"}},
    };
    const FixedPalette bw = *BuiltInPalette("bw");
    for (const auto& c : Cases) {
        SCOPED_TRACE(DitherName(c.dither));
        std::vector<std::string> shown;
        for (const Bytes& row : MapOnto(bw, c.dither, picture)) {
            std::string line;
            for (const std::uint8_t index : row) line += static_cast<char>('0' + index);
            shown.push_back(line);
        }
        EXPECT_THAT(shown, ElementsAreArray(c.rows));
    }
}

TEST(PaletteMapper, StrengthScalesTheErrorPassedOn) {
    std::mt19937 random(5);
    const FixedPalette epaper7 = *BuiltInPalette("epaper7");
    const Rows picture = RandomRows(random, 29, 17);
    const Reference reference{Kind::Color, &epaper7};
    const std::vector<Bytes> nearest = reference.Map(Dither::None, picture);
    for (const Dither dither : AllDithers) {
        SCOPED_TRACE(DitherName(dither));
        const auto mapped = [&](double strength) {
            PaletteMapper mapper;
            EXPECT_TRUE(mapper.Start(epaper7, DitherOptions{dither, strength}, picture.width));
            return Map(mapper, picture);
        };
        // 0 is the nearest colour for every dither, ordered ones too.
        EXPECT_EQ(mapped(0), nearest);
        if (IsOrdered(dither)) {
            EXPECT_NE(mapped(1), nearest);
            continue;
        }
        EXPECT_EQ(mapped(1), reference.Map(dither, picture));
        EXPECT_EQ(mapped(0.5), reference.Map(dither, picture, 512));
        EXPECT_EQ(mapped(0.25), reference.Map(dither, picture, 256));
    }
}

TEST(PaletteMapper, LinearLightKeepsTheLight) {
    const FixedPalette bw = *BuiltInPalette("bw");
    const Rows grey188 = Flat(64, 64, 188, 188, 188);
    // sRGB 188 is half the light of white: half the pixels white in linear light, 188/255 of
    // them diffusing sRGB values.
    for (const Dither dither : AllDithers) {
        if (dither == Dither::None) continue;
        SCOPED_TRACE(DitherName(dither));
        PaletteMapper linear;
        ASSERT_TRUE(linear.Start(bw, DitherOptions{dither, 1, true}, 64));
        const double white = WhiteShare(Map(linear, grey188));
        if (dither == Dither::Atkinson) {
            // Atkinson drops a quarter of each error, so its share follows the threshold too;
            // still much nearer half than diffused sRGB values.
            EXPECT_GT(white, 0.5);
            EXPECT_LT(white, 0.66);
        } else {
            EXPECT_NEAR(white, 0.5, 0.02);
        }
    }
    EXPECT_NEAR(WhiteShare(MapOnto(bw, Dither::FloydSteinberg, grey188)), 188 / 255.0, 0.01);
}

// The mean difference, in linear light, between a black-to-white ramp and its mapping onto
// black and white, both blurred by a Gaussian of 1.5 pixels (the eye at a distance).
double BlurredRampError(bool linear, Dither dither) {
    const std::size_t width = 256, height = 48;
    Rows ramp{width, {}};
    for (std::size_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::size_t x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>(x);
            row.insert(row.end(), {v, v, v});
        }
        ramp.rows.push_back(std::move(row));
    }
    PaletteMapper mapper;
    EXPECT_TRUE(mapper.Start(*BuiltInPalette("bw"), DitherOptions{dither, 1, linear}, width));
    const std::vector<Bytes> mapped = Map(mapper, ramp);
    const auto lin = [](double v) {
        const double c = v / 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    std::vector<double> kernel;
    for (int d = -4; d <= 4; ++d) kernel.push_back(std::exp(-d * d / (2 * 1.5 * 1.5)));
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t y = 4; y + 4 < height; ++y) {
        for (std::size_t x = 4; x + 4 < width; ++x) {
            double shown = 0, source = 0, weights = 0;
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -4; dx <= 4; ++dx) {
                    const double w = kernel[dy + 4] * kernel[dx + 4];
                    shown += w * mapped[y + dy][x + dx];
                    source += w * lin(static_cast<double>(x + dx));
                    weights += w;
                }
            }
            sum += std::abs(shown - source) / weights;
            ++n;
        }
    }
    return sum / static_cast<double>(n);
}

TEST(PaletteMapper, LinearLightHalvesTheBlurredErrorOfARamp) {
    for (const Dither dither : {Dither::FloydSteinberg, Dither::JarvisJudiceNinke,
                                Dither::SierraLite, Dither::Bayer, Dither::BlueNoise}) {
        SCOPED_TRACE(DitherName(dither));
        EXPECT_LE(BlurredRampError(true, dither), 0.5 * BlurredRampError(false, dither));
    }
}

TEST(PaletteMapper, Rgb565DithersBetweenItsLevels) {
    // Red 130 lies between the 5-bit levels 123 and 132: dithered, the mean of a flat field is
    // 130; undithered every pixel is 132. In linear light the mean light is kept instead.
    const Rows flat = Flat(64, 64, 0, 0, 130);
    const auto meanRed = [&](const DitherOptions& options, bool light) {
        PaletteMapper mapper;
        EXPECT_TRUE(mapper.StartRgb565(options, 64));
        double sum = 0;
        for (const Bytes& row : Map(mapper, flat)) {
            for (std::size_t x = 0; x < 64; ++x) {
                const int level = (row[2 * x + 1] >> 3) & 31;
                const double value = std::lround(level * 255.0 / 31);
                sum += light ? SrgbToLinear(value) : value;
            }
        }
        return sum / (64 * 64);
    };
    EXPECT_DOUBLE_EQ(meanRed({Dither::None}, false), 132);
    for (const Dither dither : {Dither::FloydSteinberg, Dither::Bayer, Dither::BlueNoise}) {
        SCOPED_TRACE(DitherName(dither));
        EXPECT_NEAR(meanRed({dither}, false), 130, 0.5);  // a sixteenth of a level
        EXPECT_NEAR(meanRed({dither, 1, true}, true), SrgbToLinear(130), 0.002);
    }
}

TEST(DitherPatterns, BayerIsTheRecursiveMatrix) {
    const std::uint16_t Published[64] = {
        0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,  //
        12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,  //
        3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,  //
        15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
    EXPECT_THAT(BayerRanks(), ElementsAreArray(Published));
}

TEST(DitherPatterns, BlueNoiseSpreadsEveryLevelEvenly) {
    const std::span<const std::uint16_t> ranks = BlueNoiseRanks();
    ASSERT_EQ(ranks.size(), BlueNoiseSide * BlueNoiseSide);
    std::vector<std::uint16_t> sorted(ranks.begin(), ranks.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    // The cells below a level fill every 8 x 8 tile nearly alike, and no two of the first
    // eighth touch: white noise would crowd some tiles and leave others empty.
    for (const std::size_t level : {std::size_t{512}, std::size_t{1024}, std::size_t{2048}}) {
        SCOPED_TRACE(level);
        const double expected = level / 64.0;
        for (std::size_t ty = 0; ty < 8; ++ty) {
            for (std::size_t tx = 0; tx < 8; ++tx) {
                int count = 0;
                for (std::size_t y = 0; y < 8; ++y) {
                    for (std::size_t x = 0; x < 8; ++x) {
                        count += ranks[(ty * 8 + y) * BlueNoiseSide + tx * 8 + x] < level;
                    }
                }
                EXPECT_NEAR(count, expected, expected / 4 + 1) << tx << " " << ty;
            }
        }
    }
    for (std::size_t y = 0; y < BlueNoiseSide; ++y) {
        for (std::size_t x = 0; x < BlueNoiseSide; ++x) {
            if (ranks[y * BlueNoiseSide + x] >= 512) continue;
            const std::size_t right = y * BlueNoiseSide + (x + 1) % BlueNoiseSide;
            const std::size_t below = ((y + 1) % BlueNoiseSide) * BlueNoiseSide + x;
            EXPECT_FALSE(ranks[right] < 512 || ranks[below] < 512) << x << " " << y;
        }
    }
}

TEST(PaletteMapper, OrderedPatternsKeepTheTone) {
    const FixedPalette bw = *BuiltInPalette("bw");
    // A flat grey becomes white where its cell's threshold lies below it: on a whole number of
    // pattern tiles that is exactly its share.
    for (const Dither dither : {Dither::Bayer, Dither::BlueNoise}) {
        for (const int grey : {0, 32, 100, 128, 200, 255}) {
            SCOPED_TRACE(std::string(DitherName(dither)) + " " + std::to_string(grey));
            const std::vector<Bytes> mapped = MapOnto(bw, dither, Flat(64, 64, grey, grey, grey));
            EXPECT_NEAR(WhiteShare(mapped), grey / 255.0, 1 / 64.0 + 1e-9);
        }
    }
    // Ordered: a pixel's index depends on its place in the pattern only, not on its
    // neighbours, so a row maps alike whatever the rows before it.
    std::mt19937 random(3);
    const Rows picture = RandomRows(random, 16, 8);
    Rows alone{16, {picture.rows[0]}};
    const FixedPalette epaper7 = *BuiltInPalette("epaper7");
    EXPECT_EQ(MapOnto(epaper7, Dither::Bayer, picture)[0],
              MapOnto(epaper7, Dither::Bayer, alone)[0]);
}

// A panel's palette: black, white, red, blue written, and how they look.
FixedPalette Panel() {
    return *ParsePaletteText("#000000 #101010\n#ffffff #c0c8c8\n#ff0000 #871300\n#0000ff #05409e\n",
                             "panel")
                .palette;
}

TEST(PaletteMapper, AppearancesTakeThePictureIntoThePanelsRange) {
    const FixedPalette panel = Panel();
    const RangeMap range = PanelRange(panel);
    // Black and white are the darkest and lightest appearance, in linear light.
    EXPECT_NEAR(range.black[0], SrgbToLinear(0x10), 1e-12);
    EXPECT_NEAR(range.white[0], SrgbToLinear(0xc0), 1e-12);
    EXPECT_NEAR(range.white[2], SrgbToLinear(0xc8), 1e-12);
    // A flat grey shows, on average, the grey the range maps it to: its light in each channel
    // scaled onto the panel's black and white, nearly all of it in black and white dots.
    for (const int grey : {0, 40, 128, 188, 230, 255}) {
        SCOPED_TRACE(grey);
        const std::vector<Bytes> mapped =
            MapOnto(panel, Dither::FloydSteinberg, Flat(128, 128, grey, grey, grey));
        double light[3] = {0, 0, 0};
        std::size_t coloured = 0;
        for (const Bytes& row : mapped) {
            for (const std::uint8_t j : row) {
                coloured += j > 1;
                for (int c = 0; c < 3; ++c) light[c] += SrgbToLinear(panel.appearance[4 * j + c]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(light[c] / (128 * 128), range.Map(c, SrgbToLinear(grey)), 0.01) << c;
        }
        EXPECT_LE(coloured, 128u * 128 / 10);
    }
    // White is the panel's white, whole, with nothing to diffuse; a bright grey that the
    // nominal colours would show as all white is mixed with black as the panel needs.
    EXPECT_THAT(MapOnto(panel, Dither::FloydSteinberg, Flat(8, 8, 255, 255, 255)), Each(Each(1)));
    PaletteMapper written;
    ASSERT_TRUE(written.Start(panel, DitherOptions{.matchWritten = true}, 8));
    // --match written: the bytes of the same palette without appearances.
    std::mt19937 random(9);
    const Rows picture = RandomRows(random, 23, 11);
    FixedPalette nominal = panel;
    nominal.appears = false;
    PaletteMapper asWritten;
    ASSERT_TRUE(asWritten.Start(panel, DitherOptions{.matchWritten = true}, picture.width));
    EXPECT_EQ(Map(asWritten, picture), MapOnto(nominal, Dither::FloydSteinberg, picture));
    EXPECT_NE(MapOnto(panel, Dither::FloydSteinberg, picture),
              MapOnto(nominal, Dither::FloydSteinberg, picture));
}

TEST(NearestColor, SameAsASearchOfEveryEntry) {
    std::mt19937 random(7);
    std::vector<FixedPalette> palettes = {
        *BuiltInPalette("epaper7"), *BuiltInPalette("web216"), *BuiltInPalette("vga16"),
        RandomPalette(random, 256, false), RandomPalette(random, 3, false)};
    // Entries that crowd in one corner and repeat: long candidate lists and ties. And 256
    // entries close together, whose lists are so long that the pool fills and later blocks are
    // searched in full.
    std::vector<std::uint32_t> crowded;
    for (int i = 0; i < 256; ++i) crowded.push_back(0x070707u * static_cast<std::uint32_t>(i % 9));
    palettes.push_back(PaletteOf(crowded));
    std::vector<std::uint32_t> close;
    for (std::uint32_t i = 0; i < 256; ++i)
        close.push_back(0x604020 + (i % 7) * 0x010000 + (i / 7) * 0x0101);
    palettes.push_back(PaletteOf(close));
    for (const FixedPalette& palette : palettes) {
        SCOPED_TRACE(palette.count);
        NearestColor nearest;
        ASSERT_TRUE(nearest.Start(palette.entries, palette.count));
        const Reference reference{Kind::Color, &palette};
        for (int n = 0; n < 40000; ++n) {
            const int c0 = static_cast<int>(random() & 0xff),
                      c1 = static_cast<int>(random() & 0xff),
                      c2 = static_cast<int>(random() & 0xff);
            std::vector<int> shown(3);
            const Bytes expected = reference.Out({c0, c1, c2}, shown);
            const std::uint32_t found = nearest.Find(c0, c1, c2);
            ASSERT_EQ(found >> 24, expected[0]) << c0 << " " << c1 << " " << c2;
            ASSERT_EQ(found & 0xFFFFFF,
                      static_cast<std::uint32_t>(shown[0] | shown[1] << 8 | shown[2] << 16));
        }
    }
}

TEST(PaletteMapper, BlackAndWhiteKeepsTheTone) {
    const FixedPalette bw = *BuiltInPalette("bw");
    // With the whole error passed on, a flat grey becomes its share of white pixels; without
    // diffusion it is a threshold at 128; Atkinson drops a quarter of the error, so light
    // shadows close up to black while middle greys keep their tone.
    const struct {
        int grey;
        Dither dither;
        double white;
        double tolerance;
    } Cases[] = {
        {64, Dither::FloydSteinberg, 64 / 255.0, 0.01},
        {32, Dither::FloydSteinberg, 32 / 255.0, 0.01},
        {200, Dither::FloydSteinberg, 200 / 255.0, 0.01},
        {128, Dither::Atkinson, 0.5, 0.03},
        {24, Dither::Atkinson, 0.0, 0.0},
        {127, Dither::None, 0.0, 0.0},
        {128, Dither::None, 1.0, 0.0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::to_string(c.grey) + " " + std::string(DitherName(c.dither)));
        EXPECT_NEAR(WhiteShare(MapOnto(bw, c.dither, Flat(64, 64, c.grey, c.grey, c.grey))),
                    c.white, c.tolerance);
    }
}

TEST(PaletteMapper, GreyPalettesCompareByLuminance) {
    const FixedPalette gray4 = *BuiltInPalette("gray4");
    // Blue is dark (Luminance 29) and yellow light (225), though in red, green and blue both
    // lie nearer the middle greys.
    const struct {
        const char* name;
        int b, g, r;
        std::uint8_t index;
    } Cases[] = {
        {"blue", 255, 0, 0, 0},  {"yellow", 0, 255, 255, 3},     {"red", 0, 0, 255, 1},
        {"green", 0, 255, 0, 2}, {"grey 127", 127, 127, 127, 1}, {"grey 128", 128, 128, 128, 2},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapOnto(gray4, Dither::None, Flat(1, 1, c.b, c.g, c.r))[0][0], c.index);
    }
    // bw without diffusion: white from Luminance 128 on.
    const FixedPalette bw = *BuiltInPalette("bw");
    EXPECT_EQ(MapOnto(bw, Dither::None, Flat(1, 1, 0, 255, 0))[0][0], 1);  // green: 149
    EXPECT_EQ(MapOnto(bw, Dither::None, Flat(1, 1, 0, 0, 255))[0][0], 0);  // red: 76
}

// Means of 8 × 8 blocks of a black-to-white ramp mapped onto grey levels, against the ramp's.
double WorstBlockMean(const FixedPalette& palette, Dither dither) {
    const std::size_t width = 256, height = 64;
    Rows ramp{width, {}};
    for (std::size_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::size_t x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>(x);
            row.insert(row.end(), {v, v, v});
        }
        ramp.rows.push_back(std::move(row));
    }
    const std::vector<Bytes> mapped = MapOnto(palette, dither, ramp);
    double worst = 0;
    for (std::size_t by = 0; by < height; by += 8) {
        for (std::size_t bx = 0; bx < width; bx += 8) {
            double source = 0, shown = 0;
            for (std::size_t y = by; y < by + 8; ++y) {
                for (std::size_t x = bx; x < bx + 8; ++x) {
                    source += static_cast<double>(x);
                    shown += palette.entries[4 * mapped[y][x]];
                }
            }
            worst = std::max(worst, std::abs(source - shown) / 64);
        }
    }
    return worst;
}

TEST(PaletteMapper, AThresholdMapsTwoColoursByLuminanceAlone) {
    const FixedPalette bw = *BuiltInPalette("bw");
    const FixedPalette wb = PaletteOf({0xffffff, 0x000000});  // the lighter colour first
    const FixedPalette blackRed = PaletteOf({0x000000, 0xff0000});
    const struct {
        const char* name;
        const FixedPalette& palette;
        std::int32_t threshold;
        int b, g, r;
        std::uint8_t index;
    } Cases[] = {
        {"grey 127 below 128", bw, 128, 127, 127, 127, 0},
        {"grey 128 from 128", bw, 128, 128, 128, 128, 1},
        {"everything from 0", bw, 0, 0, 0, 0, 1},
        {"only white from 255", bw, 255, 254, 254, 254, 0},
        {"white from 255", bw, 255, 255, 255, 255, 1},
        {"red (76) from 70", bw, 70, 0, 0, 255, 1},
        {"red (76) below 80", bw, 80, 0, 0, 255, 0},
        {"the lighter entry first", wb, 128, 200, 200, 200, 0},
        {"and the darker second", wb, 128, 20, 20, 20, 1},
        {"black and red: red is the lighter", blackRed, 50, 100, 100, 100, 1},
    };
    // The threshold wins over any dithering asked for, linear light, a strength, and the looks
    // of a panel: it compares the picture's own Luminance.
    const DitherOptions Options[] = {
        {Dither::FloydSteinberg},
        {Dither::Stucki, 0.5, true},
        {Dither::BlueNoise, 1, false},
    };
    for (const auto& c : Cases) {
        for (const DitherOptions& options : Options) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(DitherName(options.dither)));
            PaletteMapper mapper;
            ASSERT_TRUE(mapper.Start(c.palette, options, 8, c.threshold));
            const std::vector<Bytes> rows = Map(mapper, Flat(8, 3, c.b, c.g, c.r));
            for (const Bytes& row : rows) EXPECT_THAT(row, ::testing::Each(c.index));
        }
    }
    const FixedPalette looks = *ParsePaletteText("#000000 #303030\n#ffffff #a0a0a0\n", "p").palette;
    ASSERT_TRUE(looks.appears);
    for (const auto& [grey, index] : {std::pair{99, 0}, {100, 1}, {200, 1}}) {
        SCOPED_TRACE(grey);
        PaletteMapper mapper;
        ASSERT_TRUE(mapper.Start(looks, Dither::FloydSteinberg, 8, 100));
        for (const Bytes& row : Map(mapper, Flat(8, 3, grey, grey, grey))) {
            EXPECT_THAT(row, ::testing::Each(index));
        }
    }
}

TEST(PaletteMapper, AnUnusedEntryIsNeverWritten) {
    // Index 1 is unused and black; black is nearest to it, and to nothing else so near. Dark
    // pixels of every kind, and the errors of the diffusion, reach for it.
    std::mt19937 random(11);
    const FixedPalette colours = *ParsePaletteText("#ffffff\nunused\n#ff0000\n", "").palette;
    const FixedPalette greys = *ParsePaletteText("#ffffff\nunused\n#404040\n", "").palette;
    const FixedPalette spectra6 = *BuiltInPalette("spectra6");
    for (const FixedPalette* palette : {&colours, &greys, &spectra6}) {
        SCOPED_TRACE(palette->count);
        for (const Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson}) {
            SCOPED_TRACE(DitherName(dither));
            const std::size_t unused = palette == &spectra6 ? 4 : 1;
            for (const Bytes& row : MapOnto(*palette, dither, RandomRows(random, 64, 32))) {
                EXPECT_EQ(std::count(row.begin(), row.end(), unused), 0);
            }
            EXPECT_NE(MapOnto(*palette, dither, Flat(2, 2, 0, 0, 0))[0][0], unused);
        }
    }
    // Black is spectra6's code 0, not the unused 4 stored as black after it.
    EXPECT_EQ(MapOnto(spectra6, Dither::None, Flat(1, 1, 0, 0, 0))[0][0], 0);
    NearestColor nearest;
    ASSERT_TRUE(nearest.Start(colours.entries, colours.count, colours.unused));
    EXPECT_EQ(nearest.Find(0, 0, 0) >> 24, 2u);  // red, not the unused black
}

TEST(PaletteMapper, RampBlocksKeepTheirMeans) {
    EXPECT_LE(WorstBlockMean(*BuiltInPalette("bw"), Dither::FloydSteinberg), 16);
    EXPECT_LE(WorstBlockMean(*BuiltInPalette("gray4"), Dither::FloydSteinberg), 6);
    EXPECT_LE(WorstBlockMean(*BuiltInPalette("gray16"), Dither::FloydSteinberg), 3);
    // A threshold cannot: a block just below 128 is all black.
    EXPECT_GE(WorstBlockMean(*BuiltInPalette("bw"), Dither::None), 60);
}

TEST(PaletteMapper, Rgb565RoundsEachChannelToItsNearestLevel) {
    // Without diffusion every pixel stands alone: red 5 bits, green 6, blue 5, low byte first.
    const struct {
        int b, g, r;
        unsigned code;
    } Cases[] = {
        {0, 0, 0, 0x0000},   {255, 255, 255, 0xffff}, {0, 0, 255, 0xf800},
        {0, 255, 0, 0x07e0}, {255, 0, 0, 0x001f},     {4, 2, 4, 0x0000},
        {5, 3, 5, 0x0821},   {7, 3, 7, 0x0821},       {132, 130, 123, 0x7c10},
    };
    for (const auto& c : Cases) {
        PaletteMapper mapper;
        ASSERT_TRUE(mapper.StartRgb565(Dither::None, 1));
        const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(c.b),
                                       static_cast<std::uint8_t>(c.g),
                                       static_cast<std::uint8_t>(c.r)};
        std::uint8_t out[2] = {};
        mapper.MapRow(pixel, out);
        EXPECT_EQ(out[0] | out[1] << 8, c.code) << c.b << " " << c.g << " " << c.r;
    }
}

TEST(PaletteMapper, RowsTooWideForTheDiffusionAreRefused) {
    // The widest rows a picture may have: their error rows would pass the picture limit.
    const std::size_t widest = 715827882;
    const FixedPalette epaper7 = *BuiltInPalette("epaper7");
    const FixedPalette bw = *BuiltInPalette("bw");
    for (const Dither dither : {Dither::FloydSteinberg, Dither::Atkinson}) {
        PaletteMapper color, grey, rgb565;
        EXPECT_FALSE(color.Start(epaper7, dither, widest));
        EXPECT_TRUE(color.TooWide());
        // Error rows of 4 bytes per channel and column (errors in linear light need more than
        // 16 bits), two rows or three, four columns of margin.
        EXPECT_EQ(color.WidestRow(), dither == Dither::Atkinson ? 59652319u : 89478481u);
        EXPECT_FALSE(grey.Start(bw, dither, widest));
        EXPECT_TRUE(grey.TooWide());
        EXPECT_FALSE(rgb565.StartRgb565(dither, widest));
        EXPECT_TRUE(rgb565.TooWide());
    }
    // Without diffusion nothing grows with the width.
    PaletteMapper plain;
    EXPECT_TRUE(plain.Start(epaper7, Dither::None, widest));
    EXPECT_FALSE(plain.TooWide());
}

TEST(Dither, Names) {
    EXPECT_EQ(DitherFromName("fs"), Dither::FloydSteinberg);
    EXPECT_EQ(DitherFromName("Floyd-Steinberg"), Dither::FloydSteinberg);
    EXPECT_EQ(DitherFromName("ATKINSON"), Dither::Atkinson);
    EXPECT_EQ(DitherFromName("none"), Dither::None);
    EXPECT_FALSE(DitherFromName("ordered"));
    for (const Dither d : {Dither::FloydSteinberg, Dither::Atkinson, Dither::None}) {
        EXPECT_EQ(DitherFromName(DitherName(d)), d);
    }
}

}  // namespace
}  // namespace pixelbay
