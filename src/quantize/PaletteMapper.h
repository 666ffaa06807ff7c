// SPDX-License-Identifier: MIT
// PaletteMapper.h: maps canonical rows onto a given palette (one index per pixel) or onto the
// 5-6-5 levels of a 16-bit file (two bytes per pixel, little-endian), each pixel to its nearest
// colour, with error diffusion of the whole error (Floyd-Steinberg), of three quarters of it
// (Atkinson) or none. Rows are scanned serpentine: the first row given left to right, the next
// right to left, and so on. Colours compare as red, green and blue; a grey palette compares by
// Luminance, so a colour picture keeps its tones. Unlike the adaptive quantizer's diffusion,
// which limits every error to -20..20, the error is passed on whole, so that two colours far
// apart (black and white) still mix to every tone between them. All state lives in one object
// per conversion; its working memory grows with the width only. Shows no message.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "quantize/FixedPalette.h"

namespace pixelbay {

enum class Dither { FloydSteinberg, Atkinson, None };

// "fs" (or "floyd-steinberg"), "atkinson", "none", any case; nothing for another word.
std::optional<Dither> DitherFromName(std::string_view name);
// "fs", "atkinson", "none"
std::string_view DitherName(Dither dither);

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
    // pass the picture limit (2^31 - 1 bytes); TooWide says which. With a `threshold` (0 to
    // 255) a palette of two entries is mapped without diffusion by Luminance alone: a pixel
    // whose Luminance is at least the threshold takes the lighter entry, any other the darker
    // (the first of two equally light ones).
    bool Start(const FixedPalette& palette, Dither dither, std::size_t width,
               std::optional<std::int32_t> threshold = std::nullopt);
    // For rows of `width` pixels onto 16-bit 5-6-5 pixels: each channel (after the diffusion's
    // share, when there is diffusion) to its nearest level.
    bool StartRgb565(Dither dither, std::size_t width);
    bool TooWide() const { return tooWide_; }
    // The widest rows the diffusion asked for takes (after a start refused as TooWide).
    std::size_t WidestRow() const { return widestRow_; }

    // Bytes written per pixel: 1 (an index) or 2 (5-6-5, low byte first).
    std::size_t OutputBytes() const { return target_ == Target::Rgb565 ? 2 : 1; }

    // Maps the next row: `row` holds 3 × width canonical bytes, `out` width × OutputBytes().
    void MapRow(const std::uint8_t* row, std::uint8_t* out);

private:
    enum class Target { Color, Grey, Rgb565 };
    bool Allocate(std::size_t width, int channels);

    Target target_ = Target::Color;
    Dither dither_ = Dither::None;
    std::size_t width_ = 0;
    std::size_t rowsDone_ = 0;
    bool tooWide_ = false;
    std::size_t widestRow_ = 0;
    NearestColor nearest_;
    std::array<std::uint8_t, 256> greyIndex_{};  // grey palettes: the nearest entry per grey
    std::array<std::uint8_t, 256> greyValue_{};  // and the grey of each entry
    // The errors passed on, in sixteenths (Floyd-Steinberg) or eighths (Atkinson) of a level,
    // per channel and column: the row being mapped, the next, and the one after (Atkinson).
    // Columns -1 and width are margins that catch what falls off the edges.
    std::unique_ptr<std::int16_t[]> errors_;
    std::size_t errorRowEntries_ = 0;
    std::array<std::int16_t*, 3> errorRows_{};
};

}  // namespace pixelbay
