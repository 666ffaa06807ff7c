// SPDX-License-Identifier: MIT
// pixelbay-convert writes the very bytes that the window program's Convert command writes for
// the same settings, and that Save As then writes from the conversion shown: both go through
// the same writers, from the picture as it was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/Picture.h"
#include "quantize/FixedPalette.h"
#include "support/Roads.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/Shell.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;
using test::ShellQuote;

// The window's side: the option dialogs answer OK with the settings given (the BMP dialog with
// its palette and dithering too), the Save As chooser with `saveAs`; nothing else is ever asked.
class AnsweringShell final : public Shell {
public:
    explicit AnsweringShell(const ConvertSettings& answer) : answer_(answer) {}
    std::string saveAs;
    std::optional<std::string> ChooseOpenPath(const std::string&) override { return {}; }
    std::optional<std::string> ChooseSavePath(FileKind, const std::string&) override {
        return saveAs;
    }
    bool AskJpegOptions(ConvertSettings& settings) override {
        settings.quality = answer_.quality;
        settings.progressive = answer_.progressive;
        settings.grayscale = answer_.grayscale;
        return true;
    }
    bool AskBmpOptions(ConvertSettings& settings) override {
        settings.grayscale = answer_.grayscale;
        settings.bitsPerPixel = answer_.bitsPerPixel;
        settings.colorCount = answer_.colorCount;
        settings.palette = answer_.palette;
        settings.dither = answer_.dither;
        return true;
    }
    std::optional<ResizeRequest> AskResize(std::int32_t, std::int32_t) override {
        ADD_FAILURE() << "no resize is asked for";
        return {};
    }
    bool AskPngOptions(ConvertSettings& settings) override { return AskBmpOptions(settings); }
    bool AskFirmwareOptions(FileKind, ConvertSettings&) override { return false; }
    void UpdateTitle() override {}

private:
    ConvertSettings answer_;
};

// The settings the window's dialogs give, made whole: gcc 12 at -O3 takes the rest of a
// settings aggregate initialised in a table for uninitialised.
ConvertSettings Settings(std::int32_t quality, std::int32_t progressive, std::int32_t grayscale,
                         std::int32_t bits, std::int32_t colors,
                         std::optional<FixedPalette> palette = std::nullopt) {
    ConvertSettings settings;
    if (palette) settings.palette = *palette;
    settings.quality = quality;
    settings.progressive = progressive;
    settings.grayscale = grayscale;
    settings.bitsPerPixel = bits;
    settings.colorCount = colors;
    return settings;
}

// What pixelbay-convert writes from `input` with `args`, into `output`.
Bytes Converted(const std::string& input, const std::string& output,
                const std::vector<std::string>& args) {
    std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM) + " --overwrite";
    // Appended piece by piece: "literal" + string trips gcc 12's -Wrestrict.
    for (const std::string& word : args) (command += ' ') += ShellQuote(word);
    (command += ' ') += ShellQuote(input);
    (command += ' ') += ShellQuote(output);
    EXPECT_EQ(test::RunCommand(command), 0);
    return ReadBytes(output);
}

// A photo-like source with many colours, made by ImageMagick's own plasma generator, as a
// JPEG file and a 24-bit BMP file of the same pixels: the exit status of making them.
int MakePhotos(const std::string& photo, const std::string& bmp) {
    return test::RunCommand("/usr/bin/convert -size 61x37 -seed 7 plasma:fractal -quality 92 " +
                            ShellQuote(photo) + " && /usr/bin/convert " + ShellQuote(photo) +
                            " -type truecolor BMP3:" + ShellQuote(bmp));
}

TEST(WindowEquivalence, SameBytesAsTheConvertCommand) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    const std::string photo = dir.File("photo.jpg");
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(MakePhotos(photo, bmp), 0);

    const struct {
        const char* name;
        std::string input;
        FileKind kind;
        ConvertSettings settings;
        std::vector<std::string> args;
    } Cases[] = {
        // clang-format off
        {"JPEG quality 40 from a BMP", bmp, FileKind::Jpeg, Settings(40, 0, 0, 24, 16777216),
         {"--quality", "40"}},
        {"progressive grey JPEG", photo, FileKind::Jpeg, Settings(90, 1, 1, 24, 16777216),
         {"--quality", "90", "--progressive", "--grayscale"}},
        {"24-bit BMP", photo, FileKind::Bmp, Settings(70, 0, 0, 24, 16777216), {}},
        {"8-bit BMP, 200 colours", photo, FileKind::Bmp, Settings(70, 0, 0, 8, 200),
         {"--bits", "8", "--colors", "200"}},
        {"4-bit BMP, 16 colours", bmp, FileKind::Bmp, Settings(70, 0, 0, 4, 16), {"--bits", "4"}},
        {"1-bit grey BMP", photo, FileKind::Bmp, Settings(70, 0, 1, 1, 2),
         {"--bits", "1", "--grayscale"}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Bytes window;
        {
            Picture picture;
            ConvertSettings settings;
            AnsweringShell shell(c.settings);
            Document document(picture, settings, shell);
            ASSERT_EQ(document.Open(c.input), 1);
            ASSERT_NE(document.ConvertTo(c.kind), 0);
            window = ReadBytes(document.tempPath());
        }
        const std::string output = dir.File(c.kind == FileKind::Jpeg ? "cli.jpg" : "cli.bmp");
        std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM) + " --overwrite";
        // Appended piece by piece: "literal" + string trips gcc 12's -Wrestrict.
        for (const std::string& word : c.args) (command += ' ') += ShellQuote(word);
        (command += ' ') += ShellQuote(c.input);
        (command += ' ') += ShellQuote(output);
        ASSERT_EQ(test::RunCommand(command), 0);
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(ReadBytes(output), window);
    }
}

// Convert To, then Save As, as the window runs them (each followed by Reload): both files are
// the converter's, byte for byte, for every depth and palette kind. The saved file is written
// from the picture as it was opened, not from the conversion shown (decoded again, its colours
// would be quantized a second time: the same pixels, another palette order).
TEST(WindowEquivalence, SaveAsAfterAConversionWritesTheConvertersBytes) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    const std::string photo = dir.File("photo.jpg");
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(MakePhotos(photo, bmp), 0);
    const FixedPalette epaper = *BuiltInPalette("epaper7");
    const struct {
        const char* name;
        std::string input;
        FileKind kind;
        ConvertSettings settings;
        std::vector<std::string> args;
    } Cases[] = {
        // clang-format off
        {"4-bit, 16 colours", bmp, FileKind::Bmp, Settings(70, 0, 0, 4, 16), {"--bits", "4"}},
        {"4-bit, 16 colours from a JPEG", photo, FileKind::Bmp, Settings(70, 0, 0, 4, 16),
         {"--bits", "4", "--colors", "16"}},
        {"4-bit, 5 colours", photo, FileKind::Bmp, Settings(70, 0, 0, 4, 5),
         {"--bits", "4", "--colors", "5"}},
        {"8-bit, 200 colours", bmp, FileKind::Bmp, Settings(70, 0, 0, 8, 200),
         {"--bits", "8", "--colors", "200"}},
        {"1-bit, 2 colours", photo, FileKind::Bmp, Settings(70, 0, 0, 1, 2), {"--bits", "1"}},
        {"8-bit, 256 greys", photo, FileKind::Bmp, Settings(70, 0, 1, 8, 256),
         {"--bits", "8", "--grayscale"}},
        {"4-bit, 16 greys", bmp, FileKind::Bmp, Settings(70, 0, 1, 4, 16),
         {"--bits", "4", "--grayscale"}},
        {"1-bit grey", photo, FileKind::Bmp, Settings(70, 0, 1, 1, 2),
         {"--bits", "1", "--grayscale"}},
        {"a fixed palette at 4 bits", photo, FileKind::Bmp, Settings(70, 0, 0, 4, 7, epaper),
         {"--palette", "epaper7", "--bits", "4"}},
        {"a fixed palette, grey", bmp, FileKind::Bmp, Settings(70, 0, 1, 8, 7, epaper),
         {"--palette", "epaper7", "--bits", "8", "--grayscale"}},
        {"16-bit", photo, FileKind::Bmp, Settings(70, 0, 0, 16, 65536), {"--bits", "16"}},
        {"24-bit", photo, FileKind::Bmp, Settings(70, 0, 0, 24, 16777216), {}},
        {"24-bit grey", bmp, FileKind::Bmp, Settings(70, 0, 1, 24, 16777216), {"--grayscale"}},
        {"JPEG quality 40", bmp, FileKind::Jpeg, Settings(40, 0, 0, 24, 16777216),
         {"--quality", "40"}},
        {"JPEG from a JPEG, progressive grey", photo, FileKind::Jpeg,
         Settings(85, 1, 1, 24, 16777216), {"--quality", "85", "--progressive", "--grayscale"}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const char* extension = c.kind == FileKind::Jpeg ? ".jpg" : ".bmp";
        const Bytes converter =
            Converted(c.input, dir.File(std::string("cli") + extension), c.args);
        ASSERT_FALSE(converter.empty());
        Picture picture;
        ConvertSettings settings;
        AnsweringShell shell(c.settings);
        shell.saveAs = dir.File(std::string("saved") + extension);
        Document document(picture, settings, shell);
        ASSERT_EQ(document.Open(c.input), 1);
        ASSERT_NE(document.ConvertTo(c.kind), 0);
        document.Reload();
        EXPECT_EQ(ReadBytes(document.tempPath()), converter) << "the conversion shown";
        ASSERT_NE(document.SaveAs(), 0);
        document.Reload();
        EXPECT_EQ(ReadBytes(shell.saveAs), converter) << "the file saved";
        ASSERT_TRUE(document.conversion().has_value());
        EXPECT_TRUE(document.conversion()->saved);
    }
}

// The window's picture, as the window opened it, written as a firmware file (the road a Save As
// of the window takes) is the converter's file of the same options, byte for byte.
TEST(WindowEquivalence, FirmwareFilesFromTheWindowsPictureAreTheConvertersBytes) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    const std::string photo = dir.File("photo.jpg");
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(MakePhotos(photo, bmp), 0);
    const auto settings = [](PanelLayout layout, const char* palette, std::int32_t colors) {
        ConvertSettings s;
        s.panel.layout = layout;
        s.panel.name = "out";
        if (palette != nullptr) s.palette = *BuiltInPalette(palette);
        s.colorCount = colors;
        return s;
    };
    ConvertSettings xbm = settings(PanelLayout::MonoHLsb, "bw", 2);
    xbm.threshold = 120;
    xbm.dither = Dither::None;
    xbm.invert = true;
    ConvertSettings turned = settings(PanelLayout::Rgb888, nullptr, 16777216);
    turned.turn = {90, Flip::Vertical};
    ConvertSettings luma = settings(PanelLayout::Bits8, nullptr, 256);
    luma.grayscale = 1;
    luma.panel.luma = true;
    const struct {
        const char* name;
        std::string input;
        FileKind kind;
        ConvertSettings settings;
        std::vector<std::string> args;
        const char* output;
    } Cases[] = {
        {"RGB565 header from a JPEG",
         photo,
         FileKind::CHeader,
         settings(PanelLayout::Rgb565, nullptr, 16777216),
         {},
         "out.h"},
        {"XBM from a BMP, a threshold, inverted",
         bmp,
         FileKind::Xbm,
         xbm,
         {"--threshold", "120", "--invert"},
         "out.xbm"},
        {"planes, dithered",
         photo,
         FileKind::Raw,
         settings(PanelLayout::Planes, "bwr", 3),
         {"--layout", "planes"},
         "out.raw"},
        {"turned and flipped RGB888",
         bmp,
         FileKind::Raw,
         turned,
         {"--layout", "rgb888", "--rotate", "90", "--flip", "vertical"},
         "out.raw"},
        {"LVGL I4, 16 quantized colours",
         photo,
         FileKind::LvglBin,
         settings(PanelLayout::Bits4, nullptr, 16),
         {"--to", "lvgl", "--layout", "4"},
         "out.bin"},
        {"LVGL C, L8",
         bmp,
         FileKind::LvglC,
         luma,
         {"--to", "lvgl", "--layout", "8", "--grayscale"},
         "out.c"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        FileKind kind = FileKind::None;
        ASSERT_EQ(test::OpenPicture(picture, c.input, kind), 1);
        const std::string window = dir.File("window.out");
        ASSERT_TRUE(test::WritePicture(picture, window, c.kind, c.settings));
        std::string command = ShellQuote(PIXELBAY_CONVERT_PROGRAM) + " --overwrite";
        for (const std::string& word : c.args) (command += ' ') += ShellQuote(word);
        (command += ' ') += ShellQuote(c.input);
        (command += ' ') += ShellQuote(dir.File(c.output));
        ASSERT_EQ(test::RunCommand(command), 0);
        EXPECT_EQ(ReadBytes(dir.File(c.output)), ReadBytes(window));
    }
}

}  // namespace
}  // namespace pixelbay
