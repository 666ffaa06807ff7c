// SPDX-License-Identifier: MIT
// Reading and writing JPEG files. Files we write are compared byte for byte with cjpeg's from
// the same pixels; pictures we read are compared pixel for pixel with djpeg's output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/PixelOps.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegRowSource.h"
#include "support/JpegFiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;
using test::RecordingReporter;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const Cjpeg = "/usr/bin/cjpeg";
const char* const Djpeg = "/usr/bin/djpeg";

using test::RgbImage;  // red, green, blue, top row first

// A picture with smooth areas, sharp edges and noise, sized off the 8 and 16 pixel grid so
// partial blocks and subsampled edges are coded too.
RgbImage MakeTestPixels(std::int32_t width, std::int32_t height) {
    RgbImage p{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* px = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            px[1] = static_cast<std::uint8_t>((x / 5 + y / 4) % 2 ? 230 : 20);
            px[2] = static_cast<std::uint8_t>((y * 7 + (noise >> 24)) & 0xff);
        }
    }
    return p;
}

// The picture in canonical layout: blue, green, red, bottom row first.
Picture ToPicture(const RgbImage& p) {
    Picture picture;
    picture.width = p.width;
    picture.height = p.height;
    picture.pixels = AllocateBlock(p.rgb.size());
    for (std::int32_t y = 0; y < p.height; ++y) {
        for (std::int32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* in = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
            std::uint8_t* out = picture.pixels.get() +
                                (static_cast<std::size_t>(p.height - 1 - y) * p.width + x) * 3;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return picture;
}

Bytes PictureBytes(const Picture& picture) {
    const std::size_t n = static_cast<std::size_t>(picture.width) * picture.height * 3;
    return Bytes(picture.pixels.get(), picture.pixels.get() + n);
}

void WritePnm(const std::string& path, const RgbImage& p, bool grey) {
    const std::string header = std::string(grey ? "P5\n" : "P6\n") + std::to_string(p.width) + " " +
                               std::to_string(p.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    if (grey) {
        for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
            bytes.push_back(
                static_cast<std::uint8_t>(Luminance(p.rgb[i], p.rgb[i + 1], p.rgb[i + 2])));
        }
    } else {
        bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    }
    WriteBytes(path, bytes);
}

Bytes CjpegFile(const ScratchDir& dir, const std::string& input, int quality, bool progressive) {
    const std::string out = dir.File("cjpeg.jpg");
    const std::string command = std::string(Cjpeg) + " -quality " + std::to_string(quality) +
                                (progressive ? " -progressive" : "") + " -outfile " +
                                ShellQuote(out) + " " + ShellQuote(input);
    EXPECT_EQ(RunCommand(command), 0) << command;
    return ReadBytes(out);
}

// djpeg's picture of a file and the messages it printed (one per line).
struct DjpegResult {
    std::optional<test::RgbImage> image;
    std::vector<std::string> messages;
};

DjpegResult DecodeWithDjpeg(const std::string& path) {
    ScratchDir dir;
    const std::string out = dir.File("out.pnm");
    const std::string errors = dir.File("errors.txt");
    RunCommand(std::string(Djpeg) + " -pnm -outfile " + ShellQuote(out) + " " + ShellQuote(path) +
               " 2>" + ShellQuote(errors));
    DjpegResult result{test::ReadPnm(out), {}};
    const Bytes text = ReadBytes(errors);
    std::string line;
    for (const std::uint8_t c : text) {
        if (c == '\n') {
            result.messages.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    return result;
}

#define REQUIRE_PROGRAM(path) PIXELBAY_NEEDS(test::HaveProgram(path), path)

// The shared JPEG images, or a failure when they cannot be had. Only a developer without them
// may skip; CI fails.
#define REQUIRE_CORPUS(dirVar)                                                                 \
    const auto dirVar = test::CorpusDir();                                                     \
    if (!dirVar || !fs::is_directory(*dirVar / "jpeg")) {                                      \
        if (std::getenv("CI") != nullptr) FAIL() << "the shared JPEG test images are missing"; \
        GTEST_SKIP() << "the shared JPEG test images are not present";                         \
    }

// ---------------------------------------------------------------------------------------------
// Writing

TEST(JpegWriter, ColorFilesAreThoseOfCjpegAtEveryQuality) {
    REQUIRE_PROGRAM(Cjpeg);
    ScratchDir dir;
    const RgbImage pixels = MakeTestPixels(37, 21);
    const std::string ppm = dir.File("in.ppm");
    WritePnm(ppm, pixels, false);
    for (const bool progressive : {false, true}) {
        for (int quality = 25; quality <= 100; ++quality) {
            SCOPED_TRACE((progressive ? "progressive, quality " : "baseline, quality ") +
                         std::to_string(quality));
            RecordingReporter reporter;
            Picture picture = ToPicture(pixels);
            const std::string ours = dir.File("ours.jpg");
            ASSERT_TRUE(WriteJpeg(picture, ours, quality, progressive, false));
            EXPECT_EQ(ReadBytes(ours), CjpegFile(dir, ppm, quality, progressive));
            EXPECT_THAT(reporter.texts, IsEmpty());
            EXPECT_THAT(reporter.libraryTexts, IsEmpty());
        }
    }
}

TEST(JpegWriter, GreyFilesAreThoseOfCjpegFromOurLuminance) {
    REQUIRE_PROGRAM(Cjpeg);
    ScratchDir dir;
    const RgbImage pixels = MakeTestPixels(30, 17);
    const std::string pgm = dir.File("in.pgm");
    WritePnm(pgm, pixels, true);
    for (const bool progressive : {false, true}) {
        for (const int quality : {25, 50, 70, 90, 100}) {
            SCOPED_TRACE((progressive ? "progressive, quality " : "baseline, quality ") +
                         std::to_string(quality));
            RecordingReporter reporter;
            Picture picture = ToPicture(pixels);
            const std::string ours = dir.File("ours.jpg");
            ASSERT_TRUE(WriteJpeg(picture, ours, quality, progressive, true));
            EXPECT_EQ(ReadBytes(ours), CjpegFile(dir, pgm, quality, progressive));
        }
    }
}

// Flat 8×8 blocks survive quality 100 exactly, so djpeg shows which grey each colour became,
// and that red is taken from the right byte.
TEST(JpegWriter, GreyTakesTheLuminanceOfEachColor) {
    REQUIRE_PROGRAM(Djpeg);
    const struct {
        std::uint8_t r, g, b, grey;
    } Colors[] = {{255, 0, 0, 76},      {0, 255, 0, 149},     {0, 0, 255, 29},
                  {255, 255, 255, 255}, {128, 128, 128, 128}, {127, 127, 127, 126}};
    const std::int32_t count = static_cast<std::int32_t>(std::size(Colors));
    RgbImage pixels{8 * count, 8, Bytes(static_cast<std::size_t>(8 * count) * 8 * 3)};
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 8 * count; ++x) {
            std::uint8_t* px = &pixels.rgb[(static_cast<std::size_t>(y) * 8 * count + x) * 3];
            px[0] = Colors[x / 8].r;
            px[1] = Colors[x / 8].g;
            px[2] = Colors[x / 8].b;
        }
    }
    ScratchDir dir;
    Picture picture = ToPicture(pixels);
    ASSERT_TRUE(WriteJpeg(picture, dir.File("grey.jpg"), 100, false, true));
    const DjpegResult decoded = DecodeWithDjpeg(dir.File("grey.jpg"));
    ASSERT_TRUE(decoded.image);
    for (std::int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* px = &decoded.image->rgb[static_cast<std::size_t>(8 * i + 3) * 3];
        EXPECT_EQ(px[0], Colors[i].grey);
        EXPECT_EQ(px[1], Colors[i].grey);
        EXPECT_EQ(px[2], Colors[i].grey);
    }
}

TEST(JpegWriter, QualityOutsideTheScaleIsTakenAsItsEnd) {
    ScratchDir dir;
    const RgbImage pixels = MakeTestPixels(20, 12);
    const struct {
        const char* name;
        int quality;
        int same;
    } Cases[] = {{"0 as 1", 0, 1}, {"-20 as 1", -20, 1}, {"150 as 100", 150, 100}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Picture a = ToPicture(pixels);
        Picture b = ToPicture(pixels);
        ASSERT_TRUE(WriteJpeg(a, dir.File("a.jpg"), c.quality, false, false));
        ASSERT_TRUE(WriteJpeg(b, dir.File("b.jpg"), c.same, false, false));
        EXPECT_EQ(ReadBytes(dir.File("a.jpg")), ReadBytes(dir.File("b.jpg")));
    }
}

TEST(JpegWriter, OnePixelRoundTrip) {
    ScratchDir dir;
    const struct {
        const char* name;
        bool grayscale;
        bool progressive;
    } Cases[] = {{"colour", false, false}, {"grey", true, false}, {"progressive", false, true}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        RecordingReporter reporter;
        Picture picture = ToPicture({1, 1, {200, 40, 90}});
        const std::string path = dir.File("one.jpg");
        ASSERT_TRUE(WriteJpeg(picture, path, 100, c.progressive, c.grayscale));
        Picture back;
        ASSERT_TRUE(OpenJpeg(back, path));
        EXPECT_EQ(back.width, 1);
        EXPECT_EQ(back.height, 1);
        const Bytes got = PictureBytes(back);
        const int grey = Luminance(200, 40, 90);
        const Bytes want = c.grayscale
                               ? Bytes{std::uint8_t(grey), std::uint8_t(grey), std::uint8_t(grey)}
                               : Bytes{90, 40, 200};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], want[i], 3) << "byte " << i;
        }
        EXPECT_THAT(reporter.texts, IsEmpty());
        EXPECT_THAT(reporter.libraryTexts, IsEmpty());
    }
}

// Every failure leaves the picture as it was and an existing target untouched, with the
// messages in the order the user sees them.
TEST(JpegWriter, FailuresReportInOrderAndChangeNothing) {
    enum class Target { InMissingFolder, ExistingFile, ExistingFolder };
    const std::string TooWide = "Maximum supported image dimension is 65500 pixels";
    const struct {
        const char* name;
        std::int32_t width, height;
        bool grayscale;
        Target target;
        std::vector<std::string> texts;
        std::vector<std::string> libraryTexts;
    } Cases[] = {
        // clang-format off
        {.name = "folder missing", .width = 9, .height = 5, .grayscale = false,
         .target = Target::InMissingFolder, .texts = {"Could not open the file!", "Write Error"},
         .libraryTexts = {}},
        {.name = "folder missing, grey", .width = 9, .height = 5, .grayscale = true,
         .target = Target::InMissingFolder, .texts = {"Could not open the file!", "Write Error"},
         .libraryTexts = {}},
        {.name = "wider than the library takes", .width = 65501, .height = 2, .grayscale = false,
         .target = Target::ExistingFile, .texts = {"Write Error"}, .libraryTexts = {TooWide}},
        {.name = "wider than the library takes, grey", .width = 65501, .height = 2,
         .grayscale = true, .target = Target::ExistingFile, .texts = {"Write Error"},
         .libraryTexts = {TooWide}},
        {.name = "no width", .width = 0, .height = 5, .grayscale = false,
         .target = Target::ExistingFile, .texts = {"Write Error"}, .libraryTexts = {}},
        // Refused before anything is written, as a file that cannot be opened.
        {.name = "target is a folder", .width = 9, .height = 5, .grayscale = false,
         .target = Target::ExistingFolder, .texts = {"Could not open the file!", "Write Error"},
         .libraryTexts = {}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string target =
            c.target == Target::InMissingFolder ? dir.File("missing/out.jpg") : dir.File("out.jpg");
        if (c.target == Target::ExistingFile) WriteBytes(target, {'o', 'l', 'd'});
        if (c.target == Target::ExistingFolder) fs::create_directory(target);
        RgbImage pixels = MakeTestPixels(std::max(c.width, 1), c.height);
        Picture picture = ToPicture(pixels);
        picture.width = c.width;
        const Bytes before = PictureBytes(picture);
        RecordingReporter reporter;
        EXPECT_FALSE(WriteJpeg(picture, target, 75, false, c.grayscale));
        EXPECT_EQ(reporter.texts, c.texts);
        EXPECT_EQ(reporter.libraryTexts, c.libraryTexts);
        EXPECT_EQ(PictureBytes(picture), before) << "picture restored to canonical layout";
        switch (c.target) {
            case Target::InMissingFolder:
                EXPECT_FALSE(fs::exists(dir.path() / "missing"));
                break;
            case Target::ExistingFile:
                EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
                break;
            case Target::ExistingFolder:
                EXPECT_TRUE(fs::is_directory(target));
                EXPECT_TRUE(fs::is_empty(target));
                break;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}),
                  c.target == Target::InMissingFolder ? 0 : 1)
            << "no partial file left beside the target";
    }
}

// The library takes the picture's own rows, bottom row last, blue first: a picture taller than
// one band gives cjpeg's file, and the picture is the same afterwards, bytes and all.
TEST(JpegWriter, WritesBandsOfThePictureAndLeavesItAsItWas) {
    REQUIRE_PROGRAM(Cjpeg);
    ScratchDir dir;
    const RgbImage pixels = MakeTestPixels(301, 700);
    const std::string ppm = dir.File("in.ppm");
    const std::string pgm = dir.File("in.pgm");
    WritePnm(ppm, pixels, false);
    WritePnm(pgm, pixels, true);
    for (const bool grey : {false, true}) {
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (grey ? "grey" : "colour") << (progressive ? ", progressive" : ""));
            RecordingReporter reporter;
            Picture picture = ToPicture(pixels);
            const Bytes before = PictureBytes(picture);
            const std::string ours = dir.File("ours.jpg");
            ASSERT_TRUE(WriteJpeg(picture, ours, 80, progressive, grey));
            EXPECT_EQ(ReadBytes(ours), CjpegFile(dir, grey ? pgm : ppm, 80, progressive));
            EXPECT_EQ(PictureBytes(picture), before);
            EXPECT_THAT(reporter.texts, IsEmpty());
        }
    }
}

TEST(JpegWriter, NoImage) {
    ScratchDir dir;
    RecordingReporter reporter;
    Picture picture;
    EXPECT_FALSE(WriteJpeg(picture, dir.File("x.jpg"), 70, false, false));
    EXPECT_THAT(reporter.texts, ElementsAre("No Image!"));
    EXPECT_FALSE(fs::exists(dir.File("x.jpg")));
}

TEST(JpegWriter, ReplacesAnExistingFileWhenComplete) {
    ScratchDir dir;
    const std::string target = dir.File("out.jpg");
    WriteBytes(target, Bytes(100000, 7));
    Picture picture = ToPicture(MakeTestPixels(16, 16));
    ASSERT_TRUE(WriteJpeg(picture, target, 70, false, false));
    const Bytes written = ReadBytes(target);
    ASSERT_GE(written.size(), 4u);
    EXPECT_LT(written.size(), 100000u);
    EXPECT_EQ(written[0], 0xff);
    EXPECT_EQ(written[1], 0xd8);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool IsRefusedCorpusFile(const fs::path& file) {
    const std::string name = file.filename().string();
    return name == "dims_65000x65000_truncated.jpg" || name == "testorig_scans_1140.jpg" ||
           name == "flat4096_scans_1900.jpg";
}

// Every JPEG of the shared images that djpeg decodes (baseline, progressive, grey, restart
// markers, arithmetic coding, CMYK and YCCK, damaged) opens as djpeg's picture, with the
// first of djpeg's messages as the only library message. Where djpeg fails, so do we, with
// its message. djpeg turns CMYK into RGB on its own, as the inverted Adobe form.
TEST(JpegReader, CorpusDecodesAsDjpegDoes) {
    REQUIRE_PROGRAM(Djpeg);
    REQUIRE_CORPUS(corpus);
    int compared = 0;
    for (const char* folder : {"libjpeg-turbo", "pillow", "generated"}) {
        for (const auto& entry : fs::directory_iterator(*corpus / "jpeg" / folder)) {
            if (entry.path().extension() != ".jpg" || IsRefusedCorpusFile(entry.path())) continue;
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            const DjpegResult want = DecodeWithDjpeg(path);
            RecordingReporter reporter;
            Picture picture;
            const bool opened = OpenJpeg(picture, path);
            EXPECT_THAT(reporter.texts, IsEmpty());
            ASSERT_FALSE(want.messages.size() > 1 && opened)
                << "djpeg printed more than the first warning";
            EXPECT_EQ(reporter.libraryTexts, want.messages);
            ASSERT_EQ(opened, want.image.has_value());
            if (!opened) {
                EXPECT_EQ(picture.pixels, nullptr);
                continue;
            }
            EXPECT_EQ(picture.width, want.image->width);
            EXPECT_EQ(picture.height, want.image->height);
            EXPECT_TRUE(test::CanonicalToRgb(picture.pixels.get(), picture.width, picture.height) ==
                        want.image->rgb);
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
}

// The reader says how many components it read from the frame header, for the window's status
// bar: the picture a file opens into as its rows and as a reload (OpenJpeg) alike.
TEST(JpegReader, SaysTheComponentsOfTheFrame) {
    REQUIRE_PROGRAM("/usr/bin/convert");
    ScratchDir dir;
    const std::string colour = dir.File("colour.jpg");
    WriteBytes(colour, test::MakeJpeg({.components = 3}));
    const std::string grey = dir.File("grey.jpg");
    WriteBytes(grey, test::MakeJpeg({.components = 1}));
    const std::string cmyk = dir.File("cmyk.jpg");
    ASSERT_EQ(RunCommand("/usr/bin/convert " + ShellQuote(colour) + " -colorspace CMYK " +
                         ShellQuote(cmyk)),
              0);
    const struct {
        const char* name;
        std::string path;
        int components;
    } Cases[] = {{"colour", colour, 3}, {"grey", grey, 1}, {"CMYK", cmyk, 4}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        RecordingReporter reporter;
        Picture picture;
        picture.info.components = 7;  // what an earlier read left
        ASSERT_TRUE(OpenJpeg(picture, c.path));
        EXPECT_EQ(picture.info.components, c.components);
        const FileHandle file(std::fopen(c.path.c_str(), "rb"));
        ASSERT_TRUE(file);
        JpegRowSource rows(file.get());
        ASSERT_TRUE(rows.Start());
        EXPECT_EQ(rows.photo().components, c.components);
        EXPECT_EQ(rows.PixelBytes(), 3u) << "the rows are colour rows whatever the file holds";
        EXPECT_THAT(reporter.texts, IsEmpty());
    }
}

// A one-component baseline file turned into a two-component frame whose scan codes only the
// first component: the header is valid, and the library has no colour space for it.
Bytes WithTwoComponents(Bytes file) {
    for (std::size_t i = 0; i + 13 <= file.size(); ++i) {
        if (file[i] == 0xff && file[i + 1] == 0xc0 && file[i + 3] == 11 && file[i + 9] == 1) {
            file[i + 3] = 14;
            file[i + 9] = 2;
            const Bytes second{2, 0x11, 0};
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(i + 13), second.begin(),
                        second.end());
            return file;
        }
    }
    ADD_FAILURE() << "no one-component SOF0 segment";
    return file;
}

// The reader's failures, and damaged files that still open. Every file is made here.
TEST(JpegReader, FailureTable) {
    using test::JpegSpec;
    using test::MakeJpeg;
    ScratchDir dir;
    const Bytes grey = MakeJpeg({.components = 1});
    const Bytes baseline = MakeJpeg({.width = 96, .height = 64});
    const Bytes progressive = MakeJpeg({.width = 96, .height = 64, .progressive = true});
    const struct {
        const char* name;
        std::optional<Bytes> file;  // none: the file does not exist
        bool opens;
        std::int32_t width, height;  // afterwards
        std::vector<std::string> texts;
        std::vector<std::string> libraryTexts;
    } Cases[] = {
        {"not a JPEG",
         Bytes{'B', 'M', 0x36, 0, 0, 0, 0, 0},
         false,
         0,
         0,
         {},
         {"Not a JPEG file: starts with 0x42 0x4d"}},
        {"empty file", Bytes{}, false, 0, 0, {}, {"Empty input file"}},
        {"no such file", std::nullopt, false, 0, 0, {"Could not open the file!"}, {}},
        {"two components",
         WithTwoComponents(grey),
         false,
         0,
         0,
         {},
         {"Unsupported color conversion request"}},
        {"12-bit samples",
         test::WithPrecision(grey, 12),
         false,
         0,
         0,
         {},
         {"Unsupported JPEG data precision 12"}},
        // The picture would take 12.7 GB: refused from the header.
        {"4.2 gigapixels declared",
         test::WithFrameSize(grey, 65000, 65000),
         false,
         0,
         0,
         {"The picture is larger than the limit of 2^31 - 1 bytes (715 megapixels)"},
         {}},
        {"picture one byte beyond 2^31 - 1",
         test::WithFrameSize(baseline, 26755, 26755),
         false,
         0,
         0,
         {"The picture is larger than the limit of 2^31 - 1 bytes (715 megapixels)"},
         {}},
        // The picture would fit (2 GB), but the library's coefficients for the whole image (4 GB
        // at full chroma) would not: refused by the library before it decodes anything.
        {"progressive, 26000x26000",
         test::WithFrameSize(MakeJpeg({.progressive = true, .fullChroma = true}), 26000, 26000),
         false,
         0,
         0,
         {"Out of memory!"},
         {}},
        {"500 scans", MakeJpeg({.components = 1, .scans = 500}), true, 16, 16, {}, {}},
        {"501 scans",
         MakeJpeg({.components = 1, .scans = 501}),
         false,
         0,
         0,
         {},
         {"Scan number 501 exceeds maximum scans (500)"}},
        {"704 scans",
         MakeJpeg({.components = 1, .scans = 704}),
         false,
         0,
         0,
         {},
         {"Scan number 501 exceeds maximum scans (500)"}},
        // Scans cost time over the whole picture even when they hold nothing: scans times
        // the picture's area is bounded too (2^33 pixels, 128 scans at 8192 x 8192), counted
        // before the library starts on the first of them.
        {"300 scans over 8192x8192",
         test::WithFrameSize(MakeJpeg({.components = 1, .scans = 300}), 8192, 8192),
         false,
         0,
         0,
         {},
         {"Scan number 129 exceeds maximum scans (128) for a picture of this size"}},
        {"baseline cut in half",
         Bytes(baseline.begin(),
               baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() / 2)),
         true,
         96,
         64,
         {},
         {"Premature end of JPEG file"}},
        {"progressive cut after 7 scans",
         Bytes(progressive.begin(),
               progressive.begin() +
                   static_cast<std::ptrdiff_t>(test::FindMarker(progressive, 0xda, 7))),
         true,
         96,
         64,
         {},
         {"Premature end of JPEG file"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case.jpg");
        fs::remove(path);
        if (c.file) WriteBytes(path, *c.file);
        RecordingReporter reporter;
        Picture picture = ToPicture(MakeTestPixels(3, 2));  // an earlier picture
        EXPECT_EQ(OpenJpeg(picture, path), c.opens);
        EXPECT_EQ(picture.pixels != nullptr, c.opens) << "the earlier picture is gone";
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(reporter.texts, c.texts);
        EXPECT_EQ(reporter.libraryTexts, c.libraryTexts);
    }
}

TEST(JpegReader, ReadJpegFileGivesRedGreenBlueTopRowFirst) {
    REQUIRE_PROGRAM(Cjpeg);
    // Top half red, bottom half blue, in flat 8×8 blocks that quality 100 keeps closely.
    RgbImage pixels{8, 16, Bytes(8 * 16 * 3)};
    for (std::size_t i = 0; i < 8 * 16; ++i) {
        pixels.rgb[3 * i] = i < 64 ? 255 : 0;
        pixels.rgb[3 * i + 2] = i < 64 ? 0 : 255;
    }
    ScratchDir dir;
    WritePnm(dir.File("halves.ppm"), pixels, false);
    const std::string path = dir.File("halves.jpg");
    WriteBytes(path, CjpegFile(dir, dir.File("halves.ppm"), 100, false));
    std::int32_t width = -1;
    std::int32_t height = -1;
    const Block block = ReadJpegFile(path, width, height);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 16);
    EXPECT_NEAR(block[0], 255, 2);  // top-left red
    EXPECT_NEAR(block[2], 0, 2);
    EXPECT_NEAR(block[15 * 8 * 3], 0, 2);  // bottom-left blue
    EXPECT_NEAR(block[15 * 8 * 3 + 2], 255, 2);
}

}  // namespace
}  // namespace pixelbay
