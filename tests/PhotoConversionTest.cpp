// SPDX-License-Identifier: MIT
// Photos through both roads of a conversion (the whole picture read first,
// as --strict reads it; the converter's bands): turned upright by their EXIF Orientation
// as Pillow's ImageOps.exif_transpose turns them, converted to sRGB by their ICC profile as
// Pillow's ImageCms converts them, and their EXIF, XMP, profile, comments and resolution kept
// or dropped as each output can hold them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "support/ExifBytes.h"
#include "support/JpegFiles.h"
#include "support/PillowBatch.h"
#include "support/Profiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::ConvertFile;
using test::ConvertWhole;
using test::WithSegments;

namespace fs = std::filesystem;
using test::Bytes;
using test::RgbImage;

// The two roads; each writes `output` and says whether it did.
enum class Road { Whole, Bands };
const Road Roads[] = {Road::Whole, Road::Bands};
const char* NameOf(Road road) { return road == Road::Whole ? "whole picture" : "bands"; }

bool Convert(Road road, const std::string& input, const std::string& output, FileKind kind,
             const ConvertSettings& settings) {
    if (road == Road::Bands) return ConvertFile(input, output, kind, settings);
    return ConvertWhole(input, output, kind, settings);
}

ConvertSettings Settings(bool autoOrient = true, bool ignoreProfile = false) {
    ConvertSettings settings;
    settings.autoOrient = autoOrient;
    settings.ignoreProfile = ignoreProfile;
    return settings;
}

// Runs a Pillow program over argument pairs and returns the PPM files it wrote, in order.
// `how` is a Python expression of `im` (the opened image) and `path`.
std::vector<std::optional<RgbImage>> PillowImages(const std::vector<std::string>& inputs,
                                                  const std::string& how,
                                                  const test::ScratchDir& dir) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        arguments.push_back(inputs[i]);
        arguments.push_back(dir.File("pillow" + std::to_string(i) + ".ppm"));
    }
    const std::string program =
        "import io, sys\n"
        "from PIL import Image, ImageCms, ImageOps\n"
        "srgb = ImageCms.createProfile('sRGB')\n"
        "def managed(im):\n"
        "    icc = im.info.get('icc_profile')\n"
        "    if not icc: return im.convert('RGB')\n"
        "    source = ImageCms.ImageCmsProfile(io.BytesIO(icc))\n"
        "    return ImageCms.profileToProfile(im, source, srgb, outputMode='RGB',\n"
        "        renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)\n"
        "for path, target in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    im = Image.open(path)\n"
        "    (" +
        how + ").convert('RGB').save(target, 'PPM')\n";
    EXPECT_TRUE(test::RunPillowScript(program, arguments)) << "Pillow failed on " << how;
    std::vector<std::optional<RgbImage>> images;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        images.push_back(test::ReadPnm(arguments[2 * i + 1]));
    return images;
}

// The largest difference of any sample; a size mismatch counts as 255.
int MaxDifference(const std::optional<RgbImage>& a, const std::optional<RgbImage>& b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return 255;
    int most = 0;
    for (std::size_t i = 0; i < a->rgb.size(); ++i) {
        most = std::max(most, std::abs(int{a->rgb[i]} - int{b->rgb[i]}));
    }
    return most;
}

double Psnr(const std::optional<RgbImage>& a, const std::optional<RgbImage>& b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a->rgb.size(); ++i) {
        const double d = static_cast<double>(a->rgb[i]) - static_cast<double>(b->rgb[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a->rgb.size()) / sum);
}

Bytes IccSegment(const Bytes& profile) {
    // Sized before it is filled: gcc 12 misreads a list-made vector grown by insert.
    static constexpr std::uint8_t Head[] = {'I', 'C', 'C', '_', 'P', 'R', 'O',
                                            'F', 'I', 'L', 'E', 0,   1,   1};
    Bytes segment(sizeof Head + profile.size());
    std::copy(std::begin(Head), std::end(Head), segment.begin());
    std::copy(profile.begin(), profile.end(), segment.begin() + sizeof Head);
    return segment;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string Hopper(const fs::path& corpus, const std::string& name) {
    return (corpus / "jpeg" / "pillow" / name).string();
}

// The BMP header's pixels per metre.
std::pair<std::int32_t, std::int32_t> PelsPerMetre(const Bytes& bmp) {
    if (bmp.size() < 46) return {-1, -1};
    const auto get = [&](std::size_t at) {
        return static_cast<std::int32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                         static_cast<std::uint32_t>(bmp[at + 3]) << 24);
    };
    return {get(38), get(42)};
}

// Orientation 2 to 8 of the corpus, to BMP, on both roads: the pixels exif_transpose gives, to
// the last bit; with --no-auto-orient, the stored pixels.
TEST(PhotoConversion, EveryOrientationAsExifTranspose) {
    const auto corpus = test::CorpusDir();
    if (!corpus) return;
    test::ScratchDir dir;
    std::vector<std::string> inputs, ours, stored;
    for (int o = 2; o <= 8; ++o) {
        const std::string input =
            Hopper(*corpus, "hopper_orientation_" + std::to_string(o) + ".jpg");
        for (const Road road : Roads) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << ", " << NameOf(road));
            const std::string out = dir.File(std::to_string(o) + NameOf(road) + ".bmp");
            const std::string kept = dir.File(std::to_string(o) + NameOf(road) + "-stored.bmp");
            test::RecordingReporter reporter;
            ASSERT_TRUE(Convert(road, input, out, FileKind::Bmp, Settings()));
            ASSERT_TRUE(Convert(road, input, kept, FileKind::Bmp, Settings(false)));
            EXPECT_THAT(reporter.warnings, testing::IsEmpty());
            inputs.push_back(input);
            ours.push_back(out);
            stored.push_back(kept);
        }
    }
    const auto expected = PillowImages(inputs, "ImageOps.exif_transpose(im)", dir);
    const auto asStored = PillowImages(inputs, "im", dir);
    const auto got = PillowImages(ours, "im", dir);
    const auto gotStored = PillowImages(stored, "im", dir);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(ours[i]);
        EXPECT_EQ(MaxDifference(got[i], expected[i]), 0);
        EXPECT_EQ(MaxDifference(gotStored[i], asStored[i]), 0);
    }
}

// Profiles: RGB (Adobe RGB), CMYK (as Adobe writes it) and grey, to BMP on both roads, as
// ImageCms converts them; --ignore-profile and a damaged profile give the stored values, the
// latter with a warning.
TEST(PhotoConversion, ProfilesToSrgbAsImageCms) {
    const auto corpus = test::CorpusDir();
    if (!corpus) return;
    const Bytes adobe = test::ProfileBytes(test::AdobeRgbProfile);
    ASSERT_FALSE(adobe.empty());
    test::ScratchDir dir;
    const Bytes hopper = test::ReadBytes(Hopper(*corpus, "hopper.jpg"));
    test::WriteBytes(dir.File("adobe.jpg"), WithSegments(hopper, {{0xE2, IccSegment(adobe)}}));
    const Bytes cut(adobe.begin(), adobe.begin() + 300);
    test::WriteBytes(dir.File("damaged.jpg"), WithSegments(hopper, {{0xE2, IccSegment(cut)}}));
    // CMYK and grey files with profiles, written by Pillow.
    ASSERT_TRUE(test::RunPillowScript(
        "import sys\n"
        "from PIL import Image\n"
        "src, cmyk, gray, cmykIcc, grayIcc = sys.argv[1:]\n"
        "im = Image.open(src)\n"
        "im.convert('CMYK').save(cmyk, quality=95, icc_profile=open(cmykIcc, 'rb').read())\n"
        "im.convert('L').save(gray, quality=95, icc_profile=open(grayIcc, 'rb').read())\n",
        {Hopper(*corpus, "hopper.jpg"), dir.File("cmyk.jpg"), dir.File("gray.jpg"),
         test::CmykProfile, "/usr/share/color/icc/ghostscript/ps_gray.icc"}));

    const struct {
        const char* name;
        std::string input;
        ConvertSettings settings;
        const char* oracle;  // how Pillow makes the expected picture
        bool warned;
    } Cases[] = {
        {"Adobe RGB", dir.File("adobe.jpg"), Settings(), "managed(im)", false},
        {"CMYK", dir.File("cmyk.jpg"), Settings(), "managed(im)", false},
        {"grey", dir.File("gray.jpg"), Settings(), "managed(im)", false},
        {"Adobe RGB, --ignore-profile", dir.File("adobe.jpg"), Settings(true, true), "im", false},
        {"damaged profile", dir.File("damaged.jpg"), Settings(), "im", true},
    };
    std::vector<std::string> inputs, ours;
    for (const auto& c : Cases) {
        for (const Road road : Roads) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << NameOf(road));
            const std::string out = dir.File(std::string(c.name) + NameOf(road) + ".bmp");
            test::RecordingReporter reporter;
            ASSERT_TRUE(Convert(road, c.input, out, FileKind::Bmp, c.settings));
            EXPECT_EQ(reporter.warnings.size(), c.warned ? 1u : 0u);
            inputs.push_back(c.input);
            ours.push_back(out);
        }
    }
    const auto got = PillowImages(ours, "im", dir);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& c = Cases[i / 2];
        SCOPED_TRACE(ours[i]);
        const auto expected = PillowImages({inputs[i]}, c.oracle, dir);
        // Pillow decodes CMYK and grey as libjpeg does; Little CMS is the same library.
        EXPECT_LE(MaxDifference(got[i], expected[0]), 0);
    }
}

// A CMYK or grey file with its profile made into a colour JPEG: its colours converted to sRGB
// as ImageCms converts them (less the JPEG losses), and its CMYK or grey profile, which no
// longer describes the rows written, left out. Both roads.
TEST(PhotoConversion, CmykAndGreyProfilesToJpegConverted) {
    const auto corpus = test::CorpusDir();
    if (!corpus) return;
    test::ScratchDir dir;
    ASSERT_TRUE(test::RunPillowScript(
        "import sys\n"
        "from PIL import Image\n"
        "src, cmyk, gray, cmykIcc, grayIcc = sys.argv[1:]\n"
        "im = Image.open(src)\n"
        "im.convert('CMYK').save(cmyk, quality=95, icc_profile=open(cmykIcc, 'rb').read())\n"
        "im.convert('L').save(gray, quality=95, icc_profile=open(grayIcc, 'rb').read())\n",
        {Hopper(*corpus, "hopper.jpg"), dir.File("cmyk.jpg"), dir.File("gray.jpg"),
         test::CmykProfile, "/usr/share/color/icc/ghostscript/ps_gray.icc"}));
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "for path in sys.argv[1:]:\n"
        "    im = Image.open(path)\n"
        "    print(im.mode, im.info.get('icc_profile') is None)\n";
    for (const char* name : {"cmyk", "gray"}) {
        const std::string input = dir.File(std::string(name) + ".jpg");
        const auto expected = PillowImages({input}, "managed(im)", dir);
        // The CMYK file's plain colours are far from the managed ones: the test tells them apart.
        if (std::string(name) == "cmyk") {
            EXPECT_LT(Psnr(PillowImages({input}, "im", dir)[0], expected[0]), 30);
        }
        for (const Road road : Roads) {
            SCOPED_TRACE(testing::Message() << name << ", " << NameOf(road));
            const std::string out = dir.File(std::string(name) + "-" + NameOf(road) + ".jpg");
            {
                test::RecordingReporter reporter;
                ConvertSettings settings = Settings();
                settings.quality = 95;
                ASSERT_TRUE(Convert(road, input, out, FileKind::Jpeg, settings));
                EXPECT_THAT(reporter.warnings, testing::IsEmpty());
            }
            EXPECT_EQ(test::CommandOutput("/usr/bin/python3 -c " + test::ShellQuote(program) + " " +
                                          test::ShellQuote(out)),
                      "RGB True\n");
            const auto got = PillowImages({out}, "im", dir);
            EXPECT_GT(Psnr(got[0], expected[0]), 38);
            // Read again, the file gives no warning of a profile it does not have.
            test::RecordingReporter again;
            ASSERT_TRUE(Convert(road, out, out + ".bmp", FileKind::Bmp, Settings()));
            EXPECT_THAT(again.warnings, testing::IsEmpty());
        }
    }
}

// JPEG to JPEG with everything a camera writes: EXIF (Orientation 6, a thumbnail), XMP, an
// Adobe RGB profile, a comment and a JFIF density. The file written is upright, its EXIF says 1
// and has no thumbnail, the rest is kept, and the pixels are not converted; as BMP, the pixels
// are converted and the resolution turned with them.
TEST(PhotoConversion, WhatAJpegKeeps) {
    const auto corpus = test::CorpusDir();
    if (!corpus) return;
    const Bytes adobe = test::ProfileBytes(test::AdobeRgbProfile);
    ASSERT_FALSE(adobe.empty());
    test::ScratchDir dir;
    Bytes hopper = test::ReadBytes(Hopper(*corpus, "hopper.jpg"));
    // JFIF: 300 x 150 dots per inch (units at 13, densities at 14 and 16).
    ASSERT_EQ(hopper[13], 1);
    hopper[14] = 1, hopper[15] = 44, hopper[16] = 0, hopper[17] = 150;
    const Bytes exif = test::ExifBytes(true)
                           .Orientation(6)
                           .Entry({0x010F, 2, 9, {'P', 'i', 'x', 'e', 'l', 'b', 'a', 'y', 0}})
                           .Thumbnail(2000)
                           .Build();
    const Bytes xmp = Text(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>");
    test::WriteBytes(dir.File("camera.jpg"), WithSegments(hopper, {{0xE1, exif},
                                                                   {0xE1, xmp},
                                                                   {0xE2, IccSegment(adobe)},
                                                                   {0xFE, Text("a comment")}}));
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "for path in sys.argv[2:]:\n"
        "    im = Image.open(path)\n"
        "    exif = im.getexif()\n"
        "    app1 = [d for m, d in im.applist if m == 'APP1']\n"
        "    print(im.size, exif.get(274), exif.get(271), len(exif.get_ifd(0x8769)),\n"
        "          [len(d) for d in app1], im.info.get('icc_profile') == open(sys.argv[1], "
        "'rb').read(),\n"
        "          [d for m, d in im.applist if m == 'COM'], im.info.get('dpi'),\n"
        "          'xmpmeta' in str(app1))\n";
    for (const Road road : Roads) {
        SCOPED_TRACE(NameOf(road));
        const std::string jpeg = dir.File(std::string(NameOf(road)) + ".jpg");
        const std::string bmp = dir.File(std::string(NameOf(road)) + ".bmp");
        ASSERT_TRUE(Convert(road, dir.File("camera.jpg"), jpeg, FileKind::Jpeg, Settings()));
        ASSERT_TRUE(Convert(road, dir.File("camera.jpg"), bmp, FileKind::Bmp, Settings()));
        test::WriteBytes(dir.File("a98.icc"), adobe);
        const std::string seen = test::CommandOutput(
            "/usr/bin/python3 -c " + test::ShellQuote(program) + " " +
            test::ShellQuote(dir.File("a98.icc")) + " " + test::ShellQuote(jpeg));
        // 128 x 128 stays square; Orientation 1, Make kept, the EXIF block without its
        // thumbnail (the input's is 2000 bytes longer), the profile, comment, density and XMP.
        EXPECT_EQ(seen,
                  "(128, 128) 1 Pixelbay 0 [" + std::to_string(exif.size() - 2030) + ", " +
                      std::to_string(xmp.size()) +
                      "] True [b'a comment', b'File written by Adobe Photoshop\\xa8 4.0\\x00'] "
                      "(150, 300) True\n");
        // Upright, not converted: as exif_transpose shows the source, less the JPEG losses.
        const auto expected =
            PillowImages({dir.File("camera.jpg")}, "ImageOps.exif_transpose(im)", dir);
        const auto got = PillowImages({jpeg}, "im", dir);
        EXPECT_GT(Psnr(got[0], expected[0]), 30);
        // The BMP file: upright and converted, resolution turned with the picture.
        const auto managed =
            PillowImages({dir.File("camera.jpg")}, "managed(ImageOps.exif_transpose(im))", dir);
        EXPECT_EQ(MaxDifference(PillowImages({bmp}, "im", dir)[0], managed[0]), 0);
        EXPECT_EQ(PelsPerMetre(test::ReadBytes(bmp)), std::make_pair(5906, 11811));
    }
}

// Resolution: a BMP file's pixels per metre become the JFIF density cjpeg writes (the file is
// cjpeg's, byte for byte) and stay in a BMP file; the EXIF resolution of a JPEG whose JFIF
// segment gives an aspect ratio only becomes pixels per metre.
TEST(PhotoConversion, ResolutionBothWays) {
    const auto corpus = test::CorpusDir();
    if (!corpus) return;
    test::ScratchDir dir;
    const std::string source = dir.File("source.bmp");
    ASSERT_EQ(test::RunCommand("djpeg -bmp -outfile " + test::ShellQuote(source) + " " +
                               test::ShellQuote(Hopper(*corpus, "hopper.jpg"))),
              0);
    Bytes bmp = test::ReadBytes(source);
    ASSERT_GE(bmp.size(), 54u);
    const std::uint32_t x = 11811, y = 3780;
    for (int i = 0; i < 4; ++i) {
        bmp[38 + i] = static_cast<std::uint8_t>(x >> (8 * i));
        bmp[42 + i] = static_cast<std::uint8_t>(y >> (8 * i));
    }
    test::WriteBytes(source, bmp);
    Bytes aspectOnly = test::ReadBytes(Hopper(*corpus, "hopper.jpg"));
    aspectOnly[13] = 0;  // JFIF units: an aspect ratio only
    const Bytes exif = test::ExifBytes()
                           .Entry({0x011A, 5, 1, {600, 2}})
                           .Entry({0x011B, 5, 1, {150, 1}})
                           .Entry({0x0128, 3, 1, {2}})
                           .Build();
    test::WriteBytes(dir.File("exif-dpi.jpg"), WithSegments(aspectOnly, {{0xE1, exif}}));
    ASSERT_EQ(
        test::RunCommand("cjpeg -quality 70 -outfile " + test::ShellQuote(dir.File("cjpeg.jpg")) +
                         " " + test::ShellQuote(source)),
        0);
    for (const Road road : Roads) {
        SCOPED_TRACE(NameOf(road));
        const std::string jpeg = dir.File(std::string(NameOf(road)) + ".jpg");
        const std::string again = dir.File(std::string(NameOf(road)) + ".bmp");
        const std::string fromExif = dir.File(std::string(NameOf(road)) + "-exif.bmp");
        ASSERT_TRUE(Convert(road, source, jpeg, FileKind::Jpeg, Settings()));
        ASSERT_TRUE(Convert(road, source, again, FileKind::Bmp, Settings()));
        ASSERT_TRUE(Convert(road, dir.File("exif-dpi.jpg"), fromExif, FileKind::Bmp, Settings()));
        EXPECT_TRUE(test::ReadBytes(jpeg) == test::ReadBytes(dir.File("cjpeg.jpg")));
        EXPECT_EQ(PelsPerMetre(test::ReadBytes(again)), std::make_pair(11811, 3780));
        EXPECT_EQ(PelsPerMetre(test::ReadBytes(fromExif)), std::make_pair(11811, 5906));
    }
}

}  // namespace
}  // namespace pixelbay
