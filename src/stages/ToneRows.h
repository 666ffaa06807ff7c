// SPDX-License-Identifier: MIT
// ToneRows.h: the tone stage (see image/RowSource.h): saturation, contrast and brightness of
// canonical rows, before grey, a palette or the quantizer, for every output. Each pixel is
// taken to OKLab (Ottosson's perceptual space: lightness L from 0 to 1 and two opponent axes),
// where brightness scales all three (the lightness, and the opponent axes with it, so that a
// colour keeps its saturation), contrast then spreads L about its middle (0.5), and
// saturation scales the opponent axes; none turns the hue. The result is clipped into sRGB. 1
// leaves a setting as it is. Streams, band by band, in its source's order; holds one band. Reports
// "Memory error" when a band cannot be had.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "stages/RowByRowStage.h"

namespace pixelbay {

struct ToneSettings {
    double saturation = 1;  // 0 grey, 1 unchanged, more: more vivid
    double contrast = 1;    // 0 flat grey, 1 unchanged
    double brightness = 1;  // 0 black, 1 unchanged
    bool Unchanged() const { return saturation == 1 && contrast == 1 && brightness == 1; }
};

// The largest value each setting takes.
inline constexpr double MaxToneFactor = 4;

// One pixel (blue, green, red) through the settings.
std::array<std::uint8_t, 3> ApplyTone(const ToneSettings& tone, std::uint8_t blue,
                                      std::uint8_t green, std::uint8_t red);

class ToneRows final : public RowByRowStage {
public:
    ToneRows(RowSource& source, const ToneSettings& tone);

private:
    void MapBand(Rows in, std::span<std::uint8_t> out) const override;

    ToneSettings tone_;
    std::array<float, 256> linear_{};  // sRGB byte to linear light
};

}  // namespace pixelbay
