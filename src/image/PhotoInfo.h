// SPDX-License-Identifier: MIT
// PhotoInfo.h: what a file says about its picture beyond the pixels, and what of it travels to
// the file a conversion writes. A JPEG file gives its EXIF block (with the Orientation and a
// resolution), XMP packets, ICC profile, comments and JFIF density; a BMP file its pixels per
// metre. A JPEG file written from it gets the blocks back and the density as cjpeg would write
// it; a BMP file gets pixels per metre. What a BMP file cannot hold (EXIF, XMP, profiles,
// comments) is dropped there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "image/RowSource.h"

namespace pixelbay {

using Bytes = std::vector<std::uint8_t>;

// Where the resolution came from.
enum class DensityFrom { None, Jfif, Exif, Bmp };

struct JfifDensity {
    std::uint8_t unit = 0;  // 0 = an aspect ratio only, 1 = dots per inch, 2 = dots per cm
    std::uint16_t x = 1;
    std::uint16_t y = 1;
};

struct PhotoInfo {
    // EXIF Orientation of the stored pixels, 1..8 (1 when none was read).
    int orientation = 1;
    Bytes exif;                   // the APP1 payload, "Exif\0\0" first; empty when none
    std::vector<Bytes> xmp;       // APP1 payloads of XMP, main packet and extensions, in file order
    Bytes icc;                    // the ICC profile, put together from its APP2 chunks
    std::vector<Bytes> comments;  // COM segments, in file order

    DensityFrom densityFrom = DensityFrom::None;
    JfifDensity jfif;  // when densityFrom is Jfif
    double exifX = 0;  // when densityFrom is Exif: XResolution, YResolution and
    double exifY = 0;  // ResolutionUnit (2 = per inch, 3 = per cm)
    int exifUnit = 2;
    std::int32_t bmpX = 0;  // when densityFrom is Bmp: pixels per metre as the header has
    std::int32_t bmpY = 0;  // them (a negative value included)

    // The colour components the file stores, as its reader read them (a JPEG file's frame
    // header: 1 grey, 3 colour, 4 CMYK); 0 when the reader does not say.
    int components = 0;

    // What the conversion did: the pixels were turned upright (the EXIF block then says 1 and
    // loses its thumbnail) and converted to sRGB (the profile no longer describes them).
    bool turned = false;
    bool colorsConverted = false;
    // The upright size of the picture when its rows were decoded reduced (for a resize), so
    // that the resize is planned for the picture itself; 0 when they were not.
    std::size_t fullWidth = 0;
    std::size_t fullHeight = 0;
    // The order in which the picture's rows came from its reader and stages when it was read
    // whole: a resize of the picture is fed in that order, as the converter feeds it (the
    // resampler's rounding follows the order).
    RowOrder readOrder = RowOrder::BottomUp;
};

// The resolution for a BMP file, pixels per metre (x, y): 0 when the source had none or only
// an aspect ratio; dots per inch × 10000 / 254 rounded (300 dpi = 11811), dots per cm × 100.
std::pair<std::int32_t, std::int32_t> BmpPixelsPerMetre(const PhotoInfo& info);

// The JFIF density for a JPEG file: a JPEG source's own, exactly; from a BMP file with both
// resolutions above 0, dots per cm = pixels per metre / 100 in 16 bits, as cjpeg writes it;
// nothing otherwise (the library's default, an aspect ratio of 1:1).
std::optional<JfifDensity> JfifDensityFor(const PhotoInfo& info);

// Swaps the horizontal and vertical resolution, for a picture whose sides were swapped.
void SwapResolution(PhotoInfo& info);

}  // namespace pixelbay
