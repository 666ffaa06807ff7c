// SPDX-License-Identifier: MIT
// PaletteMapper.h: maps canonical rows onto a given palette (one index per pixel) or onto the
// 5-6-5 levels of a 16-bit file (two bytes per pixel, little-endian), each pixel to its nearest
// colour, with error diffusion by one of the kernels below, an ordered pattern (Bayer 8 x 8 or
// a blue-noise mask) or none. Diffusion scans serpentine: the first row given left to right,
// the next right to left, and so on. Colours compare as red, green and blue; a grey palette
// compares by Luminance, so a colour picture keeps its tones. Unlike the adaptive quantizer's
// diffusion, which limits every error to -20..20, the error is passed on whole (times the
// strength), so that two colours far apart (black and white) still mix to every tone between
// them.
//
// Where the error is counted: in sRGB values (0..255), or in linear light (0..LinearTop), where
// dots of ink mix as light does. A palette with appearances (FixedPalette::appearance) is
// matched against how its entries look, not against what is written: the picture is first
// mapped into the range the panel shows (RangeMap below), and linear light is then the
// default; the values a diffused error pushes past the ends of the range then go on a quarter
// of it further, so that colours the panel cannot show do not lose their error. The nearest
// entry is chosen by sRGB values (the ordered patterns in linear light by linear light). All state
// lives in one object per conversion; its working memory grows with the width only. Shows no
// message.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quantize/FixedPalette.h"

namespace pixelbay {

// The diffusions share one routine and differ by their table of weights (PaletteMapper.cpp):
// Floyd-Steinberg (1/16), Atkinson (1/8, 3/4 of the error passed on), Jarvis-Judice-Ninke
// (1/48), Stucki (1/42), Burkes (1/32), Sierra (1/32, three rows) and Sierra Lite (1/4).
// Bayer and BlueNoise add an ordered pattern (DitherPatterns.h) before the nearest colour.
enum class Dither {
    FloydSteinberg,
    Atkinson,
    None,
    JarvisJudiceNinke,
    Stucki,
    Burkes,
    Sierra,
    SierraLite,
    Bayer,
    BlueNoise
};

// Every dither, in the order --help and the window list them.
inline constexpr std::array<Dither, 10> AllDithers{
    Dither::FloydSteinberg, Dither::Atkinson, Dither::JarvisJudiceNinke, Dither::Stucki,
    Dither::Burkes,         Dither::Sierra,   Dither::SierraLite,        Dither::Bayer,
    Dither::BlueNoise,      Dither::None};

// "fs" (or "floyd-steinberg"), "atkinson", "jjn", "stucki", "burkes", "sierra",
// "sierra-lite", "bayer", "blue-noise", "none", any case; nothing for another word.
std::optional<Dither> DitherFromName(std::string_view name);
// The first of the names above.
std::string_view DitherName(Dither dither);
// "fs, atkinson, jjn, stucki, burkes, sierra, sierra-lite, bayer, blue-noise or none"
std::string DitherNameList();
// Bayer and BlueNoise.
constexpr bool IsOrdered(Dither dither) {
    return dither == Dither::Bayer || dither == Dither::BlueNoise;
}

// Linear light as the mapper counts it: 0 (no light) to LinearTop (the white of sRGB 255).
inline constexpr int LinearTop = 4095;

// How a mapping is dithered.
struct DitherOptions {
    Dither dither = Dither::FloydSteinberg;
    // 0 to 1: the share of each error passed on, or of the ordered pattern's amplitude. 0 maps
    // every pixel to its nearest colour, as Dither::None does.
    double strength = 1;
    // The error counted in linear light; none: in linear light with appearances, in sRGB
    // values without.
    std::optional<bool> linear{};
    // A palette's appearances ignored: matched against the colours written.
    bool matchWritten = false;
};

// The range mapping of a palette with appearances: each channel of the picture, in linear
// light, scaled from 0..1 onto the panel's black..white in that channel (c' = k + (w - k) c),
// black and white being the darkest and the lightest appearance by Luminance. Black and white
// become the panel's own black and white, greys its greys, and a colour keeps its hue against
// the panel's white (the scaling is a white balance onto the panel's white, as the eye adapts
// to the paper). Without appearances, the identity. `c` and the result in 0..1.
struct RangeMap {
    double black[3] = {0, 0, 0};  // red, green, blue
    double white[3] = {1, 1, 1};
    double Map(int channel, double c) const {
        return black[channel] + (white[channel] - black[channel]) * c;
    }
};
// The range of `palette`'s appearances; the identity without them.
RangeMap PanelRange(const FixedPalette& palette);

// sRGB value (0..255) to linear light (0..1), and back (rounded, clamped).
double SrgbToLinear(double value);
int LinearToSrgb(double linear);

// The nearest entry of a palette to any colour, exactly (the lowest index among equally near
// entries), through lists of the entries that can be nearest within each 8 × 8 × 8 block of
// colours, each list made when the block is first met. Most blocks of a photograph lie inside
// one entry's region and have a list of one. Lists share one pool of fixed size; a block whose
// list no longer fits is searched in full, with the same answer. Channels in canonical order
// (blue, green, red).
class NearestColor {
public:
    // False when memory is lacking. `palette` as FixedPalette holds it (red, green, blue, 0);
    // the entries marked `unused` are never found.
    bool Start(const Palette& palette, std::int32_t count,
               const std::bitset<MaxPaletteEntries>& unused = {});

    // The nearest entry: its channels 0, 1, 2 in bits 0-7, 8-15, 16-23 and its index in bits
    // 24-31.
    std::uint32_t Find(int c0, int c1, int c2) {
        const std::size_t block = static_cast<std::size_t>(c0 >> BlockShift) << (2 * BlockBits) |
                                  static_cast<std::size_t>(c1 >> BlockShift) << BlockBits |
                                  static_cast<std::size_t>(c2 >> BlockShift);
        std::uint32_t list = lists_[block];
        if (list == NotMade) list = MakeList(block);
        if (list & Single) return entries_[list & 0xFF];
        return Search(list, c0, c1, c2);
    }

    // Blocks of 2^BlockShift values per channel, BlockBits bits of each channel naming one.
    static constexpr int BlockShift = 3;
    static constexpr int BlockBits = 8 - BlockShift;

private:
    // A block's list: where it starts in the pool (bits 9-30) and its length (bits 0-8); or,
    // with bit 31, the one entry that is nearest to the whole block (bits 0-7).
    static constexpr int CountBits = 9;
    static constexpr std::uint32_t CountMask = (1u << CountBits) - 1;
    static constexpr std::uint32_t Single = 1u << 31;
    static constexpr std::uint32_t NotMade = 0;
    static constexpr std::uint32_t Everything = CountMask;  // no room: search every entry

    std::uint32_t MakeList(std::size_t block);
    std::uint32_t Search(std::uint32_t list, int c0, int c1, int c2) const;

    std::array<std::uint32_t, MaxPaletteEntries> entries_{};  // packed as Find returns them
    std::int32_t count_ = 0;
    std::unique_ptr<std::uint32_t[]> lists_;  // per block
    std::unique_ptr<std::uint32_t[]> pool_;   // packed entries, list after list
    std::size_t poolUsed_ = 0;
};

class PaletteMapper {
public:
    // For rows of `width` pixels onto `palette`, whose unused entries are never written. False
    // when memory is lacking or when the working memory of the diffusion for such rows would
    // pass the picture limit (2^31 - 1 bytes); TooWide says which. With appearances, matched
    // against them (see the header). With a `threshold` (0 to 255) a palette of two entries is
    // mapped without diffusion by Luminance alone, whatever `options` say: a pixel whose
    // Luminance is at least the threshold takes the lighter entry, any other the darker (the
    // first of two equally light ones).
    bool Start(const FixedPalette& palette, const DitherOptions& options, std::size_t width,
               std::optional<std::int32_t> threshold = std::nullopt);
    bool Start(const FixedPalette& palette, Dither dither, std::size_t width,
               std::optional<std::int32_t> threshold = std::nullopt) {
        return Start(palette, DitherOptions{dither}, width, threshold);
    }
    // For rows of `width` pixels onto 16-bit 5-6-5 pixels: each channel (after the diffusion's
    // share or the pattern, when there is one) to its nearest level.
    bool StartRgb565(const DitherOptions& options, std::size_t width);
    bool StartRgb565(Dither dither, std::size_t width) {
        return StartRgb565(DitherOptions{dither}, width);
    }
    bool TooWide() const { return tooWide_; }
    // The widest rows the diffusion asked for takes (after a start refused as TooWide).
    std::size_t WidestRow() const { return widestRow_; }

    // Bytes written per pixel: 1 (an index) or 2 (5-6-5, low byte first).
    std::size_t OutputBytes() const { return target_ == Target::Rgb565 ? 2 : 1; }

    // Maps the next row: `row` holds 3 × width canonical bytes, `out` width × OutputBytes().
    void MapRow(const std::uint8_t* row, std::uint8_t* out);

private:
    enum class Target { Color, Grey, Rgb565 };
    // The tables of the working space: sRGB bytes in, the value a working value is matched
    // as, the working value of each output.
    void MakeSpace(bool linear, const RangeMap& range);
    // The value a working value is matched as (0..255): its sRGB value; with an ordered pattern
    // in linear light, its light.
    int MatchValue(int working) const;
    bool Allocate(std::size_t width, int channels);
    void MakePattern(const std::array<int, 3>& amplitude);
    template <typename T>
    void MapWith(T& target, bool forward, const std::uint8_t* row, std::uint8_t* out);

    Target target_ = Target::Color;
    DitherOptions options_{};
    bool linear_ = false;
    int top_ = 255;         // the working space's white: 255 or LinearTop
    int strength_ = 1024;   // in 1/1024
    bool ordered_ = false;  // an ordered pattern of some strength
    bool mapped_ = false;   // working values other than the sRGB bytes
    // How far a diffused value may reach past 0..top_ (with appearances).
    int reachLow_ = 0;
    int reachHigh_ = 255;
    std::size_t width_ = 0;
    std::size_t rowsDone_ = 0;
    bool tooWide_ = false;
    std::size_t widestRow_ = 0;
    NearestColor nearest_;
    // Working value of each sRGB byte in, per channel in canonical order (blue, green, red),
    // the range mapping included; of each Luminance for grey palettes.
    std::array<std::array<std::int32_t, 256>, 3> in_{};
    std::array<std::int32_t, 256> greyIn_{};
    // The value each working value is matched as, MatchValue (top_ + 1 entries).
    std::vector<std::uint8_t> toSrgb_;
    // The working values each entry shows, per channel in canonical order; grey: channel 0.
    std::array<std::array<std::int32_t, 3>, MaxPaletteEntries> shown_{};
    // Grey palettes: the nearest entry per working value (top_ + 1 entries).
    std::vector<std::uint8_t> greyIndex_;
    // 5-6-5: the nearest level of each working value (top_ + 1 entries), the working value
    // of each level.
    std::vector<std::uint8_t> level5_;
    std::vector<std::uint8_t> level6_;
    std::array<std::int32_t, 32> value5_{};
    std::array<std::int32_t, 64> value6_{};
    // Ordered patterns: the offset of each cell of the pattern, per channel; side of the
    // pattern (a power of two).
    std::vector<std::array<std::int32_t, 3>> pattern_;
    std::size_t patternSide_ = 0;
    // The errors passed on, in the kernel's units of a working value, per channel and column:
    // the row being mapped and the rows below it the kernel reaches. Columns -2, -1, width and
    // width + 1 are margins that catch what falls off the edges.
    std::unique_ptr<std::int32_t[]> errors_;
    std::size_t errorRowEntries_ = 0;
    int errorRowCount_ = 0;
    std::array<std::int32_t*, 3> errorRows_{};
};

}  // namespace pixelbay
