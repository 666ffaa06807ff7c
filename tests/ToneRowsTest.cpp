// SPDX-License-Identifier: MIT
#include "stages/ToneRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace pixelbay {
namespace {

// OKLab of an sRGB colour, written the long way from Ottosson's published matrices, in double.
struct Lab {
    double L, a, b;
    double Hue() const { return std::atan2(b, a) * 180 / 3.14159265358979; }
    double Chroma() const { return std::hypot(a, b); }
};
Lab OklabOf(int red, int green, int blue) {
    const auto lin = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = lin(red), g = lin(green), b = lin(blue);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

struct Rgb {
    int r, g, b;
};

Rgb Toned(const ToneSettings& tone, Rgb in) {
    const auto out = ApplyTone(tone, static_cast<std::uint8_t>(in.b),
                               static_cast<std::uint8_t>(in.g), static_cast<std::uint8_t>(in.r));
    return {out[2], out[1], out[0]};
}

TEST(ToneRows, EachSettingActsOnItsOwnAxisOfOklab) {
    const Rgb colours[] = {
        {200, 60, 50}, {40, 120, 200}, {150, 140, 90}, {30, 30, 30}, {128, 128, 128}};
    for (const Rgb c : colours) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
        const Lab before = OklabOf(c.r, c.g, c.b);
        // 1, 1, 1 gives the colour back.
        const Rgb same = Toned({}, c);
        EXPECT_LE(std::abs(same.r - c.r) + std::abs(same.g - c.g) + std::abs(same.b - c.b), 1);
        // Saturation 0: a grey of the same lightness.
        const Rgb grey = Toned({.saturation = 0}, c);
        EXPECT_LE(std::max({grey.r, grey.g, grey.b}) - std::min({grey.r, grey.g, grey.b}), 1);
        EXPECT_NEAR(OklabOf(grey.r, grey.g, grey.b).L, before.L, 0.01);
        // Saturation 1.3: more chroma, the same hue and lightness (these stay inside sRGB).
        const Rgb vivid = Toned({.saturation = 1.3}, c);
        const Lab after = OklabOf(vivid.r, vivid.g, vivid.b);
        EXPECT_NEAR(after.L, before.L, 0.01);
        if (before.Chroma() > 0.02) {
            EXPECT_NEAR(after.Chroma(), 1.3 * before.Chroma(), 0.15 * before.Chroma());
            EXPECT_NEAR(after.Hue(), before.Hue(), 3);
        }
        // Brightness scales the lightness; contrast spreads it about 0.5.
        const Rgb bright = Toned({.brightness = 1.2}, c);
        EXPECT_NEAR(OklabOf(bright.r, bright.g, bright.b).L, std::min(1.2 * before.L, 1.0), 0.02);
        const Rgb spread = Toned({.contrast = 1.5}, c);
        EXPECT_NEAR(OklabOf(spread.r, spread.g, spread.b).L,
                    std::clamp(0.5 + 1.5 * (before.L - 0.5), 0.0, 1.0), 0.02);
    }
    // The ends: brightness 0 is black, contrast 0 the middle grey (OKLab L 0.5).
    const Rgb black = Toned({.brightness = 0}, {200, 60, 50});
    EXPECT_EQ(black.r + black.g + black.b, 0);
    const Rgb middle = Toned({.saturation = 0, .contrast = 0}, {250, 250, 250});
    EXPECT_NEAR(OklabOf(middle.r, middle.g, middle.b).L, 0.5, 0.005);
}

}  // namespace
}  // namespace pixelbay
