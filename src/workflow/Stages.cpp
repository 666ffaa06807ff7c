// SPDX-License-Identifier: MIT
#include "workflow/Stages.h"

#include <algorithm>

#include "image/PixelOps.h"

namespace pixelbay {

RowSource& PictureStages::Build(RowSource& read) {
    RowSource* rows = &read;
    // New stages of a picture read: rows = &stage.emplace(*rows, ...);
    return *rows;
}

RowSource* OutputStages::Build(RowSource& picture, FileKind kind, const ConvertSettings& settings) {
    RowSource* rows = &picture;
    // Resizing goes here, before colours are reduced.
    const bool grayscale = settings.grayscale != 0;
    if (kind == FileKind::Jpeg) {
        // Grey JPEG output is one grey component, which the writer makes.
        jpeg_ = {settings.quality, settings.progressive != 0, grayscale};
        return rows;
    }
    if (kind != FileKind::Bmp) return rows;
    const std::int32_t bits = settings.bitsPerPixel;
    bmp_.bits = bits;
    if (bits == 24) {
        if (grayscale) rows = &gray_.emplace(*rows);
        return rows;
    }
    // A depth the writer cannot write is refused by it before a pixel is read.
    if (bits < 1 || bits > 8) return rows;

    // Colours reduced to a palette of 2^bits entries; the entries beyond `colors` stay 0.
    bmp_.entries = 1 << bits;
    const std::int32_t colors = std::clamp(settings.colorCount, 0, bmp_.entries);
    if (grayscale) {
        FillGrayPalette(colors, grayPalette_);
        bmp_.palette = grayPalette_;
        return &grayLevels_.emplace(*rows, colors);
    }
    // Fixed palettes go here, beside the adaptive quantizer.
    QuantizedRows& quantized = quantized_.emplace(Seekable(*rows, whole_), colors);
    if (!quantized.MakePalette()) return nullptr;
    bmp_.palette = quantized.palette();
    return &quantized;
}

}  // namespace pixelbay
