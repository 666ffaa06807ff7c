// SPDX-License-Identifier: MIT
// FileKind.h: the kind of an image file and its fixed lower-case kind name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pixelbay {

// Jpeg, Bmp and Png are read and written; Gif, Webp and Heic (HEIF: HEIC, and AVIF where
// libheif decodes it) are read only; the firmware outputs (a C header, an X11 bitmap, a raw
// framebuffer, an LVGL image as C or binary) are written only.
enum class FileKind : std::int32_t {
    Jpeg = 0,
    Bmp = 1,
    Png = 2,
    Gif = 3,
    Webp = 4,
    Heic = 5,
    CHeader = 10,
    Xbm = 11,
    Raw = 12,
    LvglC = 13,
    LvglBin = 14,
    None = -1
};

// "jpg", "bmp", "png", "gif", "webp", "heic", and the firmware outputs' extensions "h", "xbm",
// "raw", "c", "bin"; empty for None. These strings serve the save engine's path-ending tests and
// rename, the choosers' default extension and the temporary-file prefix.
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
        case FileKind::CHeader:
            return "h";
        case FileKind::Xbm:
            return "xbm";
        case FileKind::Raw:
            return "raw";
        case FileKind::LvglC:
            return "c";
        case FileKind::LvglBin:
            return "bin";
        case FileKind::None:
            break;
    }
    return {};
}

// Whether files of the kind are written (a conversion's target); the others are only read.
constexpr bool IsWritten(FileKind kind) {
    return kind == FileKind::Jpeg || kind == FileKind::Bmp || kind == FileKind::Png;
}

// The firmware output that a file name's extension names, any case: .h, .xbm, .raw, and LVGL's
// .c and .bin; None for any other name.
constexpr FileKind FirmwareKindOfName(std::string_view path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return FileKind::None;
    }
    std::string_view extension = path.substr(dot + 1);
    char lower[4] = {};
    if (extension.size() > 3) return FileKind::None;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    extension = std::string_view(lower, extension.size());
    for (const FileKind kind :
         {FileKind::CHeader, FileKind::Xbm, FileKind::Raw, FileKind::LvglC, FileKind::LvglBin}) {
        if (extension == KindName(kind)) return kind;
    }
    return FileKind::None;
}

// Whether the kind is one of the firmware outputs (see src/panel).
constexpr bool IsPanelKind(FileKind kind) {
    return kind == FileKind::CHeader || kind == FileKind::Xbm || kind == FileKind::Raw ||
           kind == FileKind::LvglC || kind == FileKind::LvglBin;
}

}  // namespace pixelbay
