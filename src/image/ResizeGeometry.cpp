// SPDX-License-Identifier: MIT
#include "image/ResizeGeometry.h"

#include <algorithm>

namespace pixelbay {
namespace {

// a / b to the nearest integer, halves up; a below 2^63, b at least 1.
std::uint64_t RoundDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b >= b - a % b); }

std::uint64_t AtLeastOne(std::uint64_t v) { return v > 0 ? v : 1; }

}  // namespace

std::optional<ResizePlan> PlanResize(std::size_t sourceWidth, std::size_t sourceHeight,
                                     const ResizeRequest& request) {
    if (!request.Active() || sourceWidth == 0 || sourceHeight == 0) return std::nullopt;
    // With source sides below 2^31 and box sides below 2^32, every product below stays under 2^63,
    // as RoundDiv needs.
    const std::uint64_t w = sourceWidth;
    const std::uint64_t h = sourceHeight;
    const std::uint64_t boxW = request.width;
    const std::uint64_t boxH = request.height;
    ResizePlan plan;
    plan.crop = {0, 0, sourceWidth, sourceHeight};
    // The scaled size, and the canvas when it differs (pad).
    std::uint64_t width = boxW;
    std::uint64_t height = boxH;
    std::uint64_t canvasW = 0;
    std::uint64_t canvasH = 0;
    // Whether the source is wider than the box, in proportion: then its width decides an
    // inside fit and its height a cover.
    const bool wider = w * boxH > h * boxW;
    if (boxH == 0) {
        // A 4000 × 3000 source asked for width 800 alone gets height 3000 × 800 / 4000 = 600.
        height = AtLeastOne(RoundDiv(h * boxW, w));
    } else if (boxW == 0) {
        width = AtLeastOne(RoundDiv(w * boxH, h));
    } else {
        switch (request.fit) {
            case Fit::Inside:
            case Fit::Pad:
                // The deciding side keeps the box's length and the other shrinks: 4000 × 3000 into
                // 800 × 800 becomes 800 × 600.
                if (wider) {
                    height = AtLeastOne(RoundDiv(h * boxW, w));
                } else {
                    width = AtLeastOne(RoundDiv(w * boxH, h));
                }
                if (request.fit == Fit::Pad) {
                    canvasW = boxW;
                    canvasH = boxH;
                }
                break;
            case Fit::Cover:
                if (wider) {
                    // The scaled size stays the whole box; the source is cut to the box's
                    // proportions instead. For 4000 × 3000 over 800 × 800 the crop is 3000 wide
                    // and starts at x = 500.
                    plan.crop.width = std::clamp<std::uint64_t>(RoundDiv(h * boxW, boxH), 1, w);
                    plan.crop.x = (w - plan.crop.width) / 2;
                } else {
                    plan.crop.height = std::clamp<std::uint64_t>(RoundDiv(w * boxH, boxW), 1, h);
                    plan.crop.y = (h - plan.crop.height) / 2;
                }
                break;
            case Fit::Stretch:
                break;
        }
    }
    if (canvasW == 0) {
        canvasW = width;
        canvasH = height;
    }
    // Dividing the limit avoids a product that could overflow. canvasH is at least 1 here, so the
    // division is defined.
    if (canvasW > MaxPictureBytes / 3 / canvasH) return std::nullopt;
    plan.canvasWidth = canvasW;
    plan.canvasHeight = canvasH;
    // Padding 800 × 600 onto 800 × 800 puts it at y = 100; an odd spare pixel goes to the right or
    // bottom.
    plan.placed = {(canvasW - width) / 2, (canvasH - height) / 2, width, height};
    return plan;
}

ResizePlan ScaleCrop(const ResizePlan& plan, std::size_t fullWidth, std::size_t fullHeight,
                     std::size_t reducedWidth, std::size_t reducedHeight) {
    const auto scale = [](std::size_t start, std::size_t length, std::size_t full,
                          std::size_t reduced, std::size_t& newStart, std::size_t& newLength) {
        newLength =
            std::clamp<std::uint64_t>(RoundDiv(std::uint64_t{length} * reduced, full), 1, reduced);
        // Start and length may both round up, so the start is held back to keep the crop inside.
        // Start 1 and length 3 of 4, reduced to 2, give length 2 and a start of 1, which becomes
        // 0.
        newStart = std::min<std::uint64_t>(RoundDiv(std::uint64_t{start} * reduced, full),
                                           reduced - newLength);
    };
    ResizePlan scaled = plan;
    scale(plan.crop.x, plan.crop.width, fullWidth, reducedWidth, scaled.crop.x, scaled.crop.width);
    scale(plan.crop.y, plan.crop.height, fullHeight, reducedHeight, scaled.crop.y,
          scaled.crop.height);
    return scaled;
}

int JpegScaleEighths(const ResizePlan& plan) {
    // M/8 of the crop keeps twice the placed size when M >= 16 × placed / crop.
    const auto needed = [](std::uint64_t placed, std::uint64_t crop) {
        // Rounds up, since rounding down could miss twice the size: crop 3000 placed at 800 gives
        // 5, keeping 1875 pixels, where 4 would keep 1500.
        return (16 * placed + crop - 1) / crop;
    };
    // The side that needs more detail decides, as one M serves both.
    const std::uint64_t m = std::max(needed(plan.placed.width, plan.crop.width),
                                     needed(plan.placed.height, plan.crop.height));
    return static_cast<int>(std::clamp<std::uint64_t>(m, 1, 8));
}

std::size_t BoxFactor(std::size_t from, std::size_t to) {
    if (to == 0) return 1;
    // Rounding down keeps enough pixels: 3000 to 200 gives 7, leaving 428 where 400 are wanted. A
    // side under twice its target gives 0, raised to 1.
    return std::clamp<std::size_t>(from / (2 * to), 1, MaxBoxFactor);
}

}  // namespace pixelbay
