// SPDX-License-Identifier: MIT
#include "workflow/Stages.h"

#include <algorithm>
#include <utility>

#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "workflow/Conversion.h"

namespace pixelbay {
namespace {

// `source` itself when it can give its rows top row first; else `whole`, made over it.
RowSource& TopRowFirst(RowSource& source, std::optional<WholeRows>& whole) {
    if (source.Order() == RowOrder::TopDown) return source;
    return Seekable(source, whole);
}

}  // namespace

int ResizeEighths(const JpegRowSource& jpeg, const ConvertSettings& settings) {
    if (!settings.resize) return 8;
    std::size_t width = jpeg.FullWidth();
    std::size_t height = jpeg.FullHeight();
    // From the orientation: a picture read reduced can have sides equal that are not.
    if (settings.autoOrient && SwapsSides(jpeg.photo().orientation)) std::swap(width, height);
    const std::optional<ResizePlan> plan = PlanResize(width, height, *settings.resize);
    return plan ? ShrinkEighths(*plan) : 8;
}

std::optional<ResizePlan> PlanOutputResize(const RowSource& picture, const PhotoInfo* photo,
                                           const ConvertSettings& settings) {
    if (!settings.resize || picture.Width() == 0 || picture.Height() == 0) return std::nullopt;
    const bool reduced = photo != nullptr && photo->fullWidth > 0 && photo->fullHeight > 0;
    return PlanResize(reduced ? photo->fullWidth : picture.Width(),
                      reduced ? photo->fullHeight : picture.Height(), *settings.resize);
}

RowSource& PictureStages::Build(OpenedRows& opened, const ConvertSettings& settings,
                                FileKind output) {
    RowSource* rows = opened.rows();
    photo_ = opened.photo;
    JpegRowSource* jpeg = opened.jpeg();
    const bool swaps = settings.autoOrient && SwapsSides(photo_.orientation);
    if (jpeg != nullptr &&
        (jpeg->Width() != jpeg->FullWidth() || jpeg->Height() != jpeg->FullHeight())) {
        photo_.fullWidth = swaps ? jpeg->FullHeight() : jpeg->FullWidth();
        photo_.fullHeight = swaps ? jpeg->FullWidth() : jpeg->FullHeight();
    }
    if (const WebpRowSource* webp = opened.webp();
        webp != nullptr &&
        (webp->Width() != webp->FullWidth() || webp->Height() != webp->FullHeight())) {
        photo_.fullWidth = webp->FullWidth();
        photo_.fullHeight = webp->FullHeight();
    }
    if (settings.autoOrient && photo_.orientation != 1) {
        rows = &upright_.emplace(*rows, photo_.orientation);
        photo_.turned = true;
        if (swaps) SwapResolution(photo_);
    }
    if (opened.heif() != nullptr) {
        // Rows of colour, upright as decoded, their profile applied as a colour JPEG file's.
        const bool keepsProfile = output == FileKind::Jpeg && settings.grayscale == 0;
        if (!settings.ignoreProfile && !keepsProfile && !photo_.icc.empty()) {
            transform_ = SrgbTransform::Make(photo_.icc, PixelLayout::Bgr);
            if (transform_) {
                rows = &srgb_.emplace(*rows, *transform_);
                photo_.colorsConverted = true;
                photo_.icc.clear();
            } else {
                Reporter{}.Warning(
                    "Damaged or unsuitable ICC profile: the colours are taken as they are");
            }
        }
        return *rows;
    }
    if (jpeg == nullptr) return *rows;
    const bool rgb = jpeg->PixelBytes() == 3;
    const bool keepsProfile = output == FileKind::Jpeg && settings.grayscale == 0 && rgb;
    if (!settings.ignoreProfile && !keepsProfile && !photo_.icc.empty()) {
        transform_ = jpeg->ProfileTransform();
        if (transform_) {
            // The reader hands the samples over before a row is read; the turn takes them as
            // they are, a pixel being a pixel whatever its bytes.
            jpeg->SamplesOnly();
            if (upright_) rows = &upright_.emplace(*jpeg, photo_.orientation);
            rows = &srgb_.emplace(*rows, *transform_);
            photo_.colorsConverted = true;
        }
    }
    // A profile no longer describes pixels that were converted, nor the colour rows made from a
    // grey or CMYK file.
    if (photo_.colorsConverted || !rgb) photo_.icc.clear();
    return *rows;
}

RowSource* OutputStages::Build(RowSource& picture, FileKind kind, const ConvertSettings& settings,
                               const PhotoInfo* photo) {
    RowSource* rows = &picture;
    jpeg_.photo = photo;
    if (photo != nullptr) {
        const auto [x, y] = BmpPixelsPerMetre(*photo);
        bmp_.xPelsPerMeter = x;
        bmp_.yPelsPerMeter = y;
    }
    // Resizing, before colours are reduced. A picture with no pixels has nothing to resize.
    if (settings.resize && rows->Width() > 0 && rows->Height() > 0) {
        const std::optional<ResizePlan> plan = PlanOutputResize(*rows, photo, settings);
        if (!plan) {
            SourceEnd(*rows).Fail(ResizeTooLargeText);
            return nullptr;
        }
        // Rows decoded reduced are resized even to the picture's own size.
        if (plan->sourceWidth != rows->Width() || plan->sourceHeight != rows->Height() ||
            !plan->Unchanged()) {
            rows = &resize_.emplace(*rows, *plan, settings.resize->background);
        }
    }
    const bool grayscale = settings.grayscale != 0;
    if (kind == FileKind::Jpeg) {
        // Grey JPEG output is one grey component, which the writer makes.
        jpeg_.quality = settings.quality;
        jpeg_.progressive = settings.progressive != 0;
        jpeg_.grayscale = grayscale;
        return rows;
    }
    if (kind != FileKind::Bmp) return rows;
    const std::int32_t bits = settings.bitsPerPixel;
    bmp_.bits = bits;
    // A given palette maps a grey picture by its own rule when it is all greys.
    const bool fixed = settings.palette.count > 0;
    if (grayscale && (bits == 24 || bits == 16 || (fixed && !settings.palette.grey))) {
        rows = &gray_.emplace(*rows);
    }
    if (bits == 24) return rows;
    if (bits == 16) {
        PaletteRows& pixels =
            palette_.emplace(TopRowFirst(*rows, whole_), settings.dither.value_or(Dither::None));
        return pixels.Start() ? &pixels : nullptr;
    }
    // A depth the writer cannot write is refused by it before a pixel is read.
    if (bits < 1 || bits > 8) return rows;
    if (fixed) {
        // The palette's own entries in its order, and no others.
        const FixedPalette& palette = settings.palette;
        if (palette.count > (1 << bits)) {
            SourceEnd(*rows).Fail(PaletteTooLargeText);
            return nullptr;
        }
        bmp_.entries = palette.count;
        bmp_.palette = palette.entries;
        PaletteRows& indices = palette_.emplace(TopRowFirst(*rows, whole_), palette,
                                                settings.dither.value_or(Dither::FloydSteinberg));
        return indices.Start() ? &indices : nullptr;
    }

    // Colours reduced to a palette of 2^bits entries; the entries beyond `colors` stay 0.
    bmp_.entries = 1 << bits;
    const std::int32_t colors = std::clamp(settings.colorCount, 0, bmp_.entries);
    if (grayscale) {
        FillGrayPalette(colors, grayPalette_);
        bmp_.palette = grayPalette_;
        return &grayLevels_.emplace(*rows, colors);
    }
    QuantizedRows& quantized = quantized_.emplace(Seekable(*rows, whole_), colors);
    if (!quantized.MakePalette()) return nullptr;
    bmp_.palette = quantized.palette();
    return &quantized;
}

}  // namespace pixelbay
