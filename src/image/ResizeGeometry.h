// SPDX-License-Identifier: MIT
// ResizeGeometry.h: the sizes a resize gives, worked out from the source's size alone: the
// picture scaled into a box (inside), over it and cropped (cover), into it on a canvas (pad) or
// onto it (stretch); which part of the source is scaled, and where it lands on the canvas. Also
// how much of the reduction a reader or a box average may take before the filter does the rest.
// Pure arithmetic: no pixels, no reports. Rectangles count from the picture's top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pixelbay {

enum class Fit { Inside, Cover, Pad, Stretch };

struct Colour {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    bool operator==(const Colour&) const = default;
};

// A resize asked for: a box of width × height, where a side of 0 follows the other side by the
// source's aspect ratio (and the fit then plays no part); both 0 is no resize. The background
// fills the canvas around a padded picture.
struct ResizeRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Fit fit = Fit::Inside;
    Colour background;  // white
    bool Active() const { return width != 0 || height != 0; }
    bool operator==(const ResizeRequest&) const = default;
};

struct Rect {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    bool operator==(const Rect&) const = default;
};

// What a resize makes of one source: the canvas is the picture written; `crop` is the part of
// the source that is scaled (all of it but for cover), `placed` where it lands on the canvas,
// at its scaled size (all of the canvas but for pad, whose margins take the background).
struct ResizePlan {
    std::size_t canvasWidth = 0;
    std::size_t canvasHeight = 0;
    Rect crop;
    Rect placed;
    bool operator==(const ResizePlan&) const = default;
};

// The largest picture a resize may make: 3 bytes a pixel within 2^31 - 1 bytes, as every
// picture of the program.
inline constexpr std::uint64_t MaxPictureBytes = 0x7FFFFFFF;

// The plan for a source of the given size (each side at least 1 and below 2^31). Sides are
// rounded to the nearest pixel and never below 1. Nothing when the request is not active or
// the canvas would pass MaxPictureBytes (a one-side size can, with a very narrow source).
std::optional<ResizePlan> PlanResize(std::size_t sourceWidth, std::size_t sourceHeight,
                                     const ResizeRequest& request);

// The same plan for the source read at a reduced size (a JPEG decoded at M/8): the crop scaled
// to the reduced source, the canvas and its placement unchanged. `plan` was made for a source of
// fullWidth × fullHeight.
ResizePlan ScaleCrop(const ResizePlan& plan, std::size_t fullWidth, std::size_t fullHeight,
                     std::size_t reducedWidth, std::size_t reducedHeight);

// The JPEG decoder's reduction M/8 (M of 1 to 8) that keeps the cropped part at least twice
// the size it is scaled to on both sides: 8 when there is nothing to gain.
int JpegScaleEighths(const ResizePlan& plan);

// The box average's factor for one side: how many source pixels to one, so that the average
// keeps at least twice the size the filter is to make (1: no average). At most MaxBoxFactor.
inline constexpr std::size_t MaxBoxFactor = 4096;
std::size_t BoxFactor(std::size_t from, std::size_t to);

}  // namespace pixelbay
