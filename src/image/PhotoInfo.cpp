// SPDX-License-Identifier: MIT
#include "image/PhotoInfo.h"

#include <cmath>

namespace pixelbay {
namespace {

// A resolution per inch or per cm as pixels per metre, rounded, held to what the field takes.
std::int32_t PerMetre(double value, int unit) {
    const double perMetre = unit == 2 ? value * 10000.0 / 254.0 : value * 100.0;
    if (!(perMetre > 0)) return 0;
    if (perMetre >= INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(std::lround(perMetre));
}

}  // namespace

std::pair<std::int32_t, std::int32_t> BmpPixelsPerMetre(const PhotoInfo& info) {
    switch (info.densityFrom) {
        case DensityFrom::Jfif:
            if (info.jfif.unit != 1 && info.jfif.unit != 2) return {0, 0};
            // JFIF's 1 is per inch, 2 per cm; EXIF numbers them 2 and 3.
            return {PerMetre(info.jfif.x, info.jfif.unit + 1),
                    PerMetre(info.jfif.y, info.jfif.unit + 1)};
        case DensityFrom::Exif:
            return {PerMetre(info.exifX, info.exifUnit), PerMetre(info.exifY, info.exifUnit)};
        case DensityFrom::Bmp:
            return {info.bmpX, info.bmpY};
        case DensityFrom::None:
            break;
    }
    return {0, 0};
}

std::optional<JfifDensity> JfifDensityFor(const PhotoInfo& info) {
    if (info.densityFrom == DensityFrom::Jfif) return info.jfif;
    if (info.densityFrom == DensityFrom::Bmp && info.bmpX > 0 && info.bmpY > 0) {
        // Pixels per metre that a whole number of dots per inch gives (round(D / 0.0254): 11811
        // for 300, 2835 for 72) are written as those dots per inch, so that 300 dpi stays 300
        // through a BMP file and back, and readers that take only inches see it.
        const auto dpi = [](std::int32_t ppm) -> std::uint16_t {
            const std::int64_t d = (std::int64_t{ppm} * 254 + 5000) / 10000;
            if (d < 1 || d > 65535 || (d * 10000 + 127) / 254 != ppm) return 0;
            return static_cast<std::uint16_t>(d);
        };
        const std::uint16_t x = dpi(info.bmpX);
        const std::uint16_t y = dpi(info.bmpY);
        if (x != 0 && y != 0) return JfifDensity{1, x, y};
        // Otherwise 100 cm per metre, cut to 16 bits as cjpeg's BMP reader does.
        return JfifDensity{2, static_cast<std::uint16_t>(info.bmpX / 100),
                           static_cast<std::uint16_t>(info.bmpY / 100)};
    }
    return std::nullopt;
}

void SwapResolution(PhotoInfo& info) {
    std::swap(info.jfif.x, info.jfif.y);
    std::swap(info.exifX, info.exifY);
    std::swap(info.bmpX, info.bmpY);
}

}  // namespace pixelbay
