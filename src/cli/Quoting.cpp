// SPDX-License-Identifier: MIT
#include "cli/Quoting.h"

#include <cstdint>

namespace pixelbay {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when
// its first byte does not start one (overlong forms, surrogates and values beyond U+10FFFF
// are not well-formed). Plain ASCII is 1.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;  // the range of the second byte
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        if (first == 0xe0) low = 0xa0;
        if (first == 0xed) high = 0x9f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

// Bytes at the start of `text` that a terminal would act upon rather than show: C0 controls,
// DEL, C1 controls (U+0080 to U+009F) and bytes that are not UTF-8. 0 when the next character
// is a plain one.
std::size_t UnsafeLength(std::string_view text) {
    const auto first = static_cast<std::uint8_t>(text[0]);
    if (first < 0x20 || first == 0x7f) return 1;
    const std::size_t length = Utf8Length(text);
    if (length == 0) return 1;
    if (length == 2 && first == 0xc2 && static_cast<std::uint8_t>(text[1]) <= 0x9f) return 2;
    return 0;
}

void AppendOctal(std::string& out, std::uint8_t byte) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + (byte >> 6)));
    out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (byte & 7)));
}

void AppendShellEscape(std::string& out, std::uint8_t byte) {
    switch (byte) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            AppendOctal(out, byte);
    }
}

std::string ShellQuoted(std::string_view name) {
    std::string out;
    bool inQuotes = false;   // inside '...'
    bool inEscapes = false;  // inside $'...'
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t unsafe = UnsafeLength(name.substr(i));
        if (unsafe > 0) {
            if (inQuotes) out.push_back('\'');
            inQuotes = false;
            if (!inEscapes) out += "$'";
            inEscapes = true;
            for (std::size_t k = 0; k < unsafe; ++k) {
                AppendShellEscape(out, static_cast<std::uint8_t>(name[i + k]));
            }
            i += unsafe;
            continue;
        }
        if (inEscapes) out.push_back('\'');
        inEscapes = false;
        if (!inQuotes) out.push_back('\'');
        inQuotes = true;
        // A whole character at a time: the bytes after the first of a UTF-8 sequence are
        // not characters of their own.
        const std::size_t length = Utf8Length(name.substr(i));
        if (name[i] == '\'') {
            out += "'\\''";
        } else {
            out.append(name.substr(i, length));
        }
        i += length;
    }
    if (inQuotes || inEscapes) out.push_back('\'');
    return out;
}

}  // namespace

bool IsPrintableName(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); i += Utf8Length(name.substr(i))) {
        if (UnsafeLength(name.substr(i)) > 0) return false;
    }
    return true;
}

std::string ShownName(std::string_view name) {
    return IsPrintableName(name) ? std::string(name) : ShellQuoted(name);
}

std::string QuotedName(std::string_view name) {
    if (!IsPrintableName(name)) return ShellQuoted(name);
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('\'');
    out.append(name);
    out.push_back('\'');
    return out;
}

std::string JsonString(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = Utf8Length(text.substr(i));
        if (length == 0) {
            out += "\\udc";
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 15]);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\u00";
                    out.push_back(Hex[byte >> 4]);
                    out.push_back(Hex[byte & 15]);
                } else {
                    out.push_back(static_cast<char>(byte));
                }
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

}  // namespace pixelbay
