// SPDX-License-Identifier: MIT
// Resolution on its way between JPEG and BMP files: JFIF density or the EXIF resolution to
// pixels per metre, and pixels per metre to JFIF density as cjpeg writes it.
#include "image/PhotoInfo.h"

#include <gtest/gtest.h>

namespace pixelbay {
namespace {

PhotoInfo Jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
    PhotoInfo info;
    info.densityFrom = DensityFrom::Jfif;
    info.jfif = {unit, x, y};
    return info;
}

PhotoInfo Exif(double x, double y, int unit) {
    PhotoInfo info;
    info.densityFrom = DensityFrom::Exif;
    info.exifX = x;
    info.exifY = y;
    info.exifUnit = unit;
    return info;
}

PhotoInfo Bmp(std::int32_t x, std::int32_t y) {
    PhotoInfo info;
    info.densityFrom = DensityFrom::Bmp;
    info.bmpX = x;
    info.bmpY = y;
    return info;
}

TEST(BmpPixelsPerMetre, FromEverySource) {
    const struct {
        const char* name;
        PhotoInfo info;
        std::int32_t x, y;
    } Cases[] = {
        {"none", PhotoInfo{}, 0, 0},
        {"300 dpi", Jfif(1, 300, 300), 11811, 11811},
        {"72 by 96 dpi, rounded", Jfif(1, 72, 96), 2835, 3780},
        {"118 dots per cm", Jfif(2, 118, 59), 11800, 5900},
        {"an aspect ratio only", Jfif(0, 1, 2), 0, 0},
        {"JFIF unit beyond 2", Jfif(3, 300, 300), 0, 0},
        {"EXIF 300 per inch", Exif(300, 300, 2), 11811, 11811},
        {"EXIF 72.5 per cm", Exif(72.5, 10, 3), 7250, 1000},
        {"EXIF beyond the field", Exif(4e9, 1, 3), INT32_MAX, 100},
        {"BMP kept as it is", Bmp(-5, 3780), -5, 3780},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto [x, y] = BmpPixelsPerMetre(c.info);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// From a BMP file: dots per inch where both sides are a whole number of them (round(D / 0.0254)
// pixels per metre), else dots per cm as cjpeg writes them.
TEST(JfifDensityFor, FromBmpInInchesWhereWholeElseAsCjpeg) {
    const struct {
        const char* name;
        PhotoInfo info;
        bool written;
        std::uint8_t unit;
        std::uint16_t x, y;
    } Cases[] = {
        {"none", PhotoInfo{}, false, 0, 0, 0},
        {"BMP 300 and 96 dpi", Bmp(11811, 3780), true, 1, 300, 96},
        {"BMP 72 dpi", Bmp(2835, 2835), true, 1, 72, 72},
        {"BMP not a whole number of dpi", Bmp(11810, 3780), true, 2, 118, 37},
        {"BMP one side whole only", Bmp(11811, 3000), true, 2, 118, 30},
        {"BMP below 100 per metre", Bmp(99, 99), true, 2, 0, 0},
        {"BMP 0 on one side", Bmp(0, 3780), false, 0, 0, 0},
        {"BMP negative", Bmp(-3780, 3780), false, 0, 0, 0},
        {"BMP beyond 16 bits, cut", Bmp(10000000, 6553600), true, 2, 34464, 0},
        {"JPEG's own, exactly", Jfif(0, 4, 3), true, 0, 4, 3},
        {"EXIF stays in its block", Exif(300, 300, 2), false, 0, 0, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto density = JfifDensityFor(c.info);
        ASSERT_EQ(density.has_value(), c.written);
        if (!density) continue;
        EXPECT_EQ(density->unit, c.unit);
        EXPECT_EQ(density->x, c.x);
        EXPECT_EQ(density->y, c.y);
    }
}

TEST(SwapResolution, EverySource) {
    PhotoInfo info = Jfif(1, 300, 200);
    info.exifX = 1;
    info.exifY = 2;
    info.bmpX = 3;
    info.bmpY = 4;
    SwapResolution(info);
    EXPECT_EQ(info.jfif.x, 200);
    EXPECT_EQ(info.jfif.y, 300);
    EXPECT_EQ(info.exifX, 2);
    EXPECT_EQ(info.bmpX, 4);
    EXPECT_EQ(info.bmpY, 3);
}

}  // namespace
}  // namespace pixelbay
