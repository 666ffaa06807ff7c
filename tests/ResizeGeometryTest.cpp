// SPDX-License-Identifier: MIT
#include "image/ResizeGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"
#include "workflow/ResizeText.h"

namespace pixelbay {
namespace {

using test::CommandOutput;
using test::HaveProgram;

// Checks the arithmetic that decides a resized picture's geometry, without touching any pixels,
// and then the text forms in which sizes, fits and colours are given. A request built here goes
// with a source size into PlanResize, whose plan holds the canvas, the crop taken from the source
// and the place it fills on the canvas. ScaleCrop and JpegScaleEighths work on such a plan when
// the JPEG decoder delivers a reduced picture. A side of 0 in a request is one left open, to
// follow from the source's proportions.
ResizeRequest Box(std::uint32_t width, std::uint32_t height, Fit fit = Fit::Inside) {
    ResizeRequest request;
    request.width = width;
    request.height = height;
    request.fit = fit;
    return request;
}

// clang-format off
TEST(PlanResize, EachFitSizesCropsAndPlaces) {
    // The crop is in source pixels and the placement in canvas pixels. Cover of 800x480 from
    // 6028x3391 keeps the full height and 3391 * 800 / 480 = 5651.7, so 5652 columns, starting at
    // (6028 - 5652) / 2 = 188. Pad scales as inside does, to 800x450, and starts at row (480 -
    // 450) / 2 = 15. An odd margin is halved downwards: 101 - 50 = 51 puts the picture at 25 and
    // leaves 26 on the far side.
    const struct {
        const char* name;
        std::size_t width, height;
        ResizeRequest request;
        std::size_t canvasWidth, canvasHeight;
        Rect crop, placed;
    } Cases[] = {
        {"inside, the width decides",  6028, 3391, Box(800, 480), 800, 450, {0, 0, 6028, 3391}, {0, 0, 800, 450}},
        {"inside, the height decides", 3391, 6028, Box(800, 480), 270, 480, {0, 0, 3391, 6028}, {0, 0, 270, 480}},
        {"inside, same proportions",   1600, 960,  Box(800, 480), 800, 480, {0, 0, 1600, 960}, {0, 0, 800, 480}},
        {"inside enlarges",            100, 50,    Box(800, 480), 800, 400, {0, 0, 100, 50}, {0, 0, 800, 400}},
        {"inside of one pixel",        1, 1,       Box(800, 480), 480, 480, {0, 0, 1, 1}, {0, 0, 480, 480}},
        {"inside never below 1",       10000, 10,  Box(100, 100), 100, 1, {0, 0, 10000, 10}, {0, 0, 100, 1}},
        {"pad, bands above and below", 6028, 3391, Box(800, 480, Fit::Pad), 800, 480, {0, 0, 6028, 3391}, {0, 15, 800, 450}},
        {"pad, bands left and right",  3391, 6028, Box(800, 480, Fit::Pad), 800, 480, {0, 0, 3391, 6028}, {265, 0, 270, 480}},
        {"pad, odd margin",            100, 100,   Box(101, 50, Fit::Pad), 101, 50, {0, 0, 100, 100}, {25, 0, 50, 50}},
        {"pad, nothing to pad",        1600, 960,  Box(800, 480, Fit::Pad), 800, 480, {0, 0, 1600, 960}, {0, 0, 800, 480}},
        {"cover crops the sides",      6028, 3391, Box(800, 480, Fit::Cover), 800, 480, {188, 0, 5652, 3391}, {0, 0, 800, 480}},
        {"cover crops top and bottom", 3391, 6028, Box(800, 480, Fit::Cover), 800, 480, {0, 1996, 3391, 2035}, {0, 0, 800, 480}},
        {"cover enlarges",             40, 10,     Box(20, 20, Fit::Cover), 20, 20, {15, 0, 10, 10}, {0, 0, 20, 20}},
        {"cover keeps a pixel",        1, 100000,  Box(100, 1, Fit::Cover), 100, 1, {0, 49999, 1, 1}, {0, 0, 100, 1}},
        {"stretch",                    6028, 3391, Box(800, 480, Fit::Stretch), 800, 480, {0, 0, 6028, 3391}, {0, 0, 800, 480}},
        {"stretch enlarges",           1, 1,       Box(5, 7, Fit::Stretch), 5, 7, {0, 0, 1, 1}, {0, 0, 5, 7}},
        {"width only",                 6028, 3391, Box(800, 0), 800, 450, {0, 0, 6028, 3391}, {0, 0, 800, 450}},
        {"height only",                6028, 3391, Box(0, 480), 853, 480, {0, 0, 6028, 3391}, {0, 0, 853, 480}},
        {"width only, any fit",        6028, 3391, Box(800, 0, Fit::Cover), 800, 450, {0, 0, 6028, 3391}, {0, 0, 800, 450}},
        {"height only, pad",           6028, 3391, Box(0, 480, Fit::Pad), 853, 480, {0, 0, 6028, 3391}, {0, 0, 853, 480}},
        {"width only enlarges",        10, 5,      Box(1000, 0, Fit::Stretch), 1000, 500, {0, 0, 10, 5}, {0, 0, 1000, 500}},
        {"height only never below 1",  10, 100000, Box(0, 10), 1, 10, {0, 0, 10, 100000}, {0, 0, 1, 10}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PlanResize(c.width, c.height, c.request);
        // The plan is dereferenced below, so a refusal has to end the test here; the cases after
        // it are then not run.
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->canvasWidth, c.canvasWidth);
        EXPECT_EQ(plan->canvasHeight, c.canvasHeight);
        EXPECT_EQ(plan->crop, c.crop);
        EXPECT_EQ(plan->placed, c.placed);
    }
}
// clang-format on

TEST(PlanResize, RefusesNoRequestAndPicturesBeyondTheLimit) {
    // A default request yields no plan, even for an ordinary source.
    EXPECT_FALSE(PlanResize(100, 100, ResizeRequest{}));
    // A one-side size on a very narrow source: 100000 wide makes it 10^10 pixels high.
    EXPECT_FALSE(PlanResize(1, 100000, Box(100000, 0)));
    // The mirror case: the open side is the width, which would come to 10^10 pixels.
    EXPECT_FALSE(PlanResize(100000, 1, Box(0, 100000)));
    // The largest canvas that fits, and one pixel more.
    EXPECT_TRUE(PlanResize(1, 1, Box(715827882, 1, Fit::Stretch)));
    // At three bytes a pixel the limit is 2^31 - 1 = 2147483647 bytes: 715827882 pixels take
    // 2147483646, one more pixel takes 2147483649.
    EXPECT_FALSE(PlanResize(1, 1, Box(715827883, 1, Fit::Stretch)));
    // Each side is modest, but the padded canvas needs 2.7 * 10^9 bytes. The limit holds for the
    // whole canvas, not only for the part the picture covers.
    EXPECT_FALSE(PlanResize(1, 1, Box(30000, 30000, Fit::Pad)));
}

// The sizes of inside and one-side fits as ImageMagick gives them (-sample reads the geometry as
// -resize does, and is quick about the pixels), for sources and
// boxes that never fall on an exact half.
TEST(PlanResize, SizesAgreeWithImageMagick) {
    ASSERT_TRUE(HaveProgram("/usr/bin/convert")) << "ImageMagick is one of the test tools";
    const struct {
        std::size_t width, height;
        const char* geometry;
        ResizeRequest request;
    } Cases[] = {
        {603, 339, "800x480", Box(800, 480)},
        {339, 603, "800x480", Box(800, 480)},
        {641, 479, "320x240", Box(320, 240)},
        {479, 641, "320x240", Box(320, 240)},
        {37, 23, "1000x1000", Box(1000, 1000)},
        {603, 339, "128x", Box(128, 0)},
        {603, 339, "x200", Box(0, 200)},
        {333, 777, "97x", Box(97, 0)},
        {300, 7, "x77", Box(0, 77)},
        {603, 339, "80x48!", Box(80, 48, Fit::Stretch)},
    };
    // All conversions are joined into one command line, which prints one "width height" line per
    // case in table order. The single quotes keep the shell from interpreting the geometry, and
    // the doubled backslash leaves the newline escape for ImageMagick to expand.
    std::string command;
    for (const auto& c : Cases) {
        command += "/usr/bin/convert -size " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + " xc:white -sample '" + c.geometry +
                   "' -format '%w %h\\n' info:; ";
    }
    const std::string output = CommandOutput(command);
    std::string expected;
    for (const auto& c : Cases) {
        const auto plan = PlanResize(c.width, c.height, c.request);
        ASSERT_TRUE(plan.has_value()) << c.geometry;
        // Built in the same order and form as the command's output, so a conversion that prints
        // nothing also shows up as a difference. For example, 603x339 into 800x480 gives 339 * 800
        // / 603 = 449.75, hence "800 450".
        expected +=
            std::to_string(plan->canvasWidth) + " " + std::to_string(plan->canvasHeight) + "\n";
    }
    EXPECT_EQ(output, expected);
}

TEST(PlanResize, ReducedSourceKeepsTheCanvasAndScalesTheCrop) {
    const auto plan = PlanResize(6028, 3391, Box(800, 480, Fit::Cover));
    ASSERT_TRUE(plan.has_value());
    // The JPEG decoder at 3/8 gives 2261 x 1272.
    const ResizePlan scaled = ScaleCrop(*plan, 6028, 3391, 2261, 1272);
    // The plan's crop is {188, 0, 5652, 3391}. Its left edge becomes 188 * 2261 / 6028 = 70.5,
    // rounded to 71, and its width 5652 * 2261 / 6028 = 2119.96, rounded to 2120.
    EXPECT_EQ(scaled.crop, (Rect{71, 0, 2120, 1272}));
    // Placement and canvas are measured in output pixels, so a smaller source must leave them
    // alone.
    EXPECT_EQ(scaled.placed, plan->placed);
    EXPECT_EQ(scaled.canvasWidth, 800u);
    // A crop never leaves the reduced source, and never shrinks to nothing.
    const auto thin = PlanResize(1, 100000, Box(100, 1, Fit::Cover));
    ASSERT_TRUE(thin.has_value());
    // The planned crop is the single row 49999. At an eighth it starts at 6249.9, rounded to 6250,
    // and its height of 0.125 is held at 1.
    EXPECT_EQ(ScaleCrop(*thin, 1, 100000, 1, 12500).crop, (Rect{0, 6250, 1, 1}));
}

TEST(PlanResize, ReductionOnLoadKeepsTwiceTheSize) {
    const struct {
        std::size_t width, height;
        ResizeRequest request;
        // The smallest number of eighths that still leaves twice the placed size on both sides, or
        // 8 for no reduction. For 800x450 the width must stay at 1600 or more: 2/8 of 6028 gives
        // 1507, too few, and 3/8 gives 2261.
        int eighths;
    } Cases[] = {
        {6028, 3391, Box(800, 480), 3},   // 2261 x 1272 for 800 x 450
        {6028, 3391, Box(320, 240), 1},   // 754 x 424 for 320 x 180
        {6028, 3391, Box(1600, 900), 5},  // 3768 x 2120 for 1600 x 900
        {6028, 3391, Box(3014, 0), 8},    // half the size: nothing to gain
        {100, 50, Box(800, 480), 8},      // enlarging
        {6028, 3391, Box(800, 480, Fit::Cover), 3},
        {8000, 100, Box(100, 100, Fit::Stretch), 8},  // the height is enlarged
    };
    for (const auto& c : Cases) {
        const auto plan = PlanResize(c.width, c.height, c.request);
        ASSERT_TRUE(plan.has_value());
        const int eighths = JpegScaleEighths(*plan);
        EXPECT_EQ(eighths, c.eighths) << c.width << "x" << c.height;
        // Twice the placed size, at the decoder's rounding (up), on both sides.
        if (eighths < 8) {
            // Adding 7 before dividing by 8 rounds up: (6028 * 3 + 7) / 8 = 2261. A full-size load
            // is left out of this check because an enlarged source, such as 100x50, never had
            // twice the size to begin with.
            EXPECT_GE((plan->crop.width * eighths + 7) / 8, 2 * plan->placed.width);
            EXPECT_GE((plan->crop.height * eighths + 7) / 8, 2 * plan->placed.height);
        }
    }
    // The factor is the whole number of times that twice the target goes into the source, so
    // averaging boxes also leaves at least twice the size for the filter: 6028 / 1600 gives 3,
    // 3199 / 1600 gives 1 and 3200 / 1600 gives 2. It is at least 1, even when enlarging, and at
    // most MaxBoxFactor.
    EXPECT_EQ(BoxFactor(6028, 800), 3u);
    EXPECT_EQ(BoxFactor(3199, 800), 1u);
    EXPECT_EQ(BoxFactor(3200, 800), 2u);
    EXPECT_EQ(BoxFactor(100, 800), 1u);
    EXPECT_EQ(BoxFactor(100000000, 1), MaxBoxFactor);
}

TEST(ResizeText, SizesFitsAndColours) {
    // Refusals come in three kinds with their own messages: a side of zero, a text of the wrong
    // shape, and a picture too large. The twenty-digit height exceeds 64 bits and must still count
    // as too large, not as malformed.
    const struct {
        const char* text;
        bool ok;
        BoxSize size;
        const char* error;
    } Sizes[] = {
        {"800x480", true, {800, 480}, ""},
        {"800X480", true, {800, 480}, ""},
        {"800x", true, {800, 0}, ""},
        {"x480", true, {0, 480}, ""},
        {"1x1", true, {1, 1}, ""},
        {"715827882x", true, {715827882, 0}, ""},
        {"0x0", false, {}, "'0x0': each side given must be at least 1 pixel"},
        {"0x480", false, {}, "'0x480': each side given must be at least 1 pixel"},
        {"x0", false, {}, "'x0': each side given must be at least 1 pixel"},
        {"x", false, {}, "'x' is not a size: give WxH, Wx or xH in pixels"},
        {"", false, {}, "'' is not a size: give WxH, Wx or xH in pixels"},
        {"800", false, {}, "'800' is not a size: give WxH, Wx or xH in pixels"},
        {"-800x480", false, {}, "'-800x480' is not a size: give WxH, Wx or xH in pixels"},
        {"800x-480", false, {}, "'800x-480' is not a size: give WxH, Wx or xH in pixels"},
        {"+800x480", false, {}, "'+800x480' is not a size: give WxH, Wx or xH in pixels"},
        {"800x480x2", false, {}, "'800x480x2' is not a size: give WxH, Wx or xH in pixels"},
        {"80 0x480", false, {}, "'80 0x480' is not a size: give WxH, Wx or xH in pixels"},
        {"800.5x480", false, {}, "'800.5x480' is not a size: give WxH, Wx or xH in pixels"},
        {"50000x50000", false, {}, "'50000x50000' makes a picture of more than 2^31 - 1 bytes"},
        {"715827883x", false, {}, "'715827883x' makes a picture of more than 2^31 - 1 bytes"},
        {"x99999999999999999999",
         false,
         {},
         "'x99999999999999999999' makes a picture of more than 2^31 - 1 bytes"},
    };
    for (const auto& c : Sizes) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so a message left by an earlier refusal cannot satisfy a later one.
        std::string error;
        const auto size = ParseBoxSize(c.text, error);
        ASSERT_EQ(size.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(size->width, c.size.width);
            EXPECT_EQ(size->height, c.size.height);
            // An accepted size must turn back into its own text. The exception is "800X480", since
            // the separator is written as a small x. Index 3 reads the terminator of "1x1", so an
            // accepted text added to the table needs at least three characters.
            EXPECT_EQ(BoxSizeText(size->width, size->height),
                      c.text[3] == 'X' ? "800x480" : c.text);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }

    std::string error;
    // Fit names are accepted in any mix of capitals.
    EXPECT_EQ(ParseFit("inside", error), Fit::Inside);
    EXPECT_EQ(ParseFit("Cover", error), Fit::Cover);
    EXPECT_EQ(ParseFit("PAD", error), Fit::Pad);
    EXPECT_EQ(ParseFit("stretch", error), Fit::Stretch);
    EXPECT_FALSE(ParseFit("fill", error));
    EXPECT_EQ(error, "'fill' is not a fit: give inside, cover, pad or stretch");
    // Ties the two directions together: the name written for a fit must be one that the parser
    // reads back as the same fit.
    for (const Fit fit : {Fit::Inside, Fit::Cover, Fit::Pad, Fit::Stretch}) {
        EXPECT_EQ(ParseFit(FitName(fit), error), fit);
    }

    EXPECT_EQ(ParseColour("#000000", error), (Colour{0, 0, 0}));
    // Hex digits may be of either case and come in the order red, green, blue: FF is 255, a0 is
    // 160 and 7a is 122. ColourText writes them back in small letters.
    EXPECT_EQ(ParseColour("#FFa07A", error), (Colour{255, 160, 122}));
    EXPECT_EQ(ParseColour("white", error), (Colour{255, 255, 255}));
    EXPECT_EQ(ParseColour("Navy", error), (Colour{0, 0, 128}));
    EXPECT_EQ(ParseColour("grey", error), ParseColour("gray", error));
    EXPECT_EQ(ColourText(Colour{255, 160, 122}), "#ffa07a");
    // In turn: the three-digit short form, a digit that is not hex, a missing #, one digit too
    // many, an unknown name and an empty text. All get the same message, quoting the text as
    // given.
    for (const char* bad : {"#fff", "#12345g", "ffffff", "#1234567", "rainbow", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseColour(bad, error));
        EXPECT_EQ(error, "'" + std::string(bad) +
                             "' is not a colour: give #rrggbb or a name such as white");
    }
}

}  // namespace
}  // namespace pixelbay
