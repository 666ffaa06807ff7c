// SPDX-License-Identifier: MIT
#include "quantize/FixedPalette.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/Block.h"
#include "quantize/PanelAppearance.h"

namespace pixelbay {
namespace {

// The built-ins as the panels and systems number their colours.
struct BuiltIn {
    std::string_view name;
    std::vector<std::uint32_t> colors;  // 0xRRGGBB, or Unused
};

// An index that the panel does not use.
constexpr std::uint32_t Unused = 0xFF000000;

std::vector<std::uint32_t> GreyRamp(int levels) {
    std::vector<std::uint32_t> colors;
    const int step = 255 / (levels - 1);
    for (int i = 0; i < levels; ++i) {
        const auto v = static_cast<std::uint32_t>(i * step);
        colors.push_back(v << 16 | v << 8 | v);
    }
    return colors;
}

// The 6 × 6 × 6 cube of 00, 33, 66, 99, cc, ff, red varying slowest and blue fastest.
std::vector<std::uint32_t> WebCube() {
    std::vector<std::uint32_t> colors;
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t g = 0; g < 6; ++g) {
            for (std::uint32_t b = 0; b < 6; ++b) {
                colors.push_back((r * 0x33) << 16 | (g * 0x33) << 8 | b * 0x33);
            }
        }
    }
    return colors;
}

const std::array<BuiltIn, 9>& BuiltIns() {
    static const std::array<BuiltIn, 9> table = {{
        {"bw", {0x000000, 0xffffff}},
        {"gray4", GreyRamp(4)},    // 00 55 aa ff
        {"gray16", GreyRamp(16)},  // 00 11 22 ... ff
        // The 16 colours of Windows, in Windows's order.
        {"vga16",
         {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0, 0x808080,
          0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff}},
        {"web216", WebCube()},
        // The order of the common 7-colour e-paper panels: black, white, green, blue, red,
        // yellow, orange.
        {"epaper7", {0x000000, 0xffffff, 0x00ff00, 0x0000ff, 0xff0000, 0xffff00, 0xff8000}},
        // Three- and four-colour e-paper panels: black, white, then their colours.
        {"bwr", {0x000000, 0xffffff, 0xff0000}},
        {"bwry", {0x000000, 0xffffff, 0xffff00, 0xff0000}},
        // Spectra 6 panels take the codes 0 to 6, 4 not being a colour.
        {"spectra6", {0x000000, 0xffffff, 0xffff00, 0xff0000, Unused, 0x0000ff, 0x00ff00}},
    }};
    return table;
}

const std::array<std::string_view, 9> Names = {"bw",      "gray4", "gray16", "vga16",   "web216",
                                               "epaper7", "bwr",   "bwry",   "spectra6"};

// A palette file is a few kilobytes; anything this large is not one (and /dev/zero ends here).
constexpr std::size_t MaxFileBytes = std::size_t{1} << 20;

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A palette made of a list of colours in order; grey when every entry is.
FixedPalette MakePalette(std::string name, const std::vector<std::uint32_t>& colors) {
    FixedPalette palette;
    palette.name = std::move(name);
    palette.count = static_cast<std::int32_t>(colors.size());
    palette.grey = true;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const std::uint32_t c = colors[i];
        if (c == Unused) {
            palette.unused.set(i);
            continue;
        }
        const auto r = static_cast<std::uint8_t>(c >> 16);
        const auto g = static_cast<std::uint8_t>(c >> 8);
        const auto b = static_cast<std::uint8_t>(c);
        palette.entries[4 * i] = r;
        palette.entries[4 * i + 1] = g;
        palette.entries[4 * i + 2] = b;
        if (r != g || g != b) palette.grey = false;
    }
    return palette;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    return line;
}

// A line as a message shows it: quoted, at most 40 characters, bytes that are not printable
// ASCII as '?'.
std::string Shown(std::string_view line) {
    constexpr std::size_t Most = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < line.size() && i < Most; ++i) {
        const char c = line[i];
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (line.size() > Most) out += "...";
    out += "'";
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "rrggbb", any case.
std::optional<std::uint32_t> ParseHexColor(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

// "R G B" and an optional name after more white space: three whole numbers from 0 to 255.
std::optional<std::uint32_t> ParseGimpColor(std::string_view text) {
    std::uint32_t value = 0;
    for (int k = 0; k < 3; ++k) {
        while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
        std::size_t digits = 0;
        std::uint32_t v = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            v = v * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            if (v > 255) return std::nullopt;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        text.remove_prefix(digits);
        // A number ends at white space or at the end of the line, never inside a word.
        if (!text.empty() && !IsSpace(text.front())) return std::nullopt;
        value = value << 8 | v;
    }
    return value;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

PaletteResult Error(std::string text) { return PaletteResult{std::nullopt, std::move(text)}; }

// The palette in the file at `path`; `openError` is errno when the file could not be opened.
PaletteResult ReadPaletteFile(const std::string& path, int& openError) {
    // Opened without waiting, and only a regular file read: a FIFO without a writer would wait
    // for ever, and a device could give bytes without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        openError = errno;
        return Error(std::strerror(openError));
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    FileHandle file(regular ? ::fdopen(fd, "rb") : nullptr);
    if (!file) {
        const int reason = errno;
        ::close(fd);
        if (S_ISDIR(status.st_mode)) return Error(std::strerror(EISDIR));
        if (!regular) return Error("not a regular file (a palette is read from a file)");
        return Error(std::strerror(reason));
    }
    std::string text;
    std::array<char, 1 << 14> buffer;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got > 0) {
            if (text.size() + got > MaxFileBytes) {
                return Error("larger than a palette file can be (more than 1 MiB)");
            }
            text.append(buffer.data(), got);
        }
        if (got < buffer.size()) {
            if (std::ferror(file.get())) return Error(std::strerror(errno));
            break;
        }
    }
    return ParsePaletteText(text, path);
}

}  // namespace

std::span<const std::string_view> BuiltInPaletteNames() { return Names; }

std::string BuiltInPaletteList() {
    std::string list;
    for (const std::string_view name : Names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

std::optional<FixedPalette> BuiltInPalette(std::string_view name) {
    const std::string wanted = LowerCase(name);
    for (const BuiltIn& b : BuiltIns()) {
        if (b.name == wanted) {
            FixedPalette palette = MakePalette(std::string(b.name), b.colors);
            AddPanelAppearance(palette);
            return palette;
        }
    }
    return std::nullopt;
}

PaletteResult ParsePaletteText(std::string_view text, std::string name) {
    // A byte-order mark before the first line is no part of it.
    if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> looks;  // as each colour looks: itself unless a line says
    bool appears = false;
    bool gimp = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string_view line = Trimmed(raw);
        if (lineNumber == 1 && line == "GIMP Palette") {
            gimp = true;
            continue;
        }
        if (line.empty()) continue;
        std::optional<std::uint32_t> color;
        std::optional<std::uint32_t> look;
        if (LowerCase(line) == "unused") {
            color = Unused;
        } else if (gimp) {
            if (line.front() == '#' || StartsWith(line, "Name:") || StartsWith(line, "Columns:")) {
                continue;
            }
            color = ParseGimpColor(line);
            if (!color) {
                return Error("line " + std::to_string(lineNumber) + ": " + Shown(line) +
                             " is not a colour (red, green and blue from 0 to 255)");
            }
        } else {
            // "#rrggbb", or "#rrggbb #RRGGBB": the colour written, then how it looks.
            const std::size_t gap = line.find_first_of(" \t");
            const std::string_view second =
                gap == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(gap));
            color = ParseHexColor(line.substr(0, gap));
            if (color && !second.empty()) {
                look = ParseHexColor(second);
                if (look) appears = true;
            }
            if (!color || (!second.empty() && !look)) {
                return Error("line " + std::to_string(lineNumber) + ": " + Shown(line) +
                             (color ? " is not a colour and its look (#rrggbb #rrggbb)"
                                    : " is not a colour (#rrggbb or rrggbb)"));
            }
        }
        if (colors.size() == MaxPaletteEntries) {
            return Error("more than " + std::to_string(MaxPaletteEntries) + " colours");
        }
        colors.push_back(*color);
        looks.push_back(look.value_or(*color));
    }
    if (std::all_of(colors.begin(), colors.end(), [](std::uint32_t c) { return c == Unused; })) {
        return Error("no colours");
    }
    FixedPalette palette = MakePalette(std::move(name), colors);
    if (appears) {
        palette.appears = true;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            if (palette.unused.test(i)) continue;  // no colour, so no look
            palette.appearance[4 * i] = static_cast<std::uint8_t>(looks[i] >> 16);
            palette.appearance[4 * i + 1] = static_cast<std::uint8_t>(looks[i] >> 8);
            palette.appearance[4 * i + 2] = static_cast<std::uint8_t>(looks[i]);
        }
    }
    return PaletteResult{std::move(palette), {}};
}

PaletteResult ReadPaletteFile(const std::string& path) {
    int openError = 0;
    return ReadPaletteFile(path, openError);
}

PaletteResult FindPalette(const std::string& nameOrPath) {
    if (auto builtIn = BuiltInPalette(nameOrPath)) return PaletteResult{std::move(builtIn), {}};
    int openError = 0;
    PaletteResult file = ReadPaletteFile(nameOrPath, openError);
    // A plain word is taken as a file only when there is one of that name.
    if (openError == ENOENT && nameOrPath.find_first_of("/.") == std::string::npos) {
        return Error("not a palette name (" + BuiltInPaletteList() + ") nor a palette file");
    }
    return file;
}

std::int32_t PaletteBits(std::int32_t count) {
    if (count <= 2) return 1;
    if (count <= 16) return 4;
    return 8;
}

}  // namespace pixelbay
