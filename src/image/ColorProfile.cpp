// SPDX-License-Identifier: MIT
#include "image/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace pixelbay {
namespace {

// Little CMS says why a profile does not load; the caller gives its own one warning instead.
void IgnoreCmsError(cmsContext, cmsUInt32Number, const char*) {}

cmsColorSpaceSignature SpaceOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray:
            return cmsSigGrayData;
        case PixelLayout::CmykInverted:
            return cmsSigCmykData;
        case PixelLayout::Bgr:
            break;
    }
    return cmsSigRgbData;
}

cmsUInt32Number FormatterOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray:
            return TYPE_GRAY_8;
        case PixelLayout::CmykInverted:
            return TYPE_CMYK_8_REV;
        case PixelLayout::Bgr:
            break;
    }
    return TYPE_BGR_8;
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// A colour in sRGB, each sample 0 to 1.
using Rgb = std::array<double, 3>;

double Distance(const Rgb& a, const Rgb& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

double Lightness(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Whether the transform from `in` keeps a picture a picture: a profile can load and make a
// transform and still map every pixel to black or white (a curve of gamma 0 or below, colorants
// of zero) or fold its colours onto a few (colorants alike). A few pixels are converted in
// floating point, where nothing is clipped and a NaN shows: white must come out near white,
// black near black, a middle grey between them, and each primary (each ink, for CMYK) away
// from black, white and the others. The bounds leave room for any real device: a press black
// without black-point compensation is far darker than they ask.
bool KeepsAPicture(cmsContext context, cmsHPROFILE in, cmsHPROFILE srgb, PixelLayout layout) {
    constexpr double WhiteAtLeast = 0.8;  // every sample of white
    constexpr double BlackAtMost = 0.5;   // every sample of black
    constexpr double Apart = 0.1;         // a primary from white, black and the others
    // White, black, middle grey, then the primaries, as Little CMS's floating-point formats
    // have them (samples 0 to 1; CMYK in percent of ink). Little CMS mixes no floating-point
    // format with an 8-bit one, so the probe has a transform of its own.
    std::vector<std::array<double, 4>> probes;
    cmsUInt32Number format = TYPE_RGB_DBL;
    std::size_t channels = 3;
    switch (layout) {
        case PixelLayout::Gray:
            probes = {{1}, {0}, {0.5}};
            format = TYPE_GRAY_DBL;
            channels = 1;
            break;
        case PixelLayout::CmykInverted:
            probes = {{0, 0, 0, 0},   {100, 100, 100, 100}, {0, 0, 0, 50},
                      {100, 0, 0, 0}, {0, 100, 0, 0},       {0, 0, 100, 0}};
            format = TYPE_CMYK_DBL;
            channels = 4;
            break;
        case PixelLayout::Bgr:
            probes = {{1, 1, 1}, {0, 0, 0}, {0.5, 0.5, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            break;
    }
    const cmsHTRANSFORM probe = cmsCreateTransformTHR(
        context, in, format, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (probe == nullptr) return false;
    std::vector<double> pixels;
    for (const auto& p : probes) {
        pixels.insert(pixels.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(channels));
    }
    std::vector<Rgb> out(probes.size());
    cmsDoTransform(probe, pixels.data(), out.data(), static_cast<cmsUInt32Number>(probes.size()));
    cmsDeleteTransform(probe);
    for (const Rgb& c : out) {
        for (const double v : c) {
            if (!std::isfinite(v)) return false;
        }
    }
    const Rgb& white = out[0];
    const Rgb& black = out[1];
    const Rgb& grey = out[2];
    if (*std::min_element(white.begin(), white.end()) < WhiteAtLeast ||
        *std::max_element(black.begin(), black.end()) > BlackAtMost) {
        return false;
    }
    if (Lightness(grey) <= Lightness(black) + Apart / 2 ||
        Lightness(grey) >= Lightness(white) - Apart / 2) {
        return false;
    }
    for (std::size_t i = 3; i < out.size(); ++i) {
        if (Distance(out[i], white) < Apart || Distance(out[i], black) < Apart) return false;
        for (std::size_t j = 3; j < i; ++j) {
            if (Distance(out[i], out[j]) < Apart) return false;
        }
    }
    return true;
}

}  // namespace

std::size_t LayoutBytes(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray:
            return 1;
        case PixelLayout::CmykInverted:
            return 4;
        case PixelLayout::Bgr:
            break;
    }
    return 3;
}

std::unique_ptr<SrgbTransform> SrgbTransform::Make(std::span<const std::uint8_t> profile,
                                                   PixelLayout layout) {
    if (profile.empty() || profile.size() > UINT32_MAX) return nullptr;
    std::unique_ptr<SrgbTransform> made(new (std::nothrow) SrgbTransform);
    if (!made) return nullptr;
    made->layout_ = layout;
    const cmsContext context = cmsCreateContext(nullptr, nullptr);
    made->context_ = context;
    if (context == nullptr) return nullptr;
    cmsSetLogErrorHandlerTHR(context, IgnoreCmsError);

    const ProfileHandle in(cmsOpenProfileFromMemTHR(context, profile.data(),
                                                    static_cast<cmsUInt32Number>(profile.size())));
    if (!in || cmsGetColorSpace(in.get()) != SpaceOf(layout)) return nullptr;
    switch (cmsGetDeviceClass(in.get())) {
        case cmsSigInputClass:
        case cmsSigDisplayClass:
        case cmsSigOutputClass:
        case cmsSigColorSpaceClass:
            break;
        default:
            return nullptr;  // links, abstract and named-colour profiles describe no pixels
    }
    const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(context));
    if (!srgb || !KeepsAPicture(context, in.get(), srgb.get(), layout)) return nullptr;
    // Without the one-pixel cache a transform keeps no state between calls, so threads share it.
    made->transform_ =
        cmsCreateTransformTHR(context, in.get(), FormatterOf(layout), srgb.get(), TYPE_BGR_8,
                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (made->transform_ == nullptr) return nullptr;
    return made;
}

SrgbTransform::~SrgbTransform() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
    if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void SrgbTransform::Convert(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const {
    // Little CMS counts pixels in 32 bits.
    constexpr std::size_t Most = UINT32_MAX;
    while (pixels > 0) {
        const std::size_t n = std::min(pixels, Most);
        cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(n));
        in += n * LayoutBytes(layout_);
        out += n * 3;
        pixels -= n;
    }
}

// The queue the calling thread fills with pieces of rows and the workers empty.
}  // namespace pixelbay
