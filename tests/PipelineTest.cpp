// SPDX-License-Identifier: MIT
// The road built once: a picture the window hands over stays as it is whatever the road does
// with its rows; a resize past the picture limit is refused once, before any output is opened;
// a photo resized much smaller is planned once, decoded reduced, and says the size it writes
// before a row is read; the preview's reduction is chosen on the one open, from the header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Reporter.h"
#include "image/ResizePlan.h"
#include "support/JpegFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Pipeline.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::RecordingReporter;
using ::testing::ElementsAre;

// A colour picture of `width` x `height` with every byte different from its neighbours.
Picture ColourPicture(std::int32_t width, std::int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = AllocateBlock(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 3; ++i) {
        picture.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return picture;
}

Bytes Pixels(const Picture& picture) {
    const auto view = picture.View();
    return {view.begin(), view.end()};
}

TEST(Pipeline, ThePictureHandedOverStaysAsItIsOnEveryRoad) {
    struct Case {
        const char* name;
        FileKind kind;
        std::int32_t bits;
        std::int32_t colors;
        bool gray;
        bool resize;
    };
    const Case cases[] = {
        {.name = "grey 24-bit BMP",
         .kind = FileKind::Bmp,
         .bits = 24,
         .colors = 0,
         .gray = true,
         .resize = false},
        {.name = "grey levels",
         .kind = FileKind::Bmp,
         .bits = 4,
         .colors = 16,
         .gray = true,
         .resize = false},
        {.name = "quantized",
         .kind = FileKind::Bmp,
         .bits = 8,
         .colors = 256,
         .gray = false,
         .resize = false},
        {.name = "16-bit",
         .kind = FileKind::Bmp,
         .bits = 16,
         .colors = 0,
         .gray = false,
         .resize = false},
        {.name = "grey JPEG resized",
         .kind = FileKind::Jpeg,
         .bits = 24,
         .colors = 0,
         .gray = true,
         .resize = true},
    };
    const test::ScratchDir dir;
    for (const Case& c : cases) {
        const Picture picture = ColourPicture(13, 7);
        const Bytes before = Pixels(picture);
        ConvertSettings settings;
        settings.bitsPerPixel = c.bits;
        settings.colorCount = c.colors;
        settings.grayscale = c.gray ? 1 : 0;
        if (c.resize) settings.resize = ResizeRequest{.width = 5, .height = 3};
        RecordingReporter reporter;
        Pipeline road = Pipeline::FromPicture(picture, settings, c.kind);
        ASSERT_TRUE(road.Built()) << c.name;
        ReplacingFile out = OpenOutput(dir.File("out"), ExistingTarget::Replace);
        EXPECT_TRUE(road.Write(out)) << c.name;
        EXPECT_EQ(Pixels(picture), before) << c.name;
        EXPECT_TRUE(reporter.texts.empty()) << c.name;
    }
}

TEST(Pipeline, AResizePastThePictureLimitIsRefusedOnceBeforeAnyOutputIsOpened) {
    const Picture picture = ColourPicture(4, 4);
    ConvertSettings settings;
    settings.resize = ResizeRequest{.width = 60000, .height = 60000, .fit = ResizeFit::Stretch};
    RecordingReporter reporter;
    const Pipeline road = Pipeline::FromPicture(picture, settings, FileKind::Bmp);
    EXPECT_FALSE(road.Built());
    EXPECT_THAT(reporter.texts, ElementsAre(ResizeTooLargeText));
}

TEST(Pipeline, APhotoResizedMuchSmallerIsDecodedReducedAndSaysItsSizeBeforeARowIsRead) {
    const test::ScratchDir dir;
    const std::string path = dir.File("photo.jpg");
    test::WriteBytes(path, test::MakeJpeg({.width = 800, .height = 600}));
    ConvertSettings settings;
    settings.resize = ResizeRequest{.width = 100, .height = 100};
    RecordingReporter reporter;
    const InputFile input = OpenInputFile(path);
    Pipeline road = Pipeline::FromInput(input, path, settings, FileKind::Bmp);
    ASSERT_EQ(road.Opened(), 1);
    ASSERT_TRUE(road.Built());
    EXPECT_EQ(road.Width(), 100u);
    EXPECT_EQ(road.Height(), 75u);
    // Planned for the photo itself, decoded at a quarter of it.
    EXPECT_EQ(road.Photo().fullWidth, 800u);
    EXPECT_EQ(road.Photo().fullHeight, 600u);
    EXPECT_EQ(road.EndReading(), 1);
    EXPECT_TRUE(reporter.texts.empty());
}

TEST(Pipeline, AQuarterTurnAskedForIsMadeBeforeTheResizeAndPlannedWithIt) {
    // The resize's box is for the picture turned: planned so before the photo is decoded
    // reduced, and the same when it is read whole.
    const test::ScratchDir dir;
    const std::string path = dir.File("photo.jpg");
    test::WriteBytes(path, test::MakeJpeg({.width = 800, .height = 600}));
    const struct {
        const char* name;
        std::int32_t rotate;
        Flip flip;
        std::size_t width, height;
    } Cases[] = {
        {"a quarter turn", 90, Flip::None, 75, 100},
        {"three quarters, mirrored", 270, Flip::Horizontal, 75, 100},
        {"a flip alone", 0, Flip::Vertical, 100, 75},
    };
    for (const auto& c : Cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", read whole" : ", decoded reduced"));
            ConvertSettings settings;
            settings.turn = {c.rotate, c.flip};
            settings.resize = ResizeRequest{.width = 100, .height = 100};
            RecordingReporter reporter;
            const InputFile input = OpenInputFile(path);
            Pipeline road =
                Pipeline::FromInput(input, path, settings, FileKind::Bmp, Reading::Whole(whole));
            ASSERT_TRUE(road.Built());
            EXPECT_EQ(road.Width(), c.width);
            EXPECT_EQ(road.Height(), c.height);
            ReplacingFile out = OpenOutput(dir.File("out.bmp"), ExistingTarget::Replace);
            ASSERT_TRUE(road.Write(out));
            Picture written;
            FileKind kind = FileKind::None;
            ASSERT_EQ(test::OpenPicture(written, dir.File("out.bmp"), kind), 1);
            EXPECT_EQ(static_cast<std::size_t>(written.width), c.width);
            EXPECT_EQ(static_cast<std::size_t>(written.height), c.height);
            EXPECT_TRUE(reporter.texts.empty());
        }
    }
}

TEST(Pipeline, TheReductionIsChosenFromTheHeaderOnTheOneOpen) {
    const test::ScratchDir dir;
    const std::string path = dir.File("photo.jpg");
    test::WriteBytes(path, test::MakeJpeg({.width = 640, .height = 480}));
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    const auto choose = [&](int eighths) {
        return Reading::Reduced([&asked, eighths](std::size_t w, std::size_t h) {
            asked.emplace_back(w, h);
            return eighths;
        });
    };
    {
        const InputFile input = OpenInputFile(path);
        Pipeline road =
            Pipeline::FromInput(input, path, ConvertSettings{}, FileKind::None, choose(2));
        Picture picture;
        picture.sourceBitDepth = 4;  // a JPEG file leaves the depth shown before alone
        ASSERT_EQ(road.ReadPicture(picture), 1);
        EXPECT_EQ(picture.width, 160);
        EXPECT_EQ(picture.height, 120);
        EXPECT_EQ(picture.sourceBitDepth, 4);
    }
    {
        // Not wanted: nothing decoded, nothing said.
        RecordingReporter reporter;
        const InputFile input = OpenInputFile(path);
        const Pipeline road =
            Pipeline::FromInput(input, path, ConvertSettings{}, FileKind::None, choose(0));
        EXPECT_EQ(road.Opened(), 0);
        EXPECT_FALSE(road.Built());
        EXPECT_TRUE(reporter.texts.empty());
    }
    {
        // Another kind is not read at all for a reduction (a BMP file here): nothing said.
        RecordingReporter reporter;
        const std::string bmp = dir.File("picture.bmp");
        Picture picture = ColourPicture(8, 6);
        {
            Pipeline write = Pipeline::FromPicture(picture, ConvertSettings{}, FileKind::Bmp);
            ReplacingFile out = OpenOutput(bmp, ExistingTarget::Replace);
            ASSERT_TRUE(write.Write(out));
        }
        const InputFile input = OpenInputFile(bmp);
        const Pipeline road =
            Pipeline::FromInput(input, bmp, ConvertSettings{}, FileKind::None, choose(2));
        EXPECT_EQ(road.Opened(), 0);
        EXPECT_EQ(road.InputKind(), FileKind::None);
        EXPECT_TRUE(reporter.texts.empty());
    }
    EXPECT_THAT(asked, ElementsAre(std::pair<std::size_t, std::size_t>{640, 480},
                                   std::pair<std::size_t, std::size_t>{640, 480}));
}

TEST(Pipeline, AnInputThatCannotBeOpenedIsSaidOnce) {
    const test::ScratchDir dir;
    RecordingReporter reporter;
    const InputFile input = OpenInputFile(dir.File("missing.jpg"));
    Pipeline road = Pipeline::FromInput(input, "missing.jpg", ConvertSettings{}, FileKind::Bmp);
    EXPECT_EQ(road.Opened(), -22);
    Picture picture;
    EXPECT_EQ(road.ReadPicture(picture), -22);
    EXPECT_THAT(reporter.texts, ElementsAre("Can't open file for reading"));
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

TEST(Pipeline, APaletteWithLooksIsMatchedAgainstThemAndWrittenAsGiven) {
    // Black, white and red written; white looks a light grey, red a dark red.
    const FixedPalette panel =
        *ParsePaletteText("#000000 #101010\n#ffffff #c0c8c8\n#ff0000 #871300\n", "panel").palette;
    // A picture of a light grey (200, 200, 200): against the written colours mostly white (it
    // is 78% of white's sRGB value); mapped into the panel's range in linear light, where it is
    // 58% of the light of white, it takes black dots for the panel's grey.
    Picture picture;
    picture.width = 16;
    picture.height = 16;
    picture.pixels = AllocateBlock(16 * 16 * 3);
    for (std::size_t i = 0; i < 16 * 16 * 3; i += 3) {
        picture.pixels[i] = 200;
        picture.pixels[i + 1] = 200;
        picture.pixels[i + 2] = 200;
    }
    const test::ScratchDir dir;
    const auto indices = [&](bool written) {
        ConvertSettings settings;
        settings.bitsPerPixel = 8;
        settings.colorCount = panel.count;
        settings.palette = panel;
        settings.matchWritten = written;
        Pipeline road = Pipeline::FromPicture(picture, settings, FileKind::Bmp);
        EXPECT_TRUE(road.Built());
        ReplacingFile out = OpenOutput(dir.File("panel.bmp"), ExistingTarget::Replace);
        EXPECT_TRUE(road.Write(out));
        const Bytes file = test::ReadBytes(dir.File("panel.bmp"));
        // The file's palette holds the written colours (blue, green, red, 0 each).
        EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66),
                  (Bytes{0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0}));
        const std::size_t offset = file[10] | file[11] << 8;
        std::vector<int> count(3);
        for (std::size_t y = 0; y < 16; ++y) {
            for (std::size_t x = 0; x < 16; ++x) ++count[file[offset + y * 16 + x]];
        }
        return count;
    };
    const std::vector<int> written = indices(true);
    EXPECT_NEAR(written[1], 16 * 16 * 200 / 255, 8);
    EXPECT_EQ(written[2], 0);
    const std::vector<int> looks = indices(false);
    EXPECT_NEAR(looks[1], 16 * 16 * 0.58, 16);
}

}  // namespace
}  // namespace pixelbay
