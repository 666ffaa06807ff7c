// SPDX-License-Identifier: MIT
#include "workflow/FileSignature.h"

#include <algorithm>
#include <cstring>

#include "heif/HeifRowSource.h"

namespace pixelbay {
namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::string_view mark) {
    return head.size() >= mark.size() && std::memcmp(head.data(), mark.data(), mark.size()) == 0;
}

// Printable ASCII, the usual white space, and bytes of UTF-8 (not checked further): what a text
// file holds. A NUL or another control character makes it binary.
bool IsText(std::span<const std::uint8_t> head) {
    return std::all_of(head.begin(), head.end(), [](std::uint8_t byte) {
        return byte >= 0x20
                   ? byte != 0x7F
                   : byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == 0x1B;
    });
}

}  // namespace

Signature Identify(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    if (head.empty()) return Signature::Empty;
    if (StartsWith(head, "BM")) return Signature::Bmp;
    if (StartsWith(head, "\xFF\xD8"sv)) return Signature::Jpeg;
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return Signature::Gif;
    if (StartsWith(head, "RIFF") && head.size() >= 12 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return Signature::Webp;
    }
    switch (ProbeHeif(head.data(), head.size())) {
        case HeifProbe::Readable:
            return Signature::Heif;
        case HeifProbe::UnreadableAvif:
            return Signature::Avif;
        case HeifProbe::Unreadable:
            return Signature::IsoMedia;
        case HeifProbe::NotHeif:
            break;
    }
    if (StartsWith(head, "\x89PNG\r\n\x1A\n"sv)) return Signature::Png;
    if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) || StartsWith(head, "II+\0"sv) ||
        StartsWith(head, "MM\0+"sv)) {
        return Signature::Tiff;
    }
    if (StartsWith(head, "%PDF-")) return Signature::Pdf;
    if (StartsWith(head, "\xFF\x0A"sv) || StartsWith(head, "\0\0\0\x0CJXL \r\n\x87\n"sv)) {
        return Signature::JpegXl;
    }
    if (IsText(head)) return Signature::Text;
    return Signature::Unknown;
}

bool IsRead(Signature signature) {
    switch (signature) {
        case Signature::Bmp:
        case Signature::Jpeg:
        case Signature::Gif:
        case Signature::Webp:
        case Signature::Heif:
            return true;
        default:
            break;
    }
    return false;
}

std::string NotReadText(Signature signature) {
    const char* what = "a file of a kind Pixelbay does not know";
    switch (signature) {
        case Signature::Png:
            what = "a PNG file";
            break;
        case Signature::Tiff:
            what = "a TIFF file";
            break;
        case Signature::Pdf:
            what = "a PDF file";
            break;
        case Signature::Avif:
            what = "an AVIF file, which libheif cannot decode here";
            break;
        case Signature::IsoMedia:
            what = "a video or a HEIF file of a coding libheif cannot decode here";
            break;
        case Signature::JpegXl:
            what = "a JPEG XL file";
            break;
        case Signature::Empty:
            what = "an empty file";
            break;
        case Signature::Text:
            what = "a text file";
            break;
        default:
            break;
    }
    return std::string(what) + "; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP";
}

}  // namespace pixelbay
