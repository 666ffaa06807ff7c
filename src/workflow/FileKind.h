// SPDX-License-Identifier: MIT
// FileKind.h: the kind of an image file and its fixed lower-case kind name.
#pragma once

#include <cstdint>
#include <string_view>

namespace pixelbay {

// Jpeg, Bmp and Png are read and written; Gif, Webp and Heic (HEIF: HEIC, and AVIF where
// libheif decodes it) are read only.
enum class FileKind : std::int32_t {
    Jpeg = 0,
    Bmp = 1,
    Png = 2,
    Gif = 3,
    Webp = 4,
    Heic = 5,
    None = -1
};

// "jpg", "bmp", "png", "gif", "webp" or "heic"; empty for None. These strings serve the save
// engine's path-ending tests and rename, the choosers' default extension and the temporary-file
// prefix.
constexpr std::string_view KindName(FileKind kind) {
    switch (kind) {
        case FileKind::Jpeg:
            return "jpg";
        case FileKind::Bmp:
            return "bmp";
        case FileKind::Png:
            return "png";
        case FileKind::Gif:
            return "gif";
        case FileKind::Webp:
            return "webp";
        case FileKind::Heic:
            return "heic";
        case FileKind::None:
            break;
    }
    return {};
}

// Whether files of the kind are written (a conversion's target); the others are only read.
constexpr bool IsWritten(FileKind kind) {
    return kind == FileKind::Jpeg || kind == FileKind::Bmp || kind == FileKind::Png;
}

}  // namespace pixelbay
