// SPDX-License-Identifier: MIT
#include "panel/PanelLayout.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace pixelbay {
namespace {

struct LayoutRow {
    PanelLayout layout;
    std::string_view name;
    int bits;  // of an index; 0: colour
};

constexpr std::array<LayoutRow, 11> Layouts = {{
    {PanelLayout::MonoH, "mono-h", 1},
    {PanelLayout::MonoHLsb, "mono-h-lsb", 1},
    {PanelLayout::MonoV, "mono-v", 1},
    {PanelLayout::MonoVMsb, "mono-v-msb", 1},
    {PanelLayout::Bits2, "2", 2},
    {PanelLayout::Bits4, "4", 4},
    {PanelLayout::Bits8, "8", 8},
    {PanelLayout::Rgb565, "rgb565", 0},
    {PanelLayout::Rgb565Be, "rgb565-be", 0},
    {PanelLayout::Rgb888, "rgb888", 0},
    {PanelLayout::Planes, "planes", 1},
}};

const LayoutRow& RowOf(PanelLayout layout) {
    for (const LayoutRow& row : Layouts) {
        if (row.layout == layout) return row;
    }
    return Layouts[0];
}

// Both languages' keywords, which no identifier may be.
constexpr std::string_view Keywords[] = {
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char8_t",
    "char16_t",
    "char32_t",
    "class",
    "compl",
    "concept",
    "const",
    "consteval",
    "constexpr",
    "constinit",
    "const_cast",
    "continue",
    "co_await",
    "co_return",
    "co_yield",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "requires",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "union",
    "unsigned",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
    "_Bool",
    "_Complex",
    "_Imaginary",
    "_Alignas",
    "_Noreturn",
};

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string_view PanelLayoutName(PanelLayout layout) { return RowOf(layout).name; }

std::optional<PanelLayout> PanelLayoutFromName(std::string_view name) {
    std::string word(name);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const LayoutRow& row : Layouts) {
        if (row.name == word) return row.layout;
    }
    return std::nullopt;
}

std::string PanelLayoutList() {
    std::string list;
    for (const LayoutRow& row : Layouts) {
        if (!list.empty()) list += ", ";
        list += row.name;
    }
    return list;
}

int IndexBits(PanelLayout layout) { return RowOf(layout).bits; }

bool IsMono(PanelLayout layout) {
    return layout == PanelLayout::MonoH || layout == PanelLayout::MonoHLsb ||
           layout == PanelLayout::MonoV || layout == PanelLayout::MonoVMsb;
}

std::int32_t LayoutEntries(PanelLayout layout) {
    if (layout == PanelLayout::Planes) return 3;
    const int bits = IndexBits(layout);
    return bits == 0 ? 0 : std::int32_t{1} << bits;
}

std::optional<std::uint64_t> LayoutBytes(PanelLayout layout, std::size_t width,
                                         std::size_t height) {
    const std::uint64_t w = width;
    const std::uint64_t h = height;
    // Sides of a picture are below 2^32, so no product of two overflows; a third is checked.
    if (w > UINT32_MAX || h > UINT32_MAX) return std::nullopt;
    switch (layout) {
        case PanelLayout::MonoV:
        case PanelLayout::MonoVMsb:
            return w * ((h + 7) / 8);
        case PanelLayout::Planes:
            return 2 * ((w + 7) / 8) * h;
        case PanelLayout::Rgb565:
        case PanelLayout::Rgb565Be:
            return 2 * w * h;
        case PanelLayout::Rgb888:
            return 3 * w * h;
        default:
            break;
    }
    const auto bits = static_cast<std::uint64_t>(IndexBits(layout));
    return (w * bits + 7) / 8 * h;
}

std::string CIdentifier(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    std::string name;
    for (const char c : path) name += IsIdentifierChar(c) ? c : '_';
    if (name.empty()) return "image";
    if (name[0] >= '0' && name[0] <= '9') name.insert(0, "image_");
    if (std::find(std::begin(Keywords), std::end(Keywords), name) != std::end(Keywords))
        name += '_';
    return name;
}

bool IsSafeCAttribute(std::string_view text) {
    if (text.size() > 200) return false;
    int depth = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        const bool plain = IsIdentifierChar(c) || c == ' ' || c == '.' || c == ',';
        if (quoted) {
            if (!plain) return false;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) return false;
        } else if (!plain) {
            return false;
        }
    }
    return depth == 0 && !quoted;
}

}  // namespace pixelbay
