// SPDX-License-Identifier: MIT
// The road through the core: stages and writers take rows as a source gives them, in the one
// order a streaming source can give, never change a band they were given, and write the same
// bytes as from the whole picture; a source's failure passes through them without a word of
// their own. The JPEG reader's public row source gives the bands top row first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Reporter.h"
#include "image/RowSource.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegRowSource.h"
#include "support/JpegFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::RecordingReporter;
using test::WritePicture;
using test::WriteRows;
namespace fs = std::filesystem;

// A reader's rows over a block that must not change: bands come in `order` only, unless the
// source is seekable; a band asked out of that order is counted as a breach of the contract.
// Optionally fails, as a reader would, at the band that holds row `failAt` (counted in the
// order).
class ScriptedRows final : public RowSource {
public:
    ScriptedRows(const Bytes& block, std::size_t width, std::size_t height, RowOrder order,
                 bool seekable, std::size_t failAt = SIZE_MAX)
        : block_(block), order_(order), seekable_(seekable), failAt_(failAt) {
        SetSize(width, height, 3);
    }
    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return seekable_; }
    Rows Read(std::size_t first, std::size_t count) override {
        if (failed_) return {};
        const bool next =
            order_ == RowOrder::BottomUp ? first == done_ : first + count + done_ == Height();
        if (!seekable_ && !next) ++breaches;
        if (failAt_ >= done_ && failAt_ < done_ + count) {
            failed_ = true;
            Reporter{}.Report("Read error");
            return {};
        }
        done_ += count;
        return Rows(block_).subspan(first * RowBytes(), count * RowBytes());
    }
    bool Finish() override {
        ++finishes;
        return !failed_;
    }
    bool Failed() const override { return failed_; }

    int breaches = 0;
    int finishes = 0;

private:
    const Bytes& block_;
    RowOrder order_;
    bool seekable_;
    std::size_t failAt_;
    std::size_t done_ = 0;  // rows handed out, in the order
    bool failed_ = false;
};

// A canonical block of width × height pixels with colour everywhere, the same every run.
Bytes NoisyBlock(std::size_t width, std::size_t height) {
    Bytes block(width * height * 3);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < block.size(); ++i) {
        state = state * 1103515245u + 12345u;
        block[i] = static_cast<std::uint8_t>((i * 7 + (state >> 24) / 4) & 0xFF);
    }
    return block;
}

struct Output {
    const char* name;
    FileKind kind;
    ConvertSettings settings;
};

std::vector<Output> EveryOutput() {
    return {
        {"jpeg colour", FileKind::Jpeg, {.quality = 80}},
        {"jpeg grey progressive",
         FileKind::Jpeg,
         {.quality = 60, .progressive = 1, .grayscale = 1}},
        {"bmp 24", FileKind::Bmp, {.bitsPerPixel = 24}},
        {"bmp 24 grey", FileKind::Bmp, {.grayscale = 1, .bitsPerPixel = 24}},
        {"bmp 8, 200 colours", FileKind::Bmp, {.bitsPerPixel = 8, .colorCount = 200}},
        {"bmp 4, 16 grey levels",
         FileKind::Bmp,
         {.grayscale = 1, .bitsPerPixel = 4, .colorCount = 16}},
        {"bmp 1, 2 colours", FileKind::Bmp, {.bitsPerPixel = 1, .colorCount = 2}},
        {"bmp 4, 16 colours refined",
         FileKind::Bmp,
         {.bitsPerPixel = 4, .colorCount = 16, .refine = true}},
        {"bmp 24 toned", FileKind::Bmp, {.bitsPerPixel = 24, .tone = {1.4, 0.8, 1.1}}},
        {"jpeg toned grey", FileKind::Jpeg, {.quality = 80, .grayscale = 1, .tone = {0, 1.2, 1}}},
        {"bmp 4 onto a panel's appearances, toned, blue noise",
         FileKind::Bmp,
         {.bitsPerPixel = 4,
          .colorCount = 3,
          .palette =
              *ParsePaletteText("#000000 #101010\n#ffffff #c0c8c8\n#ff0000 #871300\n", "panel")
                   .palette,
          .dither = Dither::BlueNoise,
          .tone = {1.2, 1, 1}}},
        {"bmp 4 onto a panel's appearances, Stucki at half strength",
         FileKind::Bmp,
         {.bitsPerPixel = 4,
          .colorCount = 3,
          .palette =
              *ParsePaletteText("#000000 #101010\n#ffffff #c0c8c8\n#ff0000 #871300\n", "panel")
                   .palette,
          .dither = Dither::Stucki,
          .ditherStrength = 0.5}},
        {"bmp 24 turned 90", FileKind::Bmp, {.turn = {90, Flip::None}}},
        {"jpeg turned 180 and flipped", FileKind::Jpeg, {.turn = {180, Flip::Horizontal}}},
        {"header rgb565 flipped",
         FileKind::CHeader,
         {.turn = {0, Flip::Vertical}, .panel = {.layout = PanelLayout::Rgb565, .name = "img"}}},
        {"raw rgb888", FileKind::Raw, {.panel = {.layout = PanelLayout::Rgb888}}},
        {"raw mono-v onto bw",
         FileKind::Raw,
         {.palette = *BuiltInPalette("bw"), .panel = {.layout = PanelLayout::MonoV}}},
        {"raw planes onto bwr",
         FileKind::Raw,
         {.palette = *BuiltInPalette("bwr"), .panel = {.layout = PanelLayout::Planes}}},
        {"xbm, a threshold, inverted",
         FileKind::Xbm,
         {.palette = *BuiltInPalette("bw"),
          .dither = Dither::None,
          .threshold = 100,
          .invert = true,
          .panel = {.layout = PanelLayout::MonoHLsb}}},
        {"lvgl I4, 16 quantized colours",
         FileKind::LvglBin,
         {.colorCount = 16, .panel = {.layout = PanelLayout::Bits4}}},
        {"lvgl C, L8 turned 270",
         FileKind::LvglC,
         {.turn = {270, Flip::None}, .panel = {.layout = PanelLayout::Bits8, .luma = true}}},
        // A turn asked for: a flip streams, a quarter turn holds the picture.
        {"bmp 24 turned right", FileKind::Bmp, {.bitsPerPixel = 24, .turn = {90, Flip::None}}},
        {"jpeg flipped upside down", FileKind::Jpeg, {.quality = 80, .turn = {0, Flip::Vertical}}},
        {"bmp 8 mirrored",
         FileKind::Bmp,
         {.bitsPerPixel = 8, .colorCount = 200, .turn = {0, Flip::Horizontal}}},
        {"bmp 4 grey, turned left and mirrored",
         FileKind::Bmp,
         {.grayscale = 1, .bitsPerPixel = 4, .colorCount = 16, .turn = {270, Flip::Horizontal}}},
    };
}

struct SourceKind {
    const char* name;
    RowOrder order;
    bool seekable;
};

constexpr SourceKind EverySource[] = {
    {"bottom-up, seekable (a BMP file)", RowOrder::BottomUp, true},
    {"bottom-up stream (a BMP pipe)", RowOrder::BottomUp, false},
    {"top-down stream (a JPEG file)", RowOrder::TopDown, false},
};

TEST(Stages, EveryOutputTakesRowsInTheSourcesOrderLeavesThemAndWritesWhatTheWholePictureGives) {
    test::ScratchDir dir;
    // Odd width: every BMP depth needs row filler. Tall enough for several bands of 8-bit rows.
    const std::size_t width = 37;
    const std::size_t height = 2500;
    const Bytes block = NoisyBlock(width, height);
    for (const Output& o : EveryOutput()) {
        SCOPED_TRACE(o.name);
        Picture picture;
        picture.pixels = AllocateBlock(block.size());
        std::copy(block.begin(), block.end(), picture.pixels.get());
        picture.width = static_cast<std::int32_t>(width);
        picture.height = static_cast<std::int32_t>(height);
        const std::string whole = dir.File("whole");
        ASSERT_TRUE(WritePicture(picture, whole, o.kind, o.settings));
        for (const SourceKind& s : EverySource) {
            SCOPED_TRACE(s.name);
            RecordingReporter reporter;
            ScriptedRows rows(block, width, height, s.order, s.seekable);
            const std::string streamed = dir.File("streamed");
            EXPECT_TRUE(WriteRows(rows, streamed, o.kind, o.settings));
            EXPECT_EQ(rows.breaches, 0);
            EXPECT_EQ(rows.finishes, 1);
            EXPECT_TRUE(reporter.texts.empty());
            EXPECT_TRUE(block == NoisyBlock(width, height)) << "the source's rows changed";
            EXPECT_TRUE(test::ReadBytes(streamed) == test::ReadBytes(whole));
        }
    }
}

TEST(Stages, ASourcesFailurePassesThroughEveryStageAndWriterWithoutAWordOfTheirOwn) {
    test::ScratchDir dir;
    const std::size_t width = 37;
    const std::size_t height = 2500;
    const Bytes block = NoisyBlock(width, height);
    for (const Output& o : EveryOutput()) {
        for (const SourceKind& s : EverySource) {
            for (const std::size_t failAt : {std::size_t{0}, height / 2, height - 1}) {
                SCOPED_TRACE(std::string(o.name) + ", " + s.name + ", failing at row " +
                             std::to_string(failAt));
                RecordingReporter reporter;
                ScriptedRows rows(block, width, height, s.order, s.seekable, failAt);
                const std::string output = dir.File("out");
                EXPECT_FALSE(WriteRows(rows, output, o.kind, o.settings));
                EXPECT_THAT(reporter.texts, ::testing::ElementsAre("Read error"));
                EXPECT_FALSE(fs::exists(output));
                EXPECT_THAT(test::Listing(dir.path()), ::testing::IsEmpty());
            }
        }
    }
}

TEST(JpegRowSource, GivesItsBandsTopRowFirstAndOnlyInThatOrder) {
    test::ScratchDir dir;
    const std::string path = dir.File("photo.jpg");
    test::WriteBytes(path, test::MakeJpeg({.width = 45, .height = 70}));
    Picture picture;
    ASSERT_TRUE(OpenJpeg(picture, path));
    const std::size_t rowBytes = 45 * 3;

    RecordingReporter reporter;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    JpegRowSource rows(file.get());
    ASSERT_TRUE(rows.Start());
    EXPECT_EQ(rows.Width(), 45u);
    EXPECT_EQ(rows.Height(), 70u);
    EXPECT_EQ(rows.Order(), RowOrder::TopDown);
    EXPECT_FALSE(rows.Seekable());
    // Rows 50..69, then 30..49, as OpenJpeg placed them in the picture.
    for (const std::size_t first : {50u, 30u}) {
        const Rows band = rows.Read(first, 20);
        ASSERT_FALSE(ReadFailed(band));
        ASSERT_EQ(band.size(), 20 * rowBytes);
        EXPECT_TRUE(std::equal(band.begin(), band.end(), picture.pixels.get() + first * rowBytes));
    }
    // Rows 0..29 are next; any other band is refused and the source has failed.
    EXPECT_TRUE(ReadFailed(rows.Read(0, 10)));
    EXPECT_TRUE(rows.Failed());
    EXPECT_TRUE(ReadFailed(rows.Read(20, 10)));
    EXPECT_TRUE(reporter.texts.empty());
}

TEST(JpegRowSource, ANonJpegFileFailsAtStartWithTheLibrarysMessage) {
    test::ScratchDir dir;
    const std::string path = dir.File("not.jpg");
    test::WriteBytes(path, {'B', 'M', 0, 0, 0, 0});
    RecordingReporter reporter;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    JpegRowSource rows(file.get());
    EXPECT_FALSE(rows.Start());
    EXPECT_TRUE(rows.Failed());
    EXPECT_EQ(rows.ReadAll(), nullptr);
    EXPECT_THAT(reporter.libraryTexts,
                ::testing::ElementsAre("Not a JPEG file: starts with 0x42 0x4d"));
    EXPECT_TRUE(reporter.texts.empty());
}

}  // namespace
}  // namespace pixelbay
