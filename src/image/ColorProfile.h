// SPDX-License-Identifier: MIT
// ColorProfile.h: pixels described by an embedded ICC profile converted to sRGB with Little CMS
// 2: relative colorimetric intent, no black-point compensation, 8 bits per sample. One transform
// is made per picture and shared by the threads that convert its rows (it keeps no cache of
// the last pixel, so it holds no state between calls). Each transform has its own Little CMS
// context, so nothing is shared between pictures or threads either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <cstddef>

namespace pixelbay {

// How the pixels that go into the transform are laid out.
enum class PixelLayout {
    Bgr,           // 3 bytes: blue, green, red
    Gray,          // 1 byte
    CmykInverted,  // 4 bytes: cyan, magenta, yellow, black, 255 = no ink (Adobe's JPEG files)
};

std::size_t LayoutBytes(PixelLayout layout);

class SrgbTransform {
public:
    // The transform for pixels in `layout` described by `profile`; null when the profile is
    // damaged, is not for pixels of that kind, no transform can be made from it, or the
    // transform would destroy the picture (white not near white, black not near black, a
    // middle grey not between them, primaries or inks that collapse, a NaN). Reports
    // nothing: the caller says why the profile is left unused.
    static std::unique_ptr<SrgbTransform> Make(std::span<const std::uint8_t> profile,
                                               PixelLayout layout);
    ~SrgbTransform();
    SrgbTransform(const SrgbTransform&) = delete;
    SrgbTransform& operator=(const SrgbTransform&) = delete;

    PixelLayout layout() const { return layout_; }
    // Converts `pixels` pixels from `in` (in the layout) to blue-green-red in `out`. `in` and
    // `out` may be the same for Bgr. Safe to call from several threads at once.
    void Convert(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const;

private:
    SrgbTransform() = default;
    void* context_ = nullptr;
    void* transform_ = nullptr;
    PixelLayout layout_ = PixelLayout::Bgr;
};

}  // namespace pixelbay
