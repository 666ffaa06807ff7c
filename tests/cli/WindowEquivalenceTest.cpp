// SPDX-License-Identifier: MIT
// pixelbay-convert writes the very bytes that the window program's Convert command writes for
// the same settings: both go through the same writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/Picture.h"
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

// The window's side: the option dialogs answer OK with the settings given; nothing else is
// ever asked in a conversion.
class AnsweringShell final : public Shell {
public:
    explicit AnsweringShell(const ConvertSettings& answer) : answer_(answer) {}
    std::optional<std::string> ChooseOpenPath(const std::string&) override { return {}; }
    std::optional<std::string> ChooseSavePath(FileKind, const std::string&) override { return {}; }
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
        return true;
    }
    bool AskFirmwareOptions(FileKind, ConvertSettings&) override { return false; }
    void UpdateTitle() override {}

private:
    ConvertSettings answer_;
};

// The settings the window's dialogs give, made whole: gcc 12 at -O3 takes the rest of a
// settings aggregate initialised in a table for uninitialised.
ConvertSettings Settings(std::int32_t quality, std::int32_t progressive, std::int32_t grayscale,
                         std::int32_t bits, std::int32_t colors) {
    ConvertSettings settings;
    settings.quality = quality;
    settings.progressive = progressive;
    settings.grayscale = grayscale;
    settings.bitsPerPixel = bits;
    settings.colorCount = colors;
    return settings;
}

TEST(WindowEquivalence, SameBytesAsTheConvertCommand) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    // A photo-like source with many colours, made by ImageMagick's own plasma generator.
    const std::string photo = dir.File("photo.jpg");
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 61x37 -seed 7 plasma:fractal -quality 92 " +
                               ShellQuote(photo) + " && /usr/bin/convert " + ShellQuote(photo) +
                               " -type truecolor BMP3:" + ShellQuote(bmp)),
              0);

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
            window = ReadBytes(document.tempPath);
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

// The window's picture, as the window opened it, written as a firmware file (the road a Save As
// of the window takes) is the converter's file of the same options, byte for byte.
TEST(WindowEquivalence, FirmwareFilesFromTheWindowsPictureAreTheConvertersBytes) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    const std::string photo = dir.File("photo.jpg");
    const std::string bmp = dir.File("photo.bmp");
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 61x37 -seed 7 plasma:fractal -quality 92 " +
                               ShellQuote(photo) + " && /usr/bin/convert " + ShellQuote(photo) +
                               " -type truecolor BMP3:" + ShellQuote(bmp)),
              0);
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
