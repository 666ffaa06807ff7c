// SPDX-License-Identifier: MIT
#include "quantize/FixedPalette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "quantize/PanelAppearance.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The colours of a palette as 0xRRGGBB, in index order.
std::vector<std::uint32_t> Colors(const FixedPalette& palette) {
    std::vector<std::uint32_t> colors;
    for (std::int32_t j = 0; j < palette.count; ++j) {
        colors.push_back(static_cast<std::uint32_t>(palette.entries[4 * j]) << 16 |
                         static_cast<std::uint32_t>(palette.entries[4 * j + 1]) << 8 |
                         palette.entries[4 * j + 2]);
    }
    return colors;
}

// Everything from `count` on (and every spare byte) is zero.
void ExpectZeroBeyond(const FixedPalette& palette) {
    for (std::size_t j = 0; j < 256; ++j) {
        if (static_cast<std::int32_t>(j) >= palette.count) {
            EXPECT_EQ(
                palette.entries[4 * j] | palette.entries[4 * j + 1] | palette.entries[4 * j + 2], 0)
                << "entry " << j;
        }
        EXPECT_EQ(palette.entries[4 * j + 3], 0) << "spare byte of entry " << j;
    }
}

// clang-format off
TEST(BuiltInPalette, ExactTablesInTheirOrder) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> colors;
        bool grey;
    } Cases[] = {
        {"bw", {0x000000, 0xffffff}, true},
        {"gray4", {0x000000, 0x555555, 0xaaaaaa, 0xffffff}, true},
        {"gray16", {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666,
                    0x777777, 0x888888, 0x999999, 0xaaaaaa, 0xbbbbbb, 0xcccccc, 0xdddddd,
                    0xeeeeee, 0xffffff}, true},
        {"vga16", {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                   0xc0c0c0, 0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff,
                   0x00ffff, 0xffffff}, false},
        {"epaper7", {0x000000, 0xffffff, 0x00ff00, 0x0000ff, 0xff0000, 0xffff00, 0xff8000}, false},
        // The panels' own codes: black 0, white 1, then their colours.
        {"bwr", {0x000000, 0xffffff, 0xff0000}, false},
        {"bwry", {0x000000, 0xffffff, 0xffff00, 0xff0000}, false},
        {"spectra6", {0x000000, 0xffffff, 0xffff00, 0xff0000, 0x000000, 0x0000ff, 0x00ff00}, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto palette = BuiltInPalette(c.name);
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->name, c.name);
        EXPECT_THAT(Colors(*palette), ElementsAreArray(c.colors));
        EXPECT_EQ(palette->grey, c.grey);
        ExpectZeroBeyond(*palette);
    }
}
// clang-format on

TEST(BuiltInPalette, Web216IsTheCubeWithRedSlowest) {
    const auto palette = BuiltInPalette("web216");
    ASSERT_TRUE(palette);
    const std::vector<std::uint32_t> colors = Colors(*palette);
    ASSERT_EQ(colors.size(), 216u);
    EXPECT_FALSE(palette->grey);
    ExpectZeroBeyond(*palette);
    // The first and last steps of each channel, the blue fastest and the red slowest.
    EXPECT_EQ(colors[0], 0x000000u);
    EXPECT_EQ(colors[1], 0x000033u);
    EXPECT_EQ(colors[5], 0x0000ffu);
    EXPECT_EQ(colors[6], 0x003300u);
    EXPECT_EQ(colors[35], 0x00ffffu);
    EXPECT_EQ(colors[36], 0x330000u);
    EXPECT_EQ(colors[43], 0x333333u);
    EXPECT_EQ(colors[121], 0x996633u);
    EXPECT_EQ(colors[180], 0xff0000u);
    EXPECT_EQ(colors[215], 0xffffffu);
    // Every colour in ascending order, each channel one of the six steps.
    const std::set<std::uint32_t> steps = {0x00, 0x33, 0x66, 0x99, 0xcc, 0xff};
    for (std::size_t i = 1; i < colors.size(); ++i) EXPECT_LT(colors[i - 1], colors[i]);
    for (const std::uint32_t c : colors) {
        EXPECT_TRUE(steps.count(c >> 16) && steps.count((c >> 8) & 0xff) && steps.count(c & 0xff))
            << std::hex << c;
    }
}

TEST(BuiltInPalette, NamesInAnyCaseAndNothingElse) {
    EXPECT_TRUE(BuiltInPalette("EPaper7"));
    EXPECT_TRUE(BuiltInPalette("BW"));
    EXPECT_FALSE(BuiltInPalette("sepia"));
    EXPECT_FALSE(BuiltInPalette(""));
    EXPECT_FALSE(BuiltInPalette("bw "));
    EXPECT_EQ(BuiltInPaletteList(),
              "bw, gray4, gray16, vga16, web216, epaper7, bwr, bwry, spectra6");
    for (const auto name : BuiltInPaletteNames()) EXPECT_TRUE(BuiltInPalette(name)) << name;
}

TEST(BuiltInPalette, OnlySpectra6HasAnUnusedCode) {
    for (const auto name : BuiltInPaletteNames()) {
        SCOPED_TRACE(name);
        const FixedPalette palette = *BuiltInPalette(name);
        std::bitset<MaxPaletteEntries> unused;
        if (name == "spectra6") unused.set(4);
        EXPECT_EQ(palette.unused, unused);
    }
    // Unused lines of a file are marked as such, at their places.
    const PaletteResult file = ParsePaletteText("unused\n#ffffff\nunused\n", "");
    ASSERT_TRUE(file.palette);
    EXPECT_EQ(file.palette->count, 3);
    EXPECT_TRUE(file.palette->unused.test(0) && file.palette->unused.test(2));
    EXPECT_EQ(file.palette->unused.count(), 2u);
}

TEST(PaletteBits, SmallestDepthThatHoldsTheEntries) {
    const struct {
        std::int32_t count;
        std::int32_t bits;
    } Cases[] = {{1, 1}, {2, 1}, {3, 4}, {7, 4}, {16, 4}, {17, 8}, {216, 8}, {256, 8}};
    for (const auto& c : Cases) EXPECT_EQ(PaletteBits(c.count), c.bits) << c.count;
}

std::string Lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

TEST(ParsePaletteText, ColorsAndRefusals) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> colors;  // empty when refused
        const char* error;
    } Cases[] = {
        {"hex lines", "#000000\n#FFffff\n#ff8000\n", {0x000000, 0xffffff, 0xff8000}, ""},
        {"blank lines, spaces, CRLF and no last newline",
         "\n  #102030 \r\n\r\n\t#a0b0c0",
         {0x102030, 0xa0b0c0},
         ""},
        {"byte-order mark", "\xEF\xBB\xBF#010203\n", {0x010203}, ""},
        {"GIMP palette",
         "GIMP Palette\nName: Panel\nColumns: 4\n#\n# the panel's colours\n"
         "  0   0   0\tBlack\n255 255 255\tWhite\n255 128   0 Deep orange\n",
         {0x000000, 0xffffff, 0xff8000},
         ""},
        {"GIMP palette, CRLF", "GIMP Palette\r\n1 2 3\r\n", {0x010203}, ""},
        {"a palette of 256", Lines(256, "#123456"), std::vector<std::uint32_t>(256, 0x123456), ""},
        {"empty", "", {}, "no colours"},
        {"blank lines only", "\n \n\r\n", {}, "no colours"},
        {"GIMP header alone", "GIMP Palette\nName: x\n# nothing\n", {}, "no colours"},
        {"257 colours", Lines(257, "#000000"), {}, "more than 256 colours"},
        {"short colour on line 3",
         "#000000\n\n#12345\n",
         {},
         "line 3: '#12345' is not a colour (#rrggbb or rrggbb)"},
        {"Lospec .hex: no hash", "000000\nFF8000\n", {0x000000, 0xff8000}, ""},
        {"seven digits",
         "#000000\n1234567\n",
         {},
         "line 2: '1234567' is not a colour (#rrggbb or rrggbb)"},
        {"an unused index keeps its place, black",
         "#ff0000\nUnused\n#00ff00\n",
         {0xff0000, 0x000000, 0x00ff00},
         ""},
        {"GIMP: unused", "GIMP Palette\n1 2 3\nunused\n", {0x010203, 0x000000}, ""},
        {"unused lines alone", "unused\nunused\n", {}, "no colours"},
        {"257 entries with unused ones",
         Lines(256, "unused") + "#000000\n",
         {},
         "more than 256 colours"},
        {"not hex", "#00000g\n", {}, "line 1: '#00000g' is not a colour (#rrggbb or rrggbb)"},
        {"a comment in a list of hex colours",
         "# colours\n#000000\n",
         {},
         "line 1: '# colours' is not a colour (#rrggbb or rrggbb)"},
        {"control bytes are not shown",
         "#00\x01\x1b[0m\n",
         {},
         "line 1: '#00??[0m' is not a colour (#rrggbb or rrggbb)"},
        {"GIMP: a value above 255",
         "GIMP Palette\n0 0 0\n10 256 3\n",
         {},
         "line 3: '10 256 3' is not a colour (red, green and blue from 0 to 255)"},
        {"GIMP: two numbers",
         "GIMP Palette\n1 2\n",
         {},
         "line 2: '1 2' is not a colour (red, green and blue from 0 to 255)"},
        {"GIMP: a number glued to a word",
         "GIMP Palette\n1 2 3x\n",
         {},
         "line 2: '1 2 3x' is not a colour (red, green and blue from 0 to 255)"},
        {"GIMP: # starts a comment", "GIMP Palette\n#ff0000\n0 0 0\n", {0x000000}, ""},
        {"GIMP header not on the first line",
         "\nGIMP Palette\n",
         {},
         "line 2: 'GIMP Palette' is not a colour (#rrggbb or rrggbb)"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const PaletteResult result = ParsePaletteText(c.text, "p.txt");
        if (c.colors.empty()) {
            EXPECT_FALSE(result.palette);
            EXPECT_EQ(result.error, c.error);
            continue;
        }
        ASSERT_TRUE(result.palette) << result.error;
        EXPECT_EQ(result.palette->name, "p.txt");
        EXPECT_THAT(Colors(*result.palette), ElementsAreArray(c.colors));
        ExpectZeroBeyond(*result.palette);
    }
}

TEST(ParsePaletteText, GreyWhenEveryEntryIsGrey) {
    EXPECT_TRUE(ParsePaletteText("#000000\n#808080\n#ffffff\n", "").palette->grey);
    EXPECT_FALSE(ParsePaletteText("#000000\n#808081\n", "").palette->grey);
}

TEST(ReadPaletteFile, FilesThatCannotBeRead) {
    test::ScratchDir dir;
    const std::string good = dir.File("panel.gpl");
    test::WriteBytes(good, test::Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e',
                                       '\n', '1', ' ', '2', ' ', '3', '\n'});
    const PaletteResult read = ReadPaletteFile(good);
    ASSERT_TRUE(read.palette) << read.error;
    EXPECT_THAT(Colors(*read.palette), ElementsAreArray({0x010203u}));
    EXPECT_EQ(read.palette->name, good);

    EXPECT_EQ(ReadPaletteFile(dir.File("missing.gpl")).error, "No such file or directory");
    EXPECT_EQ(ReadPaletteFile(dir.path().string()).error, "Is a directory");
    // Anything larger than a palette file can be is refused before it is all read.
    const std::string big = dir.File("big.txt");
    test::WriteBytes(big, test::Bytes((1 << 20) + 1, '\n'));
    EXPECT_EQ(ReadPaletteFile(big).error, "larger than a palette file can be (more than 1 MiB)");
    const std::string empty = dir.File("empty.txt");
    test::WriteBytes(empty, {});
    EXPECT_EQ(ReadPaletteFile(empty).error, "no colours");
}

// A FIFO with no writer, or a device, is refused at once, not waited on nor read without end.
// Read in a child that may take five seconds: before, the FIFO waited for ever.
TEST(ReadPaletteFile, OnlyARegularFileIsRead) {
    test::ScratchDir dir;
    const std::string fifo = dir.File("palette.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(5);
            const PaletteResult read = FindPalette(path);
            ::_exit(!read.palette &&
                            read.error == "not a regular file (a palette is read from a file)"
                        ? 0
                        : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "still waiting after five seconds";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(FindPalette, BuiltInNamesFilesAndUnknownWords) {
    test::ScratchDir dir;
    const std::string file = dir.File("bw");  // a file named like a built-in
    test::WriteBytes(file, test::Bytes{'#', 'f', 'f', '0', '0', '0', '0', '\n'});
    EXPECT_EQ(FindPalette("bw").palette->count, 2);
    EXPECT_THAT(Colors(*FindPalette(file).palette), ElementsAreArray({0xff0000u}));

    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_THAT(Colors(*FindPalette("./bw").palette), ElementsAreArray({0xff0000u}));
    test::WriteBytes(dir.File("mine"), test::Bytes{'#', '0', '0', '0', '0', 'f', 'f', '\n'});
    const PaletteResult mine = FindPalette("mine");
    const PaletteResult unknown = FindPalette("sepia");
    const PaletteResult missing = FindPalette("sepia.gpl");
    std::filesystem::current_path(cwd);

    ASSERT_TRUE(mine.palette) << mine.error;
    EXPECT_THAT(Colors(*mine.palette), ElementsAreArray({0x0000ffu}));
    EXPECT_EQ(unknown.error,
              "not a palette name (bw, gray4, gray16, vga16, web216, epaper7, bwr, bwry, spectra6) "
              "nor a palette "
              "file");
    EXPECT_EQ(missing.error, "No such file or directory");
    EXPECT_THAT(FindPalette(dir.File("bad.gpl")).error, HasSubstr("No such file"));
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

// The appearances of a palette as 0xRRGGBB, in index order.
std::vector<std::uint32_t> Looks(const FixedPalette& palette) {
    std::vector<std::uint32_t> looks;
    for (std::int32_t j = 0; j < palette.count; ++j) {
        looks.push_back(static_cast<std::uint32_t>(palette.appearance[4 * j]) << 16 |
                        static_cast<std::uint32_t>(palette.appearance[4 * j + 1]) << 8 |
                        palette.appearance[4 * j + 2]);
    }
    return looks;
}

TEST(ParsePaletteText, ColoursWithHowTheyLook) {
    const struct {
        const char* name;
        const char* text;
        bool appears;
        std::vector<std::uint32_t> colors, looks;
    } Cases[] = {
        {"every line measured",
         "#000000 #020202\n#FFFFFF\t#BEC8C8\n#ff0000  #871300\n",
         true,
         {0x000000, 0xffffff, 0xff0000},
         {0x020202, 0xbec8c8, 0x871300}},
        {"a line without a look looks as written",
         "#000000 #101010\n#ffffff\n",
         true,
         {0x000000, 0xffffff},
         {0x101010, 0xffffff}},
        {"no looks at all", "#000000\n#ffffff\n", false, {0x000000, 0xffffff}, {0, 0}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const PaletteResult result = ParsePaletteText(c.text, "panel");
        ASSERT_TRUE(result.palette) << result.error;
        EXPECT_EQ(result.palette->appears, c.appears);
        EXPECT_THAT(Colors(*result.palette), ElementsAreArray(c.colors));
        EXPECT_THAT(Looks(*result.palette), ElementsAreArray(c.looks));
    }
    const struct {
        const char* text;
        const char* error;
    } Refused[] = {
        {"#000000 #0202\n",
         "line 1: '#000000 #0202' is not a colour and its look (#rrggbb #rrggbb)"},
        {"#000000 #020202 #030303\n",
         "line 1: '#000000 #020202 #030303' is not a colour and its look (#rrggbb #rrggbb)"},
        {"#00000 #020202\n", "line 1: '#00000 #020202' is not a colour (#rrggbb or rrggbb)"},
    };
    for (const auto& c : Refused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePaletteText(c.text, "panel").error, c.error);
    }
}

TEST(PanelAppearance, APanelsPaletteTakesItsPublishedMeasurement) {
    // Every measurement names its source and has the count of entries of its palette; a
    // built-in of that name carries it.
    for (const PanelMeasurement& m : PanelMeasurements()) {
        SCOPED_TRACE(m.palette);
        EXPECT_FALSE(m.source.empty());
        if (const auto builtIn = BuiltInPalette(m.palette)) {
            EXPECT_TRUE(builtIn->appears);
            EXPECT_EQ(static_cast<std::size_t>(builtIn->count), m.looks.size());
        }
    }
    // Spectra 6 in its code order, its unused code 4 looking as white does.
    const PanelMeasurement* spectra = FindPanelMeasurement("spectra6");
    ASSERT_NE(spectra, nullptr);
    EXPECT_THAT(spectra->looks, ElementsAreArray({0x020202u, 0xbec8c8u, 0xcdca00u, 0x871300u,
                                                  0xbec8c8u, 0x05409eu, 0x27663cu}));
    FixedPalette panel =
        *ParsePaletteText("#000000\n#ffffff\n#ffff00\n#ff0000\n#ffffff\n#0000ff\n#00ff00\n",
                          "spectra6")
             .palette;
    AddPanelAppearance(panel);
    EXPECT_TRUE(panel.appears);
    EXPECT_EQ(Looks(panel)[5], 0x05409eu);
    // Another name, or another count of entries, is left as it is.
    FixedPalette other = *ParsePaletteText("#000000\n#ffffff\n", "spectra6").palette;
    AddPanelAppearance(other);
    EXPECT_FALSE(other.appears);
    EXPECT_FALSE(BuiltInPalette("epaper7")->appears);
    // The built-in spectra6 (codes 0 to 6, 4 unused) carries it, its unused code without a look.
    const FixedPalette builtIn = *BuiltInPalette("spectra6");
    ASSERT_TRUE(builtIn.appears);
    ASSERT_EQ(builtIn.count, 7);
    EXPECT_TRUE(builtIn.unused.test(4));
    EXPECT_THAT(Looks(builtIn), ElementsAreArray({0x020202u, 0xbec8c8u, 0xcdca00u, 0x871300u,
                                                  0x000000u, 0x05409eu, 0x27663cu}));
}

}  // namespace
}  // namespace pixelbay
