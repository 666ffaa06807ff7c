// SPDX-License-Identifier: MIT
// Save As to a firmware file: the window's picture written as pixelbay-convert writes it with
// the firmware dialog's choices, its C names from the file's name; the document stays as it
// was, and the choices are the firmware dialog's own, kept for the next export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "image/Picture.h"
#include "support/BmpBytes.h"
#include "support/Roads.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"

namespace pixelbay {
namespace {

using test::ReadBytes;
using test::ScratchDir;
using test::ScriptedShell;
using ::testing::ElementsAre;

// A small colour picture as a 24-bit BMP file, red-green-blue top row first.
test::Bytes Picture24() {
    test::Bytes rgb(9 * 5 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 41);
    return test::Plain24(9, 5, rgb);
}

TEST(FirmwareExport, SaveAsAFirmwareNameWritesItAndLeavesTheDocument) {
    ScratchDir dir;
    const std::string source = dir.File("logo.bmp");
    test::WriteBytes(source, Picture24());
    Picture picture;
    ConvertSettings settings;
    ScriptedShell shell;
    Document document(picture, settings, shell);
    ASSERT_EQ(document.Open(source), 1);

    ConvertSettings answer;
    answer.panel.layout = PanelLayout::MonoV;
    answer.palette = *BuiltInPalette("bw");
    answer.colorCount = 2;
    answer.threshold = 100;
    answer.dither = Dither::None;
    answer.invert = true;
    answer.turn = {90, Flip::Horizontal};
    const std::string header = dir.File("my logo.H");
    shell.saveChoices = {header, dir.File("again.raw"), dir.File("cancelled.xbm")};
    shell.firmwareAnswers = {answer, std::nullopt, std::nullopt};
    shell.calls.clear();
    EXPECT_EQ(document.SaveAs(), 1);
    EXPECT_EQ(shell.CallLine(), "ChooseSavePath AskFirmwareOptions Write");
    EXPECT_THAT(shell.firmwareKinds, ElementsAre(FileKind::CHeader));

    // The bytes of the road the converter takes, from the same picture and options.
    ConvertSettings expected = answer;
    expected.panel.name = "my_logo";
    ASSERT_TRUE(test::WritePicture(picture, dir.File("expected.h"), FileKind::CHeader, expected));
    EXPECT_EQ(ReadBytes(header), ReadBytes(dir.File("expected.h")));
    const test::Bytes text = ReadBytes(header);
    EXPECT_NE(std::string(text.begin(), text.end()).find("static const uint8_t my_logo["),
              std::string::npos);

    // Nothing of the document moved: the source, its kind, the proposal, the settings of the
    // JPEG and BMP dialogs.
    EXPECT_EQ(document.sourcePath(), source);
    EXPECT_EQ(document.sourceKind(), FileKind::Bmp);
    EXPECT_EQ(document.targetKind(), FileKind::None);
    EXPECT_EQ(document.targetPath(), source);
    EXPECT_EQ(document.lastWrittenPath(), header);
    EXPECT_TRUE(document.tempPath().empty());
    EXPECT_FALSE(settings.turn.Any());
    EXPECT_FALSE(settings.threshold.has_value());
    EXPECT_EQ(settings.palette.count, 0);

    // The next export starts from the choices made; Cancel writes nothing.
    shell.calls.clear();
    EXPECT_EQ(document.SaveAs(), 0);
    EXPECT_EQ(shell.CallLine(), "ChooseSavePath AskFirmwareOptions");
    ASSERT_EQ(shell.firmwareGiven.size(), 2u);
    EXPECT_EQ(shell.firmwareGiven[1].panel.layout, PanelLayout::MonoV);
    EXPECT_EQ(shell.firmwareGiven[1].turn.degrees, 90);
    EXPECT_EQ(shell.firmwareGiven[1].threshold, 100);
    EXPECT_THAT(shell.firmwareKinds, ElementsAre(FileKind::CHeader, FileKind::Raw));
    EXPECT_FALSE(std::filesystem::exists(dir.File("again.raw")));
    EXPECT_EQ(document.SaveAs(), 0);
    EXPECT_THAT(shell.firmwareKinds, ElementsAre(FileKind::CHeader, FileKind::Raw, FileKind::Xbm));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cancelled.xbm")));
}

TEST(FirmwareExport, FirmwareNamesByTheirExtension) {
    const struct {
        const char* path;
        FileKind kind;
    } Cases[] = {
        {"a.h", FileKind::CHeader}, {"dir.x/A.XBM", FileKind::Xbm}, {"a.raw", FileKind::Raw},
        {"a.c", FileKind::LvglC},   {"a.Bin", FileKind::LvglBin},   {"a.bmp", FileKind::None},
        {"a.jpg", FileKind::None},  {"h", FileKind::None},          {"dir.h/a", FileKind::None},
        {"a.hh", FileKind::None},   {"a.", FileKind::None},
    };
    for (const auto& c : Cases) EXPECT_EQ(FirmwareKindOfName(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace pixelbay
