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
        // 100 cm per metre, cut to 16 bits as cjpeg's BMP reader does.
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
