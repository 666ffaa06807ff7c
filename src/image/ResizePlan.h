// SPDX-License-Identifier: MIT
// ResizePlan.h: a picture brought to the size its target needs. A request names a box (both sides,
// or one side and the other follows the picture's aspect ratio) and a fit:
//
//   fit      what is written                              the box's sides    aspect ratio
//   inside   the largest picture inside the box           at most            kept
//   cover    the box filled, the overflow cropped, centred exactly            kept
//   pad      inside, centred on a canvas of the box       exactly            kept
//   stretch  the box                                      exactly            not kept
//
// With one side given every fit gives that side and the other from the aspect ratio. Pictures
// are enlarged as well as reduced, and never become less than 1x1. The resampling filter is
// Lanczos-3 in the stored sRGB values (libswscale); a large reduction is first made by a box
// average to at most eight times the target, so that the filter's window stays some dozens of
// rows.
//
// Parsing is shared by the converter and the window; the planning is plain arithmetic; the
// stage (ResizeRows) is a RowSource over the picture's rows (see RowSource.h) that streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelbay {

// Sizes of a resize are worked out in 128 bits, where no product of two sides and a scale
// can overflow.
__extension__ typedef unsigned __int128 WideSize;

// round(a × num / den); den > 0.
inline std::size_t RoundScaled(std::uint64_t a, std::uint64_t num, std::uint64_t den) {
    return static_cast<std::size_t>((WideSize{2} * a * num + den) / (WideSize{2} * den));
}

// round(a × num / den), at least 1: a side never becomes 0.
inline std::size_t ScaledSide(std::uint64_t a, std::uint64_t num, std::uint64_t den) {
    const std::size_t side = RoundScaled(a, num, den);
    return side > 0 ? side : 1;
}

enum class ResizeFit { Inside, Cover, Pad, Stretch };

struct ResizeRequest {
    std::int64_t width = 0;  // the box; 0 = that side not given (Wx or xH); never both
    std::int64_t height = 0;
    ResizeFit fit = ResizeFit::Inside;
    std::uint32_t background = 0xFFFFFF;  // 0xRRGGBB, the canvas around a padded picture
};

// The largest picture any request may ask for, in bytes of 24-bit rows: the program's picture
// limit.
inline constexpr std::uint64_t MaxResizeBytes = 2147483647;

// Reads "WxH", "Wx" or "xH" (whole numbers in decimal, an upper-case X too) into the request's
// width and height. False with `reason` (a phrase such as "the size must be WxH, Wx or xH")
// when the text is malformed, a side is 0 or negative, or the box alone holds more than
// MaxResizeBytes; the request is then left as it was.
bool ParseResizeSize(std::string_view text, ResizeRequest& request, std::string& reason);

// "inside", "cover", "pad" or "stretch"; false for anything else.
bool ParseResizeFit(std::string_view text, ResizeFit& fit);

// The fit's name as ParseResizeFit reads it.
const char* ResizeFitName(ResizeFit fit);

// "#rrggbb" (any case) or one of the basic colour names (ResizeColorNames) into 0xRRGGBB;
// false for anything else.
bool ParseBackgroundColor(std::string_view text, std::uint32_t& color);

// The colour names ParseBackgroundColor knows, in the order --help lists them.
const std::vector<std::string_view>& ResizeColorNames();

// The text the converter and the window show for a resize that would pass the picture limit.
inline constexpr const char* ResizeTooLargeText = "The resized picture is too large";

// Where a request puts a picture of a given size. The picture (or, for cover, the part of it
// that is kept, `crop`) is resampled to scaledWidth x scaledHeight and placed with its top-left
// corner at (offsetX, offsetY) on a canvas of canvasWidth x canvasHeight: a negative offset
// crops (cover), a positive one leaves a border in the background colour (pad).
struct ResizePlan {
    std::size_t sourceWidth = 0;  // the picture planned for
    std::size_t sourceHeight = 0;
    std::size_t scaledWidth = 0;
    std::size_t scaledHeight = 0;
    std::size_t canvasWidth = 0;
    std::size_t canvasHeight = 0;
    std::int64_t offsetX = 0;  // from the left
    std::int64_t offsetY = 0;  // from the top
    // The source's part that is resampled, in its pixels from its top-left corner: the whole
    // picture but for cover, where it is what the canvas shows of it.
    std::size_t cropX = 0;
    std::size_t cropY = 0;
    std::size_t cropWidth = 0;
    std::size_t cropHeight = 0;

    // Whether the canvas is the picture as it was: nothing to do.
    bool Unchanged() const {
        return canvasWidth == sourceWidth && canvasHeight == sourceHeight &&
               scaledWidth == sourceWidth && scaledHeight == sourceHeight;
    }
};

// The plan for a picture of width x height (both at least 1) and a request with at least one
// side: every size at least 1. Nothing when the canvas would hold more than MaxResizeBytes.
std::optional<ResizePlan> PlanResize(std::size_t width, std::size_t height,
                                     const ResizeRequest& request);

}  // namespace pixelbay
