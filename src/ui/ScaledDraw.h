// SPDX-License-Identifier: MIT
// ScaledDraw.h: the pixel work behind the picture view. Draws any part of a picture scaled to
// any size into 32-bit screen pixels, reading only the source pixels that part covers: by
// nearest neighbour when enlarging (every picture pixel stays a crisp block), by an area average
// when reducing (each screen pixel is the mean of the picture area it covers, so nothing
// aliases). Makes the half-size copy that small zooms are drawn from. No Qt in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/Block.h"

namespace pixelbay {

struct Picture;

// Rows of 3-byte blue-green-red pixels, addressed from the top row down whatever their order in
// memory: row y starts at top + y × step.
struct BgrRows {
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;  // negative for the picture's bottom-row-first layout
    std::int32_t width = 0;
    std::int32_t height = 0;

    const std::uint8_t* Row(std::int32_t y) const { return top + y * step; }
};

// The picture's canonical rows, top row first; empty (null top) when there is no picture.
BgrRows TopDownRows(const Picture& picture);

// How many pixels `length` picture pixels cover at `zoom` (screen pixels per picture pixel):
// the whole part of length × zoom, at least 1.
std::int32_t ScaledLength(std::int32_t length, double zoom);

// A part of the scaled picture, in its pixels.
struct ScaledPart {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Where the screen pixels go: `pixels` holds rows of 0xffRRGGBB values, `stride` values apart.
struct ScreenPixels {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
};

// Draws `part` of `source` scaled to scaledWidth × scaledHeight. Scaled pixel x shows source
// pixel floor((x + 1/2) × width / scaledWidth), and the same for rows: at twice the size each
// source pixel is an exact 2 × 2 block. The part must lie inside the scaled picture.
void DrawNearest(const BgrRows& source, std::int32_t scaledWidth, std::int32_t scaledHeight,
                 const ScaledPart& part, ScreenPixels out);

// Draws `part` of `source` reduced to scaledWidth × scaledHeight (each at most the source's):
// scaled pixel x covers the source interval [x × width / scaledWidth, (x + 1) × width /
// scaledWidth), partly covered pixels weighted by their share, and the same for rows. Exact
// to within one level per channel.
void DrawAreaAverage(const BgrRows& source, std::int32_t scaledWidth, std::int32_t scaledHeight,
                     const ScaledPart& part, ScreenPixels out);

// Runs `draw` over `part`, split into an upper and a lower stripe drawn at the same time on
// two threads when the part is large and the machine has two processors.
void DrawInStripes(const ScaledPart& part, ScreenPixels out,
                   const std::function<void(const ScaledPart&, ScreenPixels)>& draw);

// The half-size copy: floor(width / 2) × floor(height / 2) blue-green-red pixels, top row
// first, unpadded; each the rounded mean of the 2 × 2 source pixels it covers (the last column
// and row also take in an odd last source column and row). So it never holds more than a quarter
// of the source's bytes. Null when the source is narrower or lower than 2 pixels or memory is
// lacking; `width` and `height` are then 0. Large pictures are halved in two stripes at once.
Block MakeHalfSize(const BgrRows& source, std::int32_t& width, std::int32_t& height);

}  // namespace pixelbay
