// SPDX-License-Identifier: MIT
#include "stages/ToneRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace pixelbay {
namespace {

float ToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t SrgbByteOf(float l) {
    l = std::clamp(l, 0.0f, 1.0f);
    const float c = l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(255 * c));
}

// Linear light to sRGB bytes by a table of SrgbTableSize steps, made once: the byte of the
// step's middle light. Steps are finer than the smallest sRGB step (1/255 of 12.92) near black.
constexpr std::size_t SrgbTableSize = 1 << 14;
const std::array<std::uint8_t, SrgbTableSize>& SrgbTable() {
    static const std::array<std::uint8_t, SrgbTableSize> table = [] {
        std::array<std::uint8_t, SrgbTableSize> t{};
        for (std::size_t i = 0; i < SrgbTableSize; ++i) {
            t[i] = SrgbByteOf(static_cast<float>(i) / (SrgbTableSize - 1));
        }
        return t;
    }();
    return table;
}

std::uint8_t ToSrgbByte(float l) {
    const float at = std::clamp(l, 0.0f, 1.0f) * (SrgbTableSize - 1) + 0.5f;
    return SrgbTable()[static_cast<std::size_t>(at)];
}

// The cube root of x >= 0 to float precision: a first guess from the exponent's bits, then
// Newton's steps (three times faster than std::cbrt, which the pixel loop calls thrice).
float CubeRoot(float x) {
    if (x <= 0) return 0;
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    bits = bits / 3 + 709921077u;
    float y = std::bit_cast<float>(bits);
    for (int i = 0; i < 3; ++i) y = y - (y * y * y - x) / (3 * y * y);
    return y;
}

// Linear sRGB to OKLab and back (Ottosson, 2020).
void ToOklab(float r, float g, float b, float& L, float& A, float& B) {
    const float l = CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    L = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    A = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    B = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

void FromOklab(float L, float A, float B, float& r, float& g, float& b) {
    const float l = L + 0.3963377774f * A + 0.2158037573f * B;
    const float m = L - 0.1055613458f * A - 0.0638541728f * B;
    const float s = L - 0.0894841775f * A - 1.2914855480f * B;
    const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    r = 4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3;
    g = -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3;
    b = -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3;
}

std::array<std::uint8_t, 3> Apply(const ToneSettings& tone, float r, float g, float b) {
    float L, A, B;
    ToOklab(r, g, b, L, A, B);
    // Brightness scales the colour whole, so that it keeps its saturation (chroma against
    // lightness); contrast then spreads the lightness about its middle.
    const auto brightness = static_cast<float>(tone.brightness);
    L = std::max(0.5f + (L * brightness - 0.5f) * static_cast<float>(tone.contrast), 0.0f);
    A *= static_cast<float>(tone.saturation) * brightness;
    B *= static_cast<float>(tone.saturation) * brightness;
    FromOklab(L, A, B, r, g, b);
    return {ToSrgbByte(b), ToSrgbByte(g), ToSrgbByte(r)};
}

}  // namespace

std::array<std::uint8_t, 3> ApplyTone(const ToneSettings& tone, std::uint8_t blue,
                                      std::uint8_t green, std::uint8_t red) {
    return Apply(tone, ToLinear(red / 255.0f), ToLinear(green / 255.0f), ToLinear(blue / 255.0f));
}

ToneRows::ToneRows(RowSource& source, const ToneSettings& tone)
    : RowByRowStage(source, 3, "Memory error"), tone_(tone) {
    for (int v = 0; v < 256; ++v) linear_[static_cast<std::size_t>(v)] = ToLinear(v / 255.0f);
}

void ToneRows::MapBand(Rows in, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i + 2 < in.size() && i + 2 < out.size(); i += 3) {
        const auto pixel = Apply(tone_, linear_[in[i + 2]], linear_[in[i + 1]], linear_[in[i]]);
        out[i] = pixel[0];
        out[i + 1] = pixel[1];
        out[i + 2] = pixel[2];
    }
}

}  // namespace pixelbay
