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
