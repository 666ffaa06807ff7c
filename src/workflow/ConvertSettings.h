// SPDX-License-Identifier: MIT
// ConvertSettings.h: the five conversion options, for one run only. The option dialogs write
// them on OK; the save engine reads them.
#pragma once

#include <cstdint>

namespace pixelbay {

struct ConvertSettings {
    std::int32_t quality = 70;  // stored as typed; the JPEG library takes < 1 as 1, > 100 as 100
    std::int32_t progressive = 0;
    std::int32_t grayscale = 0;      // one setting for both formats
    std::int32_t bitsPerPixel = 24;  // 24, 8, 4 or 1
    std::int32_t colorCount = 16777216;
    // Photos: turn the picture upright by its EXIF Orientation (--no-auto-orient turns it off),
    // and take the stored colours as sRGB instead of converting them by the ICC profile
    // (--ignore-profile).
    bool autoOrient = true;
    bool ignoreProfile = false;
};

}  // namespace pixelbay
