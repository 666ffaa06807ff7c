// SPDX-License-Identifier: MIT
// Exif.h: the few fields of an EXIF block that a conversion uses, read in place, and the copy of
// the block that a converted JPEG file carries. The block is the payload of an APP1 segment
// ("Exif\0\0", then a TIFF header and its image file directories), at most 65533 bytes. Only
// IFD0 and the EXIF sub-directory it points to are read, each once: no offset is followed
// twice, so a block whose links loop cannot hold the reader, and nothing is allocated while
// reading. Every offset and count is checked against the block before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pixelbay {

// What a block says. A field the block does not hold, or holds damaged, keeps its default.
struct ExifFields {
    // 1..8 as the EXIF Orientation tag (0x0112) numbers the eight ways to store a picture
    // (1 = as it is shown); 0 when the tag is missing or out of range.
    int orientation = 0;
    // XResolution and YResolution (0x011A, 0x011B) and their ResolutionUnit (0x0128: 2 per
    // inch, the default, 3 per centimetre); a resolution of 0 is none.
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 2;
};

enum class ExifStatus {
    Read,     // a TIFF header and a whole IFD0 (fields damaged inside it are left out)
    NotExif,  // no "Exif\0\0" mark: another kind of APP1 segment (XMP, say)
    Damaged,  // marked as EXIF, but the header or IFD0 lies outside the block
};

// The fields of the APP1 payload `segment`. Never reads outside it.
ExifStatus ReadExif(std::span<const std::uint8_t> segment, ExifFields& fields);

// How a copy of the block is made for a picture that was changed on its way.
struct ExifRewrite {
    bool setUpright = false;     // the pixels were turned: Orientation becomes 1
    bool dropThumbnail = false;  // the pixels changed: the thumbnail (IFD1) no longer matches
    std::uint32_t width = 0;     // the written picture's size, for PixelXDimension and
    std::uint32_t height = 0;    // PixelYDimension where the block has them; 0 leaves them
};

// A copy of `segment` with the changes asked for made in place. The thumbnail is dropped by
// unlinking IFD1 from IFD0; its bytes are cut off too when they come after everything IFD0 and
// its sub-directories use. A block whose IFD0 cannot be read is copied as it is.
std::vector<std::uint8_t> RewriteExif(std::span<const std::uint8_t> segment,
                                      const ExifRewrite& rewrite);

// Whether an APP1 payload is an EXIF block (starts with "Exif\0\0").
bool IsExifSegment(std::span<const std::uint8_t> segment);
// Whether an APP1 payload is XMP: the main packet or an extension of it.
bool IsXmpSegment(std::span<const std::uint8_t> segment);

}  // namespace pixelbay
