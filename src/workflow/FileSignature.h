// SPDX-License-Identifier: MIT
// FileSignature.h: what a file is, told from its first bytes alone, so that it goes to the one
// reader that reads it, or is refused in one line that names it. The name plays no part.
//
//   first bytes                              | signature
//   -----------------------------------------+----------------------------------------------
//   "BM"                                     | Bmp
//   FF D8                                    | Jpeg
//   "GIF87a", "GIF89a"                       | Gif
//   "RIFF" size "WEBP"                       | Webp
//   size "ftyp" brands (HEIC, AVIF, MIAF)    | Heif when libheif reads it here; else Avif
//                                            | (no AV1 decoder) or IsoMedia (a video, or a
//                                            | HEIF picture of a coding it cannot decode)
//   89 "PNG" 0D 0A 1A 0A                     | Png
//   "II*" 00, "MM" 00 "*" (and BigTIFF)      | Tiff
//   "%PDF-"                                  | Pdf
//   FF 0A, or the JPEG XL container's box    | JpegXl
//   nothing                                  | Empty
//   printable text (UTF-8 allowed), no NUL   | Text
//   anything else                            | Unknown
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pixelbay {

enum class Signature {
    Bmp,
    Jpeg,
    Gif,
    Webp,
    Heif,
    Png,
    Tiff,
    Pdf,
    Avif,
    IsoMedia,
    JpegXl,
    Empty,
    Text,
    Unknown,
};

// How many first bytes Identify looks at, at most.
inline constexpr std::size_t SignatureBytes = 512;

// The signature of a file that begins with `head` (its first SignatureBytes bytes, or all of
// it when shorter).
Signature Identify(std::span<const std::uint8_t> head);

// Whether Pixelbay has a reader for files of that signature.
bool IsRead(Signature signature);

// The one line for a file that is not read: "a TIFF file; Pixelbay reads JPEG, PNG, GIF, WebP,
// HEIC and BMP".
std::string NotReadText(Signature signature);

}  // namespace pixelbay
