// SPDX-License-Identifier: MIT
// The HEIF reader against heif-convert: the primary image turned and mirrored as its irot and
// imir say, alpha over white; the profile and EXIF block handed over; damaged, cut and
// oversized files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "heif/HeifRowSource.h"
#include "image/Picture.h"
#include "support/PillowBatch.h"
#include "support/Profiles.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::HeicSpec;
using test::OpenPicture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

FileHandle Stream(const Bytes& bytes) {
    return FileHandle(
        ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));  // NOLINT
}

bool HaveTools() { return test::HavePillow() && test::HaveProgram("/usr/bin/heif-convert"); }

// The file as heif-convert decodes it (into a PNG, read by Pillow over white).
std::optional<test::RgbImage> HeifConvert(const test::ScratchDir& dir, const std::string& name) {
    const std::string png = dir.File(name + ".png");
    if (test::RunCommand("/usr/bin/heif-convert " + test::ShellQuote(dir.File(name)) + " " +
                         test::ShellQuote(png) + " >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    auto images = test::DecodeAllWithPillowOnWhite({png});
    if (images.empty()) return std::nullopt;
    return images.front();
}

struct Outcome {
    bool started = false;
    std::size_t width = 0, height = 0;
    Bytes rgb;
    PhotoInfo photo;
};

Outcome ReadHeif(const Bytes& file, std::size_t bandRows) {
    const FileHandle stream = Stream(file);
    HeifRowSource rows(stream.get());
    Outcome outcome;
    outcome.started = rows.Start();
    outcome.width = rows.Width();
    outcome.height = rows.Height();
    outcome.photo = rows.photo();
    if (outcome.started) outcome.rgb = test::RowsAsRgb(rows, bandRows);
    return outcome;
}

TEST(HeifRowSource, UprightAsHeifConvertDecodesIt) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow and heif-convert (package libheif-examples)");
    const struct {
        const char* name;
        HeicSpec spec;
        std::size_t width, height;
        int tolerance;  // Pillow's composite rounds its own way
    } Cases[] = {
        {"lossless", {.width = 33, .height = 21}, 33, 21, 0},
        {"lossy", {.width = 40, .height = 30, .lossless = false}, 40, 30, 0},
        {"turned 180 degrees", {.width = 33, .height = 21, .orientation = 3}, 33, 21, 0},
        {"turned 90 degrees clockwise", {.width = 33, .height = 21, .orientation = 6}, 21, 33, 0},
        {"mirrored", {.width = 33, .height = 21, .orientation = 2}, 33, 21, 0},
        {"turned and mirrored", {.width = 33, .height = 21, .orientation = 5}, 21, 33, 0},
        {"alpha over white", {.width = 24, .height = 16, .alpha = true}, 24, 16, 1},
    };
    test::ScratchDir dir;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = test::MakeHeic(c.spec);
        ASSERT_FALSE(file.empty());
        test::WriteBytes(dir.File("in.heic"), file);
        const auto expected = HeifConvert(dir, "in.heic");
        ASSERT_TRUE(expected.has_value());
        for (const std::size_t band : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
            test::RecordingReporter reporter;
            const Outcome got = ReadHeif(file, band);
            ASSERT_TRUE(got.started);
            EXPECT_EQ(got.width, c.width);
            EXPECT_EQ(got.height, c.height);
            EXPECT_EQ(got.photo.orientation, 1);
            ASSERT_EQ(got.rgb.size(), expected->rgb.size());
            for (std::size_t b = 0; b < got.rgb.size(); ++b) {
                ASSERT_NEAR(got.rgb[b], expected->rgb[b], c.tolerance) << "byte " << b;
            }
            EXPECT_THAT(reporter.texts, IsEmpty());
        }
    }
}

TEST(HeifRowSource, TheProfileIsHandedOverAndApplied) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow and heif-convert (package libheif-examples)");
    const Bytes profile = test::ReadBytes(test::AdobeRgbProfile);
    PIXELBAY_NEEDS(!profile.empty(), "the Adobe RGB profile (package libgs-common)");
    const Bytes file = test::MakeHeic({.width = 30, .height = 20, .icc = profile});
    ASSERT_FALSE(file.empty());
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a98.heic"), file);
    test::RecordingReporter reporter;
    const Outcome got = ReadHeif(file, 4);
    ASSERT_TRUE(got.started);
    EXPECT_EQ(got.photo.icc, profile);

    // The window's picture: converted to sRGB as Little CMS does it (through Pillow's
    // ImageCms, relative colorimetric), or left as stored with --ignore-profile.
    ASSERT_EQ(test::RunCommand("/usr/bin/heif-convert " + test::ShellQuote(dir.File("a98.heic")) +
                               " " + test::ShellQuote(dir.File("stored.png")) + " >/dev/null"),
              0);
    ASSERT_TRUE(test::RunPillowScript(
        "import sys\n"
        "from PIL import Image, ImageCms\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "out = ImageCms.profileToProfile(im, sys.argv[2], ImageCms.createProfile('sRGB'),\n"
        "                                renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)\n"
        "out.save(sys.argv[3])\n",
        {dir.File("stored.png"), test::AdobeRgbProfile, dir.File("srgb.png")}));
    const auto stored = test::DecodeWithPillow(dir.File("stored.png"));
    const auto srgb = test::DecodeWithPillow(dir.File("srgb.png"));
    ASSERT_TRUE(stored && srgb);
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "--ignore-profile" : "converted");
        Picture picture;
        FileKind kind = FileKind::None;
        ConvertSettings settings;
        settings.ignoreProfile = ignore;
        ASSERT_EQ(OpenPicture(picture, dir.File("a98.heic"), kind, settings), 1);
        EXPECT_EQ(kind, FileKind::Heic);
        const Bytes rgb = test::CanonicalToRgb(picture.pixels.get(), picture.width, picture.height);
        const Bytes& expected = ignore ? stored->rgb : srgb->rgb;
        ASSERT_EQ(rgb.size(), expected.size());
        int worst = 0;
        for (std::size_t b = 0; b < rgb.size(); ++b) {
            worst = std::max(worst, std::abs(int{rgb[b]} - int{expected[b]}));
        }
        EXPECT_LE(worst, ignore ? 0 : 2);
        EXPECT_EQ(picture.info.colorsConverted, !ignore);
    }
}

TEST(HeifRowSource, NclxPrimariesBecomeAProfileAndExifIsMarkedTurned) {
    PIXELBAY_NEEDS(test::HavePillow() && test::HaveProgram("/usr/bin/heif-enc"),
                   "Pillow and heif-enc (package libheif-examples)");
    test::ScratchDir dir;
    ASSERT_TRUE(
        test::RunPillowScript("import sys\n"
                              "from PIL import Image\n"
                              "im = Image.linear_gradient('L').resize((32, 16)).convert('RGB')\n"
                              "exif = Image.Exif(); exif[0x0112] = 6\n"
                              "im.save(sys.argv[1], exif=exif.tobytes(), quality=95)\n",
                              {dir.File("in.jpg")}));
    const auto encode = [&](const std::string& options, const std::string& in,
                            const std::string& out) {
        return test::RunCommand("/usr/bin/heif-enc " + options + "-o " +
                                test::ShellQuote(dir.File(out)) + " " +
                                test::ShellQuote(dir.File(in)) + " >/dev/null 2>&1") == 0;
    };
    ASSERT_TRUE(encode("", "in.jpg", "exif.heic"));
    test::RecordingReporter reporter;
    const Outcome p3 = ReadHeif(test::MakeHeic({.primaries = 12}), 8);
    const Outcome srgb = ReadHeif(test::MakeHeic({.primaries = 1}), 8);
    const Outcome exif = ReadHeif(test::ReadBytes(dir.File("exif.heic")), 8);
    ASSERT_TRUE(p3.started && srgb.started && exif.started);
    EXPECT_GT(p3.photo.icc.size(), 128u) << "Display P3 is described by a profile made from it";
    EXPECT_THAT(srgb.photo.icc, IsEmpty()) << "sRGB's primaries need none";
    ASSERT_GT(exif.photo.exif.size(), 6u);
    EXPECT_EQ(0, std::memcmp(exif.photo.exif.data(), "Exif\0\0", 6));
    EXPECT_TRUE(exif.photo.turned) << "its Orientation is written as 1";
    EXPECT_EQ(exif.photo.orientation, 1) << "not turned again by the EXIF block";
    EXPECT_EQ(exif.width, 32u);
    EXPECT_THAT(reporter.texts, IsEmpty());
}

const Bytes GridBeyondLimit =
    test::ReadBytes(std::string(PIXELBAY_TEST_DATA_DIR) + "/heif/grid-canvas-beyond-limit.heic");
const Bytes GridUnreadable =
    test::ReadBytes(std::string(PIXELBAY_TEST_DATA_DIR) + "/heif/grid-iloc-index-size-13.heic");

// The first box of `name` in `file`: the offset of its payload.
std::size_t FindBox(const Bytes& file, const char* name) {
    const auto at = std::search(file.begin(), file.end(), name, name + 4);
    return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin()) + 4;
}

TEST(HeifRowSource, DamagedCutAndOversizedFiles) {
    const Bytes file = test::MakeHeic({.width = 64, .height = 64, .lossless = false});
    ASSERT_FALSE(file.empty());
    // The declared size (ispe: version and flags, then width and height, 32 bits each) made
    // 30000 x 30000: beyond the picture limit at 3 bytes a pixel.
    Bytes huge = file;
    const std::size_t ispe = FindBox(huge, "ispe");
    ASSERT_NE(ispe, 0u);
    for (const std::size_t side : {ispe + 4, ispe + 8}) {
        huge[side] = 0;
        huge[side + 1] = 0;
        huge[side + 2] = 0x75;
        huge[side + 3] = 0x30;
    }
    // Cut inside the coded picture (mdat, after the boxes that describe it).
    const std::size_t mdat = FindBox(file, "mdat");
    ASSERT_NE(mdat, 0u);
    const Bytes cut(file.begin(),
                    file.begin() + static_cast<long>(mdat + (file.size() - mdat) / 2));
    const struct {
        const char* name;
        Bytes file;
        bool started;
        const char* text;  // how the one message starts; libheif gives the reason
    } Cases[] = {
        {"cut in its boxes", Bytes(file.begin(), file.begin() + 100), false, "Damaged HEIF file: "},
        {"a declared size beyond the limit", huge, false, "Out of memory!"},
        {"cut in its coded picture: refused before decoding", cut, false, "Damaged HEIF file: "},
        // A grid whose canvas (30326 x 25393) is not the 16 x 12 its ispe declares, refused
        // before libheif makes it (this file once took 4.5 GB).
        {"a grid's canvas beyond the limit", GridBeyondLimit, false,
         "Damaged HEIF file: the grid's canvas is not of the image's size"},
        // Its iloc box gives extents an index of 13 bytes: libheif reads it somehow and made a
        // canvas of 30307 x 12288 (4 GB); what cannot be checked is refused.
        {"a grid whose description cannot be read", GridUnreadable, false,
         "Damaged HEIF file: the grid's description cannot be read"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        const Outcome got = ReadHeif(c.file, 8);
        EXPECT_EQ(got.started, c.started);
        EXPECT_THAT(got.rgb, IsEmpty());
        EXPECT_THAT(reporter.texts, ElementsAre(StartsWith(c.text)));
    }
}

}  // namespace
}  // namespace pixelbay
