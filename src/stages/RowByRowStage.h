// SPDX-License-Identifier: MIT
// RowByRowStage.h: the model of a stage that streams (see image/RowSource.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stages/Stage.h"

namespace pixelbay {

// A stage that makes each band from the same band of its source, pixel by pixel: it keeps its
// source's order and seeking and holds one band of its own. The kinds of stage say how a band
// is mapped (one call a band).
class RowByRowStage : public Stage {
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
    bool Failed() const override { return Stage::Failed() || band_.failed(); }

protected:
    // Rows of `pixelBytes` bytes a pixel; a band that cannot be had is reported with
    // `noMemoryText`.
    RowByRowStage(RowSource& source, std::size_t pixelBytes, const char* noMemoryText)
        : Stage(source), band_(noMemoryText) {
        SetSize(source.Width(), source.Height(), pixelBytes);
    }
    // Makes `out`, the band's own rows, from `in`, the same rows of the source.
    virtual void MapBand(Rows in, std::span<std::uint8_t> out) const = 0;

private:
    Band band_;
};

}  // namespace pixelbay
