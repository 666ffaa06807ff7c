// SPDX-License-Identifier: MIT
// The PNG reader against Pillow for every colour type and depth, its refusals of damaged files,
// and the PNG writer's files read back by Pillow and ImageMagick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/Block.h"
#include "image/Reporter.h"
#include "io/ReplacingFile.h"
#include "png/PngRowSource.h"
#include "png/PngWriter.h"
#include "support/PillowBatch.h"
#include "support/PngBytes.h"
#include "support/Profiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::PngBytes;
using testing::ElementsAre;

// A picture read by our reader: RGB, top row first; nothing after a failure.
struct Decoded {
    std::optional<test::RgbImage> image;
    PhotoInfo photo;
};

Decoded ReadOurs(const std::string& path, std::uint32_t background = 0xFFFFFF) {
    Decoded decoded;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return decoded;
    PngRowSource rows(file.get());
    rows.Background(background);
    if (!rows.Start()) return decoded;
    decoded.photo = rows.photo();
    const Block pixels = rows.ReadAll();
    if (!pixels) return decoded;
    const auto w = static_cast<std::int32_t>(rows.Width());
    const auto h = static_cast<std::int32_t>(rows.Height());
    decoded.image = test::RgbImage{w, h, test::CanonicalToRgb(pixels.get(), w, h)};
    return decoded;
}

// Every file as Pillow shows it over a background: transparency composited, then RGB.
std::vector<std::optional<test::RgbImage>> PillowOver(const std::vector<std::string>& paths,
                                                      const std::string& background) {
    test::ScratchDir dir;
    std::vector<std::string> arguments{background};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        arguments.push_back(paths[i]);
        arguments.push_back(dir.File(std::to_string(i) + ".ppm"));
    }
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "bg = sys.argv[1]\n"
        "for source, target in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "    im = Image.open(source).convert('RGBA')\n"
        "    base = Image.new('RGBA', im.size, bg)\n"
        "    Image.alpha_composite(base, im).convert('RGB').save(target, 'PPM')\n";
    if (!test::RunPillowScript(program, arguments)) return {};
    std::vector<std::optional<test::RgbImage>> images;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        images.push_back(test::ReadPnm(arguments[2 * i + 2]));
    }
    return images;
}

// Samples of `count` values in 0 .. 2^depth - 1 that visit every value.
std::vector<std::uint16_t> Ramp(std::size_t count, int depth, unsigned step = 37) {
    std::vector<std::uint16_t> samples(count);
    const unsigned top = (1u << depth) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::uint16_t>((i * step + i / 7) % (top + 1));
    }
    return samples;
}

// A palette of `entries` distinct colours, with a tRNS of alphas when `alpha`.
Bytes Plte(int entries) {
    Bytes plte;
    for (int i = 0; i < entries; ++i) {
        plte.insert(plte.end(), {static_cast<std::uint8_t>(i * 53 % 256),
                                 static_cast<std::uint8_t>(255 - i * 29 % 256),
                                 static_cast<std::uint8_t>(i * 7 % 256)});
    }
    return plte;
}

int MaxDifference(const test::RgbImage& a, const test::RgbImage& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 999;
    int most = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        most = std::max(most, std::abs(int{a.rgb[i]} - int{b.rgb[i]}));
    }
    return most;
}

// Every colour type and depth, as stored and with transparency, against Pillow: exactly where
// nothing is composited, within 1 where alpha is (two roundings of the same blend).
TEST(PngReader, EveryColourTypeAndDepthAsPillowShowsIt) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (/usr/bin/python3)");
    const std::uint32_t w = 13, h = 7;
    const std::size_t n = std::size_t{w} * h;
    const struct {
        const char* name;
        Bytes file;
        int tolerance;
    } Cases[] = {
        {"grey 1", PngBytes(w, h, 1, 0).Samples(Ramp(n, 1)).Build(), 0},
        {"grey 2", PngBytes(w, h, 2, 0).Samples(Ramp(n, 2)).Build(), 0},
        {"grey 4", PngBytes(w, h, 4, 0).Samples(Ramp(n, 4)).Build(), 0},
        {"grey 8", PngBytes(w, h, 8, 0).Samples(Ramp(n, 8)).Build(), 0},
        {"grey 8 with tRNS",
         PngBytes(w, h, 8, 0).Samples(Ramp(n, 8, 1)).Chunk("tRNS", {0, 5}).Build(), 1},
        {"RGB 8", PngBytes(w, h, 8, 2).Samples(Ramp(3 * n, 8)).Build(), 0},
        {"RGB 8 with tRNS",
         PngBytes(w, h, 8, 2).Samples(Ramp(3 * n, 8, 1)).Chunk("tRNS", {0, 0, 0, 1, 0, 2}).Build(),
         1},
        {"palette 1", PngBytes(w, h, 1, 3).Chunk("PLTE", Plte(2)).Samples(Ramp(n, 1)).Build(), 0},
        {"palette 2", PngBytes(w, h, 2, 3).Chunk("PLTE", Plte(4)).Samples(Ramp(n, 2)).Build(), 0},
        {"palette 4", PngBytes(w, h, 4, 3).Chunk("PLTE", Plte(16)).Samples(Ramp(n, 4)).Build(), 0},
        {"palette 8", PngBytes(w, h, 8, 3).Chunk("PLTE", Plte(256)).Samples(Ramp(n, 8)).Build(), 0},
        {"palette 4 with tRNS",
         PngBytes(w, h, 4, 3)
             .Chunk("PLTE", Plte(16))
             .Chunk("tRNS", {0, 40, 128, 255, 200})
             .Samples(Ramp(n, 4))
             .Build(),
         1},
        {"grey and alpha 8", PngBytes(w, h, 8, 4).Samples(Ramp(2 * n, 8)).Build(), 1},
        {"RGBA 8", PngBytes(w, h, 8, 6).Samples(Ramp(4 * n, 8)).Build(), 1},
        {"RGB 8 in one-byte IDAT chunks",
         PngBytes(w, h, 8, 2).Samples(Ramp(3 * n, 8)).IdatBytes(1).Build(), 0},
    };
    test::ScratchDir dir;
    std::vector<std::string> paths;
    for (const auto& c : Cases) {
        paths.push_back(dir.File(std::to_string(paths.size()) + ".png"));
        test::WriteBytes(paths.back(), c.file);
    }
    // ImageMagick writes the interlaced one from the RGBA case.
    const bool magick = test::HaveProgram("/usr/bin/convert");
    PIXELBAY_NEEDS(magick, "ImageMagick (/usr/bin/convert)");
    const std::string interlaced = dir.File("interlaced.png");
    ASSERT_EQ(test::RunCommand("/usr/bin/convert " + test::ShellQuote(paths[13]) +
                               " -interlace PNG " + test::ShellQuote(interlaced)),
              0);
    paths.push_back(interlaced);

    for (const std::string background : {"white", "#204080"}) {
        SCOPED_TRACE(background);
        const std::uint32_t colour = background == std::string("white") ? 0xFFFFFF : 0x204080;
        const auto expected = PillowOver(paths, background);
        ASSERT_EQ(expected.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(i < std::size(Cases) ? Cases[i].name : "interlaced RGBA (Adam7)");
            test::RecordingReporter reporter;
            const Decoded ours = ReadOurs(paths[i], colour);
            ASSERT_TRUE(ours.image.has_value());
            ASSERT_TRUE(expected[i].has_value());
            EXPECT_LE(MaxDifference(*ours.image, *expected[i]),
                      i < std::size(Cases) ? Cases[i].tolerance : 1);
            EXPECT_TRUE(reporter.texts.empty());
        }
    }
}

// 16-bit samples become 8 bits rounded, v × 255 / 65535, and 16-bit alpha blends before the
// rounding; Pillow keeps only the high byte, so the expected values are written out here.
TEST(PngReader, SixteenBitSamplesAreRounded) {
    test::ScratchDir dir;
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::uint8_t> rgb;
    } Cases[] = {
        // In 8 bits 0x807F is 127.996, 0x7F80 127.004, 0x00FF 0.992 (its high byte is 0),
        // 0xFF7F 254.5.
        {"grey 16",
         PngBytes(4, 1, 16, 0).Samples({0x807F, 0x7F80, 0x00FF, 0xFF7F}).Build(),
         {128, 128, 128, 127, 127, 127, 1, 1, 1, 255, 255, 255}},
        {"RGB 16",
         PngBytes(2, 1, 16, 2).Samples({0x807F, 0x7F80, 0x00FF, 0xFF7F, 0, 65535}).Build(),
         {128, 127, 1, 255, 0, 255}},
        // Half transparent 0 over white: 65535 × 0x8000 / 65535 ... = 32767.5 → 32767, 127.5 → 127
        {"RGBA 16 over white",
         PngBytes(1, 1, 16, 6).Samples({0, 0, 0, 0x8000}).Build(),
         {127, 127, 127}},
        {"grey and alpha 16, opaque and clear",
         PngBytes(2, 1, 16, 4).Samples({0x1234, 65535, 0x1234, 0}).Build(),
         {18, 18, 18, 255, 255, 255}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("16.png");
        test::WriteBytes(path, c.file);
        const Decoded ours = ReadOurs(path);
        ASSERT_TRUE(ours.image.has_value());
        EXPECT_EQ(ours.image->rgb, c.rgb);
    }
}

// What the file says beside its pixels: the profile, EXIF with its orientation, pHYs.
TEST(PngReader, ProfileExifAndResolution) {
    const Bytes profile = test::ProfileBytes(test::AdobeRgbProfile);
    PIXELBAY_NEEDS(!profile.empty(), test::AdobeRgbProfile);
    Bytes iccp = {'I', 'C', 'C', 0, 0};
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, profile.data(), static_cast<uLong>(profile.size()), 9);
    iccp.insert(iccp.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    // A big-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1 value, 6.
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                        3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    const Bytes phys = {0, 0, 0x2E, 0x23, 0, 0, 0x0E, 0xC4, 1};  // 11811 x 3780 per metre
    test::ScratchDir dir;
    const std::string path = dir.File("photo.png");
    test::WriteBytes(path, PngBytes(3, 2, 8, 2)
                               .Chunk("iCCP", iccp)
                               .Chunk("pHYs", phys)
                               .Chunk("eXIf", exif)
                               .Samples(Ramp(18, 8))
                               .Build());
    test::RecordingReporter reporter;
    const Decoded ours = ReadOurs(path);
    ASSERT_TRUE(ours.image.has_value());
    EXPECT_EQ(ours.photo.icc, profile);
    EXPECT_EQ(ours.photo.orientation, 6);
    ASSERT_GE(ours.photo.exif.size(), 6u);
    EXPECT_EQ(Bytes(ours.photo.exif.begin(), ours.photo.exif.begin() + 6),
              (Bytes{'E', 'x', 'i', 'f', 0, 0}));
    EXPECT_EQ(ours.photo.densityFrom, DensityFrom::Bmp);
    EXPECT_EQ(ours.photo.bmpX, 11811);
    EXPECT_EQ(ours.photo.bmpY, 3780);
    EXPECT_TRUE(reporter.texts.empty());
    EXPECT_TRUE(reporter.warnings.empty());
}

// A damaged file is refused with one message that says what is wrong.
TEST(PngReader, DamagedFilesSayWhatIsWrong) {
    const Bytes good = PngBytes(40, 30, 8, 2).Samples(Ramp(3600, 8)).Build();
    const std::size_t idat = test::FindChunk(good, "IDAT");
    ASSERT_GT(idat, 0u);
    const std::size_t iend = test::FindChunk(good, "IEND");

    Bytes badCrc = good;
    badCrc[idat + 20] ^= 0x40;  // the data changes, the CRC stays
    Bytes badZlib = good;
    badZlib[idat + 8] = 0x77;  // not a zlib header
    badZlib[idat + 9] = 0x01;
    test::FixCrc(badZlib, idat);
    Bytes badDeflate = good;
    for (std::size_t i = idat + 12; i < idat + 40; ++i) badDeflate[i] = 0xFF;
    test::FixCrc(badDeflate, idat);
    Bytes longChunk = good;
    longChunk[idat] = 0x00;
    longChunk[idat + 1] = 0x10;  // about a megabyte
    const Bytes cutInData(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 60));
    const Bytes noIend(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(iend));
    Bytes hugeLength = good;
    hugeLength[idat] = 0x80;

    const std::string idatAt = "chunk IDAT at byte " + std::to_string(idat);
    const struct {
        const char* name;
        Bytes file;
        std::string text;
    } Cases[] = {
        {"bad CRC", badCrc, "Damaged PNG file: the CRC of " + idatAt + " is wrong"},
        {"bad zlib header", badZlib,
         "Damaged PNG file: its compressed image data is not a valid zlib stream"},
        {"bad deflate data", badDeflate,
         "Damaged PNG file: its compressed image data is not a valid zlib stream"},
        {"a chunk longer than the file", longChunk,
         "Damaged PNG file: " + idatAt + " is longer than the file: " +
             std::to_string(0x100000 + (longChunk[idat + 2] << 8) + longChunk[idat + 3]) +
             " bytes of data and 4 of CRC, " + std::to_string(good.size() - idat - 8) + " left"},
        {"a length beyond the format's limit", hugeLength,
         "Damaged PNG file: " + idatAt + " gives a length of " +
             std::to_string(0x80000000u + (good[idat + 2] << 8) + good[idat + 3]) +
             " bytes, beyond the format's limit"},
        {"cut in the image data", cutInData,
         "Damaged PNG file: " + idatAt + " is longer than the file: " +
             std::to_string(iend - idat - 12) + " bytes of data and 4 of CRC, 52 left"},
        {"no IEND", noIend,
         "Damaged PNG file: it ends before its IEND chunk (the file is cut short)"},
        {"signature only", Bytes(good.begin(), good.begin() + 8),
         "Damaged PNG file: it ends before its IEND chunk (the file is cut short)"},
    };
    test::ScratchDir dir;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("damaged.png");
        test::WriteBytes(path, c.file);
        test::RecordingReporter reporter;
        EXPECT_FALSE(ReadOurs(path).image.has_value());
        EXPECT_THAT(reporter.texts, ElementsAre(c.text));
    }
}

// A picture the reader would hold beyond its limit is refused from its header alone.
TEST(PngReader, PictureBeyondTheLimitIsRefusedFromItsHeader) {
    test::ScratchDir dir;
    const std::string path = dir.File("huge.png");
    // 100000 x 100000 pixels; one row of samples is all the file has.
    Bytes file = PngBytes(1, 1, 8, 0).Samples({7}).Build();
    file[16] = 0x00, file[17] = 0x01, file[18] = 0x86, file[19] = 0xA0;
    file[20] = 0x00, file[21] = 0x01, file[22] = 0x86, file[23] = 0xA0;
    test::FixCrc(file, 8);
    test::WriteBytes(path, file);
    test::RecordingReporter reporter;
    EXPECT_FALSE(ReadOurs(path).image.has_value());
    EXPECT_THAT(reporter.texts, ElementsAre("Out of memory!"));
}

// ---- The writer --------------------------------------------------------------------------------

// A canonical picture (blue, green, red; bottom row first) with every row different.
Bytes Noise(std::size_t width, std::size_t height, unsigned seed) {
    Bytes pixels(width * height * 3);
    unsigned v = seed;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        v = v * 1103515245u + 12345u;
        // Smooth with some noise, as a photo is: the filters have something to find.
        pixels[i] = static_cast<std::uint8_t>((i / 3 % width) + (i / (3 * width)) * 2 + (v >> 28));
    }
    return pixels;
}

bool WriteOurs(RowSource& rows, const std::string& path, const PngWriteOptions& options) {
    ReplacingFile out = OpenOutput(path);
    return WritePng(rows, out, options);
}

// What Pillow and ImageMagick say of a PNG file: mode, size, palette, dpi, profile length, the
// zlib stream checked whole (its Adler-32 included), and ImageMagick's depth and colour type.
std::string Describe(const std::string& path) {
    test::ScratchDir dir;
    const std::string out = dir.File("about.txt");
    const std::string program =
        "import sys, zlib, struct\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "at, idat = 8, b''\n"
        "while at < len(data):\n"
        "    n, t = struct.unpack('>I4s', data[at:at + 8])\n"
        "    if t == b'IDAT': idat += data[at + 8:at + 8 + n]\n"
        "    at += 12 + n\n"
        "raw = zlib.decompress(idat)\n"
        "pal = im.getpalette()[:12] if im.mode == 'P' else []\n"
        "dpi = tuple(round(d) for d in im.info.get('dpi', ()))\n"
        "icc = len(im.info.get('icc_profile') or b'')\n"
        "open(sys.argv[2], 'w').write(f'{im.mode} {im.size} {pal} {dpi} {icc} {len(raw)} ')\n";
    if (!test::RunPillowScript(program, {path, out})) return "Pillow refused it";
    const Bytes text = test::ReadBytes(out);
    const std::string magick = test::CommandOutput(
        "/usr/bin/identify -format '%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]' " +
        test::ShellQuote(path) + " 2>&1");
    return std::string(text.begin(), text.end()) + magick;
}

TEST(PngWriter, LayoutsAsPillowAndImageMagickReadThem) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (/usr/bin/python3)");
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/identify"), "ImageMagick (/usr/bin/identify)");
    const std::size_t w = 21, h = 9;
    const Bytes colour = Noise(w, h, 1);
    Bytes grey = colour;
    for (std::size_t i = 0; i < grey.size(); i += 3) grey[i + 1] = grey[i + 2] = grey[i];
    Bytes indices(w * h);
    Bytes palette(256 * 4);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 41);
    Bytes greyLevels(4 * 4, 0);  // the levels of 2 bits: 0, 85, 170, 255
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) greyLevels[static_cast<std::size_t>(4 * i + c)] = 85 * i;
    }
    const std::string pal = "[0, 41, 82, 164, 205, 246, 72, 113, 154, 236, 21, 62]";
    const struct {
        const char* name;
        const Bytes& pixels;
        std::size_t pixelBytes;
        PngWriteOptions options;
        int entries;  // indices run through 0 .. entries - 1
        std::string description;
    } Cases[] = {
        {"RGB",
         colour,
         3,
         {.xPelsPerMeter = 11811, .yPelsPerMeter = 11811},
         0,
         "RGB (21, 9) [] (300, 300) 0 576 8 2"},
        {"grey 8", grey, 3, {.grayscale = true}, 0, "L (21, 9) [] () 0 198 8 0"},
        {"2 colours: 1 bit",
         indices,
         1,
         {.bits = 8, .entries = 2, .palette = palette},
         2,
         "P (21, 9) [0, 41, 82, 164, 205, 246] () 0 36 1 3"},
        {"3 colours: 2 bits",
         indices,
         1,
         {.bits = 8, .entries = 3, .palette = palette},
         3,
         "P (21, 9) [0, 41, 82, 164, 205, 246, 72, 113, 154] () 0 63 2 3"},
        {"5 colours: 4 bits",
         indices,
         1,
         {.bits = 4, .entries = 5, .palette = palette},
         5,
         "P (21, 9) " + pal + " () 0 108 4 3"},
        {"17 colours: 8 bits",
         indices,
         1,
         {.bits = 8, .entries = 17, .palette = palette},
         17,
         "P (21, 9) " + pal + " () 0 198 8 3"},
        {"the grey levels of 2 bits: grey 2",
         indices,
         1,
         {.bits = 8, .entries = 4, .palette = greyLevels},
         4,
         "L (21, 9) [] () 0 63 2 0"},
    };
    test::ScratchDir dir;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels = c.pixels;
        if (c.entries > 0) {
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = static_cast<std::uint8_t>((i * 7 + i / w) %
                                                      static_cast<std::size_t>(c.entries));
            }
        }
        PictureRows rows(pixels.data(), w, h, c.pixelBytes);
        const std::string path = dir.File("out.png");
        test::RecordingReporter reporter;
        ASSERT_TRUE(WriteOurs(rows, path, c.options));
        EXPECT_TRUE(reporter.texts.empty());
        EXPECT_EQ(Describe(path), c.description);
        // The samples themselves, as Pillow reads them: the palette's colours of each index.
        const auto decoded = test::DecodeAllWithPillow({path});
        ASSERT_EQ(decoded.size(), 1u);
        ASSERT_TRUE(decoded[0].has_value());
        Bytes expected;
        for (std::size_t y = 0; y < h; ++y) {
            const std::size_t row = h - 1 - y;  // canonical rows are bottom up
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t at = row * w + x;
                if (c.entries == 0) {
                    const std::uint8_t* p = &pixels[3 * at];
                    expected.insert(expected.end(), {p[2], p[1], p[0]});
                    continue;
                }
                const std::uint8_t* entry =
                    c.options.palette.data() + 4 * static_cast<std::size_t>(pixels[at]);
                expected.insert(expected.end(), {entry[0], entry[1], entry[2]});
            }
        }
        EXPECT_EQ(decoded[0]->rgb, expected);
    }
}

// Many bands on many threads make the stream one thread makes, byte for byte, and Pillow and
// zlib read it whole; a profile and EXIF go with RGB output.
TEST(PngWriter, BandsDeflatedInParallelJoinIntoOneStream) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (/usr/bin/python3)");
    const Bytes profile = test::ProfileBytes(test::AdobeRgbProfile);
    PIXELBAY_NEEDS(!profile.empty(), test::AdobeRgbProfile);
    const std::size_t w = 611, h = 997;  // about 1.8 MB of rows: several bands of the deflate
    const Bytes pixels = Noise(w, h, 7);
    PhotoInfo photo;
    photo.icc = profile;
    photo.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    test::ScratchDir dir;
    std::vector<Bytes> files;
    for (const unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        PictureRows rows(pixels.data(), w, h);
        const std::string path = dir.File(std::to_string(threads) + ".png");
        ASSERT_TRUE(WriteOurs(rows, path, {.photo = &photo, .threads = threads}));
        files.push_back(test::ReadBytes(path));
        EXPECT_EQ(Describe(path),
                  "RGB (611, 997) [] () " + std::to_string(profile.size()) + " 1828498 8 2");
        const auto decoded = test::DecodeAllWithPillow({path});
        ASSERT_TRUE(decoded.at(0).has_value());
        EXPECT_EQ(decoded[0]->rgb, test::CanonicalToRgb(pixels.data(), static_cast<std::int32_t>(w),
                                                        static_cast<std::int32_t>(h)));
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
    EXPECT_NE(test::FindChunk(files[0], "eXIf"), 0u);
}

TEST(PngWriter, RefusesWhatPngCannotHold) {
    const Bytes indices(6, 3);  // index 3 of a palette of 2
    Bytes palette(8, 0);
    const struct {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::size_t pixelBytes;
        PngWriteOptions options;
        const char* text;
    } Cases[] = {
        {"no pixels", 0, 4, 3, {}, "A PNG file cannot hold a picture without pixels"},
        {"an index beyond the palette",
         3,
         2,
         1,
         {.bits = 8, .entries = 2, .palette = palette},
         "A palette index beyond the palette's entries"},
        {"a depth beyond 8", 3, 2, 1, {.bits = 16}, "Error : nBits > 8????"},
    };
    test::ScratchDir dir;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        PictureRows rows(indices.data(), c.width, c.height, c.pixelBytes);
        const std::string path = dir.File("refused.png");
        test::RecordingReporter reporter;
        EXPECT_FALSE(WriteOurs(rows, path, c.options));
        EXPECT_THAT(reporter.texts, ElementsAre(c.text));
        EXPECT_TRUE(test::Listing(dir.path()).empty());
    }
}

}  // namespace
}  // namespace pixelbay
