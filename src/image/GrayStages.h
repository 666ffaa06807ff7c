// SPDX-License-Identifier: MIT
// GrayStages.h: the two stages that turn a picture grey (see RowSource.h). Both work row by row
// and stream: they keep their source's order and seeking, and hold one band of their own.
#pragma once

#include <array>
#include <cstdint>

#include "image/PixelOps.h"
#include "image/RowSource.h"

namespace pixelbay {

// Canonical rows whose three bytes are each pixel's Luminance: a grey picture in colour rows.
class GrayRows final : public RowSource {
public:
    explicit GrayRows(RowSource& source) : source_(source) {
        SetSize(source.Width(), source.Height(), 3);
    }
    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return source_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override {
        const Rows rows = source_.Read(first, count);
        const std::size_t bytes = count * RowBytes();
        if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
        MakeGray(rows, {band_.data(), bytes});
        return {band_.data(), bytes};
    }
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed() || band_.failed(); }

private:
    RowSource& source_;
    Band band_{"Memory alloc failed"};
};

// Index rows (one byte per pixel): the level of each pixel's Luminance among `levels` grey
// levels (held to 0..256), grey × levels / 256; the palette of those levels is FillGrayPalette's.
class GrayLevelRows final : public RowSource {
public:
    GrayLevelRows(RowSource& source, std::int32_t levels)
        : source_(source), levelOf_(GrayLevelOf(levels)) {
        SetSize(source.Width(), source.Height(), 1);
    }
    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return source_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override {
        const Rows rows = source_.Read(first, count);
        const std::size_t bytes = count * RowBytes();
        if (ReadFailed(rows) || !band_.Reserve(bytes)) return {};
        MapToGrayLevels(rows, {band_.data(), bytes}, levelOf_);
        return {band_.data(), bytes};
    }
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed() || band_.failed(); }

private:
    RowSource& source_;
    std::array<std::uint8_t, 256> levelOf_;
    Band band_{"Failed to allocate space for RGB buffer"};
};

}  // namespace pixelbay
