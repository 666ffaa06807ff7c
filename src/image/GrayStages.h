// SPDX-License-Identifier: MIT
// GrayStages.h: the two stages that turn a picture grey (see RowSource.h). Both work row by row
// and stream: they keep their source's order and seeking, and hold one band of their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/PixelOps.h"
#include "image/RowSource.h"

namespace pixelbay {

// A stage that makes each band from the same band of its source, pixel by pixel: it keeps its
// source's order and seeking and holds one band of its own. The kinds of stage say how a band
// is mapped (one call a band).
class RowByRowStage : public RowSource {
public:
    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return source_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override {
        const Rows rows = source_.Read(first, count);
        const std::size_t bytes = count * RowBytes();
        if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
        MapBand(rows, {band_.data(), bytes});
        return {band_.data(), bytes};
    }
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed() || band_.failed(); }

protected:
    // Rows of `pixelBytes` bytes a pixel; a band that cannot be had is reported with
    // `noMemoryText`.
    RowByRowStage(RowSource& source, std::size_t pixelBytes, const char* noMemoryText)
        : source_(source), band_(noMemoryText) {
        SetSize(source.Width(), source.Height(), pixelBytes);
    }
    // Makes `out`, the band's own rows, from `in`, the same rows of the source.
    virtual void MapBand(Rows in, std::span<std::uint8_t> out) const = 0;

private:
    RowSource& source_;
    Band band_;
};

// Canonical rows whose three bytes are each pixel's Luminance: a grey picture in colour rows.
class GrayRows final : public RowByRowStage {
public:
    explicit GrayRows(RowSource& source) : RowByRowStage(source, 3, "Memory alloc failed") {}

private:
    void MapBand(Rows in, std::span<std::uint8_t> out) const override { MakeGray(in, out); }
};

// Index rows (one byte per pixel): the level of each pixel's Luminance among `levels` grey
// levels (held to 0..256), grey × levels / 256; the palette of those levels is FillGrayPalette's.
class GrayLevelRows final : public RowByRowStage {
public:
    GrayLevelRows(RowSource& source, std::int32_t levels)
        : RowByRowStage(source, 1, "Failed to allocate space for RGB buffer"),
          levelOf_(GrayLevelOf(levels)) {}

private:
    void MapBand(Rows in, std::span<std::uint8_t> out) const override {
        MapToGrayLevels(in, out, levelOf_);
    }

    std::array<std::uint8_t, 256> levelOf_;
};

}  // namespace pixelbay
