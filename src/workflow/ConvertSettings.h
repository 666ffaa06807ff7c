// SPDX-License-Identifier: MIT
// ConvertSettings.h: the conversion options, for one run only. The option dialogs write the
// five of the codecs on OK; the save engine reads them. The resize is pixelbay-convert's (the
// window resizes its picture once, on its own command, and leaves it inactive here).
#pragma once

#include <cstdint>

#include "image/ResizeGeometry.h"

namespace pixelbay {

struct ConvertSettings {
    std::int32_t quality = 70;  // stored as typed; the JPEG library takes < 1 as 1, > 100 as 100
    std::int32_t progressive = 0;
    std::int32_t grayscale = 0;      // one setting for both formats
    std::int32_t bitsPerPixel = 24;  // 24, 8, 4 or 1
    std::int32_t colorCount = 16777216;
    ResizeRequest resize;  // inactive: no resize
};

}  // namespace pixelbay
