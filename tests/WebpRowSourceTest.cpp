// SPDX-License-Identifier: MIT
// The WebP reader against dwebp (lossy, lossless, scaled) and Pillow (alpha over white), on
// files Pillow writes in the test; and what it does with cut, damaged and animated files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/PillowBatch.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "webp/WebpRowSource.h"

namespace pixelbay {
namespace {

using test::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

FileHandle Stream(const Bytes& bytes) {
    return FileHandle(
        ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));  // NOLINT
}

// Writes the test's WebP files into `dir` with Pillow: a 61 x 37 picture of noise and
// gradients, lossy and lossless, with and without alpha, and as a two-frame animation.
bool MakeWebpFiles(const test::ScratchDir& dir) {
    const std::string program =
        "import sys, random\n"
        "from PIL import Image\n"
        "random.seed(7)\n"
        "w, h = 61, 37\n"
        "im = Image.new('RGB', (w, h))\n"
        "im.putdata([((x * 4 + random.randrange(40)) % 256, (y * 7) % 256,\n"
        "             random.randrange(256) if x > 30 else 90) for y in range(h) for x in "
        "range(w)])\n"
        "a = Image.new('L', (w, h))\n"
        "a.putdata([min(255, x * 9) if y < 20 else (0 if x < 10 else 128) for y in range(h)\n"
        "           for x in range(w)])\n"
        "rgba = im.copy(); rgba.putalpha(a)\n"
        "d = sys.argv[1] + '/'\n"
        "im.save(d + 'lossy.webp', quality=75)\n"
        "im.save(d + 'lossless.webp', lossless=True)\n"
        "rgba.save(d + 'alpha-lossless.webp', lossless=True)\n"
        "rgba.save(d + 'alpha-lossy.webp', quality=80)\n"
        "im.save(d + 'animated.webp', save_all=True, append_images=[im.rotate(90)], "
        "duration=100)\n";
    return test::RunPillowScript(program, {dir.path().string()});
}

struct Outcome {
    bool started = false;
    std::size_t width = 0, height = 0;
    Bytes rgb;
};

Outcome ReadWebp(const Bytes& file, std::size_t bandRows, int eighths = 8,
                 std::uint32_t background = 0xFFFFFF) {
    const FileHandle stream = Stream(file);
    WebpRowSource rows(stream.get(), background);
    Outcome outcome;
    outcome.started = rows.Start();
    if (outcome.started) rows.Reduce(eighths);
    outcome.width = rows.Width();
    outcome.height = rows.Height();
    if (outcome.started) outcome.rgb = test::RowsAsRgb(rows, bandRows);
    return outcome;
}

// The file as dwebp decodes it, scaled to width x height when given.
std::optional<test::RgbImage> Dwebp(const test::ScratchDir& dir, const std::string& name,
                                    int width = 0, int height = 0) {
    const std::string out = dir.File(name + ".ppm");
    std::string command = "/usr/bin/dwebp -quiet -ppm " + test::ShellQuote(dir.File(name));
    if (width > 0) command += " -scale " + std::to_string(width) + " " + std::to_string(height);
    command += " -o " + test::ShellQuote(out);
    if (test::RunCommand(command) != 0) return std::nullopt;
    return test::ReadPnm(out);
}

bool HaveTools() { return test::HavePillow() && test::HaveProgram("/usr/bin/dwebp"); }

TEST(WebpRowSource, LossyLosslessAndScaledAsDwebpDecodesThem) {
    PIXELBAY_NEEDS(HaveTools(), "Pillow and dwebp (package webp)");
    test::ScratchDir dir;
    ASSERT_TRUE(MakeWebpFiles(dir));
    const struct {
        const char* file;
        int eighths;  // and dwebp scaled to the same size
    } Cases[] = {
        {"lossy.webp", 8},    {"lossless.webp", 8}, {"lossy.webp", 4},
        {"lossless.webp", 2}, {"lossy.webp", 1},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.eighths) + "/8");
        const Bytes file = test::ReadBytes(dir.File(c.file));
        for (const std::size_t band : {std::size_t{1}, std::size_t{16}, std::size_t{1000}}) {
            test::RecordingReporter reporter;
            const Outcome got = ReadWebp(file, band, c.eighths);
            ASSERT_TRUE(got.started);
            // Each side side x eighths / 8, rounded up.
            EXPECT_EQ(got.width, (61u * c.eighths + 7) / 8);
            EXPECT_EQ(got.height, (37u * c.eighths + 7) / 8);
            const auto expected = c.eighths == 8 ? Dwebp(dir, c.file)
                                                 : Dwebp(dir, c.file, static_cast<int>(got.width),
                                                         static_cast<int>(got.height));
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(got.rgb, expected->rgb) << "band " << band;
            EXPECT_THAT(reporter.texts, IsEmpty());
            EXPECT_THAT(reporter.warnings, IsEmpty());
        }
    }
}

TEST(WebpRowSource, AlphaOverWhiteAsPillowCompositesIt) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    test::ScratchDir dir;
    ASSERT_TRUE(MakeWebpFiles(dir));
    const std::vector<std::string> names = {"alpha-lossless.webp", "alpha-lossy.webp"};
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(dir.File(name));
    const auto expected = test::DecodeAllWithPillowOnWhite(paths);
    ASSERT_EQ(expected.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(expected[i].has_value());
        test::RecordingReporter reporter;
        const Bytes file = test::ReadBytes(paths[i]);
        const Outcome got = ReadWebp(file, 7);
        ASSERT_TRUE(got.started);
        ASSERT_EQ(got.rgb.size(), expected[i]->rgb.size());
        // Pillow rounds its composite its own way: at most one level apart.
        for (std::size_t b = 0; b < got.rgb.size(); ++b) {
            ASSERT_NEAR(got.rgb[b], expected[i]->rgb[b], 1) << "byte " << b;
        }
        // And read whole, the same bytes.
        const FileHandle stream = Stream(file);
        WebpRowSource whole(stream.get());
        ASSERT_TRUE(whole.Start());
        const Block block = whole.ReadAll();
        ASSERT_TRUE(block);
        EXPECT_EQ(test::CanonicalToRgb(block.get(), 61, 37), got.rgb);
    }
}

TEST(WebpRowSource, TransparencyShowsTheBackgroundGiven) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    test::ScratchDir dir;
    ASSERT_TRUE(MakeWebpFiles(dir));
    test::RecordingReporter reporter;
    const Outcome got = ReadWebp(test::ReadBytes(dir.File("alpha-lossless.webp")), 5, 8, 0x204080);
    ASSERT_TRUE(got.started);
    // The bottom-left corner is fully transparent: the background itself.
    const std::size_t bottomLeft = (36u * 61u) * 3u;
    EXPECT_EQ(Bytes(got.rgb.begin() + bottomLeft, got.rgb.begin() + bottomLeft + 3),
              (Bytes{0x20, 0x40, 0x80}));
}

TEST(WebpRowSource, CutDamagedAndAnimatedFiles) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    test::ScratchDir dir;
    ASSERT_TRUE(MakeWebpFiles(dir));
    const Bytes lossy = test::ReadBytes(dir.File("lossy.webp"));
    const Bytes lossless = test::ReadBytes(dir.File("lossless.webp"));
    Bytes damaged = lossless;
    for (std::size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    const struct {
        const char* name;
        Bytes file;
        bool started;
        std::vector<std::string> texts;
        std::vector<std::string> warnings;
    } Cases[] = {
        {"cut in its data: what it holds, then the background",
         Bytes(lossy.begin(), lossy.begin() + static_cast<long>(lossy.size() * 2 / 3)),
         true,
         {},
         {"Premature end of WebP file"}},
        {"cut in its headers",
         Bytes(lossy.begin(), lossy.begin() + 20),
         false,
         {"Premature end of WebP file"},
         {}},
        {"coded data damaged", damaged, true, {"Damaged WebP file: bitstream error"}, {}},
        {"a RIFF file of another kind",
         Bytes{'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'J', 'U', 'N', 'K', 10, 0,  0,
               0,   1,   2,   3,   4,  5, 6, 7, 8,   9,   10,  11,  12,  13,  14,  15,  16, 17, 18},
         false,
         {"Damaged WebP file: bitstream error"},
         {}},
        {"an animation",
         test::ReadBytes(dir.File("animated.webp")),
         false,
         {"Animated WebP files are not supported"},
         {}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        const Outcome got = ReadWebp(c.file, 4);
        EXPECT_EQ(got.started, c.started);
        EXPECT_EQ(reporter.texts, c.texts);
        EXPECT_EQ(reporter.warnings, c.warnings);
        if (c.started && c.texts.empty()) {
            ASSERT_EQ(got.rgb.size(), 61u * 37u * 3u);
            EXPECT_EQ(Bytes(got.rgb.end() - 3, got.rgb.end()), (Bytes{255, 255, 255}));
        }
        if (!c.texts.empty()) {
            EXPECT_THAT(got.rgb, IsEmpty());
        }
    }
}

}  // namespace
}  // namespace pixelbay
