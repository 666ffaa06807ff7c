// SPDX-License-Identifier: MIT
#include "workflow/ResizeText.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace pixelbay {
namespace {

// Turns the text of a resize setting into a box size, a fit or a colour, and such values back into
// text. Each public parser returns its value, or nothing with `error` set to a message that quotes
// the text; on success `error` is left as it was. Fit and colour names go through one comparison
// that ignores case. Nothing is kept between calls, so they may come in any order.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A side of a size: decimal digits only; 0 for an empty text, nothing when it is not a number.
// A side beyond any picture's is kept as 2^31, for the size check to refuse.
std::optional<std::uint32_t> ParseSide(std::string_view text) {
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Capping at each digit keeps the product within 64 bits and the result within 32, however
        // long the text; the loop still runs on, so a later non-digit is refused.
        if (value > MaxPictureBytes) value = MaxPictureBytes + 1;
    }
    return static_cast<std::uint32_t>(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NamedColour {
    std::string_view name;
    Colour colour;
};

// Both spellings of grey are listed, so 17 entries give 16 colours.
constexpr std::array<NamedColour, 17> BasicColours{{
    {"black", {0, 0, 0}},
    {"silver", {192, 192, 192}},
    {"gray", {128, 128, 128}},
    {"grey", {128, 128, 128}},
    {"white", {255, 255, 255}},
    {"maroon", {128, 0, 0}},
    {"red", {255, 0, 0}},
    {"purple", {128, 0, 128}},
    {"fuchsia", {255, 0, 255}},
    {"green", {0, 128, 0}},
    {"lime", {0, 255, 0}},
    {"olive", {128, 128, 0}},
    {"yellow", {255, 255, 0}},
    {"navy", {0, 0, 128}},
    {"blue", {0, 0, 255}},
    {"teal", {0, 128, 128}},
    {"aqua", {0, 255, 255}},
}};

}  // namespace

// Splits at the first x: "800x600" gives {800, 600} and "800x" gives {800, 0}, where 0 marks a
// side not given. A second x lands in the height and fails there as a non-digit.
std::optional<BoxSize> ParseBoxSize(std::string_view text, std::string& error) {
    const std::size_t x = text.find_first_of("xX");
    const auto width = x == std::string_view::npos ? std::nullopt : ParseSide(text.substr(0, x));
    const auto height = x == std::string_view::npos ? std::nullopt : ParseSide(text.substr(x + 1));
    // ParseSide gives 0 for both an empty side and a typed zero; these flags tell "x600",
    // accepted, from "0x600", refused.
    const bool widthGiven = x != std::string_view::npos && x > 0;
    const bool heightGiven = x != std::string_view::npos && x + 1 < text.size();
    if (!width || !height || (!widthGiven && !heightGiven)) {
        error = "'" + std::string(text) + "' is not a size: give WxH, Wx or xH in pixels";
        return std::nullopt;
    }
    if ((widthGiven && *width == 0) || (heightGiven && *height == 0)) {
        error = "'" + std::string(text) + "': each side given must be at least 1 pixel";
        return std::nullopt;
    }
    // The smallest picture the size allows: the sides given, 1 for a side that follows.
    const std::uint64_t pixels =
        std::uint64_t{widthGiven ? *width : 1u} * (heightGiven ? *height : 1u);
    // At three bytes a pixel the limit is 715827882 pixels, so "30000x30000" (900000000) is
    // refused. Dividing the limit avoids multiplying the count.
    if (pixels > MaxPictureBytes / 3) {
        error = "'" + std::string(text) + "' makes a picture of more than 2^31 - 1 bytes";
        return std::nullopt;
    }
    return BoxSize{*width, *height};
}

std::optional<Fit> ParseFit(std::string_view text, std::string& error) {
    // The index becomes the enum value, so FitNames must stay in the order of Fit; FitName relies
    // on it too.
    for (std::size_t i = 0; i < std::size(FitNames); ++i) {
        if (SameLetters(text, FitNames[i])) return static_cast<Fit>(i);
    }
    error = "'" + std::string(text) + "' is not a fit: give inside, cover, pad or stretch";
    return std::nullopt;
}

std::optional<Colour> ParseColour(std::string_view text, std::string& error) {
    if (text.size() == 7 && text[0] == '#') {
        int digits[6];
        bool hex = true;
        for (int i = 0; i < 6; ++i) {
            digits[i] = HexDigit(text[static_cast<std::size_t>(i) + 1]);
            hex = hex && digits[i] >= 0;
        }
        // "#ff8000" gives 255, 128, 0. With a bad digit the text falls through to the names, none
        // of which starts with '#', and ends in the error.
        if (hex) {
            return Colour{static_cast<std::uint8_t>(digits[0] * 16 + digits[1]),
                          static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
                          static_cast<std::uint8_t>(digits[4] * 16 + digits[5])};
        }
    }
    for (const NamedColour& named : BasicColours) {
        if (SameLetters(text, named.name)) return named.colour;
    }
    error = "'" + std::string(text) + "' is not a colour: give #rrggbb or a name such as white";
    return std::nullopt;
}

std::string_view FitName(Fit fit) { return FitNames[static_cast<std::size_t>(fit)]; }

// Writes 0 as a missing side: (800, 0) gives "800x", (0, 600) gives "x600". Two zeros give an
// empty text, which ParseBoxSize refuses.
std::string BoxSizeText(std::uint32_t width, std::uint32_t height) {
    if (width == 0 && height == 0) return {};
    std::string text = width != 0 ? std::to_string(width) : std::string();
    text += 'x';
    if (height != 0) text += std::to_string(height);
    return text;
}

std::string ColourText(Colour colour) {
    // Room for '#', six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}  // namespace pixelbay
