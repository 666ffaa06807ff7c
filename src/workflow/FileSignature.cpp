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

// Printable ASCII, the usual white space, and UTF-8 sequences (one cut by the end of what was
// read counts): what a text file holds. A NUL, another control character or a byte that UTF-8
// never has makes it binary.
bool IsText(std::span<const std::uint8_t> head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        const std::uint8_t byte = head[i];
        if (byte < 0x80) {
            const bool space = byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
            if ((byte < 0x20 && !space && byte != 0x1B) || byte == 0x7F) return false;
            continue;
        }
        const std::size_t follow = byte >= 0xC2 && byte <= 0xDF   ? 1
                                   : byte >= 0xE0 && byte <= 0xEF ? 2
                                   : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                                  : 0;
        if (follow == 0) return false;
        for (std::size_t k = 1; k <= follow && i + k < head.size(); ++k) {
            if ((head[i + k] & 0xC0) != 0x80) return false;
        }
        i += follow;
    }
    return true;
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
        case Signature::Png:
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
