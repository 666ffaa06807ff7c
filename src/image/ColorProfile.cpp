// SPDX-License-Identifier: MIT
#include "image/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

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
    if (!srgb) return nullptr;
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
