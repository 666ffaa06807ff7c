// SPDX-License-Identifier: MIT
// ResizeText.h: the resize options as people type them, shared by pixelbay-convert and the
// window's Resize dialog: a size "WxH", "Wx" or "xH", a fit by name, a colour "#rrggbb" or a
// basic colour name; and back to text. A text that is refused comes back as nothing, with the
// reason in one line that the front end puts after the option's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/ResizeGeometry.h"

namespace pixelbay {

struct BoxSize {
    std::uint32_t width = 0;  // 0: follows the other side
    std::uint32_t height = 0;
};

// "800x480", "800x" or "x480" (an upper-case X too; no signs, spaces or units). Each side given
// is at least 1, and the smallest picture the size allows fits 2^31 - 1 bytes.
std::optional<BoxSize> ParseBoxSize(std::string_view text, std::string& error);

// "inside", "cover", "pad" or "stretch", in any case.
std::optional<Fit> ParseFit(std::string_view text, std::string& error);

// "#rrggbb" (hexadecimal digits in any case) or one of the sixteen basic colour names of HTML
// (black, silver, gray or grey, white, maroon, red, purple, fuchsia, green, lime, olive, yellow,
// navy, blue, teal, aqua), in any case.
std::optional<Colour> ParseColour(std::string_view text, std::string& error);

// The names of the fits, in their order, for help texts and choosers.
inline constexpr std::string_view FitNames[] = {"inside", "cover", "pad", "stretch"};
std::string_view FitName(Fit fit);

// "800x480", "800x" or "x480"; empty for no size.
std::string BoxSizeText(std::uint32_t width, std::uint32_t height);

// "#rrggbb" in lower case.
std::string ColourText(Colour colour);

}  // namespace pixelbay
