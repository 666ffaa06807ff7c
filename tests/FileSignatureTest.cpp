// SPDX-License-Identifier: MIT
// What a file is, from its first bytes, and the one line that names a kind that is not read.
#include "workflow/FileSignature.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <string>
#include <string_view>

#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(FileSignature, EachKindByItsFirstBytes) {
    using namespace std::string_view_literals;
    const bool av1 = heif_have_decoder_for_format(heif_compression_AV1) != 0;
    const struct {
        const char* name;
        Bytes head;
        Signature signature;
        const char* text;  // the one line, for a kind that is not read
    } Cases[] = {
        {"BMP", Of("BM\x36\0\0\0"sv), Signature::Bmp, nullptr},
        {"BMP that is cut short", Of("BM"), Signature::Bmp, nullptr},
        {"JPEG", Of("\xFF\xD8\xFF\xE0"sv), Signature::Jpeg, nullptr},
        {"GIF 89a", Of("GIF89a\x10\0"sv), Signature::Gif, nullptr},
        {"GIF 87a", Of("GIF87a"), Signature::Gif, nullptr},
        {"GIF of an unknown version", Of("GIF90a"), Signature::Text, "a text file"},
        {"WebP", Of("RIFF\x24\0\0\0WEBPVP8 "sv), Signature::Webp, nullptr},
        {"a RIFF file that is not WebP (WAVE)", Of("RIFF\x24\0\0\0WAVEfmt "sv), Signature::Unknown,
         "a file of a kind Pixelbay does not know"},
        {"HEIC",
         Of("\0\0\0\x18"
            "ftypheic\0\0\0\0mif1heic"sv),
         Signature::Heif, nullptr},
        {"HEIF by its compatible brand",
         Of("\0\0\0\x14"
            "ftypmif1\0\0\0\0mif1"sv),
         Signature::Heif, nullptr},
        {"AVIF",
         Of("\0\0\0\x1C"
            "ftypavif\0\0\0\0avifmif1miaf"sv),
         av1 ? Signature::Heif : Signature::Avif,
         av1 ? nullptr : "an AVIF file, which libheif cannot decode here"},
        {"an MP4 video",
         Of("\0\0\0\x18"
            "ftypisom\0\0\x02\0isomiso2"sv),
         Signature::IsoMedia, "a video or a HEIF file of a coding libheif cannot decode here"},
        {"PNG", Of("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv), Signature::Png, nullptr},
        {"TIFF, Intel order", Of("II*\0\x08\0\0\0"sv), Signature::Tiff, "a TIFF file"},
        {"TIFF, Motorola order", Of("MM\0*\0\0\0\x08"sv), Signature::Tiff, "a TIFF file"},
        {"BigTIFF", Of("II+\0\x08\0\0\0"sv), Signature::Tiff, "a TIFF file"},
        {"PDF", Of("%PDF-1.7\n"), Signature::Pdf, "a PDF file"},
        {"JPEG XL codestream", Of("\xFF\x0A\xFA"sv), Signature::JpegXl, "a JPEG XL file"},
        {"JPEG XL container", Of("\0\0\0\x0CJXL \r\n\x87\n\0\0\0\x14"sv), Signature::JpegXl,
         "a JPEG XL file"},
        {"nothing", {}, Signature::Empty, "an empty file"},
        {"text", Of("hello\tworld\r\n"), Signature::Text, "a text file"},
        {"UTF-8 text", Of("caf\xC3\xA9 na\xC3\xAFve\n"sv), Signature::Text, "a text file"},
        {"UTF-8 cut inside a character at the end", Of("caf\xC3"sv), Signature::Text,
         "a text file"},
        {"a NUL", Of("text\0more"sv), Signature::Unknown,
         "a file of a kind Pixelbay does not know"},
        {"a byte that UTF-8 never has", Of("\xFF"sv), Signature::Unknown,
         "a file of a kind Pixelbay does not know"},
        {"a broken UTF-8 sequence", Of("caf\xC3("sv), Signature::Unknown,
         "a file of a kind Pixelbay does not know"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Signature signature = Identify(c.head);
        EXPECT_EQ(signature, c.signature);
        EXPECT_EQ(IsRead(signature), c.text == nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(NotReadText(signature),
                      std::string(c.text) + "; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP");
        }
    }
}

}  // namespace
}  // namespace pixelbay
