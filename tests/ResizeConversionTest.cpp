// SPDX-License-Identifier: MIT
// Conversions with a resize, through the converter's path (ConvertFile): a JPEG decoded smaller
// on load comes out the size of the full-size plan and close to Pillow's LANCZOS resize of the
// full decode; a BMP goes through the box average; the resize comes before colours are
// reduced; a one-side size that makes too much of a narrow picture fails with its message and
// leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "support/BmpBytes.h"
#include "support/JpegFiles.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "workflow/Conversion.h"
#include "workflow/FileConversion.h"

namespace pixelbay {
namespace {

using test::RecordingReporter;
using test::RgbImage;
using test::ScratchDir;
using ::testing::ElementsAre;

ConvertSettings Resizing(std::uint32_t width, std::uint32_t height, Fit fit,
                         Colour background = Colour{}) {
    ConvertSettings settings;
    settings.resize.width = width;
    settings.resize.height = height;
    settings.resize.fit = fit;
    settings.resize.background = background;
    return settings;
}

double Psnr(const test::Bytes& a, const test::Bytes& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A photograph's worth of detail, 1203 x 901: soft waves, a sharp-edged disc and a little
// noise, coded by cjpeg at quality 90.
std::string MakePhoto(const ScratchDir& dir) {
    const std::string ppm = dir.File("photo.ppm");
    const std::string jpeg = dir.File("photo.jpg");
    const int width = 1203;
    const int height = 901;
    test::Bytes file;
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    file.assign(header.begin(), header.end());
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool disc = (x - 700) * (x - 700) + (y - 400) * (y - 400) < 250 * 250;
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1103515245u + 12345u;
                const double v = 128 + 60 * std::sin(x / (37.0 + 9 * c)) * std::cos(y / 53.0) +
                                 40 * std::sin((x + y) / 91.0 + c) + (disc ? 35 - 20 * c : 0) +
                                 static_cast<double>(noise >> 29) - 4;
                file.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    test::WriteBytes(ppm, file);
    if (test::RunCommand("cjpeg -quality 90 -outfile " + test::ShellQuote(jpeg) + " " +
                         test::ShellQuote(ppm)) != 0) {
        return {};
    }
    return jpeg;
}

// Pillow's LANCZOS resize of each source, at full size, of the part given, to the size given.
struct PillowResize {
    std::string source;
    std::size_t width, height;
    Rect crop;
};
std::vector<std::optional<RgbImage>> ResizeWithPillow(const std::vector<PillowResize>& jobs,
                                                      const ScratchDir& dir) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const PillowResize& job = jobs[i];
        for (const std::string& v :
             {job.source, std::to_string(job.width), std::to_string(job.height),
              std::to_string(job.crop.x), std::to_string(job.crop.y),
              std::to_string(job.crop.x + job.crop.width),
              std::to_string(job.crop.y + job.crop.height), dir.File("p" + std::to_string(i))}) {
            arguments.push_back(v);
        }
    }
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "a = sys.argv[1:]\n"
        "for i in range(0, len(a), 8):\n"
        "    w, h, x0, y0, x1, y1 = map(int, a[i + 1:i + 7])\n"
        "    source = Image.open(a[i]).convert('RGB')\n"
        "    source.resize((w, h), Image.LANCZOS, box=(x0, y0, x1, y1)).save(a[i + 7], 'PPM')\n";
    std::vector<std::optional<RgbImage>> out;
    if (!test::RunPillowScript(program, arguments)) return out;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        out.push_back(test::ReadPnm(dir.File("p" + std::to_string(i))));
    }
    return out;
}

// The JPEG is decoded at 2/8 to 4/8 of its size for these, the BMP goes through boxes; each
// comes out at the size of the plan for the full picture, and at 45 dB or more from Pillow's
// resize of the full-size picture; 44 for a cover of the reduced JPEG, whose crop lands on whole
// pixels of the reduced picture, up to half of one from where it lies in the full one.
TEST(ResizeConversion, ReducedOnLoadOrThroughBoxesAgreesWithPillow) {
    ASSERT_TRUE(test::HavePillow()) << "Pillow is one of the test tools";
    ASSERT_TRUE(test::HaveProgram("/usr/bin/cjpeg")) << "cjpeg is one of the test tools";
    ScratchDir dir;
    const std::string jpeg = MakePhoto(dir);
    ASSERT_FALSE(jpeg.empty());
    // The same pixels as a BMP, as the window writes them.
    const std::string bmp = dir.File("photo.bmp");
    {
        Picture picture;
        FileKind kind = FileKind::None;
        ASSERT_EQ(OpenPicture(picture, jpeg, kind), 1);
        ASSERT_TRUE(WritePicture(picture, bmp, FileKind::Bmp, ConvertSettings{}));
    }
    const struct {
        const char* name;
        std::string input;
        ConvertSettings settings;
        double psnr;
    } Cases[] = {
        {"JPEG inside", jpeg, Resizing(160, 160, Fit::Inside), 45},
        {"JPEG cover", jpeg, Resizing(100, 140, Fit::Cover), 44},
        {"JPEG stretch", jpeg, Resizing(200, 50, Fit::Stretch), 45},
        {"JPEG one side", jpeg, Resizing(0, 120, Fit::Inside), 45},
        {"BMP inside", bmp, Resizing(160, 160, Fit::Inside), 45},
        {"BMP cover", bmp, Resizing(100, 140, Fit::Cover), 45},
    };
    std::vector<PillowResize> jobs;
    std::vector<RgbImage> ours;
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.File(std::string(c.name) + ".bmp");
        RecordingReporter reporter;
        ConvertedSize size;
        ASSERT_TRUE(
            ConvertFile(OpenInputFile(c.input), c.input, output, FileKind::Bmp, c.settings, size));
        EXPECT_THAT(reporter.texts, ::testing::IsEmpty());
        // The size read is the picture's own, whatever the decoder left out.
        EXPECT_EQ(size.width, 1203);
        EXPECT_EQ(size.height, 901);
        const auto plan = PlanResize(1203, 901, c.settings.resize);
        ASSERT_TRUE(plan.has_value());
        const auto read = test::DecodeWithPillow(output);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(static_cast<std::size_t>(read->width), plan->canvasWidth);
        ASSERT_EQ(static_cast<std::size_t>(read->height), plan->canvasHeight);
        ours.push_back(*read);
        jobs.push_back({c.input, plan->placed.width, plan->placed.height, plan->crop});
    }
    const auto pillow = ResizeWithPillow(jobs, dir);
    ASSERT_EQ(pillow.size(), std::size(Cases));
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        ASSERT_TRUE(pillow[i].has_value());
        EXPECT_GE(Psnr(ours[i].rgb, pillow[i]->rgb), Cases[i].psnr);
    }
}

// Resizing comes before colours are reduced: an 8-bit file of the resized size, its palette
// made from the resized picture, and pad margins in the background colour.
TEST(ResizeConversion, ComesBeforeColourReductionWithPadMargins) {
    ScratchDir dir;
    const std::string jpeg = dir.File("photo.jpg");
    test::WriteBytes(jpeg, test::MakeJpeg({.width = 640, .height = 480}));
    ConvertSettings settings = Resizing(100, 100, Fit::Pad, Colour{0, 0, 128});
    settings.bitsPerPixel = 8;
    settings.colorCount = 16;
    const std::string output = dir.File("out.bmp");
    ASSERT_TRUE(ConvertFile(jpeg, output, FileKind::Bmp, settings));
    const test::Bytes file = test::ReadBytes(output);
    ASSERT_GE(file.size(), 54u);
    const auto field = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file[at + static_cast<std::size_t>(i)];
        return v;
    };
    EXPECT_EQ(field(18, 4), 100u);
    EXPECT_EQ(field(22, 4), 100u);
    EXPECT_EQ(field(28, 2), 8u);
    const auto read = test::DecodeWithPillow(output);
    ASSERT_TRUE(read.has_value());
    // 100 x 75 placed at y = 12: rows 0 to 11 and 87 to 99 are navy, from edge to edge.
    for (const int y : {0, 11, 87, 99}) {
        for (const int x : {0, 50, 99}) {
            const std::uint8_t* p = read->rgb.data() + (y * 100 + x) * 3;
            EXPECT_THAT((std::vector<int>{p[0], p[1], p[2]}), ElementsAre(0, 0, 128))
                << x << "," << y;
        }
    }
}

// A one-side size on a picture so narrow that the other side passes the limit: the input fails
// with the stage's message, after the reader is done, and no output is left.
TEST(ResizeConversion, TooLargeForTheLimitFailsWithItsMessage) {
    ScratchDir dir;
    const std::string input = dir.File("line.bmp");
    test::WriteBytes(input, test::BmpBytes(24, 2000, 1).Row(test::Bytes(6000, 0x40)));
    const std::string output = dir.File("out.bmp");
    RecordingReporter reporter;
    EXPECT_FALSE(ConvertFile(input, output, FileKind::Bmp, Resizing(0, 1000000, Fit::Inside)));
    EXPECT_THAT(reporter.texts,
                ElementsAre("The resized picture would be larger than 2^31 - 1 bytes"));
    EXPECT_THAT(test::Listing(dir.path()), ElementsAre("line.bmp"));
}

}  // namespace
}  // namespace pixelbay
