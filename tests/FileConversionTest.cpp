// SPDX-License-Identifier: MIT
// A conversion that passes rows from the reader to the writer a band at a time
// (Pipeline::FromInput) writes the very bytes, and gives the very messages, of the whole-picture
// path that the window takes (the whole picture read first, as --strict reads it), for every input
// and every kind of output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "stages/PaletteRows.h"
#include "support/BmpBytes.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ConvertFile;
using test::ConvertWhole;
using test::OpenPicture;
using test::ReadBytes;
using test::RecordingReporter;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteBytes;
using test::WritePicture;

struct Outcome {
    bool written = false;
    Bytes file;
    std::vector<std::string> texts;
    std::vector<std::string> libraryTexts;
    std::vector<std::string> left;  // names in the output folder afterwards
};

Outcome WholePicture(const std::string& input, const fs::path& folder, FileKind kind,
                     const ConvertSettings& settings) {
    fs::create_directories(folder);
    const std::string output = (folder / "out").string();
    Outcome outcome;
    RecordingReporter reporter;
    outcome.written = ConvertWhole(input, output, kind, settings);
    outcome.file = ReadBytes(output);
    outcome.texts = reporter.texts;
    outcome.libraryTexts = reporter.libraryTexts;
    outcome.left = test::Listing(folder);
    return outcome;
}

Outcome Streamed(const std::string& input, const fs::path& folder, FileKind kind,
                 const ConvertSettings& settings) {
    fs::create_directories(folder);
    const std::string output = (folder / "out").string();
    Outcome outcome;
    RecordingReporter reporter;
    outcome.written = ConvertFile(input, output, kind, settings);
    outcome.file = ReadBytes(output);
    outcome.texts = reporter.texts;
    outcome.libraryTexts = reporter.libraryTexts;
    outcome.left = test::Listing(folder);
    return outcome;
}

// Settings for a given palette at `bits` per pixel.
ConvertSettings Fixed(std::int32_t bits, const char* palette, std::optional<Dither> dither = {},
                      std::int32_t grayscale = 0) {
    ConvertSettings settings;
    settings.grayscale = grayscale;
    settings.bitsPerPixel = bits;
    settings.palette = *BuiltInPalette(palette);
    settings.dither = dither;
    return settings;
}

// Every kind of output the converter makes.
struct Output {
    const char* name;
    FileKind kind;
    ConvertSettings settings;
};
const Output Outputs[] = {
    // clang-format off
    {.name = "JPEG q70", .kind = FileKind::Jpeg, .settings = {70, 0, 0, 24, 16777216}},
    {.name = "grey progressive JPEG q90", .kind = FileKind::Jpeg, .settings = {90, 1, 1, 24, 0}},
    {.name = "24-bit BMP", .kind = FileKind::Bmp, .settings = {70, 0, 0, 24, 16777216}},
    {.name = "grey 24-bit BMP", .kind = FileKind::Bmp, .settings = {70, 0, 1, 24, 16777216}},
    {.name = "8-bit BMP, 256 colours", .kind = FileKind::Bmp, .settings = {70, 0, 0, 8, 256}},
    {.name = "4-bit BMP, 13 colours", .kind = FileKind::Bmp, .settings = {70, 0, 0, 4, 13}},
    {.name = "8-bit BMP, 100 greys", .kind = FileKind::Bmp, .settings = {70, 0, 1, 8, 100}},
    {.name = "1-bit grey BMP", .kind = FileKind::Bmp, .settings = {70, 0, 1, 1, 2}},
    {.name = "4-bit BMP, epaper7", .kind = FileKind::Bmp, .settings = Fixed(4, "epaper7")},
    {.name = "8-bit BMP, web216, Atkinson", .kind = FileKind::Bmp,
     .settings = Fixed(8, "web216", Dither::Atkinson)},
    {.name = "1-bit BMP, bw of the grey picture, no dithering", .kind = FileKind::Bmp,
     .settings = Fixed(1, "bw", Dither::None, 1)},
    {.name = "16-bit BMP", .kind = FileKind::Bmp, .settings = {70, 0, 0, 16, 65536}},
    {.name = "grey 16-bit BMP, Floyd-Steinberg", .kind = FileKind::Bmp,
     .settings = {70, 0, 1, 16, 65536, {}, Dither::FloydSteinberg}},
    // clang-format on
};

void ExpectSameOutcomes(const std::string& input, const ScratchDir& dir,
                        std::span<const Output> outputs = Outputs) {
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        const Outcome whole = WholePicture(input, dir.path() / "whole", o.kind, o.settings);
        const Outcome streamed = Streamed(input, dir.path() / "streamed", o.kind, o.settings);
        EXPECT_EQ(streamed.written, whole.written);
        EXPECT_TRUE(streamed.file == whole.file)
            << streamed.file.size() << " bytes streamed, " << whole.file.size() << " whole";
        EXPECT_EQ(streamed.texts, whole.texts);
        EXPECT_EQ(streamed.libraryTexts, whole.libraryTexts);
        EXPECT_EQ(streamed.left, whole.left);
        fs::remove_all(dir.path() / "whole");
        fs::remove_all(dir.path() / "streamed");
    }
}

// A picture with many colours: smooth ramps with a little noise, red-green-blue top row first.
Bytes Colorful(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 23);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>((x * 255 / width + n) % 256);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + 2 * n) % 256);
            p[2] = static_cast<std::uint8_t>(((x + y) * 7 + n) % 256);
        }
    }
    return rgb;
}

bool CorpusPresent(std::optional<fs::path>& corpus) {
    corpus = test::CorpusDir();
    return corpus && fs::is_directory(*corpus / "jpeg");
}

// The pictures are tall enough that every writer takes them in several bands, the last one
// short, and odd in width, so that BMP rows carry filler and 4-bit rows end in half a byte.
TEST(FileConversion, JpegFilesOfEveryKindConvertAsTheWholePictureDoes) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/cjpeg"), "cjpeg");
    ScratchDir dir;
    const int width = 301;
    const int height = 1003;
    const std::string bmp = dir.File("source.bmp");
    WriteBytes(bmp, test::Plain24(width, height, Colorful(width, height)));
    WriteBytes(dir.File("pixel.bmp"), test::Plain24(1, 1, {200, 100, 50}));
    const struct {
        const char* name;
        const char* flags;
        std::string source;
    } Kinds[] = {
        // clang-format off
        {.name = "baseline", .flags = "-quality 90", .source = bmp},
        {.name = "progressive", .flags = "-quality 80 -progressive", .source = bmp},
        {.name = "grey", .flags = "-grayscale", .source = bmp},
        {.name = "no subsampling, restarts", .flags = "-sample 1x1 -restart 3", .source = bmp},
        {.name = "one pixel", .flags = "-quality 95", .source = dir.File("pixel.bmp")},
        // clang-format on
    };
    for (const auto& k : Kinds) {
        SCOPED_TRACE(k.name);
        const std::string jpeg = dir.File("in.jpg");
        ASSERT_EQ(test::RunCommand("/usr/bin/cjpeg " + std::string(k.flags) + " -outfile " +
                                   ShellQuote(jpeg) + " " + ShellQuote(k.source)),
                  0);
        ExpectSameOutcomes(jpeg, dir);
    }
    // Cut in the middle of the image data: the library warns once and the rows it could not
    // read are grey, in both paths.
    const std::string jpeg = dir.File("in.jpg");
    ASSERT_EQ(
        test::RunCommand("/usr/bin/cjpeg -outfile " + ShellQuote(jpeg) + " " + ShellQuote(bmp)), 0);
    Bytes cut = ReadBytes(jpeg);
    cut.resize(cut.size() * 2 / 3);
    WriteBytes(dir.File("cut.jpg"), cut);
    SCOPED_TRACE("cut");
    ExpectSameOutcomes(dir.File("cut.jpg"), dir);
}

TEST(FileConversion, TheSharedJpegImagesConvertAsTheWholePictureDoes) {
    std::optional<fs::path> corpus;
    if (!CorpusPresent(corpus)) {
        if (std::getenv("CI") != nullptr) FAIL() << "the shared test images are missing";
        GTEST_SKIP() << "the shared test images are not present";
    }
    ScratchDir dir;
    int compared = 0;
    for (const char* folder : {"libjpeg-turbo", "pillow", "generated"}) {
        for (const auto& entry : fs::directory_iterator(*corpus / "jpeg" / folder)) {
            if (entry.path().extension() != ".jpg") continue;
            SCOPED_TRACE(entry.path().string());
            // Files refused while the header is read (too large, too many scans) are refused
            // before any output is chosen; one kind of output shows it, at a fraction of the time.
            const std::string name = entry.path().filename().string();
            const bool refused = name == "dims_65000x65000_truncated.jpg" ||
                                 name == "testorig_scans_1140.jpg" ||
                                 name == "flat4096_scans_1900.jpg";
            ExpectSameOutcomes(entry.path().string(), dir,
                               refused ? std::span<const Output>(Outputs, 1) : Outputs);
            ++compared;
        }
    }
    EXPECT_GE(compared, 30);
}

// Run-length 8-bit data for rows of indices given bottom row first: runs of up to 255 equal
// indices, an end of line after each row and the end of the picture after the last.
Bytes Rle8(const std::vector<Bytes>& rows) {
    Bytes data;
    for (const Bytes& row : rows) {
        for (std::size_t x = 0; x < row.size();) {
            std::size_t run = 1;
            while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
            data.push_back(static_cast<std::uint8_t>(run));
            data.push_back(row[x]);
            x += run;
        }
        data.insert(data.end(), {0, 0});
    }
    data.back() = 1;  // the last end of line becomes the end of the picture
    return data;
}

// Tall pictures in every stored layout the reader takes, each read in the order its writer
// needs: as stored, from the end of the file a band at a time, or whole.
TEST(FileConversion, BmpFilesOfEveryLayoutConvertAsTheWholePictureDoes) {
    ScratchDir dir;
    const int width = 301;  // odd: rows of every depth carry filler
    const int height = 1203;
    const Bytes rgb = Colorful(width, height);
    // Stored rows in file order, bottom row first, built per pixel from the picture.
    const auto rows = [&](bool topDown, auto&& pixel) {
        std::vector<Bytes> stored;
        for (int i = 0; i < height; ++i) {
            const int y = topDown ? i : height - 1 - i;  // picture row, 0 = top
            Bytes row;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                pixel(row, p[0], p[1], p[2], x, y);
            }
            stored.push_back(std::move(row));
        }
        return stored;
    };
    const auto bgr = [](Bytes& row, int r, int g, int b, int, int) {
        row.insert(row.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(r)});
    };
    const auto bgrx = [](Bytes& row, int r, int g, int b, int, int) {
        row.insert(row.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(r), 0x55});
    };
    const auto rgb555 = [](Bytes& row, int r, int g, int b, int, int) {
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        row.insert(row.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto rgb565 = [](Bytes& row, int r, int g, int b, int, int) {
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        row.insert(row.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto index8 = [](Bytes& row, int r, int g, int, int, int) {
        row.push_back(static_cast<std::uint8_t>((r & 0xF0) | (g >> 4)));
    };
    const auto runs8 = [](Bytes& row, int, int, int, int x, int y) {
        row.push_back(static_cast<std::uint8_t>((x / 40 + y / 16) % 200));
    };
    const auto index4 = [](Bytes& row, int r, int, int b, int x, int) {
        const auto v = static_cast<std::uint8_t>(((r >> 6) << 2) | (b >> 6));
        if (x % 2 == 0) {
            row.push_back(static_cast<std::uint8_t>(v << 4));
        } else {
            row.back() |= v;
        }
    };
    std::vector<test::BmpBytes::Rgb> palette;
    for (int i = 0; i < 256; ++i) {
        palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7)});
    }
    const auto file = [&](int bits, std::int32_t h, const std::vector<Bytes>& stored) {
        test::BmpBytes bytes(bits, width, h);
        for (const Bytes& row : stored) bytes.Row(row);
        return bytes;
    };
    const auto withoutFiller = [&](int w) {
        test::BmpBytes bytes(24, w, height);
        bytes.Data(Bytes(static_cast<std::size_t>(w) * 3 * height * 2 / 3, 0x9C));  // cut
        return bytes;
    };
    // Rows without filler, top row first, holding the picture up to a few bytes into row
    // `cutRow`: the rows after are black, and a band put together in the wrong order shows.
    const auto topDownWithoutFiller = [](int w, int h, int cutRow) {
        const Bytes picture = Colorful(w, h);
        Bytes data;
        for (std::size_t i = 0; i < picture.size(); i += 3) {
            data.insert(data.end(), {picture[i + 2], picture[i + 1], picture[i]});
        }
        data.resize(static_cast<std::size_t>(cutRow) * w * 3 + 7);  // inside a pixel
        test::BmpBytes bytes(24, w, -h);
        bytes.Data(data);
        return bytes;
    };
    const std::vector<Bytes> runRows = rows(false, runs8);
    const struct {
        const char* name;
        Bytes file;
    } Cases[] = {
        // clang-format off
        {.name = "24 bits", .file = file(24, height, rows(false, bgr))},
        {.name = "24 bits, top row first", .file = file(24, -height, rows(true, bgr))},
        {.name = "24 bits without filler, cut", .file = withoutFiller(300)},
        // At 256 KB a band, 291 rows: the third holds 19 rows of the file, then black.
        {.name = "24 bits without filler, top row first, cut",
         .file = topDownWithoutFiller(300, height, 600)},
        // Rows wider than the exchange's piece; 62 rows a band, the third holding 7.
        {.name = "24 bits without filler, wide rows, top row first, cut",
         .file = topDownWithoutFiller(1400, 150, 130)},
        {.name = "24 bits, cut", .file = file(24, height, rows(false, bgr)).DropLast(5000)},
        {.name = "32 bits", .file = file(32, height, rows(false, bgrx))},
        {.name = "16 bits, top row first", .file = file(16, -height, rows(true, rgb555))},
        {.name = "16 bits 5-6-5 bit fields",
         .file = file(16, height, rows(false, rgb565))
                     .Compression(3)
                     .Masks({0xF800, 0x07E0, 0x001F})},
        {.name = "8 bits", .file = file(8, height, rows(false, index8)).Palette(palette)},
        {.name = "8 bits, cut",
         .file = file(8, height, rows(false, index8)).Palette(palette).DropLast(3000)},
        {.name = "4 bits, top row first", .file = file(4, -height, rows(true, index4))},
        {.name = "run-length 8 bits",
         .file = test::BmpBytes(8, width, height).Palette(palette).Compression(1).Data(
             Rle8(runRows))},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.File("in.bmp");
        WriteBytes(input, c.file);
        ExpectSameOutcomes(input, dir);
    }
}

TEST(FileConversion, TheBmpSuiteConvertsAsTheWholePictureDoes) {
    std::optional<fs::path> corpus;
    if (!CorpusPresent(corpus) || !fs::is_directory(*corpus / "bmpsuite")) {
        if (std::getenv("CI") != nullptr) FAIL() << "the shared test images are missing";
        GTEST_SKIP() << "the shared test images are not present";
    }
    ScratchDir dir;
    int compared = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : fs::directory_iterator(*corpus / "bmpsuite" / folder)) {
            if (entry.path().extension() != ".bmp") continue;
            SCOPED_TRACE(entry.path().string());
            ExpectSameOutcomes(entry.path().string(), dir);
            ++compared;
        }
    }
    EXPECT_GE(compared, 80);
}

// Failures of the input and of the output give the same messages, in the same order, and leave
// nothing behind.
TEST(FileConversion, FailuresAreThoseOfTheWholePicture) {
    ScratchDir dir;
    WriteBytes(dir.File("junk.jpg"), Bytes{'j', 'u', 'n', 'k'});
    WriteBytes(dir.File("empty"), {});
    const int width = 13;
    const int height = 7;
    WriteBytes(dir.File("small.bmp"), test::Plain24(width, height, Colorful(width, height)));
    ASSERT_EQ(test::RunCommand("/usr/bin/cjpeg -outfile " + ShellQuote(dir.File("small.jpg")) +
                               " " + ShellQuote(dir.File("small.bmp"))),
              0);
    const struct {
        const char* name;
        std::string input;
        std::string output;  // in a folder of its own unless absolute
    } Cases[] = {
        // clang-format off
        {.name = "not a picture", .input = dir.File("junk.jpg"), .output = ""},
        {.name = "empty input", .input = dir.File("empty"), .output = ""},
        {.name = "missing input", .input = dir.File("absent.jpg"), .output = ""},
        {.name = "output folder missing",
         .input = dir.File("small.jpg"),
         .output = dir.File("nowhere/out")},
        {.name = "output is a folder", .input = dir.File("small.jpg"), .output = dir.path()},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        for (const Output& o : Outputs) {
            SCOPED_TRACE(o.name);
            if (c.output.empty()) {
                const Outcome whole = WholePicture(c.input, dir.path() / "w", o.kind, o.settings);
                const Outcome streamed = Streamed(c.input, dir.path() / "s", o.kind, o.settings);
                EXPECT_FALSE(streamed.written);
                EXPECT_EQ(streamed.texts, whole.texts);
                EXPECT_EQ(streamed.libraryTexts, whole.libraryTexts);
                EXPECT_THAT(streamed.left, ::testing::IsEmpty());
                continue;
            }
            std::vector<std::string> wholeTexts, streamedTexts;
            {
                RecordingReporter reporter;
                Picture picture;
                FileKind opened = FileKind::None;
                ASSERT_EQ(OpenPicture(picture, c.input, opened), 1);
                EXPECT_FALSE(WritePicture(picture, c.output, o.kind, o.settings));
                wholeTexts = reporter.texts;
                wholeTexts.insert(wholeTexts.end(), reporter.libraryTexts.begin(),
                                  reporter.libraryTexts.end());
            }
            {
                RecordingReporter reporter;
                EXPECT_FALSE(ConvertFile(c.input, c.output, o.kind, o.settings));
                streamedTexts = reporter.texts;
                streamedTexts.insert(streamedTexts.end(), reporter.libraryTexts.begin(),
                                     reporter.libraryTexts.end());
            }
            EXPECT_FALSE(wholeTexts.empty());
            EXPECT_EQ(streamedTexts, wholeTexts);
        }
    }
}

// Outputs for displays that cannot be made are refused before any file is written, with the
// reason, from a file as from the window's picture.
TEST(FileConversion, DisplayOutputsThatCannotBeMadeWriteNothing) {
    ScratchDir dir;
    WriteBytes(dir.File("small.bmp"), test::Plain24(5, 3, Colorful(5, 3)));
    // The widest rows a picture may have, black, in run-length data that ends at once:
    // dithering them would need error rows beyond the picture limit.
    WriteBytes(dir.File("wide.bmp"), test::BmpBytes(8, 715827882, 1).Compression(1).Data({0, 1}));
    const struct {
        const char* name;
        std::string input;
        ConvertSettings settings;
        const char* text;
    } Cases[] = {
        {"7 colours in 1 bit", dir.File("small.bmp"), Fixed(1, "epaper7"), PaletteTooLargeText},
        {"too wide to dither onto a palette", dir.File("wide.bmp"), Fixed(4, "epaper7"),
         "Rows of more than 89478481 pixels are too wide to dither"},
        {"too wide to dither at 16 bits",
         dir.File("wide.bmp"),
         {70, 0, 0, 16, 65536, {}, Dither::Atkinson},
         "Rows of more than 59652319 pixels are too wide to dither"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Outcome streamed = Streamed(c.input, dir.path() / "s", FileKind::Bmp, c.settings);
        EXPECT_FALSE(streamed.written);
        EXPECT_THAT(streamed.texts, ::testing::ElementsAre(c.text));
        EXPECT_THAT(streamed.left, ::testing::IsEmpty());
        fs::remove_all(dir.path() / "s");
    }
    // The window's picture is refused with the same text.
    const Outcome whole =
        WholePicture(dir.File("small.bmp"), dir.path() / "w", FileKind::Bmp, Fixed(1, "epaper7"));
    EXPECT_FALSE(whole.written);
    EXPECT_THAT(whole.texts, ::testing::ElementsAre(PaletteTooLargeText));
    EXPECT_THAT(whole.left, ::testing::IsEmpty());
}

}  // namespace
}  // namespace pixelbay
