// SPDX-License-Identifier: MIT
// The GIF reader against Pillow: the first frame on its logical screen, transparency over the
// background, interlaced frames, local colour tables; and what it does with damaged, cut and
// oversized files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gif/GifRowSource.h"
#include "support/PillowBatch.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::GifFrame;
using test::MakeGif;
using test::PatternFrame;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

FileHandle Stream(const Bytes& bytes) {
    // Read only: fmemopen wants a writable pointer for a mode that never writes.
    return FileHandle(
        ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));  // NOLINT
}

struct Outcome {
    bool started = false;
    std::size_t width = 0, height = 0;
    Bytes rgb;  // top row first; empty after a failure
};

Outcome ReadGif(const Bytes& file, std::size_t bandRows, std::uint32_t background = 0xFFFFFF) {
    const FileHandle stream = Stream(file);
    GifRowSource rows(stream.get(), background);
    Outcome outcome;
    outcome.started = rows.Start();
    outcome.width = rows.Width();
    outcome.height = rows.Height();
    if (outcome.started) outcome.rgb = test::RowsAsRgb(rows, bandRows);
    return outcome;
}

GifFrame Framed(GifFrame frame, int left, int top) {
    frame.left = left;
    frame.top = top;
    return frame;
}

GifFrame WithTransparent(GifFrame frame, int index) {
    frame.transparent = index;
    return frame;
}

GifFrame Interlaced(GifFrame frame) {
    frame.interlaced = true;
    return frame;
}

GifFrame WithColours(GifFrame frame, int count) {
    frame.colours = test::Colours(count);
    for (auto& c : frame.colours) c.r = static_cast<std::uint8_t>(255 - c.r);
    return frame;
}

TEST(GifRowSource, FirstFrameOnItsScreenAsPillowShowsIt) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    const auto palette = test::Colours(200);
    const struct {
        const char* name;
        Bytes file;
    } Cases[] = {
        {"a frame that covers the screen", MakeGif(37, 23, palette, {PatternFrame(37, 23, 200)})},
        {"interlaced, 19 rows (every pass uneven)",
         MakeGif(11, 19, palette, {Interlaced(PatternFrame(11, 19, 200))})},
        {"interlaced, fewer rows than the passes' starts",
         MakeGif(5, 3, palette, {Interlaced(PatternFrame(5, 3, 200))})},
        {"a transparent colour",
         MakeGif(9, 7, palette, {WithTransparent(PatternFrame(9, 7, 5), 3)})},
        {"a smaller frame inside the screen, transparent around it",
         MakeGif(20, 16, palette, {WithTransparent(Framed(PatternFrame(7, 5, 9), 6, 4), 200)})},
        {"a local colour table over the global one",
         MakeGif(8, 8, palette, {WithColours(PatternFrame(8, 8, 16), 16)})},
        {"only a local colour table", MakeGif(8, 6, {}, {WithColours(PatternFrame(8, 6, 4), 4)})},
        {"an animation: the first frame only",
         MakeGif(12, 10, palette,
                 {PatternFrame(12, 10, 50), WithColours(PatternFrame(12, 10, 3), 3)})},
        {"a 2-colour table", MakeGif(16, 4, test::Colours(2), {PatternFrame(16, 4, 2)})},
    };
    test::ScratchDir dir;
    std::vector<std::string> paths;
    for (const auto& c : Cases) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        paths.push_back(dir.File(std::to_string(paths.size()) + ".gif"));
        test::WriteBytes(paths.back(), c.file);
    }
    const auto expected = test::DecodeAllWithPillowOnWhite(paths);
    ASSERT_EQ(expected.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(Cases[i].name);
        ASSERT_TRUE(expected[i].has_value());
        for (const std::size_t band : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(band);
            test::RecordingReporter reporter;
            const Outcome got = ReadGif(Cases[i].file, band);
            ASSERT_TRUE(got.started);
            EXPECT_EQ(got.width, static_cast<std::size_t>(expected[i]->width));
            EXPECT_EQ(got.height, static_cast<std::size_t>(expected[i]->height));
            EXPECT_EQ(got.rgb, expected[i]->rgb);
            EXPECT_THAT(reporter.texts, IsEmpty());
            EXPECT_THAT(reporter.warnings, IsEmpty());
        }
    }
}

TEST(GifRowSource, TransparencyShowsTheBackgroundGiven) {
    // One row: index 0 (red), then the transparent index 1, on a screen one pixel wider.
    GifFrame frame = PatternFrame(2, 1, 1);
    frame.indices = {0, 1};
    frame.transparent = 1;
    const Bytes file = MakeGif(3, 1, {{255, 0, 0}, {0, 255, 0}}, {frame});
    test::RecordingReporter reporter;
    const Outcome got = ReadGif(file, 1, 0x102030);
    EXPECT_EQ(got.rgb, (Bytes{255, 0, 0, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30}));
}

TEST(GifRowSource, AFrameBeyondTheScreenWidensIt) {
    const Bytes file = MakeGif(4, 4, test::Colours(4), {Framed(PatternFrame(3, 2, 4), 3, 3)});
    test::RecordingReporter reporter;
    const Outcome got = ReadGif(file, 2);
    EXPECT_EQ(got.width, 6u);
    EXPECT_EQ(got.height, 5u);
    ASSERT_EQ(got.rgb.size(), 6u * 5u * 3u);
    // The frame's first pixel, index 0, at (3, 3); white above and left of it.
    const auto colour = test::Colours(4)[0];
    const std::size_t at = (3 * 6 + 3) * 3;
    EXPECT_EQ(Bytes(got.rgb.begin() + at, got.rgb.begin() + at + 3),
              (Bytes{colour.r, colour.g, colour.b}));
    EXPECT_EQ(Bytes(got.rgb.begin(), got.rgb.begin() + 3), (Bytes{255, 255, 255}));
}

// A GIF built by hand: header, screen of `width` x `height`, a 2-colour global table, then
// `rest`.
Bytes HandGif(std::uint16_t width, std::uint16_t height, const Bytes& rest) {
    Bytes file{'G', 'I', 'F', '8', '9', 'a'};
    file.insert(
        file.end(),
        {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
         static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0x80, 0, 0});
    file.insert(file.end(), {0, 0, 0, 255, 255, 255});
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

TEST(GifRowSource, DamagedCutAndOversizedFiles) {
    // Cut at two thirds: well inside the frame's coded rows.
    const auto cutAt = [](const Bytes& file) {
        return Bytes(file.begin(), file.begin() + static_cast<long>(file.size() * 2 / 3));
    };
    const Bytes whole = MakeGif(64, 64, test::Colours(64), {PatternFrame(64, 64, 64)});
    ASSERT_GT(whole.size(), 800u);
    const Bytes cut = cutAt(whole);
    const Bytes interlacedCut =
        cutAt(MakeGif(64, 64, test::Colours(64), {Interlaced(PatternFrame(64, 64, 64))}));
    const struct {
        const char* name;
        Bytes file;
        bool started;
        std::vector<std::string> texts;
        std::vector<std::string> warnings;
        std::size_t width, height;
    } Cases[] = {
        {"cut inside the screen descriptor",
         Bytes(whole.begin(), whole.begin() + 9),
         false,
         {"Damaged GIF file: No screen descriptor detected"},
         {},
         0,
         0},
        {"no frame before the trailer",
         HandGif(4, 4, {0x3B}),
         false,
         {"Damaged GIF file: it holds no picture"},
         {},
         0,
         0},
        {"a block of an unknown kind",
         HandGif(4, 4, {0x99}),
         false,
         {"Damaged GIF file: Wrong record type detected"},
         {},
         0,
         0},
        {"the frame cut in its rows: the rest is the background",
         cut,
         true,
         {},
         {"Premature end of GIF file"},
         64,
         64},
        {"an interlaced frame cut: the passes it has",
         interlacedCut,
         true,
         {},
         {"Premature end of GIF file"},
         64,
         64},
        // 65535 x 65535 x 3 bytes is beyond the picture limit: refused before any row.
        {"a screen too large",
         HandGif(65535, 65535, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B}),
         false,
         {"Out of memory!"},
         {},
         0,
         0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        const Outcome got = ReadGif(c.file, 5);
        EXPECT_EQ(got.started, c.started);
        EXPECT_EQ(reporter.texts, c.texts);
        EXPECT_EQ(reporter.warnings, c.warnings);
        if (c.started) {
            EXPECT_EQ(got.width, c.width);
            EXPECT_EQ(got.rgb.size(), c.width * c.height * 3);
            // The last row is the background, white; the first is the frame's.
            EXPECT_EQ(Bytes(got.rgb.end() - 3, got.rgb.end()), (Bytes{255, 255, 255}));
            EXPECT_NE(Bytes(got.rgb.begin() + 3, got.rgb.begin() + 6), (Bytes{255, 255, 255}));
        }
    }
}

TEST(GifRowSource, ACutFrameIsSaidOnceWhenItsRowsAreNotAllRead) {
    const Bytes whole = MakeGif(64, 64, test::Colours(64), {PatternFrame(64, 64, 64)});
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
    test::RecordingReporter reporter;
    const FileHandle stream = Stream(cut);
    GifRowSource rows(stream.get());
    ASSERT_TRUE(rows.Start());
    EXPECT_FALSE(ReadFailed(rows.Read(63, 1)));  // the top row only
    EXPECT_TRUE(rows.Finish());
    EXPECT_THAT(reporter.warnings, ElementsAre("Premature end of GIF file"));
}

}  // namespace
}  // namespace pixelbay
