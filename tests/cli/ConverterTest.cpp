// SPDX-License-Identifier: MIT
// The real pixelbay-convert run on small files: exit status, messages, and the files written,
// read back with independent decoders (Pillow, djpeg) or compared with cjpeg's bytes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bmp/BmpFormat.h"
#include "cli/Converter.h"
#include "image/Block.h"
#include "support/BmpBytes.h"
#include "support/PillowBatch.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;
using test::RgbImage;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr int Width = 13;  // odd, so BMP rows carry filler
constexpr int Height = 7;

// A colourful test picture, red-green-blue top row first.
RgbImage TestPicture() {
    RgbImage image{Width, Height, Bytes(Width * Height * 3)};
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            std::uint8_t* p = &image.rgb[(y * Width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 19);
            p[1] = static_cast<std::uint8_t>(y * 37 + 10);
            p[2] = static_cast<std::uint8_t>((x * y * 11 + 50) % 256);
        }
    }
    return image;
}

// A plain 24-bit BMP file of the picture (resolution fields zero, as cjpeg expects them).
Bytes Bmp24(const RgbImage& image) { return test::Plain24(image.width, image.height, image.rgb); }

std::uint16_t BmpBitCount(const Bytes& file) {
    if (file.size() < bmp::BitCount.offset + bmp::BitCount.width || file[0] != 'B' ||
        file[1] != 'M') {
        return 0;
    }
    return static_cast<std::uint16_t>(bmp::Get(file.data(), bmp::BitCount));
}

bool HaveTools() {
    return test::HavePillow() && test::HaveProgram("/usr/bin/cjpeg") &&
           test::HaveProgram("/usr/bin/djpeg");
}

// A folder with the inputs every case may use:
//   pic.bmp    the test picture as a 24-bit BMP
//   photo.jpg  the test picture as a JPEG made by cjpeg
//   bmp.jpg    a BMP file under a JPEG name
//   junk.jpg   text;   empty.bmp  nothing
//   kept.bmp   an output that already exists ("old")
class Inputs {
public:
    Inputs() {
        WriteBytes(dir_.File("pic.bmp"), Bmp24(TestPicture()));
        WriteBytes(dir_.File("bmp.jpg"), Bmp24(TestPicture()));
        EXPECT_EQ(test::RunCommand("/usr/bin/cjpeg -quality 90 -outfile " +
                                   ShellQuote(dir_.File("photo.jpg")) + " " +
                                   ShellQuote(dir_.File("pic.bmp"))),
                  0);
        WriteBytes(dir_.File("junk.jpg"), Bytes{'j', 'u', 'n', 'k', '\n'});
        WriteBytes(dir_.File("empty.bmp"), {});
        WriteBytes(dir_.File("kept.bmp"), Bytes{'o', 'l', 'd'});
        names_ = Listing();
    }
    std::string File(const std::string& name) const { return dir_.File(name); }
    const fs::path& path() const { return dir_.path(); }
    // Every name in the folder and below it, relative to it.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            names.insert(fs::relative(entry.path(), dir_.path()).string());
        }
        return names;
    }
    // Names added since the inputs were made.
    std::set<std::string> Added() const {
        std::set<std::string> added;
        for (const auto& name : Listing()) {
            if (!names_.count(name)) added.insert(name);
        }
        return added;
    }

private:
    ScratchDir dir_;
    std::set<std::string> names_;
};

struct Result {
    int status = -1;
    std::string out;
    std::vector<std::string> errLines;
    std::string err;
};

// Runs the converter in `cwd` with the arguments.
Result RunConverter(const fs::path& cwd, const std::vector<std::string>& args) {
    ScratchDir logs;
    std::string command =
        "cd " + ShellQuote(cwd.string()) + " && " + ShellQuote(PIXELBAY_CONVERT_PROGRAM);
    for (const auto& a : args) {
        command += ' ';  // piece by piece: "literal" + string trips gcc 12's -Wrestrict
        command += ShellQuote(a);
    }
    command += " >";
    command += ShellQuote(logs.File("out"));
    command += " 2>";
    command += ShellQuote(logs.File("err"));
    Result result;
    result.status = test::RunCommand(command);
    const Bytes out = ReadBytes(logs.File("out"));
    const Bytes err = ReadBytes(logs.File("err"));
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) result.errLines.push_back(line);
    return result;
}

// Format, mode, size and the progressive flag as Pillow sees the file.
std::string PillowInfo(const std::string& path) {
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.format, im.mode, '%dx%d' % im.size, "
        "'progressive' if im.info.get('progressive') else 'baseline')";
    return test::CommandOutput("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                               ShellQuote(path) + " 2>&1");
}

std::string Cjpeg(const Inputs& in, const std::string& flags) {
    const std::string out = in.File("cjpeg-reference.jpg");
    EXPECT_EQ(test::RunCommand("/usr/bin/cjpeg " + flags + " -outfile " + ShellQuote(out) + " " +
                               ShellQuote(in.File("pic.bmp"))),
              0);
    const Bytes bytes = ReadBytes(out);
    fs::remove(out);
    return std::string(bytes.begin(), bytes.end());
}

std::string FileText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool AllGrey(const RgbImage& image) {
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        if (image.rgb[i] != image.rgb[i + 1] || image.rgb[i] != image.rgb[i + 2]) return false;
    }
    return true;
}

TEST(Converter, CommandLines) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    using Check = std::function<void(const Inputs&)>;
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;  // standard error, line by line
        std::set<std::string> added;        // files that appear
        Check check;
    } Cases[] = {
        // clang-format off
        {"JPEG to a 24-bit BMP has djpeg's pixels",
         {"photo.jpg", "out.bmp"}, 0, {}, {"out.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out.bmp"))), 24);
             ASSERT_EQ(test::RunCommand("/usr/bin/djpeg -pnm -outfile " +
                                        ShellQuote(in.File("ref.ppm")) + " " +
                                        ShellQuote(in.File("photo.jpg"))), 0);
             const auto want = test::ReadPnm(in.File("ref.ppm"));
             const auto got = test::DecodeWithPillow(in.File("out.bmp"));
             ASSERT_TRUE(want && got);
             EXPECT_EQ(got->rgb, want->rgb);
             fs::remove(in.File("ref.ppm"));
         }},
        {"BMP to JPEG: default quality 70, as cjpeg writes it",
         {"pic.bmp", "out.jpg"}, 0, {}, {"out.jpg"},
         [](const Inputs& in) {
             EXPECT_EQ(FileText(in.File("out.jpg")), Cjpeg(in, "-quality 70"));
         }},
        {"quality and progressive reach the writer",
         {"--quality", "85", "--progressive", "pic.bmp", "out.JPEG"}, 0, {}, {"out.JPEG"},
         [](const Inputs& in) {
             EXPECT_EQ(FileText(in.File("out.JPEG")), Cjpeg(in, "-quality 85 -progressive"));
             EXPECT_THAT(PillowInfo(in.File("out.JPEG")), HasSubstr("JPEG RGB 13x7 progressive"));
         }},
        {"grey JPEG", {"--grayscale", "photo.jpg", "grey.jpg"}, 0, {}, {"grey.jpg"},
         [](const Inputs& in) {
             EXPECT_THAT(PillowInfo(in.File("grey.jpg")), HasSubstr("JPEG L 13x7 baseline"));
         }},
        {"8 bits, 256 colours by default",
         {"--bits", "8", "pic.bmp", "out8.bmp"}, 0, {}, {"out8.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out8.bmp"))), 8);
             EXPECT_THAT(PillowInfo(in.File("out8.bmp")), HasSubstr("BMP P 13x7"));
         }},
        {"4 bits with 5 colours", {"--bits", "4", "--colors", "5", "photo.jpg", "out4.bmp"}, 0, {},
         {"out4.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out4.bmp"))), 4);
             const auto got = test::DecodeWithPillow(in.File("out4.bmp"));
             ASSERT_TRUE(got);
             // Colours as 0xRRGGBB: gcc 12 at -O3 takes a set of byte vectors for an overread.
             std::set<std::uint32_t> colors;
             for (std::size_t i = 0; i + 2 < got->rgb.size(); i += 3) {
                 colors.insert(std::uint32_t{got->rgb[i]} << 16 | got->rgb[i + 1] << 8 |
                               got->rgb[i + 2]);
             }
             EXPECT_LE(colors.size(), 5u);
             EXPECT_GE(colors.size(), 2u);
         }},
        // The levels asked for, with one hint line toward the palette e-paper users mean.
        {"1 bit grey", {"--bits", "1", "--grayscale", "pic.bmp", "out1.bmp"}, 0,
         {"pixelbay-convert: hint: --grayscale with 2 levels gives black to #808080, undithered; "
          "--palette bw gives black to white, dithered"},
         {"out1.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out1.bmp"))), 1);
             const auto got = test::DecodeWithPillow(in.File("out1.bmp"));
             ASSERT_TRUE(got);
             EXPECT_TRUE(AllGrey(*got));
         }},
        {"epaper7: 4 bits, only the panel's colours", {"--palette", "epaper7", "photo.jpg",
         "panel.bmp"}, 0, {}, {"panel.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("panel.bmp"))), 4);
             const auto got = test::DecodeWithPillow(in.File("panel.bmp"));
             ASSERT_TRUE(got);
             // As 0xRRGGBB: gcc 12 at -O3 takes a set of byte vectors for an overread.
             const std::set<std::uint32_t> panel = {0x000000, 0xFFFFFF, 0x00FF00, 0x0000FF,
                                                    0xFF0000, 0xFFFF00, 0xFF8000};
             for (std::size_t i = 0; i + 2 < got->rgb.size(); i += 3) {
                 EXPECT_EQ(panel.count(std::uint32_t{got->rgb[i]} << 16 | got->rgb[i + 1] << 8 |
                                       got->rgb[i + 2]),
                           1u);
             }
         }},
        {"16 bits, dithered", {"--bits", "16", "--dither", "fs", "pic.bmp", "lcd.bmp"}, 0, {},
         {"lcd.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("lcd.bmp"))), 16);
             const auto got = test::DecodeWithPillow(in.File("lcd.bmp"));
             ASSERT_TRUE(got);
             ASSERT_EQ(got->rgb.size(), TestPicture().rgb.size());
             for (std::size_t i = 0; i < got->rgb.size(); ++i) {
                 EXPECT_LE(std::abs(got->rgb[i] - TestPicture().rgb[i]), 24) << i;
             }
         }},
        {"usage error: a palette file with a bad line, nothing converted",
         {"--palette", "junk.jpg", "photo.jpg", "out.bmp"}, 2,
         {"pixelbay-convert: --palette 'junk.jpg': line 1: 'junk' is not a colour (#rrggbb or rrggbb)",
          "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT",
          "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...",
          "Try 'pixelbay-convert --help' for more."},
         {}, nullptr},
        {"24-bit grey", {"--grayscale", "pic.bmp", "grey.bmp"}, 0, {}, {"grey.bmp"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("grey.bmp"))), 24);
             const auto got = test::DecodeWithPillow(in.File("grey.bmp"));
             ASSERT_TRUE(got);
             EXPECT_TRUE(AllGrey(*got));
             EXPECT_NE(got->rgb, TestPicture().rgb);
         }},
        {"the content decides, not the name: a BMP called .jpg, copied as 24-bit",
         {"bmp.jpg", "copy.bmp"}, 0, {}, {"copy.bmp"},
         [](const Inputs& in) {
             const auto got = test::DecodeWithPillow(in.File("copy.bmp"));
             ASSERT_TRUE(got);
             EXPECT_EQ(got->rgb, TestPicture().rgb);
         }},
        {"--to overrides the output's name", {"--to", "bmp", "photo.jpg", "really-bmp.jpg"}, 0, {},
         {"really-bmp.jpg"},
         [](const Inputs& in) {
             EXPECT_EQ(BmpBitCount(ReadBytes(in.File("really-bmp.jpg"))), 24);
         }},
        {"an existing output is kept", {"photo.jpg", "kept.bmp"}, 1,
         {"pixelbay-convert: photo.jpg: kept.bmp exists (use --overwrite to replace it)"}, {},
         [](const Inputs& in) { EXPECT_EQ(FileText(in.File("kept.bmp")), "old"); }},
        {"--overwrite replaces it", {"--overwrite", "photo.jpg", "kept.bmp"}, 0, {}, {},
         [](const Inputs& in) { EXPECT_EQ(BmpBitCount(ReadBytes(in.File("kept.bmp"))), 24); }},
        {"output onto its own input without --overwrite", {"pic.bmp", "pic.bmp"}, 1,
         {"pixelbay-convert: pic.bmp: pic.bmp exists (use --overwrite to replace it)"}, {},
         [](const Inputs& in) { EXPECT_EQ(ReadBytes(in.File("pic.bmp")), Bmp24(TestPicture())); }},
        {"a kind that is not read: one line that names it", {"junk.jpg", "out.bmp"}, 1,
         {"pixelbay-convert: junk.jpg: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC "
          "and BMP"},
         {}, nullptr},
        {"an empty file says so", {"empty.bmp", "out.jpg"}, 1,
         {"pixelbay-convert: empty.bmp: an empty file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC "
          "and BMP"},
         {}, nullptr},
        {"a directory: the system's reason follows", {".", "out.jpg"}, 1,
         {"pixelbay-convert: .: Read error (Is a directory)"}, {}, nullptr},
        {"a missing input: the system's reason follows", {"nowhere.bmp", "out.jpg"}, 1,
         {"pixelbay-convert: nowhere.bmp: Can't open file for reading (No such file or "
          "directory)"},
         {}, nullptr},
        {"a failed write names the output too", {"photo.jpg", "no/such/out.bmp"}, 1,
         {"pixelbay-convert: photo.jpg -> no/such/out.bmp: Can't open file for writing (No such "
          "file or directory)"},
         {}, nullptr},
        {"a failed JPEG write too", {"pic.bmp", "kept.bmp/out.jpg"}, 1,
         {"pixelbay-convert: pic.bmp -> kept.bmp/out.jpg: Could not open the file! (Not a "
          "directory)",
         },
         {}, nullptr},
        {"a JPEG write that fails as it goes: the library's reason, once",
         {"pic.bmp", "--to", "jpeg", "/dev/full"}, 1,
         {"pixelbay-convert: pic.bmp -> /dev/full: Output file write error --- out of disk "
          "space? (No space left on device)"},
         {}, nullptr},
        {"a name with a newline is quoted, not printed raw", {"no\nsuch\033[2J.jpg", "out.bmp"}, 1,
         {"pixelbay-convert: 'no'$'\\n''such'$'\\033''[2J.jpg': Can't open file for reading (No "
          "such file or directory)"},
         {}, nullptr},
        {"usage error: nothing converted", {"--bits", "7", "photo.jpg", "out.bmp"}, 2,
         {"pixelbay-convert: --bits: '7' is not 24, 16, 8, 4 or 1",
          "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT",
          "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...",
          "Try 'pixelbay-convert --help' for more."},
         {}, nullptr},
        // The report is checked against the files on the disk before anything is opened for
        // writing: a slip such as --report *.jpg costs no photo, and no report is lost.
        {"a report that would overwrite the input", {"--report", "./pic.bmp", "pic.bmp", "o.jpg"},
         2,
         {"pixelbay-convert: --report './pic.bmp' would overwrite the input 'pic.bmp'",
          "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT",
          "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...",
          "Try 'pixelbay-convert --help' for more."},
         {}, [](const Inputs& in) { EXPECT_EQ(ReadBytes(in.File("pic.bmp")), Bmp24(TestPicture())); }},
        {"a report that is also the output, with --overwrite",
         {"--overwrite", "--report", "kept.bmp", "photo.jpg", "kept.bmp"}, 2,
         {"pixelbay-convert: --report 'kept.bmp' is also the output of 'photo.jpg'",
          "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT",
          "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...",
          "Try 'pixelbay-convert --help' for more."},
         {}, [](const Inputs& in) { EXPECT_EQ(FileText(in.File("kept.bmp")), "old"); }},
        {"usage error: a missing value", {"photo.jpg", "out.jpg", "--quality"}, 2,
         {"pixelbay-convert: --quality needs a value (a whole number from 0 to 100)",
          "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT",
          "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...",
          "Try 'pixelbay-convert --help' for more."},
         {}, nullptr},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Inputs in;
        const Result result = RunConverter(in.path(), c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.errLines, c.messages);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_EQ(in.Added(), c.added) << "no other file, no half-written sibling";
        if (c.check) c.check(in);
    }
}

TEST(Converter, HelpAndVersionGoToStandardOutput) {
    const Inputs in;
    const Result version = RunConverter(in.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pixelbay-convert 1.0.1.1\n");
    for (const char* option : {"--help", "-h"}) {
        const Result help = RunConverter(in.path(), {option});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT\n", 0), 0u);
        EXPECT_THAT(help.out, HasSubstr("Examples:"));
        EXPECT_THAT(help.err, IsEmpty());
    }
}

TEST(Converter, BatchGoesOnPastABrokenInput) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    fs::create_directory(in.path() / "more");
    WriteBytes(in.File("more/second.bmp"), Bmp24(TestPicture()));
    const Result result =
        RunConverter(in.path(), {"-j", "2", "--to", "jpeg", "--out-dir", "out/new", "pic.bmp",
                                 "junk.jpg", "photo.jpg", "more/second.bmp", "empty.bmp"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = result.errLines;
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines,
                ElementsAre("pixelbay-convert: empty.bmp: an empty file; Pixelbay reads JPEG, PNG, "
                            "GIF, WebP, HEIC and BMP",
                            "pixelbay-convert: junk.jpg: a text file; Pixelbay reads JPEG, PNG, "
                            "GIF, WebP, HEIC and BMP",
                            "pixelbay-convert: summary: 5 inputs: 3 converted, 0 skipped "
                            "(output exists), 2 failed"));
    EXPECT_EQ(in.Added(),
              (std::set<std::string>{"more", "more/second.bmp", "out", "out/new", "out/new/pic.jpg",
                                     "out/new/photo.jpg", "out/new/second.jpg"}));
    for (const char* name : {"out/new/pic.jpg", "out/new/photo.jpg", "out/new/second.jpg"}) {
        EXPECT_THAT(PillowInfo(in.File(name)), HasSubstr("JPEG RGB 13x7 baseline")) << name;
    }
    EXPECT_EQ(FileText(in.File("out/new/pic.jpg")), Cjpeg(in, "-quality 70"));
}

TEST(Converter, BatchKeepsExistingOutputsAndRefusesClashes) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    fs::create_directory(in.path() / "out");
    WriteBytes(in.File("out/photo.bmp"), Bytes{'o', 'l', 'd'});

    // Two inputs named "pic" would both become out/pic.bmp: nothing at all is written.
    fs::create_directory(in.path() / "other");
    WriteBytes(in.File("other/pic.jpg"), ReadBytes(in.File("photo.jpg")));
    const Result clash = RunConverter(
        in.path(), {"--to", "bmp", "--out-dir", "out", "photo.jpg", "pic.bmp", "other/pic.jpg"});
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(clash.errLines.at(0),
              "pixelbay-convert: 'pic.bmp' and 'other/pic.jpg' would both be written to "
              "'out/pic.bmp' (--keep-tree BASE keeps their folders apart)");
    EXPECT_EQ(in.Added(),
              (std::set<std::string>{"out", "out/photo.bmp", "other", "other/pic.jpg"}));

    const Result kept = RunConverter(
        in.path(), {"--to", "bmp", "--bits", "8", "--out-dir", "out", "photo.jpg", "pic.bmp"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_THAT(kept.errLines, ElementsAre("pixelbay-convert: photo.jpg: out/photo.bmp exists (use "
                                           "--overwrite to replace it)",
                                           "pixelbay-convert: summary: 2 inputs: 1 converted, 0 "
                                           "skipped (output exists), 1 failed"));
    EXPECT_EQ(FileText(in.File("out/photo.bmp")), "old");
    EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out/pic.bmp"))), 8);

    const Result replaced =
        RunConverter(in.path(), {"--overwrite", "--to", "bmp", "--out-dir", "out", "photo.jpg"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out/photo.bmp"))), 24);
}

TEST(Converter, OutDirThatCannotBeMade) {
    const Inputs in;
    const Result result =
        RunConverter(in.path(), {"--to", "bmp", "--out-dir", "kept.bmp/sub", "pic.bmp"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.errLines.size(), 1u);
    EXPECT_THAT(result.errLines[0],
                HasSubstr("pixelbay-convert: kept.bmp/sub: cannot create the directory"));
    EXPECT_THAT(in.Added(), IsEmpty());
}

TEST(Converter, ProgressLineOnlyOnATerminal) {
    PIXELBAY_NEEDS(HaveTools() && test::HaveProgram("/usr/bin/script"),
                   "Pillow, cjpeg, djpeg and script(1) for a terminal");
    const Inputs in;
    // script(1) gives the program a terminal and copies what it shows to our standard output.
    const auto onTerminal = [&](const std::string& extra) {
        const std::string command = "cd " + ShellQuote(in.path().string()) + " && " +
                                    ShellQuote(PIXELBAY_CONVERT_PROGRAM) + extra +
                                    " --overwrite --to jpeg --out-dir out pic.bmp photo.jpg";
        return test::CommandOutput("/usr/bin/script -qec " + ShellQuote(command) + " /dev/null");
    };
    const std::string shown = onTerminal("");
    EXPECT_THAT(shown, HasSubstr("pixelbay-convert: 0/2 "));
    EXPECT_THAT(shown, HasSubstr("pixelbay-convert: 2/2 "));
    EXPECT_THAT(onTerminal(" --quiet"), Not(HasSubstr("/2")));
    // Not a terminal: no progress even with several inputs.
    const Result piped = RunConverter(
        in.path(), {"--overwrite", "--to", "jpeg", "--out-dir", "out", "pic.bmp", "photo.jpg"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_THAT(piped.err, IsEmpty());
}

TEST(ConvertOne, AnOutputThatAppearsMeanwhileIsReplacedOnlyWithOverwrite) {
    const struct {
        const char* name;
        bool overwrite;
        bool converted;
        std::vector<std::string> messages;  // after the output's name
        std::uint16_t outputBits;           // 0: the other program's file stayed
    } Cases[] = {
        // clang-format off
        {"kept", false, false, {" exists (use --overwrite to replace it)"}, 0},
        {"replaced", true, true, {}, 24},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // The input is a pipe: the converter has looked for the output before it opens the
        // input, and then waits for its bytes, while another program creates the output.
        const std::string input = dir.File("slow.bmp");
        const std::string output = dir.File("out.bmp");
        ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
        CommandLineOptions options;
        options.kind = FileKind::Bmp;
        options.overwrite = c.overwrite;
        const ConversionJob job{input, output};
        bool converted = !c.converted;
        std::vector<std::string> messages;
        std::thread worker([&] {
            ScratchDir logs;
            const FileHandle log(std::fopen(logs.File("log").c_str(), "w"));
            Console console(log.get(), false, 1);
            JobSink sink(console, job);
            converted = ConvertOne(job, options, sink).status == JobStatus::Converted;
            messages = sink.messages();
        });
        const int pipe = ::open(input.c_str(), O_WRONLY);  // returns once the converter reads
        ASSERT_GE(pipe, 0);
        WriteBytes(output, Bytes{'o', 't', 'h', 'e', 'r'});
        const Bytes bmp = Bmp24(TestPicture());
        EXPECT_EQ(::write(pipe, bmp.data(), bmp.size()), static_cast<ssize_t>(bmp.size()));
        ::close(pipe);
        worker.join();

        EXPECT_EQ(converted, c.converted);
        std::vector<std::string> expected;
        for (const auto& m : c.messages) expected.push_back(output + m);
        EXPECT_EQ(messages, expected);
        if (c.outputBits == 0) {
            EXPECT_EQ(FileText(output), "other");
        } else {
            EXPECT_EQ(BmpBitCount(ReadBytes(output)), c.outputBits);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "nothing left over";
    }
}

// Runs a shell command line in `cwd` (the converter is $P), standard output to a file.
Result RunShell(const fs::path& cwd, const std::string& line) {
    ScratchDir logs;
    const std::string command = "cd " + ShellQuote(cwd.string()) +
                                " && P=" + ShellQuote(PIXELBAY_CONVERT_PROGRAM) + " /bin/bash -c " +
                                ShellQuote(line) + " >" + ShellQuote(logs.File("out")) + " 2>" +
                                ShellQuote(logs.File("err"));
    Result result;
    result.status = test::RunCommand(command);
    const Bytes out = ReadBytes(logs.File("out"));
    result.out.assign(out.begin(), out.end());
    const Bytes err = ReadBytes(logs.File("err"));
    result.err.assign(err.begin(), err.end());
    std::istringstream lines(result.err);
    for (std::string text; std::getline(lines, text);) result.errLines.push_back(text);
    return result;
}

// GIF, WebP and HEIC in, by name and through a pipe (copied only as far as the reader needs):
// the same 24-bit BMP either way, with the pixels Pillow (GIF, WebP) or heif-convert (HEIC)
// decodes; and the kinds that are not read, refused in one line.
TEST(Converter, ReadsGifWebpAndHeicByNameAndThroughPipes) {
    PIXELBAY_NEEDS(HaveTools() && test::HaveProgram("/usr/bin/heif-convert"),
                   "Pillow, cjpeg, djpeg and heif-convert");
    const Inputs in;
    WriteBytes(in.File("anim.gif"),
               test::MakeGif(30, 20, test::Colours(40),
                             {test::PatternFrame(30, 20, 40), test::PatternFrame(30, 20, 3)}));
    ASSERT_TRUE(
        test::RunPillowScript("import sys\n"
                              "from PIL import Image\n"
                              "im = Image.linear_gradient('L').resize((40, 24)).convert('RGB')\n"
                              "im.save(sys.argv[1], quality=80)\n"
                              "im.save(sys.argv[2], compression='tiff_lzw')\n",
                              {in.File("photo.webp"), in.File("scan.tif")}));
    WriteBytes(in.File("phone.heic"),
               test::MakeHeic({.width = 24, .height = 16, .orientation = 6}));
    ASSERT_EQ(test::RunCommand("/usr/bin/heif-convert " + ShellQuote(in.File("phone.heic")) + " " +
                               ShellQuote(in.File("phone.png")) + " >/dev/null"),
              0);
    const struct {
        const char* input;
        const char* reference;  // what Pillow reads for the expected pixels
        int width, height;
    } Cases[] = {
        {"anim.gif", "anim.gif", 30, 20},
        {"photo.webp", "photo.webp", 40, 24},
        {"phone.heic", "phone.png", 16, 24},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.input);
        const std::string output = std::string(c.input) + ".bmp";
        const Result named = RunConverter(in.path(), {c.input, output});
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_THAT(named.errLines, IsEmpty());
        const auto got = test::DecodeWithPillow(in.File(output));
        const auto want = test::DecodeWithPillow(in.File(c.reference));
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->width, c.width);
        EXPECT_EQ(got->height, c.height);
        EXPECT_EQ(got->rgb, want->rgb);
        const Result piped =
            RunShell(in.path(), std::string("cat ") + c.input + " | $P --to bmp - -");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), ReadBytes(in.File(output)));
    }
    // A WebP photo resized much smaller is decoded smaller by libwebp first.
    const Result resized = RunConverter(in.path(), {"--resize", "10x6", "photo.webp", "small.bmp"});
    EXPECT_EQ(resized.status, 0) << resized.err;
    const auto small = test::DecodeWithPillow(in.File("small.bmp"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 10);
    EXPECT_EQ(small->height, 6);

    const Result tiff = RunConverter(in.path(), {"scan.tif", "scan.bmp"});
    EXPECT_EQ(tiff.status, 1);
    EXPECT_THAT(tiff.errLines, ElementsAre("pixelbay-convert: scan.tif: a TIFF file; Pixelbay "
                                           "reads JPEG, PNG, GIF, WebP, HEIC and BMP"));
    const Result pipedTiff = RunShell(in.path(), "cat scan.tif | $P --to bmp - - > /dev/null");
    EXPECT_EQ(pipedTiff.status, 1);
    EXPECT_THAT(pipedTiff.errLines, ElementsAre("pixelbay-convert: -: a TIFF file; Pixelbay "
                                                "reads JPEG, PNG, GIF, WebP, HEIC and BMP"));
}

TEST(Converter, PipesAreReadOnceAndDashIsTheStandardStream) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const struct {
        const char* name;
        const char* line;    // run by bash in the inputs' folder; the converter is $P
        const char* output;  // the file that must hold photo.jpg as a 24-bit BMP
    } Cases[] = {
        // clang-format off
        {"a JPEG on standard input", "cat photo.jpg | $P - got.bmp", "got.bmp"},
        {"standard input from a file", "$P - got.bmp < photo.jpg", "got.bmp"},
        {"a JPEG through /dev/stdin", "cat photo.jpg | $P /dev/stdin got.bmp", "got.bmp"},
        {"process substitution", "$P <(cat photo.jpg) got.bmp", "got.bmp"},
        {"a FIFO", "mkfifo fifo && { cat photo.jpg > fifo & } && $P fifo got.bmp && rm fifo",
         "got.bmp"},
        {"standard output", "$P --to bmp photo.jpg - > got.bmp", "got.bmp"},
        {"pipe to pipe", "cat photo.jpg | $P --to bmp - - | cat > got.bmp", "got.bmp"},
        // clang-format on
    };
    const Inputs reference;
    ASSERT_EQ(RunConverter(reference.path(), {"photo.jpg", "want.bmp"}).status, 0);
    const Bytes want = ReadBytes(reference.File("want.bmp"));
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Inputs in;
        const Result result = RunShell(in.path(), c.line);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.errLines, IsEmpty());
        EXPECT_EQ(ReadBytes(in.File(c.output)), want);
        EXPECT_EQ(in.Added(), std::set<std::string>{c.output}) << "no temporary file left";
    }

    // A BMP through a pipe, and what is refused.
    const Inputs in;
    const Result bmp = RunShell(in.path(), "cat pic.bmp | $P --to jpeg - -");
    EXPECT_EQ(bmp.status, 0) << bmp.err;
    EXPECT_EQ(bmp.out, Cjpeg(in, "-quality 70"));
    const Result junk = RunShell(in.path(), "cat junk.jpg | $P --to bmp - - > got.bmp");
    EXPECT_EQ(junk.status, 1);
    EXPECT_THAT(junk.errLines, ElementsAre("pixelbay-convert: -: a text file; Pixelbay reads JPEG, "
                                           "PNG, GIF, WebP, HEIC and BMP"));
    EXPECT_TRUE(ReadBytes(in.File("got.bmp")).empty()) << "nothing written for a failure";
    const Result noFormat = RunShell(in.path(), "$P photo.jpg - > /dev/null");
    EXPECT_EQ(noFormat.status, 2);
    EXPECT_EQ(
        noFormat.errLines.at(0),
        "pixelbay-convert: standard output ('-') needs --to (jpeg, bmp, png, c, xbm, raw or lvgl)");
}

// Standard streams that are closed, or that close early. A closed descriptor is never taken by
// a file the converter opens (before, the input's copy took descriptor 1 and the output went
// into it, with status 0); "-" on a closed stream fails with the system's reason; a reader that
// stops reading standard output ends the converter quietly, with status 1, as filters end.
// PNG in and out of the program: pipes, transparency over --background, the depths written,
// and a damaged file's one message. Each case is a shell line and a check by Pillow (and
// ImageMagick's identify for depths) that prints "ok" or what is wrong.
TEST(Converter, PngInAndOut) {
    PIXELBAY_NEEDS(HaveTools() && test::HaveProgram("/usr/bin/identify") &&
                       fs::exists("/usr/share/color/icc/ghostscript/a98.icc"),
                   "Pillow, cjpeg, djpeg, ImageMagick and libgs-common's profiles");
    const char* const Make =
        "from PIL import Image\n"
        "im = Image.new('RGBA', (13, 7))\n"
        "for y in range(7):\n"
        "    for x in range(13):\n"
        "        im.putpixel((x, y), (x * 19, y * 37, 200, (x * 40 + y * 9) % 256))\n"
        "im.save('alpha.png')\n"
        "Image.open('pic.bmp').save('pic.png')\n"
        "data = bytearray(open('pic.png', 'rb').read())\n"
        "data[45] ^= 1\n"
        "open('bad.png', 'wb').write(bytes(data))\n"
        "icc = open('/usr/share/color/icc/ghostscript/a98.icc', 'rb').read()\n"
        "Image.open('pic.bmp').save('profile.png', icc_profile=icc)\n"
        "exif = Image.Exif()\n"
        "exif[0x0112] = 6\n"
        "Image.open('pic.bmp').save('turn.png', exif=exif.tobytes())\n";
    const struct {
        const char* name;
        const char* line;   // run by bash in the inputs' folder; the converter is $P
        const char* check;  // a Python expression over the folder's files, True when right
        const char* error;  // the one line on standard error, or empty
    } Cases[] = {
        // clang-format off
        {"a PNG then more bytes on a pipe", "{ cat pic.png; head -c 99999 /dev/zero; } | $P - got.bmp",
         "same('got.bmp', 'pic.bmp')", ""},
        {"BMP to PNG", "$P pic.bmp got.png",
         "same('got.png', 'pic.bmp') and Image.open('got.png').mode == 'RGB'", ""},
        {"PNG to PNG on standard output", "$P --to png pic.png - > got.png",
         "same('got.png', 'pic.bmp')", ""},
        {"transparency over white", "$P alpha.png got.bmp", "same('got.bmp', over('white'))", ""},
        {"transparency over --background", "$P --background navy alpha.png got.bmp",
         "same('got.bmp', over('navy'))", ""},
        {"grey 8", "$P --grayscale pic.bmp got.png", "mode('got.png') == ('L', '8', '0')", ""},
        {"gray4: grey of 2 bits", "$P --palette gray4 pic.bmp got.png",
         "mode('got.png') == ('L', '2', '0')", ""},
        {"5 colours: a palette of 4 bits", "$P --bits 8 --colors 5 pic.bmp got.png",
         "mode('got.png') == ('P', '4', '3') and len(Image.open('got.png').getpalette()) == 15",
         ""},
        {"epaper7 in its order", "$P --palette epaper7 pic.bmp got.png",
         "mode('got.png') == ('P', '4', '3') and Image.open('got.png').getpalette()[:6] == "
         "[0, 0, 0, 255, 255, 255]", ""},
        {"RGB PNG to PNG keeps the profile and the pixels", "$P profile.png got.png",
         "same('got.png', 'pic.bmp') and Image.open('got.png').info['icc_profile'] == icc()", ""},
        {"to BMP the profile is applied", "$P profile.png got.bmp",
         "not same('got.bmp', 'pic.bmp')", ""},
        {"--ignore-profile takes the samples", "$P --ignore-profile profile.png got.bmp",
         "same('got.bmp', 'pic.bmp')", ""},
        {"the EXIF Orientation turns it, and eXIf says 1", "$P turn.png got.png",
         "same('got.png', rgb('pic.bmp').transpose(Image.Transpose.ROTATE_270)) and "
         "Image.open('got.png').getexif()[0x0112] == 1", ""},
        {"a damaged PNG", "$P bad.png got.bmp", "not os.path.exists('got.bmp')",
         "pixelbay-convert: bad.png: Damaged PNG file: the CRC of chunk IDAT at byte 33 is wrong"},
        // clang-format on
    };
    const std::string checks =
        "import os, subprocess, sys\n"
        "from PIL import Image, ImageChops\n"
        "def icc(): return open('/usr/share/color/icc/ghostscript/a98.icc', 'rb').read()\n"
        "def rgb(x): return (x if isinstance(x, Image.Image) else Image.open(x)).convert('RGB')\n"
        "def same(a, b): return ImageChops.difference(rgb(a), rgb(b)).getbbox() is None\n"
        "def over(colour):\n"
        "    im = Image.open('alpha.png')\n"
        "    return Image.alpha_composite(Image.new('RGBA', im.size, colour), im)\n"
        "def mode(f):\n"
        "    magick = subprocess.run(['/usr/bin/identify', '-format',\n"
        "        '%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]', f],\n"
        "        capture_output=True, text=True).stdout.split()\n"
        "    return (Image.open(f).mode, *magick)\n"
        "print('ok' if eval(sys.argv[1]) else 'wrong')\n";
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Inputs in;
        ASSERT_EQ(test::RunCommand("cd " + ShellQuote(in.path().string()) +
                                   " && /usr/bin/python3 -c " + ShellQuote(Make)),
                  0);
        const Result result = RunShell(in.path(), c.line);
        if (*c.error == '\0') {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_THAT(result.errLines, IsEmpty());
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.errLines, ElementsAre(c.error));
        }
        const std::string check = c.check;
        EXPECT_EQ(test::CommandOutput("cd " + ShellQuote(in.path().string()) +
                                      " && /usr/bin/python3 -c " + ShellQuote(checks) + " " +
                                      ShellQuote(check) + " 2>&1"),
                  "ok\n");
    }
}

TEST(Converter, ClosedAndVanishingStandardStreams) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    // Bigger than a pipe holds, so that the converter is still writing when `head` leaves.
    const int size = 600;
    WriteBytes(in.File("big.bmp"),
               test::Plain24(size, size, Bytes(static_cast<std::size_t>(size) * size * 3, 99)));
    const struct {
        const char* name;
        const char* line;  // run by bash in the inputs' folder; the converter is $P
        int status;
        std::vector<std::string> messages;
    } Cases[] = {
        // clang-format off
        {"standard output closed", "cat photo.jpg | $P --to bmp - - >&-", 1,
         {"pixelbay-convert: - -> -: Can't open file for writing (Bad file descriptor)"}},
        {"standard input closed", "$P --to bmp - got.bmp <&-", 1,
         {"pixelbay-convert: -: Can't open file for reading (Bad file descriptor)"}},
        {"the report on a closed standard output", "$P --report - photo.jpg got.bmp >&-", 1,
         {"pixelbay-convert: -: Can't open file for writing (Bad file descriptor)"}},
        {"a reader that stops early", "cat big.bmp | $P --to bmp - - | head -c 10 >/dev/null; "
                                      "exit ${PIPESTATUS[1]}", 1, {}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Result result = RunShell(in.path(), c.line);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.errLines, c.messages);
        EXPECT_EQ(in.Added(), std::set<std::string>{"big.bmp"}) << "no file written";
    }
}

TEST(Converter, StrictFailsWhatWouldBeConvertedWithAWarning) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    Bytes jpeg = ReadBytes(in.File("photo.jpg"));
    jpeg.resize(jpeg.size() - 20);  // inside the picture's data
    WriteBytes(in.File("cut.jpg"), jpeg);
    // 8 pixels wide: rows without filler, the kind of file whose missing rows read as black.
    Bytes bmp = test::Plain24(8, 4, Bytes(8 * 4 * 3, 200));
    bmp.resize(bmp.size() - 30);
    WriteBytes(in.File("cut.bmp"), bmp);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;
        bool written;
    } Cases[] = {
        // clang-format off
        {"cut JPEG: converted, with the library's warning", {"cut.jpg", "out.bmp"}, 0,
         {"pixelbay-convert: cut.jpg: Premature end of JPEG file"}, true},
        {"cut JPEG, strict", {"--strict", "cut.jpg", "out.bmp"}, 1,
         {"pixelbay-convert: cut.jpg: Premature end of JPEG file",
          "pixelbay-convert: cut.jpg: not converted: --strict makes every warning an error"},
         false},
        {"cut 24-bit BMP: converted, with a warning", {"cut.bmp", "out.jpg"}, 0,
         {"pixelbay-convert: cut.bmp: Premature end of BMP file"}, true},
        {"cut 24-bit BMP, strict", {"--strict", "cut.bmp", "out.jpg"}, 1,
         {"pixelbay-convert: cut.bmp: Premature end of BMP file",
          "pixelbay-convert: cut.bmp: not converted: --strict makes every warning an error"},
         false},
        {"a whole file passes strict", {"--strict", "photo.jpg", "out.bmp"}, 0, {}, true},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        fs::remove(in.File("out.bmp"));
        fs::remove(in.File("out.jpg"));
        const Result result = RunConverter(in.path(), c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errLines, c.messages);
        EXPECT_EQ(fs::exists(in.File(c.args.back())), c.written);
    }
}

// Parses each line of a --report file with Python's json module and prints, per line: status,
// input (its bytes in hex), output, width, height, "sized" when bytes is the size of the
// output (or 0 when there is none) and the messages joined by '|'.
std::vector<std::string> ReportSummary(const std::string& report, const fs::path& cwd) {
    const std::string script = R"PY(
import json, os, sys
os.chdir(sys.argv[2])
for line in open(sys.argv[1], 'rb'):
    r = json.loads(line)
    assert set(r) == {'input', 'output', 'status', 'messages', 'width', 'height', 'bytes',
                      'seconds'}, r
    assert r['seconds'] >= 0
    out = os.fsencode(r['output'])
    size = os.path.getsize(out) if r['status'] == 'ok' else 0
    sized = 'sized' if r['bytes'] == size else 'bytes %d, size %d' % (r['bytes'], size)
    print(r['status'], os.fsencode(r['input']).hex(), repr(r['output']), r['width'],
          r['height'], sized, '|'.join(r['messages']))
)PY";
    std::istringstream lines(test::CommandOutput("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                                                 ShellQuote(report) + " " +
                                                 ShellQuote(cwd.string()) + " 2>&1"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

std::string Hex(const std::string& text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out.push_back(Digits[c >> 4]);
        out.push_back(Digits[c & 15]);
    }
    return out;
}

TEST(Converter, ReportHasOneJsonLinePerInputAsItHappened) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    // A name that is not UTF-8 and holds a newline still comes back byte for byte.
    const std::string odd = "odd\xe9\n.bmp";
    WriteBytes(in.File(odd), Bmp24(TestPicture()));
    fs::create_directory(in.path() / "out");
    WriteBytes(in.File("out/kept.jpg"), Bytes{'o', 'l', 'd'});
    WriteBytes(in.File("kept.bmp"), Bmp24(TestPicture()));
    const Result result = RunConverter(
        in.path(), {"-j", "2", "--skip-existing", "--to", "jpeg", "--out-dir", "out", "--report",
                    "report.json", "pic.bmp", "junk.jpg", odd, "kept.bmp", "nowhere.bmp"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = ReportSummary(in.File("report.json"), in.path());
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines,
                ElementsAre("failed " + Hex("junk.jpg") +
                                " 'out/junk.jpg' None None sized a text file; Pixelbay reads "
                                "JPEG, PNG, GIF, WebP, HEIC and BMP",
                            "failed " + Hex("nowhere.bmp") +
                                " 'out/nowhere.jpg' None None sized Can't open file for reading "
                                "(No such file or directory)",
                            "ok " + Hex(odd) + " 'out/odd\\udce9\\n.jpg' 13 7 sized ",
                            "ok " + Hex("pic.bmp") + " 'out/pic.jpg' 13 7 sized ",
                            "skipped " + Hex("kept.bmp") + " 'out/kept.jpg' None None sized "));
    EXPECT_EQ(FileText(in.File("out/kept.jpg")), "old");
    EXPECT_THAT(result.errLines, testing::Contains("pixelbay-convert: summary: 5 inputs: 2 "
                                                   "converted, 1 skipped (output exists), 2 "
                                                   "failed"));
}

TEST(Converter, InterruptedBatchFinishesWhenRunAgainWithSkipExisting) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    // The third input is a FIFO that nobody writes to: the batch stops there with two outputs
    // made, and is killed.
    ASSERT_EQ(::mkfifo(in.File("stuck.jpg").c_str(), 0600), 0);
    WriteBytes(in.File("last.bmp"), Bmp24(TestPicture()));
    std::string names;
    for (const char* name : {"pic.bmp", "photo.jpg", "stuck.jpg", "last.bmp"}) {
        names += in.File(name) + "\n";
    }
    WriteBytes(in.File("list"), Bytes(names.begin(), names.end()));
    const std::string out = in.File("out");
    const std::string list = in.File("list");
    std::vector<std::string> args = {
        PIXELBAY_CONVERT_PROGRAM, "-j", "1", "--to", "bmp", "--out-dir", out, "--files-from", list};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 1000 && !fs::exists(in.File("out/photo.bmp")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // now waiting at the FIFO
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(fs::exists(in.File("out/photo.bmp")));
    EXPECT_FALSE(fs::exists(in.File("out/stuck.bmp")));
    EXPECT_FALSE(fs::exists(in.File("out/last.bmp")));
    fs::remove(in.File("stuck.jpg"));
    fs::copy_file(in.File("photo.jpg"), in.File("stuck.jpg"));

    const auto firstMade = fs::last_write_time(in.File("out/pic.bmp"));
    const Result again = RunConverter(
        in.path(), {"--skip-existing", "--to", "bmp", "--out-dir", "out", "--files-from", "list"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.errLines, ElementsAre("pixelbay-convert: summary: 4 inputs: 2 converted, 2 "
                                            "skipped (output exists), 0 failed"));
    EXPECT_EQ(fs::last_write_time(in.File("out/pic.bmp")), firstMade) << "not made again";
    for (const char* name : {"out/pic.bmp", "out/photo.bmp", "out/stuck.bmp", "out/last.bmp"}) {
        EXPECT_EQ(BmpBitCount(ReadBytes(in.File(name))), 24) << name;
    }
}

TEST(Converter, TwoHundredThousandNamesFromAList) {
    const Inputs in;
    // NUL-separated, with one name holding a newline; all but two are missing.
    std::string list;
    constexpr int Count = 200000;
    for (int i = 0; i < Count - 2; ++i) list += "missing/" + std::to_string(i) + ".bmp" + '\0';
    list += std::string("pic.bmp") + '\0' + "a\nb/photo.jpg" + '\0';
    WriteBytes(in.File("list0"), Bytes(list.begin(), list.end()));
    fs::create_directory(in.path() / "a\nb");
    fs::copy_file(in.File("photo.jpg"), in.File("a\nb/photo.jpg"));

    const Result result = RunConverter(
        in.path(), {"-q", "-j", "1", "--to", "bmp", "--out-dir", "out", "--keep-tree", ".",
                    "--files-from", "list0", "--null", "--report", "report.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errLines.size(), static_cast<std::size_t>(Count - 2));
    EXPECT_EQ(result.errLines.front(),
              "pixelbay-convert: missing/0.bmp: Can't open file for reading (No such file or "
              "directory)");
    EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out/pic.bmp"))), 24);
    EXPECT_EQ(BmpBitCount(ReadBytes(in.File("out/a\nb/photo.bmp"))), 24);
    const std::string report = FileText(in.File("report.json"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), Count);
    EXPECT_EQ(report.find('\0'), std::string::npos);
}

TEST(Converter, KeepTreeKeepsSameNamesApart) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    for (const char* folder : {"shots", "shots/2023", "shots/2024"}) {
        fs::create_directory(in.path() / folder);
    }
    WriteBytes(in.File("shots/2023/x.bmp"), Bmp24(TestPicture()));
    fs::copy_file(in.File("photo.jpg"), in.File("shots/2024/x.jpg"));
    const Result result =
        RunConverter(in.path(), {"--to", "jpeg", "--out-dir", "web", "--keep-tree", "shots",
                                 "shots/2023/x.bmp", "shots/2024/x.jpg"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FileText(in.File("web/2023/x.jpg")), Cjpeg(in, "-quality 70"));
    EXPECT_THAT(PillowInfo(in.File("web/2024/x.jpg")), HasSubstr("JPEG RGB 13x7"));
}

// Outputs are compared by the folder they really land in: a link inside the output directory
// that leads two input folders to one output folder is a clash, refused before anything is
// written, even with --overwrite.
TEST(Converter, KeepTreeRefusesTwoInputsReachingOneFileThroughALink) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    for (const char* folder : {"shots", "shots/s1", "shots/s2", "web", "web/s1"}) {
        fs::create_directory(in.path() / folder);
    }
    fs::create_directory_symlink("s1", in.path() / "web/s2");
    WriteBytes(in.File("shots/s1/x.bmp"), Bmp24(TestPicture()));
    fs::copy_file(in.File("photo.jpg"), in.File("shots/s2/x.jpg"));
    const Result result =
        RunConverter(in.path(), {"--overwrite", "-j", "2", "--to", "jpeg", "--out-dir", "web",
                                 "--keep-tree", "shots", "shots/s1/x.bmp", "shots/s2/x.jpg"});
    EXPECT_EQ(result.status, 2);
    ASSERT_FALSE(result.errLines.empty());
    EXPECT_EQ(result.errLines[0],
              "pixelbay-convert: 'shots/s1/x.bmp' and 'shots/s2/x.jpg' would both be written to '" +
                  (fs::canonical(in.path()) / "web/s1/x.jpg").string() + "'");
    EXPECT_FALSE(fs::exists(in.File("web/s1/x.jpg")));
}

// A JPEG file with one segment put in right after its SOI marker.
Bytes WithSegment(const Bytes& jpeg, std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    // Reserved first: gcc 12 at -O3 sees the growth of a 6-byte vector as a write past it.
    Bytes out;
    out.reserve(6 + payload.size() + jpeg.size());
    for (const std::uint8_t byte :
         {std::uint8_t{0xFF}, std::uint8_t{0xD8}, std::uint8_t{0xFF}, marker,
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}) {
        out.push_back(byte);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// --no-auto-orient keeps the stored pixels of a photo tagged Orientation 6, which is otherwise
// turned; --ignore-profile converts a photo with an Adobe RGB profile as the same photo
// without one; a damaged profile is a warning, so --strict fails it.
TEST(Converter, PhotoOptions) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow, cjpeg and djpeg");
    const Inputs in;
    const Bytes photo = ReadBytes(in.File("photo.jpg"));
    // IFD0 with one entry, Orientation (0x0112) = 6, little-endian.
    const Bytes exif{'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                     0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
    WriteBytes(in.File("turned.jpg"), WithSegment(photo, 0xE1, exif));
    const Bytes profile = ReadBytes("/usr/share/color/icc/ghostscript/a98.icc");
    ASSERT_FALSE(profile.empty()) << "install libgs-common (scripts/install-deps.sh test)";
    Bytes icc{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    icc.insert(icc.end(), profile.begin(), profile.end());
    WriteBytes(in.File("adobe.jpg"), WithSegment(photo, 0xE2, icc));
    icc.resize(14 + 100);
    WriteBytes(in.File("damaged.jpg"), WithSegment(photo, 0xE2, icc));
    ASSERT_EQ(RunConverter(in.path(), {"photo.jpg", "plain.bmp"}).status, 0);
    const std::string stored = PillowInfo(in.File("plain.bmp"));
    const std::string plain = FileText(in.File("plain.bmp"));
    const std::string warning =
        "pixelbay-convert: damaged.jpg: Damaged or unsuitable ICC profile: the colours are taken "
        "as they are";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;
        bool turned;      // the size is the stored one turned
        bool samePixels;  // the file is the untagged photo's, byte for byte
    } Cases[] = {
        // clang-format off
        {"turned upright", {"turned.jpg", "out.bmp"}, 0, {}, true, false},
        {"--no-auto-orient", {"--no-auto-orient", "turned.jpg", "out.bmp"}, 0, {}, false, true},
        {"converted to sRGB", {"adobe.jpg", "out.bmp"}, 0, {}, false, false},
        {"--ignore-profile", {"--ignore-profile", "adobe.jpg", "out.bmp"}, 0, {}, false, true},
        {"damaged profile", {"damaged.jpg", "out.bmp"}, 0, {warning}, false, true},
        {"damaged profile, strict", {"--strict", "damaged.jpg", "out.bmp"}, 1,
         {warning, "pixelbay-convert: damaged.jpg: not converted: --strict makes every warning an error"},
         false, false},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        fs::remove(in.File("out.bmp"));
        const Result result = RunConverter(in.path(), c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errLines, c.messages);
        if (c.status != 0) continue;
        const std::string info = PillowInfo(in.File("out.bmp"));
        EXPECT_EQ(info == stored, !c.turned) << info << " against " << stored;
        EXPECT_EQ(FileText(in.File("out.bmp")) == plain, c.samePixels);
    }
}

}  // namespace
}  // namespace pixelbay
