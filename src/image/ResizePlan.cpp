// SPDX-License-Identifier: MIT
// ResizePlan.cpp: parsing and planning of a resize.
#include "image/ResizePlan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "image/Reporter.h"

namespace pixelbay {
namespace {

using Wide = WideSize;

// The whole number in `digits` (decimal digits only, at least one), or nothing; a number of
// more than 18 digits is taken as too large (the largest that ends up in int64).
std::optional<std::int64_t> Side(std::string_view digits, bool& tooLarge) {
    if (digits.empty()) return std::nullopt;
    if (digits.size() > 18) {
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        tooLarge = true;
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// The basic colours of the web's first palette, by the names users type.
constexpr std::array<NamedColor, 18> Colors{{
    {"white", 0xFFFFFF},
    {"black", 0x000000},
    {"red", 0xFF0000},
    {"green", 0x008000},
    {"blue", 0x0000FF},
    {"yellow", 0xFFFF00},
    {"cyan", 0x00FFFF},
    {"magenta", 0xFF00FF},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"silver", 0xC0C0C0},
    {"maroon", 0x800000},
    {"olive", 0x808000},
    {"lime", 0x00FF00},
    {"teal", 0x008080},
    {"navy", 0x000080},
    {"purple", 0x800080},
    {"orange", 0xFFA500},
}};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != b[i]) return false;
    }
    return true;
}

}  // namespace

bool ParseResizeSize(std::string_view text, ResizeRequest& request, std::string& reason) {
    const std::size_t x = text.find_first_of("xX");
    if (text.find('-') != std::string_view::npos) {
        reason = "a side cannot be negative";
        return false;
    }
    if (x == std::string_view::npos || text.find_first_of("xX", x + 1) != std::string_view::npos) {
        reason = "the size must be WxH, Wx or xH in whole pixels";
        return false;
    }
    const std::string_view left = text.substr(0, x);
    const std::string_view right = text.substr(x + 1);
    bool tooLarge = false;
    const std::optional<std::int64_t> width = Side(left, tooLarge);
    const std::optional<std::int64_t> height = Side(right, tooLarge);
    if (tooLarge) {
        reason = "the resized picture would pass the limit of 2147483647 bytes";
        return false;
    }
    if ((!left.empty() && !width) || (!right.empty() && !height) || (!width && !height)) {
        reason = "the size must be WxH, Wx or xH in whole pixels";
        return false;
    }
    if ((width && *width == 0) || (height && *height == 0)) {
        reason = "a side cannot be 0";
        return false;
    }
    // The box alone: a row of its width, a column of its height, or both sides together.
    const std::uint64_t w = width ? static_cast<std::uint64_t>(*width) : 1;
    const std::uint64_t h = height ? static_cast<std::uint64_t>(*height) : 1;
    if (Wide{w} * h * 3 > MaxResizeBytes) {
        reason = "the resized picture would pass the limit of 2147483647 bytes";
        return false;
    }
    request.width = width.value_or(0);
    request.height = height.value_or(0);
    return true;
}

bool ParseResizeFit(std::string_view text, ResizeFit& fit) {
    for (const ResizeFit each :
         {ResizeFit::Inside, ResizeFit::Cover, ResizeFit::Pad, ResizeFit::Stretch}) {
        if (text == ResizeFitName(each)) {
            fit = each;
            return true;
        }
    }
    return false;
}

const char* ResizeFitName(ResizeFit fit) {
    switch (fit) {
        case ResizeFit::Inside:
            return "inside";
        case ResizeFit::Cover:
            return "cover";
        case ResizeFit::Pad:
            return "pad";
        case ResizeFit::Stretch:
            return "stretch";
    }
    return "inside";
}

bool ParseBackgroundColor(std::string_view text, std::uint32_t& color) {
    if (text.size() == 7 && text[0] == '#') {
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
        if (error != std::errc{} || end != text.data() + 7) return false;
        color = value;
        return true;
    }
    for (const NamedColor& named : Colors) {
        if (SameName(text, named.name)) {
            color = named.rgb;
            return true;
        }
    }
    return false;
}

const std::vector<std::string_view>& ResizeColorNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const NamedColor& named : Colors) all.push_back(named.name);
        return all;
    }();
    return names;
}

std::optional<ResizePlan> PlanResize(std::size_t width, std::size_t height,
                                     const ResizeRequest& request) {
    if (width == 0 || height == 0 || request.width < 0 || request.height < 0 ||
        (request.width == 0 && request.height == 0)) {
        return std::nullopt;
    }
    const auto boxW = static_cast<std::uint64_t>(request.width);
    const auto boxH = static_cast<std::uint64_t>(request.height);
    ResizePlan plan;
    plan.sourceWidth = width;
    plan.sourceHeight = height;
    plan.cropWidth = width;
    plan.cropHeight = height;
    if (boxW == 0 || boxH == 0) {
        // One side: that side, the other from the aspect ratio, whatever the fit.
        plan.scaledWidth = boxW != 0 ? boxW : ScaledSide(width, boxH, height);
        plan.scaledHeight = boxH != 0 ? boxH : ScaledSide(height, boxW, width);
    } else if (request.fit == ResizeFit::Stretch) {
        plan.scaledWidth = boxW;
        plan.scaledHeight = boxH;
    } else {
        // Whether the box's width binds: boxW / width <= boxH / height.
        const bool widthBinds = Wide{boxW} * height <= Wide{boxH} * width;
        if (request.fit == ResizeFit::Cover) {
            // The larger scale; the kept part of the source has the box's aspect ratio.
            if (!widthBinds) {
                plan.scaledWidth = boxW;
                plan.scaledHeight = std::max<std::size_t>(boxH, ScaledSide(height, boxW, width));
                plan.cropHeight = std::min(height, ScaledSide(boxH, width, boxW));
                plan.cropY = (height - plan.cropHeight) / 2;
                plan.offsetY = -static_cast<std::int64_t>((plan.scaledHeight - boxH) / 2);
            } else {
                plan.scaledHeight = boxH;
                plan.scaledWidth = std::max<std::size_t>(boxW, ScaledSide(width, boxH, height));
                plan.cropWidth = std::min(width, ScaledSide(boxW, height, boxH));
                plan.cropX = (width - plan.cropWidth) / 2;
                plan.offsetX = -static_cast<std::int64_t>((plan.scaledWidth - boxW) / 2);
            }
        } else if (widthBinds) {
            plan.scaledWidth = boxW;
            plan.scaledHeight = std::min<std::size_t>(boxH, ScaledSide(height, boxW, width));
        } else {
            plan.scaledHeight = boxH;
            plan.scaledWidth = std::min<std::size_t>(boxW, ScaledSide(width, boxH, height));
        }
    }
    const bool box = boxW != 0 && boxH != 0;
    if (box && (request.fit == ResizeFit::Pad || request.fit == ResizeFit::Cover)) {
        plan.canvasWidth = boxW;
        plan.canvasHeight = boxH;
        if (request.fit == ResizeFit::Pad) {
            plan.offsetX = static_cast<std::int64_t>((boxW - plan.scaledWidth) / 2);
            plan.offsetY = static_cast<std::int64_t>((boxH - plan.scaledHeight) / 2);
        }
    } else {
        plan.canvasWidth = plan.scaledWidth;
        plan.canvasHeight = plan.scaledHeight;
    }
    if (Wide{plan.canvasWidth} * plan.canvasHeight * 3 > MaxResizeBytes) return std::nullopt;
    return plan;
}

}  // namespace pixelbay
