// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixelbay {
namespace {

using ::testing::HasSubstr;

// A --files-from list named "list" holds these names; any other list cannot be read.
std::optional<std::vector<std::string>> FakeList(const std::string& list, bool nulSeparated,
                                                 std::string& error) {
    if (list != "list") {
        error = "No such file or directory";
        return std::nullopt;
    }
    if (nulSeparated) return std::vector<std::string>{"n/x.jpg", "n/y.jpg"};
    return std::vector<std::string>{"l/x.jpg", "l/y.jpg"};
}

ParsedCommandLine Parse(const std::vector<std::string>& args, std::int32_t processors = 3) {
    return ParseCommandLine(args, processors, FakeList);
}

TEST(CommandLine, UsageErrorsNameWhatIsWrong) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    } Cases[] = {
        {"quality above 100",
         {"--quality", "101", "a.bmp", "b.jpg"},
         "--quality: '101' is not a whole number from 0 to 100"},
        {"negative quality",
         {"--quality=-1", "a.bmp", "b.jpg"},
         "--quality: '-1' is not a whole number from 0 to 100"},
        {"quality with letters",
         {"--quality", "70x", "a.bmp", "b.jpg"},
         "--quality: '70x' is not a whole number from 0 to 100"},
        {"quality without value",
         {"a.bmp", "b.jpg", "--quality"},
         "--quality needs a value (a whole number from 0 to 100)"},
        {"quality followed by an option",
         {"--quality", "--progressive", "a.bmp", "b.jpg"},
         "--quality needs a value (a whole number from 0 to 100)"},
        {"bits 7", {"--bits", "7", "a.jpg", "b.bmp"}, "--bits: '7' is not 24, 16, 8, 4 or 1"},
        {"bits 32", {"--bits=32", "a.jpg", "b.bmp"}, "--bits: '32' is not 24, 16, 8, 4 or 1"},
        {"colors at 16 bits",
         {"--bits", "16", "--colors", "256", "a.jpg", "b.bmp"},
         "--colors needs --bits 8, 4 or 1 (a 16-bit file has no palette)"},
        {"colors 300 at 8 bits",
         {"--bits", "8", "--colors", "300", "a.jpg", "b.bmp"},
         "--colors: 300 is more than 8 bits hold (1 to 256)"},
        {"colors 17 at 4 bits, colors first",
         {"--colors", "17", "--bits", "4", "a.jpg", "b.bmp"},
         "--colors: 17 is more than 4 bits hold (1 to 16)"},
        {"colors 3 at 1 bit",
         {"--bits", "1", "--colors", "3", "a.jpg", "b.bmp"},
         "--colors: 3 is more than 1 bits hold (1 to 2)"},
        {"colors at 24 bits",
         {"--colors", "256", "a.jpg", "b.bmp"},
         "--colors needs --bits 8, 4 or 1 (a 24-bit file keeps every colour)"},
        {"negative colors",
         {"--bits", "8", "--colors", "-2", "a.jpg", "b.bmp"},
         "--colors: '-2' is not a whole number of 1 or more"},
        {"colors 0: a picture of one colour",
         {"--bits", "8", "--colors", "0", "a.jpg", "b.bmp"},
         "--colors: '0' is not a whole number of 1 or more"},
        {"jobs 0", {"-j", "0", "a.jpg", "b.bmp"}, "-j: '0' is not a whole number of at least 1"},
        {"jobs attached", {"-jx", "a.jpg", "b.bmp"}, "-j: 'x' is not a whole number of at least 1"},
        {"long jobs",
         {"--jobs", "two", "a.jpg", "b.bmp"},
         "--jobs: 'two' is not a whole number of at least 1"},
        {"to gif",
         {"--to", "gif", "a.jpg", "b.gif"},
         "--to: 'gif' is not jpeg, bmp, png, c, xbm, raw or lvgl"},
        {"to without value",
         {"a.jpg", "b.bmp", "--to"},
         "--to needs a value (jpeg, bmp, png, c, xbm, raw or lvgl)"},
        {"unknown long option", {"--colours", "8", "a.jpg", "b.bmp"}, "unknown option '--colours'"},
        {"unknown short option", {"-x", "a.jpg", "b.bmp"}, "unknown option '-x'"},
        {"a name with control characters is quoted as a shell reads it",
         {"--to", "bmp", "--out-dir", "d", "a\nb.jpg", "x/a\nb.jpeg"},
         "'a'$'\\n''b.jpg' and 'x/a'$'\\n''b.jpeg' would both be written to 'd/a'$'\\n''b.bmp'"
         " (--keep-tree BASE keeps their folders apart)"},
        {"overwrite and skip-existing",
         {"--overwrite", "--skip-existing", "a.jpg", "b.bmp"},
         "--overwrite and --skip-existing exclude each other"},
        {"keep-tree without out-dir",
         {"--keep-tree", "p", "p/a.jpg", "b.bmp"},
         "--keep-tree needs --out-dir"},
        {"files-from without out-dir",
         {"--files-from", "list", "a.jpg", "b.bmp"},
         "--files-from needs --out-dir"},
        {"null without files-from",
         {"--null", "--to", "bmp", "--out-dir", "d", "a.jpg"},
         "--null needs --files-from"},
        {"a list that cannot be read",
         {"--to", "bmp", "--out-dir", "d", "--files-from", "nolist"},
         "--files-from 'nolist': No such file or directory"},
        {"standard input twice",
         {"--to", "bmp", "--out-dir", "d", "--files-from", "-", "-"},
         "standard input ('-') cannot be both the list of names and an INPUT"},
        {"standard input under out-dir",
         {"--to", "bmp", "--out-dir", "d", "-"},
         "standard input ('-') has no name to write under --out-dir; give INPUT OUTPUT instead"},
        {"standard output without to",
         {"a.jpg", "-"},
         "standard output ('-') needs --to (jpeg, bmp, png, c, xbm, raw or lvgl)"},
        {"report and output both standard output",
         {"--report", "-", "--to", "bmp", "a.jpg", "-"},
         "--report - and the OUTPUT - would both be written to standard output"},
        {"input outside the kept tree",
         {"--to", "bmp", "--out-dir", "d", "--keep-tree", "p", "p/a.jpg", "q/b.jpg"},
         "'q/b.jpg' is not below --keep-tree 'p'"},
        {"input that climbs out of the kept tree",
         {"--to", "bmp", "--out-dir", "d", "--keep-tree", "p", "p/../b.jpg"},
         "'p/../b.jpg' is not below --keep-tree 'p'"},
        {"flag with a value", {"--overwrite=yes", "a.jpg", "b.bmp"}, "--overwrite takes no value"},
        {"no files", {}, "missing INPUT and OUTPUT"},
        {"one file", {"a.jpg"}, "missing OUTPUT after 'a.jpg'"},
        {"three files",
         {"a.jpg", "b.bmp", "c.bmp"},
         "too many files (to convert several, use --out-dir DIR): 'c.bmp'"},
        {"unknown extension",
         {"a.jpg", "b.gif"},
         "cannot tell the output format from 'b.gif' (name it .jpg, .jpeg, .bmp, .png, .h, .xbm or "
         ".raw, "
         "or give --to)"},
        {"no extension",
         {"a.jpg", "b"},
         "cannot tell the output format from 'b' (name it .jpg, .jpeg, .bmp, .png, .h, .xbm or "
         ".raw, "
         "or give --to)"},
        {"quality for a PNG",
         {"--quality", "80", "a.jpg", "b.png"},
         "--quality is for JPEG output only"},
        {"16 bits for a PNG",
         {"--bits", "16", "a.jpg", "b.png"},
         "--bits 16 is for BMP output only (PNG has no 5-6-5 pixels)"},
        {"quality for a BMP",
         {"--quality", "80", "a.jpg", "b.bmp"},
         "--quality is for JPEG output only"},
        {"progressive for a BMP",
         {"--progressive", "a.jpg", "b.bmp"},
         "--progressive is for JPEG output only"},
        {"bits for a JPEG",
         {"--bits", "8", "a.bmp", "b.jpg"},
         "--bits is for BMP and PNG output only"},
        {"palette for a JPEG",
         {"--palette", "bw", "a.bmp", "b.jpg"},
         "--palette is for BMP, PNG and firmware output only"},
        {"dither for a JPEG",
         {"--dither=none", "a.bmp", "b.jpg"},
         "--dither is for BMP, PNG and firmware output only"},
        {"out-dir without to",
         {"--out-dir", "d", "a.jpg"},
         "--out-dir needs --to (jpeg, bmp, png, c, xbm, raw or lvgl)"},
        {"out-dir without inputs", {"--out-dir", "d", "--to", "bmp"}, "no INPUT given"},
        {"out-dir empty",
         {"--out-dir=", "--to", "bmp", "a.jpg"},
         "--out-dir needs a value (a directory)"},
        {"out-dir clash across folders",
         {"--to", "bmp", "--out-dir", "d", "x/a.jpg", "y/a.JPEG"},
         "'x/a.jpg' and 'y/a.JPEG' would both be written to 'd/a.bmp' (--keep-tree BASE keeps "
         "their "
         "folders apart)"},
        {"out-dir clash of one input twice",
         {"--to", "jpeg", "--out-dir", "d", "a.bmp", "a.bmp"},
         "'a.bmp' and 'a.bmp' would both be written to 'd/a.jpg' (--keep-tree BASE keeps their "
         "folders apart)"},
        {"input without a file name",
         {"--to", "jpeg", "--out-dir", "d", "pics/"},
         "'pics/' has no file name"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// A palette file of the given text in a scratch folder.
std::string PaletteFile(const test::ScratchDir& dir, const std::string& name,
                        const std::string& text) {
    const std::string path = dir.File(name);
    test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
    return path;
}

TEST(CommandLine, PalettesThatCannotBeUsedAreUsageErrors) {
    test::ScratchDir dir;
    std::string many;
    for (int i = 0; i < 257; ++i) many += "#102030\n";
    const std::string bad = PaletteFile(dir, "bad.txt", "#000000\n#ffffff\nwhite\n");
    const std::string gimp = PaletteFile(dir, "bad.gpl", "GIMP Palette\nName: x\n0 0 0\n1 2\n");
    const std::string empty = PaletteFile(dir, "empty.txt", "\n\n");
    const std::string tooMany = PaletteFile(dir, "many.txt", many);
    const std::string missing = dir.File("missing.gpl");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } Cases[] = {
        {"unknown name",
         {"--palette", "sepia", "a.jpg", "b.bmp"},
         "--palette 'sepia': not a palette name (bw, gray4, gray16, vga16, web216, epaper7, bwr, "
         "bwry, spectra6) "
         "nor "
         "a palette file"},
        {"missing file",
         {"--palette", missing, "a.jpg", "b.bmp"},
         "--palette '" + missing + "': No such file or directory"},
        {"a folder",
         {"--palette", dir.path().string(), "a.jpg", "b.bmp"},
         "--palette '" + dir.path().string() + "': Is a directory"},
        {"empty file",
         {"--palette", empty, "a.jpg", "b.bmp"},
         "--palette '" + empty + "': no colours"},
        {"257 colours",
         {"--palette", tooMany, "a.jpg", "b.bmp"},
         "--palette '" + tooMany + "': more than 256 colours"},
        {"a malformed line",
         {"--palette", bad, "a.jpg", "b.bmp"},
         "--palette '" + bad + "': line 3: 'white' is not a colour (#rrggbb or rrggbb)"},
        {"a malformed GIMP line",
         {"--palette", gimp, "a.jpg", "b.bmp"},
         "--palette '" + gimp +
             "': line 4: '1 2' is not a colour (red, green and blue from 0 "
             "to 255)"},
        {"more colours than the bits hold",
         {"--palette", "epaper7", "--bits", "1", "a.jpg", "b.bmp"},
         "--palette 'epaper7' has 7 colours, more than --bits 1 holds (2)"},
        {"web216 in 4 bits",
         {"--bits=4", "--palette=web216", "a.jpg", "b.bmp"},
         "--palette 'web216' has 216 colours, more than --bits 4 holds (16)"},
        {"a palette at 24 bits",
         {"--palette", "bw", "--bits", "24", "a.jpg", "b.bmp"},
         "--palette needs --bits 8, 4 or 1 (or no --bits): a 24-bit file has no palette"},
        {"a palette at 16 bits",
         {"--palette", "bw", "--bits", "16", "a.jpg", "b.bmp"},
         "--palette needs --bits 8, 4 or 1 (or no --bits): a 16-bit file has no palette"},
        {"a palette and a colour count",
         {"--palette", "bw", "--colors", "2", "a.jpg", "b.bmp"},
         "--colors and --palette exclude each other (a palette has its own colours)"},
        {"an empty palette name",
         {"--palette=", "a.jpg", "b.bmp"},
         "--palette needs a value (a palette name or file)"},
        {"unknown dithering",
         {"--dither", "ordered", "a.jpg", "b.bmp"},
         "--dither: 'ordered' is not fs, atkinson, jjn, stucki, burkes, sierra, sierra-lite, "
         "bayer, "
         "blue-noise or none"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, PalettesDepthsAndDithering) {
    test::ScratchDir dir;
    const std::string three =
        PaletteFile(dir, "three.gpl", "GIMP Palette\n0 0 0\n9 9 9\n255 0 0\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::int32_t bits;
        std::int32_t entries;  // 0: the adaptive palette
        std::optional<Dither> dither;
        std::int32_t grayscale;
    } Cases[] = {
        {"bw: 1 bit", {"--palette", "bw", "a.jpg", "b.bmp"}, 1, 2, std::nullopt, 0},
        {"gray4: 4 bits", {"--palette", "gray4", "a.jpg", "b.bmp"}, 4, 4, std::nullopt, 0},
        {"epaper7: 4 bits, Atkinson",
         {"--palette", "epaper7", "--dither", "atkinson", "a.jpg", "b.bmp"},
         4,
         7,
         Dither::Atkinson,
         0},
        {"vga16: 4 bits", {"--palette", "VGA16", "a.jpg", "b.bmp"}, 4, 16, std::nullopt, 0},
        {"web216: 8 bits",
         {"--palette", "web216", "--dither=none", "a.jpg", "b.bmp"},
         8,
         216,
         Dither::None,
         0},
        {"bw asked for at 8 bits",
         {"--palette", "bw", "--bits", "8", "a.jpg", "b.bmp"},
         8,
         2,
         std::nullopt,
         0},
        {"a file of three colours, grey",
         {"--grayscale", "--palette", three, "a.jpg", "b.bmp"},
         4,
         3,
         std::nullopt,
         1},
        {"16 bits", {"--bits", "16", "a.jpg", "b.bmp"}, 16, 0, std::nullopt, 0},
        {"16 bits dithered",
         {"--bits", "16", "--dither", "fs", "a.jpg", "b.bmp"},
         16,
         0,
         Dither::FloydSteinberg,
         0},
        {"the adaptive palette takes --dither and keeps its own",
         {"--bits", "8", "--dither", "none", "a.jpg", "b.bmp"},
         8,
         0,
         Dither::None,
         0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        const ConvertSettings& got = parsed.options.settings;
        EXPECT_EQ(got.bitsPerPixel, c.bits);
        EXPECT_EQ(got.palette.count, c.entries);
        EXPECT_EQ(got.dither, c.dither);
        EXPECT_EQ(got.grayscale, c.grayscale);
        if (c.entries > 0) {
            EXPECT_EQ(got.colorCount, c.entries);
        }
    }
    // The palette of a file, in its order.
    const ParsedCommandLine parsed = Parse({"--palette", three, "a.jpg", "b.bmp"});
    ASSERT_EQ(parsed.action, CommandLineAction::Convert);
    const Palette& entries = parsed.options.settings.palette.entries;
    EXPECT_EQ(std::vector<int>(entries.begin(), entries.begin() + 12),
              (std::vector<int>{0, 0, 0, 0, 9, 9, 9, 0, 255, 0, 0, 0}));
}

TEST(CommandLine, DitheringToneAndRefineOptions) {
    test::ScratchDir dir;
    const std::string panel =
        PaletteFile(dir, "panel.txt", "#000000 #101010\n#ffffff #c0c8c8\n#ff0000\n");
    // Accepted: what each option sets.
    const struct {
        const char* name;
        std::vector<std::string> args;
        Dither dither;
        double strength;
        std::optional<bool> linear;
        bool matchWritten;
        bool refine;
        ToneSettings tone;
    } Accepted[] = {
        {"every name of a dither is taken",
         {"--palette", "epaper7", "--dither", "blue-noise", "a.jpg", "b.bmp"},
         Dither::BlueNoise,
         1,
         std::nullopt,
         false,
         false,
         {}},
        {"strength and linear light onto a palette",
         {"--palette", "bw", "--dither", "jjn", "--dither-strength", "0.75", "--linear", "a.jpg",
          "b.bmp"},
         Dither::JarvisJudiceNinke,
         0.75,
         true,
         false,
         false,
         {}},
        {"sRGB values at 16 bits, the last of --linear and --no-linear",
         {"--bits", "16", "--dither", "bayer", "--linear", "--no-linear", "a.jpg", "b.bmp"},
         Dither::Bayer,
         1,
         false,
         false,
         false,
         {}},
        {"written colours of a palette file with appearances",
         {"--palette", panel, "--match", "written", "a.jpg", "b.bmp"},
         Dither::FloydSteinberg,
         1,
         std::nullopt,
         true,
         false,
         {}},
        {"refine the adaptive palette",
         {"--bits", "4", "--refine", "a.jpg", "b.bmp"},
         Dither::FloydSteinberg,
         1,
         std::nullopt,
         false,
         true,
         {}},
        {"tone for a JPEG",
         {"--saturation", "1.5", "--contrast=0.8", "--brightness", "1.1", "a.jpg", "b.jpg"},
         Dither::FloydSteinberg,
         1,
         std::nullopt,
         false,
         false,
         {1.5, 0.8, 1.1}},
        {"a PNG onto a panel's palette, blue noise at half strength",
         {"--palette", "spectra6", "--dither", "blue-noise", "--dither-strength", "0.5", "a.jpg",
          "b.png"},
         Dither::BlueNoise,
         0.5,
         std::nullopt,
         false,
         false,
         {}},
        {"a firmware layout: its palette written, Atkinson, linear light",
         {"--layout", "4", "--palette", "spectra6", "--dither", "atkinson", "--linear", "--match",
          "written", "a.jpg", "b.raw"},
         Dither::Atkinson,
         1,
         true,
         true,
         false,
         {}},
        {"a firmware layout's adaptive palette refined, toned",
         {"--layout", "4", "--refine", "--contrast", "1.2", "a.jpg", "b.h"},
         Dither::FloydSteinberg,
         1,
         std::nullopt,
         false,
         true,
         {1, 1.2, 1}},
    };
    for (const auto& c : Accepted) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        const ConvertSettings& got = parsed.options.settings;
        EXPECT_EQ(got.dither.value_or(Dither::FloydSteinberg), c.dither);
        EXPECT_EQ(got.ditherStrength, c.strength);
        EXPECT_EQ(got.linear, c.linear);
        EXPECT_EQ(got.matchWritten, c.matchWritten);
        EXPECT_EQ(got.refine, c.refine);
        EXPECT_EQ(got.tone.saturation, c.tone.saturation);
        EXPECT_EQ(got.tone.contrast, c.tone.contrast);
        EXPECT_EQ(got.tone.brightness, c.tone.brightness);
    }
    // The file's appearances come with its palette.
    const ParsedCommandLine withLooks = Parse({"--palette", panel, "a.jpg", "b.bmp"});
    ASSERT_EQ(withLooks.action, CommandLineAction::Convert);
    EXPECT_TRUE(withLooks.options.settings.palette.appears);

    // Refused: values out of range and options that would act on nothing.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } Refused[] = {
        {"strength above 1",
         {"--palette", "bw", "--dither-strength", "1.5", "a.jpg", "b.bmp"},
         "--dither-strength: '1.5' is not a number from 0 to 1"},
        {"strength not a number",
         {"--palette", "bw", "--dither-strength=nan", "a.jpg", "b.bmp"},
         "--dither-strength: 'nan' is not a number from 0 to 1"},
        {"a negative saturation",
         {"--saturation", "-1", "a.jpg", "b.bmp"},
         "--saturation: '-1' is not a number from 0 to 4 (1 leaves it as it is)"},
        {"contrast past 4",
         {"--contrast", "5", "a.jpg", "b.bmp"},
         "--contrast: '5' is not a number from 0 to 4 (1 leaves it as it is)"},
        {"brightness with a unit",
         {"--brightness", "1x", "a.jpg", "b.bmp"},
         "--brightness: '1x' is not a number from 0 to 4 (1 leaves it as it is)"},
        {"bayer for the adaptive palette",
         {"--bits", "8", "--dither", "bayer", "a.jpg", "b.bmp"},
         "--dither bayer: the adaptive palette keeps its own diffusion"},
        {"strength for the adaptive palette",
         {"--bits", "4", "--dither-strength", "0.5", "a.jpg", "b.bmp"},
         "--dither-strength: the adaptive palette keeps its own diffusion"},
        {"linear light at 24 bits",
         {"--linear", "a.jpg", "b.bmp"},
         "--linear needs --palette or --bits 16"},
        {"blue noise for grey levels",
         {"--bits", "8", "--grayscale", "--dither", "blue-noise", "a.jpg", "b.bmp"},
         "--dither blue-noise needs --palette or --bits 16"},
        {"match without a palette",
         {"--bits", "8", "--match", "written", "a.jpg", "b.bmp"},
         "--match needs --palette"},
        {"match of another word",
         {"--palette", "bw", "--match", "nominal", "a.jpg", "b.bmp"},
         "--match: 'nominal' is not appearance or written"},
        {"refine with a palette",
         {"--palette", "bw", "--refine", "a.jpg", "b.bmp"},
         "--refine is for the adaptive palette (--bits 8, 4 or 1 without --palette or "
         "--grayscale)"},
        {"refine at 24 bits",
         {"--refine", "a.jpg", "b.bmp"},
         "--refine is for the adaptive palette (--bits 8, 4 or 1 without --palette or "
         "--grayscale)"},
        {"dithering options for a JPEG",
         {"--dither-strength", "0.5", "a.jpg", "b.jpg"},
         "--dither-strength is for BMP, PNG and firmware output only"},
        {"refine for a JPEG",
         {"--refine", "a.jpg", "b.jpg"},
         "--refine is for BMP, PNG and firmware output only"},
        {"a threshold does not dither",
         {"--palette", "bw", "--threshold", "100", "--dither-strength", "0.5", "a.jpg", "b.bmp"},
         "--threshold and --dither-strength exclude each other (a threshold does not dither)"},
        {"a threshold in linear light",
         {"--layout", "mono-h", "--threshold", "100", "--linear", "a.jpg", "b.h"},
         "--threshold and --linear exclude each other (a threshold does not dither)"},
        {"linear light for a firmware layout without a palette",
         {"--layout", "rgb565", "--linear", "a.jpg", "b.h"},
         "--linear needs a palette (--palette, or a 1-bit layout's)"},
        {"refine a firmware layout's given palette",
         {"--layout", "4", "--palette", "spectra6", "--refine", "a.jpg", "b.raw"},
         "--refine is for the adaptive palette (--layout 2, 4 or 8 without --palette or "
         "--grayscale)"},
        {"a palette file whose look is malformed",
         {"--palette", PaletteFile(dir, "bad.txt", "#000000 #12345\n"), "a.jpg", "b.bmp"},
         "--palette '" + dir.File("bad.txt") +
             "': line 1: '#000000 #12345' is not a colour and its look (#rrggbb #rrggbb)"},
    };
    for (const auto& c : Refused) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// Options that are taken but do not do what they seem to: one line each, said before
// converting; none where they do.
TEST(CommandLine, NotesForOptionsThatDoNotDoWhatTheySeem) {
    const char* ignored =
        "warning: --dither is ignored without --palette or --bits 16 (the adaptive palette "
        "dithers in its own way)";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> notes;
    } Cases[] = {
        {"1-bit grey levels",
         {"--bits", "1", "--grayscale", "a.jpg", "b.bmp"},
         {"hint: --grayscale with 2 levels gives black to #808080, undithered; --palette bw "
          "gives black to white, dithered"}},
        {"4 grey levels at 4 bits",
         {"--bits", "4", "--colors", "4", "--grayscale", "a.jpg", "b.bmp"},
         {"hint: --grayscale with 4 levels gives black to #C0C0C0, undithered; --palette gray4 "
          "gives black to white, dithered"}},
        {"16 grey levels",
         {"--bits", "4", "--grayscale", "a.jpg", "b.bmp"},
         {"hint: --grayscale with 16 levels gives black to #F0F0F0, undithered; --palette "
          "gray16 gives black to white, dithered"}},
        {"dither on the adaptive palette",
         {"--bits", "8", "--dither", "fs", "a.jpg", "b.bmp"},
         {ignored}},
        {"dither at 24 bits", {"--dither", "none", "a.jpg", "b.bmp"}, {ignored}},
        {"8 grey levels: no palette of them",
         {"--bits", "4", "--colors", "8", "--grayscale", "a.jpg", "b.bmp"},
         {}},
        {"dither on a given palette", {"--palette", "bw", "--dither", "fs", "a.jpg", "b.bmp"}, {}},
        {"dither at 16 bits", {"--bits", "16", "--dither", "fs", "a.jpg", "b.bmp"}, {}},
        {"the palette bw itself", {"--palette", "bw", "a.jpg", "b.bmp"}, {}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        EXPECT_EQ(parsed.options.notes, c.notes);
    }
}

TEST(CommandLine, AcceptedCommandLines) {
    struct Expected {
        FileKind kind;
        std::int32_t quality, progressive, grayscale, bits, colors, jobs;
        bool overwrite, quiet;
        std::vector<ConversionJob> conversions;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        Expected expected;
    } Cases[] = {
        // clang-format off
        {"defaults for JPEG", {"a.bmp", "b.jpg"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, false, {{"a.bmp", "b.jpg"}}}},
        {"extension in capitals", {"a.bmp", "B.JPEG"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, false, {{"a.bmp", "B.JPEG"}}}},
        {"defaults for BMP", {"a.jpg", "b.Bmp"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false, {{"a.jpg", "b.Bmp"}}}},
        {"every JPEG option",
         {"--quality", "0", "--progressive", "--grayscale", "--overwrite", "--quiet", "-j", "2",
          "a.bmp", "b.jpg"},
         {FileKind::Jpeg, 0, 1, 1, 24, 16777216, 2, true, true, {{"a.bmp", "b.jpg"}}}},
        {"values after =", {"--quality=100", "--jobs=5", "a.bmp", "b.jpg"},
         {FileKind::Jpeg, 100, 0, 0, 24, 16777216, 5, false, false, {{"a.bmp", "b.jpg"}}}},
        {"to overrides the extension", {"--to", "jpeg", "a.bmp", "b.bmp"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, false, {{"a.bmp", "b.bmp"}}}},
        {"8 bits default to 256 colours", {"--bits", "8", "a.jpg", "b.bmp"},
         {FileKind::Bmp, 70, 0, 0, 8, 256, 3, false, false, {{"a.jpg", "b.bmp"}}}},
        {"4 bits default to 16 colours", {"-j4", "--bits", "4", "a.jpg", "b.bmp"},
         {FileKind::Bmp, 70, 0, 0, 4, 16, 4, false, false, {{"a.jpg", "b.bmp"}}}},
        {"1 bit, grey, 2 levels", {"--bits", "1", "--grayscale", "--colors", "2", "a.jpg", "b.bmp"},
         {FileKind::Bmp, 70, 0, 1, 1, 2, 3, false, false, {{"a.jpg", "b.bmp"}}}},
        {"colours 1", {"--bits", "8", "--colors", "1", "a.jpg", "b.bmp"},
         {FileKind::Bmp, 70, 0, 0, 8, 1, 3, false, false, {{"a.jpg", "b.bmp"}}}},
        {"grey 24-bit", {"--grayscale", "a.jpg", "b.bmp"},
         {FileKind::Bmp, 70, 0, 1, 24, 16777216, 3, false, false, {{"a.jpg", "b.bmp"}}}},
        {"a later option wins", {"--quality", "10", "--quality", "90", "a.bmp", "b.jpg"},
         {FileKind::Jpeg, 90, 0, 0, 24, 16777216, 3, false, false, {{"a.bmp", "b.jpg"}}}},
        {"names after -- are files", {"--", "--odd.bmp", "-x.jpg"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, false, {{"--odd.bmp", "-x.jpg"}}}},
        {"out-dir names", {"--to", "bmp", "--out-dir", "out", "p/a.jpg", "b.tar.jpeg", "c"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false,
          {{"p/a.jpg", "out/a.bmp"}, {"b.tar.jpeg", "out/b.tar.bmp"}, {"c", "out/c.bmp"}}}},
        {"out-dir JPEG with a trailing slash", {"--out-dir=web/", "--to=jpeg", "a.bmp"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, false, {{"a.bmp", "web/a.jpg"}}}},
        {"-q is --quiet", {"-q", "a.bmp", "b.jpg"},
         {FileKind::Jpeg, 70, 0, 0, 24, 16777216, 3, false, true, {{"a.bmp", "b.jpg"}}}},
        {"standard input and output", {"--to", "bmp", "-", "-"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false, {{"-", "-"}}}},
        {"keep-tree keeps the folders below the base",
         {"--to", "bmp", "--out-dir", "d", "--keep-tree", "p/", "p/a.jpg", "p/x/a.jpg",
          "p/./y/../z/b.jpg"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false,
          {{"p/a.jpg", "d/a.bmp"}, {"p/x/a.jpg", "d/x/a.bmp"}, {"p/./y/../z/b.jpg", "d/z/b.bmp"}}}},
        {"listed names come after the operands",
         {"--to", "bmp", "--out-dir", "d", "--keep-tree", ".", "a.jpg", "--files-from", "list"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false,
          {{"a.jpg", "d/a.bmp"}, {"l/x.jpg", "d/l/x.bmp"}, {"l/y.jpg", "d/l/y.bmp"}}}},
        {"NUL-separated list",
         {"--to", "bmp", "--out-dir", "d", "--files-from=list", "--null"},
         {FileKind::Bmp, 70, 0, 0, 24, 16777216, 3, false, false,
          {{"n/x.jpg", "d/x.bmp"}, {"n/y.jpg", "d/y.bmp"}}}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        const CommandLineOptions& got = parsed.options;
        const Expected& want = c.expected;
        EXPECT_EQ(got.kind, want.kind);
        if (want.kind == FileKind::Jpeg) {
            EXPECT_EQ(got.settings.quality, want.quality);
            EXPECT_EQ(got.settings.progressive, want.progressive);
        } else {
            EXPECT_EQ(got.settings.bitsPerPixel, want.bits);
            EXPECT_EQ(got.settings.colorCount, want.colors);
        }
        EXPECT_EQ(got.settings.grayscale, want.grayscale);
        EXPECT_EQ(got.jobs, want.jobs);
        EXPECT_EQ(got.overwrite, want.overwrite);
        EXPECT_EQ(got.quiet, want.quiet);
        ASSERT_EQ(got.conversions.size(), want.conversions.size());
        for (std::size_t i = 0; i < want.conversions.size(); ++i) {
            EXPECT_EQ(got.conversions[i].input, want.conversions[i].input);
            EXPECT_EQ(got.conversions[i].output, want.conversions[i].output);
        }
    }
}

TEST(CommandLine, FlagsForScriptsAndBatches) {
    const ParsedCommandLine none = Parse({"a.jpg", "b.bmp"});
    EXPECT_FALSE(none.options.strict || none.options.skipExisting || none.options.keepTree);
    EXPECT_EQ(none.options.reportPath, "");
    const ParsedCommandLine all =
        Parse({"--strict", "--skip-existing", "--report", "r.json", "--to", "bmp", "--out-dir", "d",
               "--keep-tree", ".", "a.jpg"});
    ASSERT_EQ(all.action, CommandLineAction::Convert) << all.error;
    EXPECT_TRUE(all.options.strict);
    EXPECT_TRUE(all.options.skipExisting);
    EXPECT_TRUE(all.options.keepTree);
    EXPECT_EQ(all.options.reportPath, "r.json");
    EXPECT_EQ(Parse({"--report", "-", "a.jpg", "b.bmp"}).options.reportPath, "-");
}

TEST(CommandLine, PhotoFlagsForEitherOutput) {
    const struct {
        std::vector<std::string> args;
        bool autoOrient, ignoreProfile;
    } Cases[] = {
        {{"a.jpg", "b.bmp"}, true, false},
        {{"--no-auto-orient", "a.jpg", "b.bmp"}, false, false},
        {{"--ignore-profile", "a.jpg", "b.jpg"}, true, true},
        {{"--ignore-profile", "--no-auto-orient", "a.jpg", "b.jpg"}, false, true},
    };
    for (const auto& c : Cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        EXPECT_EQ(parsed.options.settings.autoOrient, c.autoOrient);
        EXPECT_EQ(parsed.options.settings.ignoreProfile, c.ignoreProfile);
    }
    EXPECT_EQ(Parse({"--no-auto-orient=yes", "a.jpg", "b.bmp"}).action,
              CommandLineAction::UsageError);
}

TEST(CommandLine, ResizeOptionsAndTheirRefusals) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* error;  // empty: accepted
        ResizeRequest request = {};
    } Cases[] = {
        {"both sides",
         {"--resize", "800x480", "a.jpg", "b.bmp"},
         "",
         {.width = 800, .height = 480}},
        {"width only, inside by default", {"--resize=320x", "a.jpg", "b.bmp"}, "", {.width = 320}},
        {"height only, upper-case X", {"--resize", "X240", "a.jpg", "b.jpg"}, "", {.height = 240}},
        {"pad on navy",
         {"--resize", "800x480", "--fit", "pad", "--background", "navy", "a.jpg", "b.bmp"},
         "",
         {.width = 800, .height = 480, .fit = ResizeFit::Pad, .background = 0x000080}},
        {"pad on #rrggbb",
         {"--resize", "8x4", "--fit=pad", "--background=#FFa500", "a.bmp", "b.bmp"},
         "",
         {.width = 8, .height = 4, .fit = ResizeFit::Pad, .background = 0xFFA500}},
        {"cover",
         {"--fit", "cover", "--resize", "1x1", "a.bmp", "b.bmp"},
         "",
         {.width = 1, .height = 1, .fit = ResizeFit::Cover}},
        {"the largest box",
         {"--resize", "26754x26754", "a.bmp", "b.bmp"},
         "",
         {.width = 26754, .height = 26754}},
        {"0x0", {"--resize", "0x0", "a.jpg", "b.bmp"}, "--resize: '0x0': a side cannot be 0"},
        {"one side 0", {"--resize", "x0", "a.jpg", "b.bmp"}, "--resize: 'x0': a side cannot be 0"},
        {"negative",
         {"--resize", "-800x480", "a.jpg", "b.bmp"},
         "--resize: '-800x480': a side cannot be negative"},
        {"negative height",
         {"--resize=800x-1", "a.jpg", "b.bmp"},
         "--resize: '800x-1': a side cannot be negative"},
        {"no x",
         {"--resize", "800", "a.jpg", "b.bmp"},
         "--resize: '800': the size must be WxH, Wx or xH in whole pixels"},
        {"no side",
         {"--resize", "x", "a.jpg", "b.bmp"},
         "--resize: 'x': the size must be WxH, Wx or xH in whole pixels"},
        {"a fraction",
         {"--resize", "80.5x40", "a.jpg", "b.bmp"},
         "--resize: '80.5x40': the size must be WxH, Wx or xH in whole pixels"},
        {"three sides",
         {"--resize", "8x4x2", "a.jpg", "b.bmp"},
         "--resize: '8x4x2': the size must be WxH, Wx or xH in whole pixels"},
        {"past the picture limit",
         {"--resize", "26755x26755", "a.jpg", "b.bmp"},
         "--resize: '26755x26755': the resized picture would pass the limit of 2147483647 bytes"},
        {"one side past the limit",
         {"--resize", "715827883x", "a.jpg", "b.bmp"},
         "--resize: '715827883x': the resized picture would pass the limit of 2147483647 bytes"},
        {"beyond any number",
         {"--resize", "99999999999999999999x1", "a.jpg", "b.bmp"},
         "--resize: '99999999999999999999x1': the resized picture would pass the limit of "
         "2147483647 bytes"},
        {"no value", {"a.jpg", "b.bmp", "--resize"}, "--resize needs a value (WxH, Wx or xH)"},
        {"fit without resize", {"--fit", "cover", "a.jpg", "b.bmp"}, "--fit needs --resize"},
        {"unknown fit",
         {"--resize", "8x8", "--fit", "fill", "a.jpg", "b.bmp"},
         "--fit: 'fill' is not inside, cover, pad or stretch"},
        {"background without pad",
         {"--resize", "8x8", "--background", "red", "a.jpg", "b.bmp"},
         "--background needs --fit pad (only a padded picture has a canvas)"},
        {"unknown colour",
         {"--resize", "8x8", "--fit", "pad", "--background", "#12345", "a.jpg", "b.bmp"},
         "--background: '#12345' is not #rrggbb or a colour name (white, black, red, green, "
         "blue, yellow, cyan, magenta, gray, grey, silver, maroon, olive, lime, teal, navy, "
         "purple, orange)"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        if (*c.error != '\0') {
            EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
            EXPECT_EQ(parsed.error, c.error);
            continue;
        }
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        const auto& resize = parsed.options.settings.resize;
        ASSERT_TRUE(resize.has_value());
        EXPECT_EQ(resize->width, c.request.width);
        EXPECT_EQ(resize->height, c.request.height);
        EXPECT_EQ(resize->fit, c.request.fit);
        EXPECT_EQ(resize->background, c.request.background);
    }
    EXPECT_FALSE(Parse({"a.jpg", "b.bmp"}).options.settings.resize.has_value());
}

// Without a resize, --background is what a PNG input's transparent pixels are laid over; with
// --fit pad it is that too, besides the canvas.
TEST(CommandLine, BackgroundOfTransparentPixels) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::uint32_t background;
    } Cases[] = {
        {"default white", {"a.png", "b.bmp"}, 0xFFFFFF},
        {"without a resize", {"--background", "navy", "a.png", "b.bmp"}, 0x000080},
        {"with a padded resize",
         {"--resize", "8x8", "--fit", "pad", "--background", "#102030", "a.png", "b.png"},
         0x102030},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        EXPECT_EQ(parsed.options.settings.background, c.background);
    }
}

TEST(CommandLine, FirmwareOutputsAndTheirRefusals) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    } Refused[] = {
        {"unknown layout",
         {"--layout", "rgb555", "a.jpg", "b.h"},
         "--layout: 'rgb555' is not a layout (mono-h, mono-h-lsb, mono-v, mono-v-msb, 2, 4, 8, "
         "rgb565, rgb565-be, rgb888, planes)"},
        {"a layout for a JPEG",
         {"--layout", "mono-h", "a.jpg", "b.jpg"},
         "--layout is for firmware output only (--to c, xbm, raw or lvgl)"},
        {"a layout for a BMP",
         {"--to", "bmp", "--layout", "rgb565", "a.jpg", "b.x"},
         "--layout is for firmware output only (--to c, xbm, raw or lvgl)"},
        {"invert for a BMP",
         {"--invert", "a.jpg", "b.bmp"},
         "--invert is for firmware output only (--to c, xbm, raw or lvgl)"},
        {"bits for a header",
         {"--bits", "1", "a.jpg", "b.h"},
         "--bits is for BMP and PNG output only (--layout says a firmware output's bits)"},
        {"a palette the layout cannot hold",
         {"--layout", "2", "--palette", "vga16", "a.jpg", "b.raw"},
         "--palette 'vga16' has 16 colours, more than --layout 2 holds (4)"},
        {"a 1-bit layout and a palette of four",
         {"--layout", "mono-v", "--palette", "bwry", "a.jpg", "b.h"},
         "--palette 'bwry' has 4 colours, more than --layout mono-v holds (2)"},
        {"planes and four colours",
         {"--layout", "planes", "--palette", "bwry", "a.jpg", "b.raw"},
         "--palette 'bwry' has 4 colours; --layout planes takes 3 (black, white, the colour)"},
        {"a palette for colour rows",
         {"--palette", "bw", "a.jpg", "b.h"},
         "--palette needs an index layout (mono-h, 2, 4, 8, planes), not --layout rgb565"},
        {"colours for a 1-bit layout",
         {"--layout", "mono-h", "--colors", "2", "a.jpg", "b.h"},
         "--colors is for the layouts 2, 4 and 8, not --layout mono-h"},
        {"more colours than the layout",
         {"--layout", "4", "--colors", "17", "a.jpg", "b.h"},
         "--colors: 17 is more than --layout 4 holds (0 to 16)"},
        {"XBM in another layout",
         {"--layout", "mono-h", "a.jpg", "b.xbm"},
         "--layout mono-h: an XBM file is always mono-h-lsb"},
        {"LVGL without planes",
         {"--to", "lvgl", "--layout", "planes", "a.jpg", "b.bin"},
         "--layout planes: LVGL images take mono-h, 2, 4, 8, rgb565, rgb565-be or rgb888"},
        {"LVGL named otherwise",
         {"--to", "lvgl", "a.jpg", "b.lvgl"},
         "--to lvgl writes an OUTPUT named .c (C) or .bin (binary), not 'b.lvgl'"},
        {"lsb at 8 bits",
         {"--layout", "8", "--lsb", "a.jpg", "b.raw"},
         "--lsb is for the layouts 2 and 4 of a C header or a raw file (mono-h-lsb is mono-h's)"},
        {"lsb for LVGL",
         {"--to", "lvgl", "--layout", "4", "--lsb", "a.jpg", "b.bin"},
         "--lsb is for the layouts 2 and 4 of a C header or a raw file (mono-h-lsb is mono-h's)"},
        {"invert in colour",
         {"--invert", "a.jpg", "b.raw"},
         "--invert needs a 1-bit layout (mono-h, mono-h-lsb, mono-v, mono-v-msb), not --layout "
         "rgb565"},
        {"threshold in colour",
         {"--layout", "4", "--threshold", "9", "a.jpg", "b.raw"},
         "--threshold needs a 1-bit layout (mono-h, mono-h-lsb, mono-v, mono-v-msb), not --layout "
         "4"},
        {"threshold and dithering",
         {"--layout", "mono-h", "--threshold", "100", "--dither", "fs", "a.jpg", "b.h"},
         "--threshold and --dither fs exclude each other (a threshold does not dither)"},
        {"threshold out of range",
         {"--layout", "mono-h", "--threshold", "256", "a.jpg", "b.h"},
         "--threshold: '256' is not a whole number from 0 to 255"},
        {"threshold onto four colours",
         {"--threshold", "100", "--palette", "gray4", "a.jpg", "b.bmp"},
         "--threshold needs a palette of two colours (--palette 'gray4' has 4)"},
        {"threshold without a palette",
         {"--threshold", "100", "--bits", "1", "a.jpg", "b.bmp"},
         "--threshold needs --palette with two colours (bw)"},
        {"threshold for a JPEG",
         {"--threshold", "100", "a.jpg", "b.jpg"},
         "--threshold is for BMP, PNG and firmware output only"},
        {"an attribute for a raw file",
         {"--c-attribute", "PROGMEM", "a.jpg", "b.raw"},
         "--c-attribute is for a C header (--to c, .h)"},
        {"rotate by 45",
         {"--rotate", "45", "a.jpg", "b.bmp"},
         "--rotate: '45' is not 90, 180 or 270"},
        {"flip sideways",
         {"--flip", "sideways", "a.jpg", "b.bmp"},
         "--flip: 'sideways' is not horizontal, vertical or both"},
    };
    for (const auto& c : Refused) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
        EXPECT_EQ(parsed.error, c.error);
    }
    // What could end the declaration, open a comment or a line of the preprocessor, is no
    // attribute; what compilers take is.
    for (const char* attribute :
         {"x; int y", "a\nb", "/* c */", "(a", "a)", "\"a;\"", "#x", "a{b}", "\"open", ""}) {
        SCOPED_TRACE(attribute);
        const ParsedCommandLine parsed = Parse({"--c-attribute", attribute, "a.jpg", "b.h"});
        EXPECT_EQ(parsed.action, CommandLineAction::UsageError);
        EXPECT_THAT(parsed.error, HasSubstr("is not an attribute"));
    }
    for (const char* attribute :
         {"PROGMEM", "__attribute__((section(\".rodata.img\"), aligned(4)))"}) {
        const ParsedCommandLine parsed = Parse({"--c-attribute", attribute, "a.jpg", "b.h"});
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        EXPECT_EQ(parsed.options.settings.panel.attribute, attribute);
    }
}

TEST(CommandLine, FirmwareOutputsTakeTheirKindLayoutAndPalette) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        FileKind kind;
        PanelLayout layout;
        const char* palette;  // the palette's name; "" for none
        std::int32_t colors;
        bool luma = false;
    } Cases[] = {
        {"a header by its name, RGB565",
         {"a.jpg", "b.h"},
         FileKind::CHeader,
         PanelLayout::Rgb565,
         "",
         16777216},
        {"--to c",
         {"--to", "c", "a.jpg", "-"},
         FileKind::CHeader,
         PanelLayout::Rgb565,
         "",
         16777216},
        {"XBM: black and white", {"a.jpg", "b.XBM"}, FileKind::Xbm, PanelLayout::MonoHLsb, "bw", 2},
        {"raw mono-v takes bw",
         {"--layout", "mono-v", "a.jpg", "b.raw"},
         FileKind::Raw,
         PanelLayout::MonoV,
         "bw",
         2},
        {"planes take bwr",
         {"--layout", "planes", "a.jpg", "b.raw"},
         FileKind::Raw,
         PanelLayout::Planes,
         "bwr",
         3},
        {"a two-colour palette of one's own",
         {"--layout", "mono-h", "--palette", "bw", "a.jpg", "b.h"},
         FileKind::CHeader,
         PanelLayout::MonoH,
         "bw",
         2},
        {"4 bits quantized",
         {"--layout", "4", "a.jpg", "b.raw"},
         FileKind::Raw,
         PanelLayout::Bits4,
         "",
         16},
        {"spectra6 in 4 bits",
         {"--layout", "4", "--palette", "spectra6", "a.jpg", "b.raw"},
         FileKind::Raw,
         PanelLayout::Bits4,
         "spectra6",
         7},
        {"LVGL C",
         {"--to", "lvgl", "a.jpg", "b.c"},
         FileKind::LvglC,
         PanelLayout::Rgb565,
         "",
         16777216},
        {"LVGL binary, L8",
         {"--to", "lvgl", "--layout", "8", "--grayscale", "a.jpg", "b.BIN"},
         FileKind::LvglBin,
         PanelLayout::Bits8,
         "",
         256,
         true},
        {"LVGL to standard output",
         {"--to", "lvgl", "--layout", "mono-h", "a.jpg", "-"},
         FileKind::LvglBin,
         PanelLayout::MonoH,
         "bw",
         2},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        ASSERT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        const ConvertSettings& settings = parsed.options.settings;
        EXPECT_EQ(parsed.options.kind, c.kind);
        EXPECT_EQ(settings.panel.layout, c.layout);
        EXPECT_EQ(settings.palette.name, c.palette);
        EXPECT_EQ(settings.colorCount, c.colors);
        EXPECT_EQ(settings.panel.luma, c.luma);
    }
    // --out-dir names the outputs by their kind.
    const ParsedCommandLine lvgl = Parse({"--to", "lvgl", "--out-dir", "o", "x/a.jpg"});
    ASSERT_EQ(lvgl.action, CommandLineAction::Convert) << lvgl.error;
    EXPECT_EQ(lvgl.options.conversions.at(0).output, "o/a.bin");
    const ParsedCommandLine header = Parse({"--to", "c", "--out-dir", "o", "x/a.jpg"});
    EXPECT_EQ(header.options.conversions.at(0).output, "o/a.h");
    // The threshold maps without dithering; invert and the turn are kept.
    const ParsedCommandLine mono = Parse({"--layout", "mono-h", "--threshold", "90", "--invert",
                                          "--rotate", "270", "--flip", "both", "a.jpg", "b.h"});
    ASSERT_EQ(mono.action, CommandLineAction::Convert) << mono.error;
    EXPECT_EQ(mono.options.settings.threshold, 90);
    EXPECT_EQ(mono.options.settings.dither, Dither::None);
    EXPECT_TRUE(mono.options.settings.invert);
    EXPECT_EQ(mono.options.settings.turn.degrees, 270);
    EXPECT_EQ(mono.options.settings.turn.flip, Flip::Both);
    // A BMP file takes a threshold onto a palette of two.
    const ParsedCommandLine bmp = Parse({"--palette", "bw", "--threshold", "0", "a.jpg", "b.bmp"});
    ASSERT_EQ(bmp.action, CommandLineAction::Convert) << bmp.error;
    EXPECT_EQ(bmp.options.settings.threshold, 0);
}

TEST(CommandLine, NameListsSplitAtNewlinesOrNuls) {
    test::ScratchDir dir;
    const std::string text = std::string("a.jpg\n\nwith space.bmp\nnew") + '\0' + "line\nlast";
    test::WriteBytes(dir.File("list"), test::Bytes(text.begin(), text.end()));
    std::string error;
    EXPECT_THAT(ReadNameList(dir.File("list"), false, error),
                testing::Optional(testing::ElementsAre(
                    "a.jpg", "with space.bmp", std::string("new") + '\0' + "line", "last")));
    EXPECT_THAT(
        ReadNameList(dir.File("list"), true, error),
        testing::Optional(testing::ElementsAre("a.jpg\n\nwith space.bmp\nnew", "line\nlast")));
    EXPECT_EQ(ReadNameList(dir.File("none"), false, error), std::nullopt);
    EXPECT_EQ(error, "No such file or directory");
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(Parse({"a.jpg", "--help", "--bogus"}).action, CommandLineAction::Help);
    EXPECT_EQ(Parse({"-h"}).action, CommandLineAction::Help);
    EXPECT_EQ(Parse({"--version"}).action, CommandLineAction::Version);
    EXPECT_EQ(Parse({"--bogus", "--help"}).action, CommandLineAction::UsageError);
    EXPECT_EQ(VersionText(), "pixelbay-convert 1.0.1.1");

    // The help names every option, the default job count and shows an example.
    const std::string help = HelpText(6);
    EXPECT_EQ(help.rfind("Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT\n", 0), 0u);
    for (const char* option :
         {"--to jpeg|bmp",      "--out-dir DIR", "--keep-tree BASE",    "--overwrite",
          "--skip-existing",    "--quality N",   "--progressive",       "--grayscale",
          "--bits 24|16|8|4|1", "--colors N",    "--files-from FILE",   "--null",
          "--strict",           "-j, --jobs N",  "--report FILE",       "-q, --quiet",
          "-h, --help",         "--version",     "An INPUT of - reads", "OUTPUT of - writes"}) {
        EXPECT_THAT(help, HasSubstr(option));
    }
    EXPECT_THAT(help,
                HasSubstr("the processors this process\n                     may use, here 6)"));
    EXPECT_THAT(help, HasSubstr("pixelbay-convert photo.jpg photo.bmp"));
    EXPECT_THAT(help, HasSubstr(UsageLines()));
}

}  // namespace
}  // namespace pixelbay
