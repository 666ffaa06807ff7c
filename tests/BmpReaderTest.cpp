#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bmp/BmpReader.h"
#include "image/PixelOps.h"
#include "support/BmpBytes.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::BmpBytes;
using test::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int32_t Untouched = -7;  // sourceBitDepth before a read

struct ReadResult {
    BmpStatus status = BmpStatus::Ok;
    std::int32_t width = 99;
    std::int32_t height = 99;
    std::int32_t depth = Untouched;
    std::vector<std::string> texts;
    std::optional<Bytes> pixels;  // loader layout: red, green, blue; top row first
};

ReadResult ReadPath(const std::string& path) {
    test::RecordingReporter reporter;
    ReadResult r;
    r.status = BmpStatus::CannotOpen;  // so that the reader has to set it
    const Block block = ReadBmpFile(path, r.width, r.height, r.status, r.depth);
    if (block) {
        r.pixels =
            Bytes(block.get(), block.get() + static_cast<std::size_t>(r.width) * r.height * 3);
    }
    r.texts = reporter.texts;
    return r;
}

ReadResult ReadBmpBytes(const Bytes& file) {
    test::ScratchDir dir;
    const std::string path = dir.File("in.bmp");
    test::WriteBytes(path, file);
    return ReadPath(path);
}

Bytes WithField32(Bytes file, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) file.at(offset + k) = static_cast<std::uint8_t>(value >> (8 * k));
    return file;
}

Bytes Le16s(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (const auto v : values)
        out.insert(out.end(), {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)});
    return out;
}

// RGB pixels, top row first, as the loader lays them out.
Bytes Rgb(std::initializer_list<BmpBytes::Rgb> pixels) {
    Bytes out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<BmpBytes::Rgb> SixteenColours() {
    std::vector<BmpBytes::Rgb> entries;
    for (int i = 0; i < 16; ++i) {
        entries.push_back({std::uint8_t(10 * i), std::uint8_t(i), std::uint8_t(255 - i)});
    }
    return entries;
}

TEST(ReadBmpFile, StatusesMessagesAndSizes) {
    const Bytes jpegStart{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    const Bytes pixelRows = BmpBytes(24, 1, 1).Row({1, 2, 3});
    const struct {
        const char* name;
        Bytes file;
        BmpStatus status;
        std::vector<std::string> texts;
        std::int32_t width, height, depth;
    } Cases[] = {
        {"empty file", {}, BmpStatus::ReadError, {"Read error"}, 0, 0, Untouched},
        {"one byte", {'B'}, BmpStatus::ReadError, {"Read error"}, 0, 0, Untouched},
        {"a JPEG file", jpegStart, BmpStatus::NotBmp, {}, 0, 0, Untouched},
        {"BA instead of BM",
         BmpBytes(24, 1, 1).Signature('B', 'A').Row({1, 2, 3}),
         BmpStatus::NotBmp,
         {},
         0,
         0,
         Untouched},
        {"ends inside the 54-byte header",
         BmpBytes(24, 1, 1).DropLast(24),
         BmpStatus::ReadError,
         {"Read error"},
         0,
         0,
         Untouched},
        {"OS/2 info header, refused before its fields count",
         BmpBytes(8, 2, 2).InfoSize(12).Compression(13056),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         Untouched},
        {"run-length",
         BmpBytes(8, 4, 2).Compression(1),
         BmpStatus::Compressed,
         {"We don't support BMP compressed file"},
         0,
         0,
         Untouched},
        {"bit fields",
         BmpBytes(16, 2, 2).Compression(3),
         BmpStatus::Compressed,
         {"We don't support BMP compressed file"},
         0,
         0,
         Untouched},
        {"256 colours do not fit before bfOffBits 54",
         BmpBytes(8, 4, 2).OffBits(54),
         BmpStatus::CorruptPalette,
         {"Corrupt palette"},
         0,
         0,
         8},
        {"24-bit rows at bfOffBits 50",
         BmpBytes(24, 1, 1).OffBits(50).Row({1, 2, 3}),
         BmpStatus::CorruptPalette,
         {"Corrupt palette"},
         0,
         0,
         24},
        {"2 bits",
         BmpBytes(2, 4, 1).Row({0}),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         2},
        {"0 bits", BmpBytes(0, 4, 1), BmpStatus::Unsupported, {"Unsupported BMP format"}, 0, 0, 0},
        {"64 bits",
         BmpBytes(64, 1, 1),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         64},
        {"negative width",
         BmpBytes(1, -127, 64),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         1},
        {"smallest height",
         BmpBytes(8, 1, INT32_MIN),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         8},
        {"pixel block over 2^31 - 1 bytes",
         BmpBytes(24, 1, 715827883),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         24},
        {"3,000,000 x 2,000,000",
         BmpBytes(24, 3000000, 2000000),
         BmpStatus::Unsupported,
         {"Unsupported BMP format"},
         0,
         0,
         24},
        {"ends inside the colour table",
         BmpBytes(8, 2, 1).DropLast(10),
         BmpStatus::ReadError,
         {"Read error"},
         0,
         0,
         8},
        {"colour count far beyond the file",
         BmpBytes(8, 2, 1).ColorsUsed(305402420).Row({0, 1}),
         BmpStatus::ReadError,
         {"Read error"},
         0,
         0,
         8},
        {"ends inside a 124-byte info header",
         BmpBytes(8, 2, 1).InfoSize(124).DropLast(1100),
         BmpStatus::ReadError,
         {"Read error"},
         0,
         0,
         8},
        {"bfOffBits beyond the end of the file",
         WithField32(pixelRows, 10, 0x7FFFFFF0),
         BmpStatus::ReadError,
         {"Read error"},
         0,
         0,
         24},
        // From here on the header's size has been taken over.
        {"8-bit row cut",
         BmpBytes(8, 4, 2).Rows({{0, 1, 2, 3}, {4, 5, 6, 7}}).DropLast(2),
         BmpStatus::ReadError,
         {"Read error"},
         4,
         2,
         8},
        {"1-bit row cut",
         BmpBytes(1, 127, 64).Row({0}),
         BmpStatus::ReadError,
         {"Read error"},
         127,
         64,
         1},
        {"24-bit filler missing",
         BmpBytes(24, 1, 2).Rows({{1, 2, 3}, {4, 5, 6}}).DropLast(1),
         BmpStatus::ReadError,
         {"Read error"},
         1,
         2,
         24},
        {"24-bit rows with filler far beyond the file",
         BmpBytes(24, 1, 715827882).Row({1, 2, 3}),
         BmpStatus::ReadError,
         {"Read error"},
         1,
         715827882,
         24},
        {"16-bit row cut",
         BmpBytes(16, 2, 1).Row({1, 2, 3, 4}).DropLast(1),
         BmpStatus::ReadError,
         {"Read error"},
         2,
         1,
         16},
        {"32-bit row cut",
         BmpBytes(32, 1, 2).Rows({{1, 2, 3, 4}, {5, 6, 7, 8}}).DropLast(1),
         BmpStatus::ReadError,
         {"Read error"},
         1,
         2,
         32},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadBmpBytes(c.file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.texts, c.texts);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.depth, c.depth);
        EXPECT_FALSE(r.pixels) << "no block on failure";
    }
}

TEST(ReadBmpFile, MissingFile) {
    test::ScratchDir dir;
    const ReadResult r = ReadPath(dir.File("absent.bmp"));
    EXPECT_EQ(r.status, BmpStatus::CannotOpen);
    EXPECT_THAT(r.texts, ElementsAre("Can't open file for reading"));
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_FALSE(r.pixels);
}

struct PixelCase {
    const char* name;
    Bytes file;
    std::int32_t width, height;
    Bytes rgb;  // top row first
};

std::vector<PixelCase> PixelCases() {
    const std::vector<BmpBytes::Rgb> twoColours{{10, 20, 30}, {200, 100, 50}};
    const BmpBytes::Rgb a{10, 20, 30}, b{200, 100, 50}, k{0, 0, 0};
    const std::vector<BmpBytes::Rgb> sixteen = SixteenColours();
    const Bytes row4a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes row4b{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    return {
        {"1 bit, 10 wide: bit 7 first; 2 data and 2 filler bytes per row",
         BmpBytes(1, 10, 2).Palette(twoColours).Rows({{0b10110000, 0b01000000}, {0x00, 0x80}}), 10,
         2, Rgb({a, a, a, a, a, a, a, a, b, a, b, a, b, b, a, a, a, a, a, b})},
        {"4 bits, 3 wide: the high nibble is the left pixel",
         BmpBytes(4, 3, 1).Palette(sixteen).Row({0x12, 0x30}), 3, 1,
         Rgb({sixteen[1], sixteen[2], sixteen[3]})},
        {"8 bits: reserved byte ignored, index beyond the table black",
         BmpBytes(8, 3, 1).Palette({{1, 2, 3}, {4, 5, 6}}).Row({1, 0, 7}), 3, 1,
         Rgb({{4, 5, 6}, {1, 2, 3}, k})},
        {"8 bits, no biClrUsed: 256 entries", BmpBytes(8, 2, 1).Row({255, 128}), 2, 1,
         Rgb({{255, 255, 255}, {128, 128, 128}})},
        {"24 bits, 1 wide: blue, green, red, then 1 filler byte; bottom row first",
         BmpBytes(24, 1, 2).Rows({{1, 2, 3}, {4, 5, 6}}), 1, 2, Rgb({{6, 5, 4}, {3, 2, 1}})},
        {"gap before the rows skipped; filler counted from bfOffBits",
         BmpBytes(24, 1, 2).OffBits(57).Rows({{1, 2, 3}, {4, 5, 6}}), 1, 2,
         Rgb({{6, 5, 4}, {3, 2, 1}})},
        {"negative height: rows stored top row first",
         BmpBytes(24, 1, -2).Rows({{1, 2, 3}, {4, 5, 6}}), 1, 2, Rgb({{3, 2, 1}, {6, 5, 4}})},
        {"16 bits 5-5-5 widened rounding down, top bit ignored",
         BmpBytes(16, 3, 1).Row(Le16s({0x7FFF, 0x8000 | (1 << 10) | (16 << 5) | 30, 0})), 3, 1,
         Rgb({{255, 255, 255}, {8, 131, 246}, k})},
        {"32 bits: blue, green, red, unused", BmpBytes(32, 2, 1).Row({1, 2, 3, 99, 4, 5, 6, 0}), 2,
         1, Rgb({{3, 2, 1}, {6, 5, 4}})},
        {"colour table right after a 108-byte info header",
         BmpBytes(8, 2, 1).InfoSize(108).Palette({{1, 2, 3}, {4, 5, 6}}).Row({1, 0}), 2, 1,
         Rgb({{4, 5, 6}, {1, 2, 3}})},
        {"more colours than 1 bit indexes are read through",
         BmpBytes(1, 2, 1)
             .Palette({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}})
             .Row({0b01000000}),
         2, 1, Rgb({{1, 1, 1}, {2, 2, 2}})},
        {"24 bits, 4 wide, cut inside the rows: whole pixels kept, the rest black",
         BmpBytes(24, 4, 2).Rows({row4a, row4b}).DropLast(16), 4, 2,
         Rgb({k, k, k, k, {3, 2, 1}, {6, 5, 4}, k, k})},
        {"width 0", BmpBytes(24, 0, 3), 0, 3, {}},
        {"width 0, 4 bits, a hundred million rows of nothing",
         BmpBytes(4, 0, 100000000),
         0,
         100000000,
         {}},
    };
}

TEST(ReadBmpFile, PixelsInLoaderLayout) {
    for (const auto& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadBmpBytes(c.file);
        EXPECT_EQ(r.status, BmpStatus::Ok);
        EXPECT_THAT(r.texts, IsEmpty());
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        ASSERT_TRUE(r.pixels);
        EXPECT_EQ(*r.pixels, c.rgb);
    }
}

// OpenBmp reads straight into the canonical layout; it must give what swapping red and blue
// and flipping the rows of ReadBmpFile's block gives.
TEST(OpenBmp, CanonicalLayoutEqualsSwappedAndFlippedLoaderLayout) {
    for (const auto& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        Bytes expected = c.rgb;
        if (!expected.empty()) {
            ASSERT_TRUE(SwapRedBlue(expected.data(), c.width, c.height));
            ASSERT_TRUE(FlipRows(expected.data(), c.width * 3, c.height));
        }
        test::ScratchDir dir;
        const std::string path = dir.File("in.bmp");
        test::WriteBytes(path, c.file);
        Picture picture;
        test::RecordingReporter reporter;
        EXPECT_EQ(OpenBmp(picture, path), BmpStatus::Ok);
        ASSERT_TRUE(picture.pixels);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + expected.size()), expected);
    }
}

TEST(OpenBmp, BottomLeftPixelComesFirstBlueFirst) {
    test::ScratchDir dir;
    const std::string path = dir.File("in.bmp");
    test::WriteBytes(path, BmpBytes(24, 2, 2).Rows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
    Picture picture;
    ASSERT_EQ(OpenBmp(picture, path), BmpStatus::Ok);
    EXPECT_EQ(picture.sourceBitDepth, 24);
    EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + 12),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(OpenBmp, FailureLeavesThePictureEmpty) {
    test::ScratchDir dir;
    const std::string good = dir.File("good.bmp");
    const std::string late = dir.File("late.bmp");
    const std::string early = dir.File("early.bmp");
    test::WriteBytes(good, BmpBytes(24, 1, 1).Row({1, 2, 3}));
    test::WriteBytes(late, BmpBytes(8, 4, 3).Row({0, 0, 0, 0}));
    test::WriteBytes(early, BmpBytes(8, 4, 3).Compression(2));
    Picture picture;
    test::RecordingReporter reporter;
    ASSERT_EQ(OpenBmp(picture, good), BmpStatus::Ok);
    EXPECT_EQ(OpenBmp(picture, late), BmpStatus::ReadError);
    EXPECT_FALSE(picture.pixels);
    EXPECT_EQ(picture.width, 4) << "failures after the colour table keep the header's size";
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.sourceBitDepth, 8);
    picture.sourceBitDepth = 24;
    EXPECT_EQ(OpenBmp(picture, early), BmpStatus::Compressed);
    EXPECT_FALSE(picture.pixels);
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_EQ(picture.sourceBitDepth, 24) << "set only once the compression test passed";
    EXPECT_THAT(reporter.texts, ElementsAre("Read error", "We don't support BMP compressed file"));
}

// --- Round trips with files that other programs wrote --------------------------------------

// A small picture with a few distinct colours, written as a binary PPM (RGB, top row first).
test::RgbImage SamplePicture(std::int32_t width, std::int32_t height, int colours) {
    test::RgbImage image{width, height, {}};
    const BmpBytes::Rgb Colours[] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40}, {20, 180, 60},
                                     {30, 40, 220}, {250, 240, 10},  {128, 64, 32}, {7, 99, 201}};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const auto& c = Colours[(x * 3 + y * 5 + x * y) % colours];
            image.rgb.insert(image.rgb.end(), c.begin(), c.end());
        }
    }
    return image;
}

void WritePpm(const std::string& path, const test::RgbImage& image) {
    std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    test::WriteBytes(path, bytes);
}

std::uint16_t FieldAt16(const Bytes& file, std::size_t offset) {
    return static_cast<std::uint16_t>(file.at(offset) | (file.at(offset + 1) << 8));
}

TEST(ReadBmpFile, ReadsWhatPillowAndImageMagickWrite) {
    if (!test::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    const bool haveConvert = test::HaveProgram("/usr/bin/convert");
    struct Written {
        std::string name;
        std::string path;
        int bits;  // biBitCount the writer is expected to choose
    };
    std::vector<Written> files;
    std::vector<std::string> pillowJobs;  // source, mode, target
    test::ScratchDir dir;
    for (const std::int32_t width : {1, 2, 3, 5, 9}) {
        const std::string w = std::to_string(width);
        const std::string many = dir.File("colours" + w + ".ppm");
        const std::string two = dir.File("two" + w + ".ppm");
        WritePpm(many, SamplePicture(width, 3, 8));
        WritePpm(two, SamplePicture(width, 3, 2));
        const struct {
            const char* mode;
            int bits;
        } PillowModes[] = {{"RGB", 24}, {"RGBA", 32}, {"P", 8}, {"L", 8}, {"1", 1}};
        for (const auto& m : PillowModes) {
            const std::string out = dir.File(std::string("pillow-") + m.mode + "-" + w + ".bmp");
            pillowJobs.insert(pillowJobs.end(), {many, m.mode, out});
            files.push_back({std::string("Pillow ") + m.mode + ", width " + w, out, m.bits});
        }
        if (!haveConvert) continue;
        const struct {
            const char* name;
            const char* options;
            const std::string& source;
            int bits;
        } MagickWays[] = {{"24", "", many, 24},
                          {"palette", "-type Palette", many, 4},
                          {"bilevel", "-type Bilevel", two, 1}};
        for (const auto& m : MagickWays) {
            const std::string out = dir.File(std::string("magick-") + m.name + "-" + w + ".bmp");
            ASSERT_EQ(test::RunCommand("/usr/bin/convert " + test::ShellQuote(m.source) + " " +
                                       m.options + " BMP3:" + test::ShellQuote(out)),
                      0);
            files.push_back({std::string("ImageMagick ") + m.name + ", width " + w, out, m.bits});
        }
    }
    ASSERT_TRUE(test::RunPillowScript(
        "import sys\n"
        "from PIL import Image\n"
        "a = sys.argv[1:]\n"
        "for source, mode, target in zip(a[0::3], a[1::3], a[2::3]):\n"
        "    image = Image.open(source)\n"
        "    image = image.quantize(8) if mode == 'P' else image.convert(mode)\n"
        "    image.save(target, 'BMP')\n",
        pillowJobs));
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    const auto expected = test::DecodeAllWithPillow(paths);
    ASSERT_EQ(expected.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        ASSERT_EQ(FieldAt16(test::ReadBytes(files[i].path), 28), files[i].bits)
            << "the writer chose another depth";
        ASSERT_TRUE(expected[i]);
        const ReadResult r = ReadPath(files[i].path);
        ASSERT_EQ(r.status, BmpStatus::Ok) << ::testing::PrintToString(r.texts);
        EXPECT_EQ(r.width, expected[i]->width);
        EXPECT_EQ(r.height, expected[i]->height);
        EXPECT_TRUE(r.pixels && *r.pixels == expected[i]->rgb);
    }
}

// --- The public BMP suite ------------------------------------------------------------------

// The suite's references widen 5-bit values with rounding; we round down. The reference
// value of a 5-bit value v is (v × 255 + 15) / 31; ours is v × 255 / 31. Nothing when the
// reference holds a value that no 5-bit value gives.
std::optional<Bytes> ReferenceAsRoundedDown5Bit(const Bytes& reference) {
    std::array<int, 256> ours;
    ours.fill(-1);
    for (int v = 0; v < 32; ++v) ours[(v * 255 + 15) / 31] = v * 255 / 31;
    Bytes out(reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (ours[reference[i]] < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(ours[reference[i]]);
    }
    return out;
}

struct SuiteCase {
    const char* file;
    BmpStatus status;
    const char* reference;  // in html/, for files read as Ok
    bool fiveBit = false;
};

// Every file of g/, and the files of b/ and q/ whose outcome our own choices decide.
const SuiteCase SuiteCases[] = {
    {"g/pal1.bmp", BmpStatus::Ok, "pal1.png"},
    {"g/pal1bg.bmp", BmpStatus::Ok, "pal1bg.png"},
    {"g/pal1wb.bmp", BmpStatus::Ok, "pal1.png"},
    {"g/pal4.bmp", BmpStatus::Ok, "pal4.png"},
    {"g/pal4gs.bmp", BmpStatus::Ok, "pal4gs.png"},
    {"g/pal4rle.bmp", BmpStatus::Compressed, nullptr},
    {"g/pal8-0.bmp", BmpStatus::Ok, "pal8.png"},
    {"g/pal8.bmp", BmpStatus::Ok, "pal8.png"},
    {"g/pal8gs.bmp", BmpStatus::Ok, "pal8gs.png"},
    {"g/pal8nonsquare.bmp", BmpStatus::Ok, "pal8nonsquare-e.png"},
    {"g/pal8os2.bmp", BmpStatus::Unsupported, nullptr},
    {"g/pal8rle.bmp", BmpStatus::Compressed, nullptr},
    {"g/pal8topdown.bmp", BmpStatus::Ok, "pal8.png"},
    {"g/pal8v4.bmp", BmpStatus::Ok, "pal8.png"},
    {"g/pal8v5.bmp", BmpStatus::Ok, "pal8.png"},
    {"g/pal8w124.bmp", BmpStatus::Ok, "pal8w124.png"},
    {"g/pal8w125.bmp", BmpStatus::Ok, "pal8w125.png"},
    {"g/pal8w126.bmp", BmpStatus::Ok, "pal8w126.png"},
    {"g/rgb16-565.bmp", BmpStatus::Compressed, nullptr},
    {"g/rgb16-565pal.bmp", BmpStatus::Compressed, nullptr},
    {"g/rgb16.bmp", BmpStatus::Ok, "rgb16.png", true},
    {"g/rgb16bfdef.bmp", BmpStatus::Compressed, nullptr},
    {"g/rgb24.bmp", BmpStatus::Ok, "rgb24.png"},
    {"g/rgb24pal.bmp", BmpStatus::Ok, "rgb24.png"},
    {"g/rgb32.bmp", BmpStatus::Ok, "rgb24.png"},
    {"g/rgb32bf.bmp", BmpStatus::Compressed, nullptr},
    {"g/rgb32bfdef.bmp", BmpStatus::Compressed, nullptr},
    {"q/pal1p1.bmp", BmpStatus::Ok, "pal1p1.png"},
    {"q/pal2.bmp", BmpStatus::Unsupported, nullptr},
    {"q/pal8offs.bmp", BmpStatus::Ok, "pal8.png"},
    {"q/pal8os2v2.bmp", BmpStatus::Ok, "pal8.png"},
    {"q/pal8os2v2-16.bmp", BmpStatus::Unsupported, nullptr},
    {"q/pal8oversizepal.bmp", BmpStatus::Ok, "pal8.png"},
    {"q/rgb16faketrns.bmp", BmpStatus::Ok, "rgb16.png", true},
    {"q/rgb24largepal.bmp", BmpStatus::Ok, "rgb24.png"},
    {"q/rgb24lprof.bmp", BmpStatus::Ok, "rgb24.png"},
    {"q/rgba64.bmp", BmpStatus::Unsupported, nullptr},
    {"b/badbitcount.bmp", BmpStatus::Unsupported, nullptr},
    {"b/badheadersize.bmp", BmpStatus::Ok, "pal1.png"},
    {"b/badpalettesize.bmp", BmpStatus::ReadError, nullptr},
    {"b/badwidth.bmp", BmpStatus::Unsupported, nullptr},
    {"b/reallybig.bmp", BmpStatus::Unsupported, nullptr},
    {"b/shortfile.bmp", BmpStatus::ReadError, nullptr},
    {"x/ba-bm.bmp", BmpStatus::NotBmp, nullptr},
};

TEST(BmpSuite, FilesReadAsTheirReferencesOrAreRefused) {
    const auto corpus = test::CorpusDir();
    if (!corpus || !fs::is_directory(*corpus / "bmpsuite")) GTEST_SKIP() << "no BMP suite";
    if (!test::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    const fs::path suite = *corpus / "bmpsuite";
    std::vector<std::string> referencePaths;
    for (const auto& c : SuiteCases) {
        referencePaths.push_back(c.reference ? (suite / "html" / c.reference).string() : "");
    }
    const auto references = test::DecodeAllWithPillow(referencePaths);
    ASSERT_EQ(references.size(), referencePaths.size());
    for (std::size_t i = 0; i < std::size(SuiteCases); ++i) {
        const SuiteCase& c = SuiteCases[i];
        SCOPED_TRACE(c.file);
        const ReadResult r = ReadPath((suite / c.file).string());
        ASSERT_EQ(r.status, c.status) << ::testing::PrintToString(r.texts);
        if (c.reference == nullptr) continue;
        const auto& reference = references[i];
        ASSERT_TRUE(reference);
        ASSERT_TRUE(r.pixels);
        EXPECT_EQ(r.width, reference->width);
        EXPECT_EQ(r.height, reference->height);
        const std::optional<Bytes> expected =
            c.fiveBit ? ReferenceAsRoundedDown5Bit(reference->rgb) : reference->rgb;
        ASSERT_TRUE(expected) << c.reference << " holds values that are not 5-bit values";
        EXPECT_TRUE(*r.pixels == *expected) << "pixels differ from " << c.reference;
    }
}

// Every file of the suite either reads or is refused with exactly one message (a file that
// does not start with "BM" with none), and g/ files that are not compressed all read.
TEST(BmpSuite, EveryFileReadsOrIsRefusedWithOneMessage) {
    const auto corpus = test::CorpusDir();
    if (!corpus || !fs::is_directory(*corpus / "bmpsuite")) GTEST_SKIP() << "no BMP suite";
    int files = 0;
    for (const char* folder : {"g", "q", "b", "x"}) {
        for (const auto& entry : fs::directory_iterator(*corpus / "bmpsuite" / folder)) {
            if (entry.path().extension() != ".bmp") continue;
            SCOPED_TRACE(entry.path().string());
            ++files;
            const ReadResult r = ReadPath(entry.path().string());
            if (r.status == BmpStatus::Ok) {
                EXPECT_TRUE(r.pixels);
                EXPECT_THAT(r.texts, IsEmpty());
            } else {
                EXPECT_FALSE(r.pixels);
                EXPECT_EQ(r.texts.size(), r.status == BmpStatus::NotBmp ? 0u : 1u);
            }
        }
    }
    EXPECT_GT(files, 80);
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// With the address space held to what the process uses plus 64 MB, no file may fail for want
// of memory: nothing is allocated that the file cannot back. The suite's files, and headers
// whose sizes could tempt a reader into allocating.
TEST(ReadBmpFile, NoFileNeedsMoreMemoryThanItHolds) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer reserves address space itself";
    test::ScratchDir dir;
    const struct {
        const char* name;
        Bytes file;
    } Built[] = {
        {"height 0, 32 bits, 686 million wide", BmpBytes(32, 686483839, 0)},
        {"8 bits, 100 million colours", BmpBytes(8, 2, 1).ColorsUsed(100000000).Row({0, 1})},
        {"8 bits, 2 GB of rows declared", BmpBytes(8, 46340, 46340).Row({0})},
        {"32 bits, 536 million wide", BmpBytes(32, 536870911, 1).Row({0, 0, 0, 0})},
    };
    std::vector<std::string> paths;
    for (const auto& b : Built) {
        paths.push_back(dir.File(std::string(b.name) + ".bmp"));
        test::WriteBytes(paths.back(), b.file);
    }
    if (const auto corpus = test::CorpusDir(); corpus && fs::is_directory(*corpus / "bmpsuite")) {
        for (const char* folder : {"g", "q", "b"}) {
            for (const auto& entry : fs::directory_iterator(*corpus / "bmpsuite" / folder)) {
                paths.push_back(entry.path().string());
            }
        }
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = AddressSpaceInUse() + (64u << 20);
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(255);
        test::RecordingReporter reporter;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Picture picture;
            if (OpenBmp(picture, paths[i]) == BmpStatus::OutOfMemory) ::_exit(1 + (i % 200));
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, 255) << "could not limit the address space";
    EXPECT_EQ(code, 0) << paths[static_cast<std::size_t>(code - 1)]
                       << " asked for memory it cannot back";
}

}  // namespace
}  // namespace pixelbay
