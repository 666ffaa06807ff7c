// SPDX-License-Identifier: MIT
// FileKind.h: the kind of an image file and its fixed lower-case kind name.
#pragma once

#include <cstdint>
#include <string_view>

namespace pixelbay {

enum class FileKind : std::int32_t { Jpeg = 0, Bmp = 1, Png = 2, None = -1 };

// "jpg", "bmp" or "png"; empty for None. These strings serve the save engine's path-ending tests
// and rename, the choosers' default extension and the temporary-file prefix.
constexpr std::string_view KindName(FileKind kind) {
    switch (kind) {
        case FileKind::Jpeg:
            return "jpg";
        case FileKind::Bmp:
            return "bmp";
        case FileKind::Png:
            return "png";
        case FileKind::None:
            break;
    }
    return {};
}

}  // namespace pixelbay
