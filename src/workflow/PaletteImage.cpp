// SPDX-License-Identifier: MIT
#include "workflow/PaletteImage.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/Block.h"
#include "image/Reporter.h"
#include "workflow/Pipeline.h"

namespace pixelbay {
namespace {

// Keeps what the road reports, instead of showing it.
class KeptReports final : public ReportSink {
public:
    void Show(const std::string& text) override { Keep(text); }
    Answer Ask(const std::string& text) override {
        Keep(text);
        return Answer::Cancel;
    }
    void ShowLibraryMessage(const std::string& text) override { Keep(text); }
    const std::string& first() const { return first_; }

private:
    void Keep(const std::string& text) {
        if (first_.empty()) first_ = text;
    }
    std::string first_;
};

// Whether the file starts as a picture does.
bool LooksLikePicture(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::array<unsigned char, 8> start{};
    const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
    static constexpr unsigned char Png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') return true;
    return got == 8 && std::memcmp(start.data(), Png, 8) == 0;
}

PaletteResult Error(std::string text) { return PaletteResult{std::nullopt, std::move(text)}; }

}  // namespace

PaletteResult ReadPaletteImage(const std::string& path) {
    KeptReports reports;
    const ScopedReportSink scope(reports);
    const InputFile input = OpenInputFile(path);
    Pipeline road = Pipeline::FromInput(input, path, ConvertSettings{}, FileKind::None);
    Picture picture;
    if (road.ReadPicture(picture) != 1 || !picture.pixels) {
        return Error(reports.first().empty() ? "cannot be read as a picture" : reports.first());
    }
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    if (width == 0 || height == 0) return Error("a picture without pixels has no colours");
    // A bit for each of the 2^24 colours: which were met.
    std::vector<std::uint64_t> seen(std::size_t{1} << 18, 0);
    std::string text;  // the palette as "#rrggbb" lines, which the parser takes
    std::int32_t count = 0;
    // Canonical rows: row 0 is the bottom one, so reading order starts at the last.
    for (std::size_t y = height; y-- > 0;) {
        const std::uint8_t* row = picture.pixels.get() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            const std::uint32_t color = static_cast<std::uint32_t>(p[2]) << 16 |
                                        static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            std::uint64_t& word = seen[color >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (color & 63);
            if (word & bit) continue;
            word |= bit;
            if (++count > MaxPaletteEntries) {
                return Error("more than " + std::to_string(MaxPaletteEntries) + " colours");
            }
            char line[16];
            std::snprintf(line, sizeof line, "#%06x\n", static_cast<unsigned>(color));
            text += line;
        }
    }
    return ParsePaletteText(text, path);
}

PaletteResult FindPaletteOrImage(const std::string& nameOrPath) {
    if (!BuiltInPalette(nameOrPath) && LooksLikePicture(nameOrPath)) {
        return ReadPaletteImage(nameOrPath);
    }
    return FindPalette(nameOrPath);
}

}  // namespace pixelbay
