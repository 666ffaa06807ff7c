// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bmp/BmpFormat.h"
#include "image/Picture.h"
#include "support/BmpBytes.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ConvertFile;
using test::Listing;
using test::OpenPicture;
using test::ReadBytes;
using test::RecordingReporter;
using test::ScratchDir;
using test::ScriptedShell;
using test::WriteBytes;
using test::WritePicture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::int32_t Width = 16;
constexpr std::int32_t Height = 12;
const std::string PhotoJpeg = std::string(PIXELBAY_TEST_DATA_DIR) + "/workflow/photo.jpg";

// A 24-bit BMP file of a colour gradient (or of noise, which compresses badly), rows bottom
// first and padded to 4 bytes.
Bytes Bmp24(std::int32_t width, std::int32_t height, bool noise = false) {
    std::uint32_t state = 12345;
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    // Filled in file order (bottom row first; blue, green, red) so the noise is the same.
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int32_t y = height - 1 - row;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[2] = static_cast<std::uint8_t>((x + y) * 9);  // blue
            pixel[1] = static_cast<std::uint8_t>(y * 20);       // green
            pixel[0] = static_cast<std::uint8_t>(x * 16);       // red
            for (int k = 0; noise && k < 3; ++k) {
                state = state * 1103515245u + 12345u;
                pixel[2 - k] = static_cast<std::uint8_t>(state >> 16);
            }
        }
    }
    return test::Plain24(width, height, rgb);
}

// What a file holds, read from its header alone: "missing", "empty", "bmp <bits>",
// "jpeg baseline|progressive <components>", "png <bit depth> <colour type>" or "other".
std::string Describe(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return "missing";
    const Bytes bytes = ReadBytes(path);
    if (bytes.empty()) return "empty";
    if (bytes.size() >= bmp::BitCount.offset + bmp::BitCount.width && bytes[0] == 'B' &&
        bytes[1] == 'M') {
        return "bmp " + std::to_string(bmp::Get(bytes.data(), bmp::BitCount));
    }
    if (bytes.size() >= 26 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N') {
        return "png " + std::to_string(bytes[24]) + " " + std::to_string(bytes[25]);
    }
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        std::size_t at = 2;
        while (at + 9 < bytes.size() && bytes[at] == 0xFF) {
            const std::uint8_t marker = bytes[at + 1];
            if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
                return std::string("jpeg ") + (marker == 0xC2 ? "progressive " : "baseline ") +
                       std::to_string(bytes[at + 9]);
            }
            at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
        }
    }
    return "other";
}

// Points TMPDIR at a directory while it lives.
class TemporaryDirectoryOverride {
public:
    explicit TemporaryDirectoryOverride(const std::string& directory) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", directory.c_str(), 1);
    }
    ~TemporaryDirectoryOverride() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> previous_;
};

ConvertSettings JpegDialogValues() {
    ConvertSettings settings;
    settings.quality = 85;
    settings.progressive = 1;
    return settings;
}

ConvertSettings BmpDialogValues(std::int32_t bits = 8, std::int32_t colors = 256) {
    ConvertSettings settings;
    settings.bitsPerPixel = bits;
    settings.colorCount = colors;
    return settings;
}

// One run of the program: a scratch directory that is also the temporary directory's parent,
// the picture, settings, a scripted window, a recorder for messages and the document.
struct Session {
    ScratchDir dir;
    std::string tmp = MakeDirectory(dir.File("tmp"));
    TemporaryDirectoryOverride tmpOverride{tmp};
    Picture picture;
    ConvertSettings settings;
    ScriptedShell shell;
    RecordingReporter reporter;
    Document document{picture, settings, shell};

    static std::string MakeDirectory(const std::string& path) {
        fs::create_directories(path);
        return path;
    }
    std::string File(const std::string& name) const { return dir.File(name); }

    // Writes a BMP (kind Bmp or None) or a JPEG source into the scratch directory.
    std::string WriteSource(FileKind kind) {
        if (kind == FileKind::Jpeg) {
            WriteBytes(File("src.jpg"), ReadBytes(PhotoJpeg));
            return File("src.jpg");
        }
        WriteBytes(File("src.bmp"), Bmp24(Width, Height));
        return File("src.bmp");
    }
};

// Checks that a written image file decodes, with an independent decoder, to the source's size.
void ExpectDecodesToSourceSize(const std::string& path) {
    if (!test::HavePillow()) return;
    const auto image = test::DecodeWithPillow(path);
    ASSERT_TRUE(image.has_value()) << path;
    EXPECT_EQ(image->width, Width);
    EXPECT_EQ(image->height, Height);
}

// ---------------------------------------------------------------------------------------------
// Small pure helpers

TEST(Document, FileTitleIsTheTextAfterTheLastSlash) {
    const std::string longName(600, 'n');
    const struct {
        const char* name;
        std::string path;
        std::string title;
    } Cases[] = {
        // clang-format off
        {"full path", "/home/u/pics/a.bmp", "a.bmp"},
        {"no slash", "a.bmp", "a.bmp"},
        {"ends in a slash", "/home/u/", ""},
        {"backslash is an ordinary character", "/x/C:\\images\\a.bmp", "C:\\images\\a.bmp"},
        {"beyond 260 characters", "/d/" + longName + "/" + longName + ".jpg", longName + ".jpg"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTitle(c.path), c.title);
    }
}

TEST(Document, PathEndingIsTheLastThreeCharactersExactly) {
    const struct {
        const char* path;
        const char* kindName;
        bool ends;
    } Cases[] = {
        // clang-format off
        {"/a/b.jpg", "jpg", true},   {"/a/b.bmp", "bmp", true}, {"/a/b.JPG", "jpg", false},
        {"/a/b.jpeg", "jpg", false}, {"/a/bjpg", "jpg", true},  {"pg", "jpg", false},
        {"jpg", "jpg", true},        {"", "jpg", false},        {"/a/b.tmp", "bmp", false},
        {"/a/b.jpg", "bmp", false},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EndsInKindName(c.path, c.kindName), c.ends);
    }
}

TEST(Document, SaveAsProposalReplacesTheExtensionOfTheFileName) {
    const struct {
        const char* name;
        const char* source;
        FileKind targetKind;
        const char* path;
        const char* title;
    } Cases[] = {
        // clang-format off
        {"to JPEG", "/p/a.bmp", FileKind::Jpeg, "/p/a.jpg", "a.jpg"},
        {"to BMP", "/p/a.jpg", FileKind::Bmp, "/p/a.bmp", "a.bmp"},
        {"last dot only", "/p/a.b.c.jpg", FileKind::Bmp, "/p/a.b.c.bmp", "a.b.c.bmp"},
        {"upper-case extension", "/p/A.JPG", FileKind::Bmp, "/p/A.bmp", "A.bmp"},
        {"long extension", "/p/a.jpeg", FileKind::Jpeg, "/p/a.jpg", "a.jpg"},
        {"no dot: appended", "/p/photo", FileKind::Jpeg, "/p/photo.jpg", "photo.jpg"},
        {"dot in a directory only", "/p.d/photo", FileKind::Bmp, "/p.d/photo.bmp", "photo.bmp"},
        {"hidden file", "/p/.photo", FileKind::Jpeg, "/p/.photo.jpg", ".photo.jpg"},
        {"no target kind: unchanged", "/p/a.bmp", FileKind::None, "/p/a.bmp", "a.bmp"},
        {"no directory", "a.bmp", FileKind::Jpeg, "a.jpg", "a.jpg"},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        ConvertSettings settings;
        ScriptedShell shell;
        Document document(picture, settings, shell);
        document.SetSourcePath(c.source);
        document.SetTargetKind(c.targetKind);
        document.ProposeSaveTarget();
        EXPECT_EQ(document.targetPath(), c.path);
        EXPECT_EQ(document.TargetTitle(), c.title);
        EXPECT_EQ(document.sourcePath(), c.source) << "the source is not touched";
    }
}

TEST(Document, StartsEmptyWithBothKindsNone) {
    Picture picture;
    ConvertSettings settings;
    ScriptedShell shell;
    Document document(picture, settings, shell);
    EXPECT_EQ(document.sourceKind(), FileKind::None);
    EXPECT_EQ(document.targetKind(), FileKind::None);
    for (const std::string* field :
         {&document.tempPath(), &document.lastTempPath(), &document.targetPath(),
          &document.sourcePath(), &document.lastWrittenPath()}) {
        EXPECT_TRUE(field->empty());
    }
    EXPECT_EQ(document.SourceTitle(), "");
    EXPECT_EQ(document.TargetTitle(), "");
    EXPECT_EQ(KindName(FileKind::Jpeg), "jpg");
    EXPECT_EQ(KindName(FileKind::Bmp), "bmp");
    EXPECT_EQ(settings.quality, 70);
    EXPECT_EQ(settings.progressive, 0);
    EXPECT_EQ(settings.grayscale, 0);
    EXPECT_EQ(settings.bitsPerPixel, 24);
    EXPECT_EQ(settings.colorCount, 16777216);
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(Document, OpenDecidesTheKindByContentAlone) {
    const Bytes bmp = Bmp24(Width, Height);
    const Bytes jpeg = ReadBytes(PhotoJpeg);
    ASSERT_FALSE(jpeg.empty());
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    const Bytes gif =
        test::MakeGif(Width, Height, test::Colours(4), {test::PatternFrame(Width, Height, 4)});
    const struct {
        const char* name;
        const char* fileName;
        std::optional<Bytes> content;  // nothing: the file does not exist
        std::int32_t result;
        FileKind kind;
        std::vector<std::string> texts;
        bool libraryMessage;
    } Cases[] = {
        // clang-format off
        {.name = "BMP named .jpg", .fileName = "a.jpg", .content = bmp, .result = 1,
         .kind = FileKind::Bmp, .texts = {}, .libraryMessage = false},
        {.name = "JPEG named .bmp", .fileName = "a.bmp", .content = jpeg, .result = 1,
         .kind = FileKind::Jpeg, .texts = {}, .libraryMessage = false},
        {.name = "BMP without extension", .fileName = "picture", .content = bmp, .result = 1,
         .kind = FileKind::Bmp, .texts = {}, .libraryMessage = false},
        {.name = "empty file", .fileName = "a.jpg", .content = Bytes{}, .result = 0,
         .kind = FileKind::None,
         .texts = {"a.jpg: an empty file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP"},
         .libraryMessage = false},
        {.name = "one byte is not tried as JPEG", .fileName = "a.jpg", .content = Bytes{0xFF},
         .result = 0, .kind = FileKind::None,
         .texts = {"a.jpg: a file of a kind Pixelbay does not know; Pixelbay reads JPEG, PNG, "
                   "GIF, WebP, HEIC and BMP"},
         .libraryMessage = false},
        {.name = "damaged BMP is not tried as JPEG", .fileName = "a.bmp",
         .content = Bytes(bmp.begin(), bmp.begin() + 30), .result = -24, .kind = FileKind::None,
         .texts = {"Read error"}, .libraryMessage = false},
        {.name = "text", .fileName = "a.jpg", .content = text, .result = 0,
         .kind = FileKind::None,
         .texts = {"a.jpg: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP"},
         .libraryMessage = false},
        {.name = "a damaged JPEG file keeps the library's message", .fileName = "a.bmp",
         .content = Bytes{0xFF, 0xD8, 0xFF, 0x00}, .result = 0, .kind = FileKind::None,
         .texts = {"File type is not supported!"}, .libraryMessage = true},
        {.name = "GIF named .jpg", .fileName = "a.jpg", .content = gif, .result = 1,
         .kind = FileKind::Gif, .texts = {}, .libraryMessage = false},
        {.name = "missing file", .fileName = "gone.bmp", .content = std::nullopt, .result = -22,
         .kind = FileKind::None, .texts = {"Can't open file for reading"}, .libraryMessage = false},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string path = s.File(c.fileName);
        if (c.content) WriteBytes(path, *c.content);
        s.document.SetTargetKind(FileKind::Jpeg);  // as a conversion of an earlier file left it
        s.document.SetTargetPath(s.File("earlier.jpg"));

        EXPECT_EQ(s.document.Open(path), c.result);
        EXPECT_EQ(s.document.sourcePath(), path);
        EXPECT_EQ(s.document.SourceTitle(), c.fileName);
        EXPECT_EQ(s.document.sourceKind(), c.kind);
        EXPECT_THAT(s.reporter.texts, ElementsAreArray(c.texts));
        EXPECT_EQ(!s.reporter.libraryTexts.empty(), c.libraryMessage);
        EXPECT_EQ(s.document.targetPath(), s.File("earlier.jpg")) << "Open keeps the target path";
        if (c.result == 1) {
            EXPECT_EQ(s.document.targetKind(), FileKind::None);
            EXPECT_EQ(s.shell.CallLine(), "Read UpdateTitle");
            ASSERT_NE(s.picture.pixels, nullptr);
            EXPECT_EQ(s.picture.width, Width);
            EXPECT_EQ(s.picture.height, Height);
        } else {
            EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg) << "a failed Open keeps it";
            EXPECT_EQ(s.shell.CallLine(), "Read") << "no caption refresh";
            EXPECT_EQ(s.picture.pixels, nullptr);
        }
    }
}

TEST(Document, OpenChooserPicksOrCancelsWithoutTouchingTheOpenFile) {
    Session s;
    const std::string bmp = s.WriteSource(FileKind::Bmp);
    const std::string jpeg = s.WriteSource(FileKind::Jpeg);
    s.shell.openChoices = {bmp, std::nullopt, jpeg};

    EXPECT_EQ(s.document.Open(std::nullopt), 1);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
    EXPECT_EQ(s.document.SourceTitle(), "src.bmp");
    const std::uint8_t* shown = s.picture.pixels.get();

    s.document.SetTargetKind(FileKind::Jpeg);
    EXPECT_EQ(s.document.Open(std::nullopt), 0) << "cancelled";
    EXPECT_EQ(s.document.sourcePath(), bmp);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp) << "the earlier kind stays";
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    EXPECT_EQ(s.picture.pixels.get(), shown);

    EXPECT_EQ(s.document.Open(std::nullopt), 1);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Jpeg);
    EXPECT_EQ(s.document.SourceTitle(), "src.jpg");
    EXPECT_EQ(s.document.targetKind(), FileKind::None);
    EXPECT_EQ(s.shell.CallLine(),
              "ChooseOpenPath Read UpdateTitle ChooseOpenPath ChooseOpenPath Read UpdateTitle");
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(Document, PathsLongerThan260CharactersWork) {
    Session s;
    fs::path deep = s.dir.path();
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string source = (deep / "picture.bmp").string();
    ASSERT_GT(source.size(), 400u);
    WriteBytes(source, Bmp24(Width, Height));
    ASSERT_EQ(s.document.Open(source), 1);
    EXPECT_EQ(s.document.SourceTitle(), "picture.bmp");

    s.shell.jpegAnswers = {JpegDialogValues()};
    s.reporter.answers = {Answer::Yes};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    ASSERT_EQ(s.document.Save(SaveTarget::Source, false), 1);
    const std::string written = (deep / "picture.jpg").string();
    EXPECT_EQ(s.document.lastWrittenPath(), written);
    EXPECT_EQ(s.document.sourcePath(), written);
    EXPECT_EQ(s.document.SourceTitle(), "picture.jpg");
    EXPECT_EQ(Describe(written), "jpeg progressive 3");
}

// ---------------------------------------------------------------------------------------------
// Reload

TEST(Document, ReloadReadsTheFileWrittenLastAsTheTargetKindSays) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    const std::uint8_t* shown = s.picture.pixels.get();
    EXPECT_EQ(s.document.Reload(), 1) << "no target kind: nothing to read";
    EXPECT_EQ(s.picture.pixels.get(), shown);

    // A conversion to 4 bits: the picture then shows the file's reduced colours and depth.
    s.shell.bmpAnswers = {BmpDialogValues(4, 16)};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    EXPECT_EQ(Describe(s.document.lastWrittenPath()), "bmp 4");
    EXPECT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.picture.sourceBitDepth, 4);
    if (const auto decoded = test::DecodeWithPillow(s.document.lastWrittenPath())) {
        EXPECT_EQ(test::CanonicalToRgb(s.picture.pixels.get(), s.picture.width, s.picture.height),
                  decoded->rgb);
    }

    // A conversion to JPEG, decoded again by the system's libjpeg through djpeg.
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string before = s.document.sourcePath();
    EXPECT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.document.sourcePath(), before) << "Reload changes no field";
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    if (test::HaveProgram("/usr/bin/djpeg")) {
        const std::string ppm = s.File("reload.ppm");
        ASSERT_EQ(test::RunCommand("/usr/bin/djpeg -outfile " + test::ShellQuote(ppm) + " " +
                                   test::ShellQuote(s.document.lastWrittenPath())),
                  0);
        const auto decoded = test::ReadPnm(ppm);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(test::CanonicalToRgb(s.picture.pixels.get(), s.picture.width, s.picture.height),
                  decoded->rgb);
    }

    // A JPEG reload that fails says so.
    fs::remove(s.document.lastWrittenPath());
    EXPECT_EQ(s.document.Reload(), 0);
    EXPECT_FALSE(s.reporter.texts.empty());
}

// ---------------------------------------------------------------------------------------------
// The save engine: every row of the decision table

enum class Via { Convert, SaveAs, SaveCommand };

struct SaveCase {
    const char* name;
    Via via;
    FileKind targetKind;
    FileKind sourceKind;  // Bmp or None: the source is src.bmp; Jpeg: src.jpg
    const char* path;     // where Save As or the conversion writes; unused for the Save command
    std::optional<bool> dialogOk = std::nullopt;  // the options dialog's answer, when one shows
    std::optional<Answer> rename = std::nullopt;  // the rename prompt's answer, when one shows
    std::int32_t bits = 24;                       // settings left by an earlier dialog
    const char* calls = "";                       // the Shell calls, in order
    std::int32_t result = 0;
    std::vector<std::string> texts = {};
    const char* offeredKind = nullptr;  // the rename prompt: upper-case kind and offered name
    const char* offered = nullptr;
    std::vector<std::pair<const char*, const char*>> files = {};  // "source": the source's bytes
    const char* sourceAfter = "";
    FileKind sourceKindAfter = FileKind::None;
    FileKind targetKindAfter = FileKind::None;
    const char* lastWritten = "";  // "" = still nothing written
};

constexpr auto J = FileKind::Jpeg;
constexpr auto B = FileKind::Bmp;
constexpr auto P = FileKind::Png;
constexpr auto N = FileKind::None;
const char* const Write = "UpdateTitle Write";
const char* const WriteAndAdopt = "UpdateTitle Write UpdateTitle";
const char* const JpegWrite = "UpdateTitle AskJpegOptions Write";
const char* const BmpWrite = "UpdateTitle AskBmpOptions Write";

// clang-format off
const SaveCase SaveCases[] = {
    // clang-format off
    // Conversions: the temporary name ends in neither kind name; the options are always asked.
    {.name = "conversion to JPEG asks the options and writes with them", .via = Via::Convert,
     .targetKind = J, .sourceKind = B, .path = "c.tmp", .dialogOk = true, .calls = JpegWrite,
     .result = 1, .files = {{"c.tmp", "jpeg progressive 3"}}, .sourceAfter = "src.bmp",
     .sourceKindAfter = B, .targetKindAfter = J, .lastWritten = "c.tmp"},
    {.name = "conversion to JPEG cancelled in the options", .via = Via::Convert, .targetKind = J,
     .sourceKind = B, .path = "c.tmp", .dialogOk = false, .calls = "UpdateTitle AskJpegOptions",
     .files = {{"c.tmp", "missing"}}, .sourceAfter = "src.bmp", .sourceKindAfter = B,
     .targetKindAfter = J},
    {.name = "conversion to BMP asks the options and writes with them", .via = Via::Convert,
     .targetKind = B, .sourceKind = J, .path = "c.tmp", .dialogOk = true, .calls = BmpWrite,
     .result = 1, .files = {{"c.tmp", "bmp 8"}}, .sourceAfter = "src.jpg", .sourceKindAfter = J,
     .targetKindAfter = B, .lastWritten = "c.tmp"},
    {.name = "conversion to BMP cancelled in the options", .via = Via::Convert, .targetKind = B,
     .sourceKind = J, .path = "c.tmp", .dialogOk = false, .calls = "UpdateTitle AskBmpOptions",
     .files = {{"c.tmp", "missing"}}, .sourceAfter = "src.jpg", .sourceKindAfter = J,
     .targetKindAfter = B},
    {.name = "conversion to PNG asks its depth options and writes a palette PNG",
     .via = Via::Convert, .targetKind = P, .sourceKind = J, .path = "c.tmp", .dialogOk = true,
     .calls = "UpdateTitle AskPngOptions Write", .result = 1, .files = {{"c.tmp", "png 8 3"}}, .sourceAfter = "src.jpg",
     .sourceKindAfter = J, .targetKindAfter = P, .lastWritten = "c.tmp"},
    {.name = "PNG target under .png", .via = Via::SaveAs, .targetKind = P, .sourceKind = B,
     .path = "out.png", .calls = WriteAndAdopt, .result = 1, .files = {{"out.png", "png 8 2"}},
     .sourceAfter = "out.png", .sourceKindAfter = P, .targetKindAfter = P,
     .lastWritten = "out.png"},
    {.name = "conversion into a name ending in the other kind: prompt, no dialog",
     .via = Via::Convert, .targetKind = J, .sourceKind = B, .path = "c.bmp", .rename = Answer::No,
     .calls = Write, .result = 1, .offeredKind = "JPG", .offered = "c.jpg",
     .files = {{"c.bmp", "jpeg baseline 3"}, {"c.jpg", "missing"}}, .sourceAfter = "src.bmp",
     .sourceKindAfter = B, .targetKindAfter = J, .lastWritten = "c.bmp"},

    // Save As with a target kind: written with the settings as they are, no dialog, adopted.
    {.name = "JPEG target under .jpg", .via = Via::SaveAs, .targetKind = J, .sourceKind = B,
     .path = "out.jpg", .calls = WriteAndAdopt, .result = 1,
     .files = {{"out.jpg", "jpeg baseline 3"}}, .sourceAfter = "out.jpg", .sourceKindAfter = J,
     .targetKindAfter = J, .lastWritten = "out.jpg"},
    {.name = "JPEG target under .JPG: no kind name, no prompt", .via = Via::SaveAs, .targetKind = J,
     .sourceKind = B, .path = "out.JPG", .calls = WriteAndAdopt, .result = 1,
     .files = {{"out.JPG", "jpeg baseline 3"}}, .sourceAfter = "out.JPG", .sourceKindAfter = J,
     .targetKindAfter = J, .lastWritten = "out.JPG"},
    {.name = "JPEG target under .bmp, rename accepted", .via = Via::SaveAs, .targetKind = J,
     .sourceKind = B, .path = "out.bmp", .rename = Answer::Yes, .calls = WriteAndAdopt, .result = 1,
     .offeredKind = "JPG", .offered = "out.jpg",
     .files = {{"out.jpg", "jpeg baseline 3"}, {"out.bmp", "missing"}}, .sourceAfter = "out.jpg",
     .sourceKindAfter = J, .targetKindAfter = J, .lastWritten = "out.jpg"},
    {.name = "JPEG target under .bmp, rename declined: JPEG data under .bmp", .via = Via::SaveAs,
     .targetKind = J, .sourceKind = B, .path = "out.bmp", .rename = Answer::No,
     .calls = WriteAndAdopt, .result = 1, .offeredKind = "JPG", .offered = "out.jpg",
     .files = {{"out.bmp", "jpeg baseline 3"}, {"out.jpg", "missing"}}, .sourceAfter = "out.bmp",
     .sourceKindAfter = J, .targetKindAfter = J, .lastWritten = "out.bmp"},
    {.name = "JPEG target under .bmp, rename cancelled", .via = Via::SaveAs, .targetKind = J,
     .sourceKind = B, .path = "out.bmp", .rename = Answer::Cancel, .calls = "UpdateTitle",
     .offeredKind = "JPG", .offered = "out.jpg",
     .files = {{"out.bmp", "missing"}, {"out.jpg", "missing"}}, .sourceAfter = "src.bmp",
     .sourceKindAfter = B, .targetKindAfter = J},
    {.name = "BMP target under .bmp", .via = Via::SaveAs, .targetKind = B, .sourceKind = J,
     .path = "out.bmp", .calls = WriteAndAdopt, .result = 1, .files = {{"out.bmp", "bmp 24"}},
     .sourceAfter = "out.bmp", .sourceKindAfter = B, .targetKindAfter = B,
     .lastWritten = "out.bmp"},
    {.name = "BMP target under .jpg, rename accepted", .via = Via::SaveAs, .targetKind = B,
     .sourceKind = J, .path = "out.jpg", .rename = Answer::Yes, .calls = WriteAndAdopt, .result = 1,
     .offeredKind = "BMP", .offered = "out.bmp",
     .files = {{"out.bmp", "bmp 24"}, {"out.jpg", "missing"}}, .sourceAfter = "out.bmp",
     .sourceKindAfter = B, .targetKindAfter = B, .lastWritten = "out.bmp"},
    {.name = "BMP target under .jpg, rename declined: BMP data under .jpg", .via = Via::SaveAs,
     .targetKind = B, .sourceKind = J, .path = "out.jpg", .rename = Answer::No,
     .calls = WriteAndAdopt, .result = 1, .offeredKind = "BMP", .offered = "out.bmp",
     .files = {{"out.jpg", "bmp 24"}, {"out.bmp", "missing"}}, .sourceAfter = "out.jpg",
     .sourceKindAfter = B, .targetKindAfter = B, .lastWritten = "out.jpg"},
    {.name = "BMP target under .jpg, rename cancelled", .via = Via::SaveAs, .targetKind = B,
     .sourceKind = J, .path = "out.jpg", .rename = Answer::Cancel, .calls = "UpdateTitle",
     .offeredKind = "BMP", .offered = "out.bmp",
     .files = {{"out.jpg", "missing"}, {"out.bmp", "missing"}}, .sourceAfter = "src.jpg",
     .sourceKindAfter = J, .targetKindAfter = B},
    {.name = "BMP target under .JPG: no prompt, BMP data", .via = Via::SaveAs, .targetKind = B,
     .sourceKind = J, .path = "out.JPG", .bits = 8, .calls = WriteAndAdopt, .result = 1,
     .files = {{"out.JPG", "bmp 8"}}, .sourceAfter = "out.JPG", .sourceKindAfter = B,
     .targetKindAfter = B, .lastWritten = "out.JPG"},

    // Save As with no target kind: the ending names the source's kind (copy) or the other one
    // (encode the source's kind again, options asked).
    {.name = "no target, BMP source, .bmp: a copy", .via = Via::SaveAs, .targetKind = N,
     .sourceKind = B, .path = "out.bmp", .calls = "UpdateTitle Copy UpdateTitle", .result = 1,
     .files = {{"out.bmp", "source"}}, .sourceAfter = "out.bmp", .sourceKindAfter = B,
     .targetKindAfter = N, .lastWritten = "out.bmp"},
    {.name = "no target, JPEG source, .jpg: a copy", .via = Via::SaveAs, .targetKind = N,
     .sourceKind = J, .path = "out.jpg", .calls = "UpdateTitle Copy UpdateTitle", .result = 1,
     .files = {{"out.jpg", "source"}}, .sourceAfter = "out.jpg", .sourceKindAfter = J,
     .targetKindAfter = N, .lastWritten = "out.jpg"},
    {.name = "no target, JPEG source, .bmp: JPEG options, JPEG data", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = J, .path = "out.bmp", .dialogOk = true,
     .calls = "UpdateTitle AskJpegOptions Write UpdateTitle", .result = 1,
     .files = {{"out.bmp", "jpeg progressive 3"}}, .sourceAfter = "out.bmp", .sourceKindAfter = J,
     .targetKindAfter = J, .lastWritten = "out.bmp"},
    {.name = "no target, JPEG source, .bmp: JPEG options cancelled", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = J, .path = "out.bmp", .dialogOk = false,
     .calls = "UpdateTitle AskJpegOptions", .files = {{"out.bmp", "missing"}},
     .sourceAfter = "src.jpg", .sourceKindAfter = J, .targetKindAfter = N},
    {.name = "no target, BMP source, .jpg: BMP options, BMP data", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = B, .path = "out.jpg", .dialogOk = true,
     .calls = "UpdateTitle AskBmpOptions Write UpdateTitle", .result = 1,
     .files = {{"out.jpg", "bmp 8"}}, .sourceAfter = "out.jpg", .sourceKindAfter = B,
     .targetKindAfter = B, .lastWritten = "out.jpg"},
    {.name = "no target, BMP source, .jpg: BMP options cancelled", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = B, .path = "out.jpg", .dialogOk = false,
     .calls = "UpdateTitle AskBmpOptions", .files = {{"out.jpg", "missing"}},
     .sourceAfter = "src.bmp", .sourceKindAfter = B, .targetKindAfter = N},
    {.name = "no target, unknown source, .bmp", .via = Via::SaveAs, .targetKind = N,
     .sourceKind = N, .path = "out.bmp", .calls = "UpdateTitle", .texts = {"Unknown operation"},
     .files = {{"out.bmp", "missing"}}, .sourceAfter = "src.bmp"},
    {.name = "no target, unknown source, .jpg", .via = Via::SaveAs, .targetKind = N,
     .sourceKind = N, .path = "out.jpg", .calls = "UpdateTitle", .texts = {"Unknown operation"},
     .files = {{"out.jpg", "missing"}}, .sourceAfter = "src.bmp"},
    {.name = "no target, .JPG: no kind name, nothing and no message", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = J, .path = "out.JPG", .calls = "UpdateTitle",
     .files = {{"out.JPG", "missing"}}, .sourceAfter = "src.jpg", .sourceKindAfter = J},
    {.name = "no target, .jpeg: no kind name", .via = Via::SaveAs, .targetKind = N, .sourceKind = B,
     .path = "out.jpeg", .calls = "UpdateTitle", .files = {{"out.jpeg", "missing"}},
     .sourceAfter = "src.bmp", .sourceKindAfter = B},
    {.name = "no target, unknown source, .png: nothing and no message", .via = Via::SaveAs,
     .targetKind = N, .sourceKind = N, .path = "out.png", .calls = "UpdateTitle",
     .files = {{"out.png", "missing"}}, .sourceAfter = "src.bmp"},

    // The Save command writes the source path itself.
    {.name = "Save of a .jpg JPEG at once: the copy onto itself fails quietly",
     .via = Via::SaveCommand, .targetKind = N, .sourceKind = J, .path = "",
     .calls = "UpdateTitle Copy", .files = {{"src.jpg", "source"}}, .sourceAfter = "src.jpg",
     .sourceKindAfter = J},
    {.name = "Save after a conversion to JPEG, rename accepted", .via = Via::SaveCommand,
     .targetKind = J, .sourceKind = B, .path = "", .rename = Answer::Yes, .calls = WriteAndAdopt,
     .result = 1, .offeredKind = "JPG", .offered = "src.jpg",
     .files = {{"src.jpg", "jpeg baseline 3"}, {"src.bmp", "source"}}, .sourceAfter = "src.jpg",
     .sourceKindAfter = J, .targetKindAfter = J, .lastWritten = "src.jpg"},
    {.name = "Save after a conversion to JPEG, rename declined: JPEG data in the source",
     .via = Via::SaveCommand, .targetKind = J, .sourceKind = B, .path = "", .rename = Answer::No,
     .calls = Write, .result = 1, .offeredKind = "JPG", .offered = "src.jpg",
     .files = {{"src.bmp", "jpeg baseline 3"}, {"src.jpg", "missing"}}, .sourceAfter = "src.bmp",
     .sourceKindAfter = B, .targetKindAfter = J, .lastWritten = "src.bmp"},
    {.name = "Save after a conversion to JPEG, rename cancelled", .via = Via::SaveCommand,
     .targetKind = J, .sourceKind = B, .path = "", .rename = Answer::Cancel, .calls = "UpdateTitle",
     .offeredKind = "JPG", .offered = "src.jpg",
     .files = {{"src.bmp", "source"}, {"src.jpg", "missing"}}, .sourceAfter = "src.bmp",
     .sourceKindAfter = B, .targetKindAfter = J},
    {.name = "Save after a conversion to BMP writes over the source", .via = Via::SaveCommand,
     .targetKind = B, .sourceKind = B, .path = "", .bits = 8, .calls = Write, .result = 1,
     .files = {{"src.bmp", "bmp 8"}}, .sourceAfter = "src.bmp", .sourceKindAfter = B,
     .targetKindAfter = B, .lastWritten = "src.bmp"},
    // clang-format on
};
// clang-format on

TEST(Document, SaveEngineDecisionTable) {
    for (const auto& c : SaveCases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string source = s.WriteSource(c.sourceKind);
        ASSERT_EQ(s.document.Open(source), 1);
        const Bytes sourceBytes = ReadBytes(source);
        s.document.SetSourceKind(c.sourceKind);
        s.document.SetTargetKind(c.targetKind);
        s.settings.bitsPerPixel = c.bits;
        s.settings.colorCount = c.bits == 24 ? 16777216 : 1 << c.bits;
        if (c.dialogOk) {
            s.shell.jpegAnswers = {*c.dialogOk ? std::optional(JpegDialogValues()) : std::nullopt};
            s.shell.bmpAnswers = {*c.dialogOk ? std::optional(BmpDialogValues()) : std::nullopt};
        }
        if (c.rename) s.reporter.answers = {*c.rename};
        s.shell.calls.clear();

        std::int32_t result = 0;
        switch (c.via) {
            case Via::Convert:
                s.document.SetTempPath(s.File(c.path));
                result = s.document.Save(SaveTarget::Temp, true);
                break;
            case Via::SaveAs:
                s.document.SetTargetPath(s.File(c.path));
                result = s.document.Save(SaveTarget::Target, false);
                break;
            case Via::SaveCommand:
                result = s.document.Save(SaveTarget::Source, false);
                break;
        }

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(s.shell.CallLine(), c.calls);
        EXPECT_EQ(s.shell.workDepth, 0);
        EXPECT_THAT(s.reporter.texts, ElementsAreArray(c.texts));
        if (c.offered) {
            EXPECT_THAT(s.reporter.questions,
                        ElementsAre(std::string("This image is converted to ") + c.offeredKind +
                                    " image. \rDo you want to save this image as " +
                                    s.File(c.offered) + "?"));
        } else {
            EXPECT_THAT(s.reporter.questions, IsEmpty());
        }
        for (const auto& [name, what] : c.files) {
            SCOPED_TRACE(name);
            if (std::string(what) == "source") {
                EXPECT_EQ(ReadBytes(s.File(name)), sourceBytes);
                continue;
            }
            EXPECT_EQ(Describe(s.File(name)), what);
            if (std::string(what) != "missing") ExpectDecodesToSourceSize(s.File(name));
        }
        EXPECT_EQ(s.document.sourcePath(), s.File(c.sourceAfter));
        EXPECT_EQ(s.document.SourceTitle(), c.sourceAfter);
        EXPECT_EQ(s.document.sourceKind(), c.sourceKindAfter);
        EXPECT_EQ(s.document.targetKind(), c.targetKindAfter);
        EXPECT_EQ(s.document.lastWrittenPath(), *c.lastWritten ? s.File(c.lastWritten) : "");
        if (c.via == Via::Convert) {
            EXPECT_EQ(s.document.tempPath(), s.File(c.path))
                << "a conversion's path is never renamed";
        }
        if (c.rename == Answer::Yes) {
            EXPECT_EQ(s.document.targetPath(), s.File(c.offered));
            EXPECT_EQ(s.document.TargetTitle(), c.offered);
        }
        EXPECT_THAT(Listing(s.dir.path()),
                    ::testing::Each(::testing::Not(::testing::StartsWith(".pixelbay"))));
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST(Document, EveryCommandRefusesWhileNothingIsOpen) {
    Session s;
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_EQ(s.document.SaveAs(), 0);
    EXPECT_EQ(s.document.ConvertTo(FileKind::Jpeg), 0);
    EXPECT_EQ(s.document.ConvertTo(FileKind::Bmp), 0);
    EXPECT_FALSE(s.document.RequireOpen());
    EXPECT_THAT(s.reporter.texts,
                ElementsAre("No file open yet!", "No file open yet!", "No file open yet!",
                            "No file open yet!", "No file open yet!"));
    EXPECT_EQ(s.shell.CallLine(), "") << "no chooser, dialog or caption";
    EXPECT_EQ(s.document.targetKind(), FileKind::None) << "Convert To stopped before the kind";
    EXPECT_TRUE(s.document.tempPath().empty());
    EXPECT_THAT(Listing(s.tmp), IsEmpty()) << "and before the temporary file";
}

TEST(Document, TemporaryFilesAreMadeExclusivelyAndCleanedUp) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    const std::regex jpegName("jpg[0-9a-f]+\\.tmp");
    const std::regex bmpName("bmp[0-9a-f]+\\.tmp");

    ASSERT_TRUE(s.document.MakeTempFile("jpg"));
    const std::string first = s.document.tempPath();
    EXPECT_EQ(s.document.lastTempPath(), first);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(s.tmp)) << "TMPDIR is honoured";
    EXPECT_TRUE(std::regex_match(FileTitle(first), jpegName)) << first;
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_TRUE(s.document.MakeTempFile("jpg"));
    EXPECT_NE(s.document.tempPath(), first) << "never the name of an existing file";
    fs::remove(s.document.tempPath());
    fs::remove(first);

    // Two conversions in a row: the first file is gone before the second one is made.
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string firstConversion = s.document.tempPath();
    EXPECT_TRUE(std::regex_match(FileTitle(firstConversion), jpegName));
    EXPECT_EQ(s.document.lastWrittenPath(), firstConversion);
    EXPECT_EQ(Describe(firstConversion), "jpeg progressive 3");
    std::vector<std::string> seenInDialog;
    s.shell.whileDialogOpen = [&] { seenInDialog = Listing(s.tmp); };
    s.shell.bmpAnswers = {BmpDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    const std::string secondConversion = s.document.tempPath();
    EXPECT_TRUE(std::regex_match(FileTitle(secondConversion), bmpName));
    EXPECT_THAT(seenInDialog, ElementsAre(FileTitle(secondConversion)))
        << "while the options are asked, only the new, empty file exists";
    EXPECT_THAT(Listing(s.tmp), ElementsAre(FileTitle(secondConversion)));
    EXPECT_EQ(s.document.sourcePath(), s.File("src.bmp")) << "a conversion keeps the source";

    // A stray file of someone else's in the same directory is never touched.
    WriteBytes(s.tmp + "/jpg1.tmp", {1});
    Picture picture;
    ConvertSettings settings;
    ScriptedShell shell;
    {
        Document other(picture, settings, shell);
        other.SetTempPath(s.document.tempPath());
    }
    EXPECT_THAT(Listing(s.tmp), ElementsAre("jpg1.tmp")) << "the destructor deleted its file";
    { Document unused(picture, settings, shell); }
    EXPECT_THAT(Listing(s.tmp), ElementsAre("jpg1.tmp")) << "no conversion, nothing deleted";
}

// A window killed (SIGKILL) cannot delete its conversion's file: the next window's start does,
// and leaves the file of a window still running, even one a minute old. Before, every such
// kill left a file of up to the picture's size.
TEST(Document, AKilledWindowsConversionIsRemovedAtTheNextStart) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string live = s.document.tempPath();
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another window, on the same picture and temporary directory.
        Document killed(s.picture, s.settings, s.shell);
        if (killed.Open(s.File("src.bmp")) != 1) ::_exit(1);
        s.shell.bmpAnswers = {BmpDialogValues()};
        if (killed.ConvertTo(FileKind::Bmp) != 1) ::_exit(1);
        const std::string& name = killed.tempPath();
        if (::write(names[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) {
            ::_exit(1);
        }
        ::raise(SIGKILL);
    }
    ::close(names[1]);
    std::string left(4096, '\0');
    const ssize_t got = ::read(names[0], left.data(), left.size());
    ::close(names[0]);
    ASSERT_GT(got, 0);
    left.resize(static_cast<std::size_t>(got));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(left));
    // Both a minute old, as a window left open for a while would have it.
    for (const std::string& path : {left, live}) {
        const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    RemoveStaleWindowTemporaryFiles();
    EXPECT_FALSE(fs::exists(left)) << "the killed window's file stays";
    EXPECT_TRUE(fs::exists(live)) << "the live window's file was taken";
    EXPECT_EQ(Describe(live), "jpeg progressive 3");
}

TEST(Document, DeletingATemporaryFileThatIsGoneKeepsItsName) {
    Session s;
    ASSERT_TRUE(s.document.MakeTempFile("bmp"));
    const std::string name = s.document.lastTempPath();
    fs::remove(name);
    s.document.DeleteTempFile();
    EXPECT_EQ(s.document.lastTempPath(), name);
    WriteBytes(name, {1, 2});
    s.document.DeleteTempFile();
    EXPECT_TRUE(s.document.lastTempPath().empty());
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(s.document.tempPath(), name) << "the next MakeTempFile replaces it";
}

TEST(Document, CancelInTheOptionsKeepsTheNewTargetKind) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    s.shell.jpegAnswers = {std::nullopt};
    EXPECT_EQ(s.document.ConvertTo(FileKind::Jpeg), 0);
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    EXPECT_EQ(Describe(s.document.tempPath()), "empty") << "the empty temporary file stays";
    EXPECT_TRUE(s.document.lastWrittenPath().empty());

    // So a following Save of the BMP source asks to rename.
    s.reporter.answers = {Answer::Cancel};
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_THAT(s.reporter.questions,
                ElementsAre("This image is converted to JPG image. \rDo you want to save this "
                            "image as " +
                            s.File("src.jpg") + "?"));
}

TEST(Document, RevertDropsTheConversionAsOpeningLeftTheSource) {
    Session s;
    const std::string source = s.WriteSource(FileKind::Bmp);
    ASSERT_EQ(s.document.Open(source), 1);
    const Bytes before = ReadBytes(source);
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string temp = s.document.tempPath();
    ASSERT_EQ(Describe(temp), "jpeg progressive 3");

    s.document.Revert();
    EXPECT_EQ(Describe(temp), "missing") << "deleted as at exit";
    EXPECT_TRUE(s.document.tempPath().empty());
    EXPECT_TRUE(s.document.lastTempPath().empty());
    EXPECT_EQ(s.document.targetKind(), FileKind::None);
    EXPECT_EQ(s.document.sourcePath(), source);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
    EXPECT_EQ(s.document.Reload(), 1) << "nothing to read back";
    EXPECT_EQ(Describe(temp), "missing");

    // Saving then does what it does right after opening: Save copies the source onto itself,
    // which fails and leaves it as it was; Save As under a BMP name copies it, no dialog asked.
    s.shell.calls.clear();
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_EQ(ReadBytes(source), before);
    s.shell.saveChoices = {s.File("out.bmp")};
    EXPECT_EQ(s.document.SaveAs(), 1);
    EXPECT_EQ(ReadBytes(s.File("out.bmp")), before);
    EXPECT_THAT(s.shell.calls, ::testing::Not(::testing::Contains("AskJpegOptions")));
    EXPECT_THAT(s.reporter.texts, IsEmpty());

    // Without a conversion there is nothing to drop, and nobody else's file is touched.
    WriteBytes(s.tmp + "/jpg1.tmp", {1});
    s.document.Revert();
    EXPECT_THAT(Listing(s.tmp), ElementsAre("jpg1.tmp"));
}

// The Resize command with the dialog answering `box`.
std::int32_t ResizeTo(Session& s, const ResizeRequest& box) {
    s.shell.resizeAnswers = {box};
    return s.document.Resize();
}

// What the converter writes in one go from the file at `source` with the resize: the bytes a
// resized document must write, whatever was shown between.
Bytes ConvertedInOneGo(const Session& s, const std::string& source, FileKind kind,
                       ConvertSettings settings, const ResizeRequest& request) {
    settings.resize = request;
    const std::string out = s.File("one-go.out");
    EXPECT_TRUE(ConvertFile(source, out, kind, settings));
    Bytes bytes = ReadBytes(out);
    fs::remove(out);
    return bytes;
}

TEST(Document, AResizeIsASettingOfEveryWriteFromThePictureAsOpened) {
    Session s;
    const std::string source = s.WriteSource(FileKind::Jpeg);
    ASSERT_EQ(s.document.Open(source), 1);
    const ResizeRequest box{.width = 12, .height = 0, .fit = ResizeFit::Inside};
    s.shell.calls.clear();

    // A resize alone is written in the document's own kind with the settings as they are, no
    // dialog asked, into a temporary file that Reload shows.
    ASSERT_EQ(ResizeTo(s, box), 1);
    const std::string resized = s.document.tempPath();
    EXPECT_EQ(FileTitle(resized).substr(0, 3), "jpg");
    EXPECT_EQ(s.document.lastWrittenPath(), resized);
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    EXPECT_EQ(s.document.sourcePath(), source);
    // The caption is the front end's to refresh once it shows the new size.
    EXPECT_EQ(s.shell.CallLine(), "AskResize Write");
    EXPECT_EQ(ReadBytes(resized), ConvertedInOneGo(s, source, FileKind::Jpeg, s.settings, box));
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.picture.width, 12);
    EXPECT_EQ(s.picture.height, 9);

    // A conversion then starts from the picture as opened, not from the JPEG shown: the bytes
    // of the converter's one step, not of a second generation.
    s.shell.bmpAnswers = {BmpDialogValues(24, 16777216)};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    EXPECT_EQ(Describe(resized), "missing") << "the resize's temporary file went";
    const Bytes converted = ReadBytes(s.document.tempPath());
    EXPECT_EQ(converted, ConvertedInOneGo(s, source, FileKind::Bmp, s.settings, box));
    // What converting the picture shown (the resize's JPEG, decoded) would have written.
    ASSERT_TRUE(WritePicture(s.picture, s.File("two.bmp"), FileKind::Bmp, s.settings));
    EXPECT_NE(converted, ReadBytes(s.File("two.bmp")));
    ASSERT_TRUE(s.document.resize().has_value());

    // Save As writes the same from the picture as opened; the file written is the document's
    // picture from then on, so the resize is done with.
    s.shell.saveChoices = {s.File("small.bmp")};
    ASSERT_EQ(s.document.SaveAs(), 1);
    EXPECT_EQ(ReadBytes(s.File("small.bmp")), converted);
    EXPECT_EQ(s.document.sourcePath(), s.File("small.bmp"));
    EXPECT_FALSE(s.document.resize().has_value());
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(Document, SaveAfterAResizeAloneEncodesTheSourcesKind) {
    for (const FileKind sourceKind : {FileKind::Bmp, FileKind::Jpeg}) {
        SCOPED_TRACE(KindName(sourceKind));
        Session s;
        const std::string source = s.WriteSource(sourceKind);
        const Bytes before = ReadBytes(source);
        ASSERT_EQ(s.document.Open(source), 1);
        const ResizeRequest box{
            .width = 20, .height = 20, .fit = ResizeFit::Pad, .background = 0x102030};
        const Bytes expected = ConvertedInOneGo(s, source, sourceKind, s.settings, box);
        ASSERT_EQ(ResizeTo(s, box), 1);
        EXPECT_EQ(ReadBytes(s.document.tempPath()), expected);

        // Not the copy of the source that a Save right after opening makes: the resize encoded.
        s.shell.calls.clear();
        ASSERT_EQ(s.document.Save(SaveTarget::Source, false), 1);
        EXPECT_EQ(s.shell.CallLine(), "UpdateTitle Write");
        EXPECT_NE(ReadBytes(source), before);
        EXPECT_EQ(ReadBytes(source), expected);
        EXPECT_EQ(s.document.sourceKind(), sourceKind);
        EXPECT_EQ(s.document.lastWrittenPath(), source);
        EXPECT_FALSE(s.document.resize().has_value());
        EXPECT_THAT(s.reporter.texts, IsEmpty());
    }
}

TEST(Document, RevertOpenAndAFailedResizeLeaveWhatTheyShould) {
    Session s;
    const std::string source = s.WriteSource(FileKind::Bmp);
    const Bytes before = ReadBytes(source);
    ASSERT_EQ(s.document.Open(source), 1);
    const ResizeRequest box{.width = 0, .height = 6};
    ASSERT_EQ(ResizeTo(s, box), 1);
    const std::string temp = s.document.tempPath();

    // A resize whose picture passes the limit is refused before anything is touched: the
    // resize before still holds, with its file.
    const ResizeRequest huge{.width = 0, .height = 100000};
    EXPECT_EQ(ResizeTo(s, huge), 0);
    EXPECT_THAT(s.reporter.texts, ElementsAre(ResizeTooLargeText));
    ASSERT_TRUE(s.document.resize().has_value());
    EXPECT_EQ(s.document.resize()->height, 6);
    EXPECT_EQ(s.document.lastWrittenPath(), temp);
    EXPECT_EQ(Describe(temp), "bmp 24");
    s.reporter.texts.clear();

    // Revert drops the resize with its temporary file: saving is again what it is after
    // opening (a Save copies the source onto itself, which fails and leaves it).
    s.document.Revert();
    EXPECT_FALSE(s.document.resize().has_value());
    EXPECT_EQ(s.document.targetKind(), FileKind::None);
    EXPECT_EQ(Describe(s.document.lastTempPath()), "missing");
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_EQ(ReadBytes(source), before);

    // Opening a file drops it too, even when the file cannot be read.
    ASSERT_EQ(ResizeTo(s, box), 1);
    WriteBytes(s.File("empty.bmp"), {});
    EXPECT_EQ(s.document.Open(s.File("empty.bmp")), 0);
    EXPECT_FALSE(s.document.resize().has_value());
    ASSERT_EQ(s.document.Open(source), 1);
    ASSERT_EQ(ResizeTo(s, box), 1);
    ASSERT_EQ(s.document.Open(source), 1);
    EXPECT_FALSE(s.document.resize().has_value());
    EXPECT_EQ(s.document.targetKind(), FileKind::None);

    // Nothing open: refused as every command is.
    Session none;
    EXPECT_EQ(ResizeTo(none, box), 0);
    EXPECT_THAT(none.reporter.texts, ElementsAre("No file open yet!"));
}

TEST(Document, AResizeOutlivesAConversionOrResizeThatWritesNothing) {
    enum class Then { CancelConversion, FailConversion, FailResize };
    const struct {
        const char* name;
        Then then;
    } Cases[] = {
        {"options cancelled", Then::CancelConversion},
        {"conversion not written", Then::FailConversion},
        {"second resize not written", Then::FailResize},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string source = s.WriteSource(FileKind::Bmp);
        ASSERT_EQ(s.document.Open(source), 1);
        const ResizeRequest box{.width = 0, .height = 6};
        const Bytes expected = ConvertedInOneGo(s, source, FileKind::Bmp, s.settings, box);
        ASSERT_EQ(ResizeTo(s, box), 1);
        const std::string temp = s.document.tempPath();

        WriteBytes(s.File("not-a-directory"), {1});
        switch (c.then) {
            case Then::CancelConversion:
                s.shell.jpegAnswers = {std::nullopt};
                EXPECT_EQ(s.document.ConvertTo(FileKind::Jpeg), 0);
                break;
            case Then::FailConversion: {
                TemporaryDirectoryOverride broken(s.File("not-a-directory"));
                s.shell.jpegAnswers = {JpegDialogValues()};
                EXPECT_EQ(s.document.ConvertTo(FileKind::Jpeg), 0);
                EXPECT_THAT(s.reporter.texts,
                            ElementsAre("Could not open the file!", "Write Error"));
                break;
            }
            case Then::FailResize: {
                TemporaryDirectoryOverride broken(s.File("not-a-directory"));
                EXPECT_EQ(ResizeTo(s, {.width = 0, .height = 4}), 0);
                EXPECT_THAT(s.reporter.texts, ElementsAre("Can't open file for writing"));
                break;
            }
        }
        // The resize shown stays whole: its file, its kind and the resize itself; the new
        // temporary file is gone.
        EXPECT_EQ(Describe(temp), "bmp 24");
        EXPECT_EQ(s.document.tempPath(), temp);
        EXPECT_EQ(s.document.lastTempPath(), temp);
        EXPECT_EQ(s.document.lastWrittenPath(), temp);
        EXPECT_EQ(s.document.targetKind(), FileKind::Bmp);
        ASSERT_TRUE(s.document.resize().has_value());
        EXPECT_EQ(s.document.resize()->height, 6);
        EXPECT_THAT(Listing(s.tmp), ElementsAre(FileTitle(temp)));

        // So Save writes the source's kind, resized, with no question asked.
        s.reporter.texts.clear();
        EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 1);
        EXPECT_EQ(ReadBytes(source), expected);
        EXPECT_THAT(s.reporter.questions, IsEmpty());
        EXPECT_THAT(s.reporter.texts, IsEmpty());

        // The file that was kept goes as every temporary file does, at the next conversion.
        s.shell.bmpAnswers = {BmpDialogValues(24, 16777216)};
        ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
        EXPECT_EQ(Describe(temp), "missing");
    }
}

// The document is the one record of what is shown: the file the picture was read from, the
// conversion it is and whether it was saved, and the picture it was made from, through a
// conversion, a save, a second conversion from the saved file, a failed and a cancelled one, a
// resize, Revert and Open, each followed by Reload as the window runs them.
TEST(Document, SaysWhatIsShownAndWhatCanBeDone) {
    Session s;
    const std::string source = s.WriteSource(FileKind::Bmp);
    ASSERT_EQ(s.document.Open(source), 1);
    const Bytes opened = test::CanonicalToRgb(s.picture.pixels.get(), Width, Height);
    const auto shows = [&s](const std::string& path, FileKind kind) {
        EXPECT_EQ(s.document.shownPath(), path);
        EXPECT_EQ(s.document.shownKind(), kind);
    };
    shows(source, FileKind::Bmp);
    EXPECT_FALSE(s.document.conversion().has_value());
    EXPECT_FALSE(s.document.CanShowOriginal());
    EXPECT_FALSE(s.document.CanRevert());
    EXPECT_TRUE(s.document.CanResize());
    EXPECT_EQ(&s.document.ConversionSource(), &s.picture);

    // A conversion: shown from its temporary file, not saved, made from the picture as opened.
    s.shell.bmpAnswers = {BmpDialogValues(4, 16)};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    const std::string temp = s.document.tempPath();
    shows(temp, FileKind::Bmp);
    ASSERT_TRUE(s.document.conversion().has_value());
    EXPECT_EQ(s.document.conversion()->kind, FileKind::Bmp);
    EXPECT_EQ(s.document.conversion()->settings.bitsPerPixel, 4);
    EXPECT_EQ(s.document.conversion()->bytes, fs::file_size(temp));
    EXPECT_EQ(s.document.conversion()->sourceBytes, fs::file_size(source));
    EXPECT_FALSE(s.document.conversion()->saved);
    const OriginalPicture& original = s.document.original();
    EXPECT_EQ(original.path, source);
    EXPECT_EQ(original.kind, FileKind::Bmp);
    EXPECT_EQ(original.bytes, fs::file_size(source));
    ASSERT_NE(original.picture.pixels, nullptr);
    EXPECT_EQ(test::CanonicalToRgb(original.picture.pixels.get(), Width, Height), opened);
    EXPECT_EQ(&s.document.ConversionSource(), &original.picture);
    EXPECT_TRUE(s.document.CanShowOriginal());
    EXPECT_TRUE(s.document.CanRevert());
    EXPECT_EQ(s.picture.sourceBitDepth, 4) << "the picture shown is the conversion's";

    // The Resize dialog is given the size of the picture resized, which is the original's.
    s.shell.resizeAnswers = {std::nullopt};
    EXPECT_EQ(s.document.Resize(), 0) << "cancelled";
    EXPECT_THAT(s.shell.resizeSizes, ElementsAre(std::pair(Width, Height)));
    EXPECT_FALSE(s.document.conversion()->saved);

    // Saved: the original stays for comparing, but there is nothing to drop any more, and the
    // next conversion is made from the file saved, which is shown.
    s.shell.saveChoices = {s.File("saved.bmp")};
    ASSERT_EQ(s.document.SaveAs(), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    shows(s.File("saved.bmp"), FileKind::Bmp);
    EXPECT_TRUE(s.document.conversion()->saved);
    EXPECT_EQ(s.document.conversion()->bytes, fs::file_size(s.File("saved.bmp")));
    EXPECT_TRUE(s.document.CanShowOriginal());
    EXPECT_FALSE(s.document.CanRevert());
    EXPECT_EQ(&s.document.ConversionSource(), &s.picture);
    s.document.Revert();
    EXPECT_EQ(Describe(s.File("saved.bmp")), "bmp 4") << "a saved conversion is not reverted";
    EXPECT_TRUE(s.document.conversion().has_value());

    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.document.original().path, s.File("saved.bmp"));
    EXPECT_EQ(s.document.original().picture.sourceBitDepth, 4);
    EXPECT_FALSE(s.document.conversion()->saved);
    EXPECT_EQ(s.document.conversion()->kind, FileKind::Jpeg);
    shows(s.document.tempPath(), FileKind::Jpeg);

    // A conversion cancelled in its options: the one shown stays, as its steps say, and so
    // does what saving produces, though its file went before the options were asked; the
    // original stays to go back to.
    s.shell.bmpAnswers = {std::nullopt};
    EXPECT_EQ(s.document.ConvertTo(FileKind::Bmp), 0);
    ASSERT_TRUE(s.document.conversion().has_value());
    EXPECT_EQ(s.document.conversion()->kind, FileKind::Jpeg);
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    EXPECT_TRUE(s.document.Unsaved());
    EXPECT_TRUE(s.document.CanRevert());

    // Revert shows the picture the conversions were made from, as the open file.
    s.document.Revert();
    shows(s.File("saved.bmp"), FileKind::Bmp);
    EXPECT_FALSE(s.document.CanShowOriginal());
    EXPECT_FALSE(s.document.conversion().has_value());
    EXPECT_EQ(s.picture.sourceBitDepth, 4);
    EXPECT_EQ(s.picture.width, Width);

    // A file that cannot be read (an empty file is no kind that is read): nothing is shown,
    // nothing can be resized.
    WriteBytes(s.File("empty.bmp"), {});
    EXPECT_EQ(s.document.Open(s.File("empty.bmp")), 0);
    shows("", FileKind::None);
    EXPECT_FALSE(s.document.CanResize());
    EXPECT_FALSE(s.document.CanShowOriginal());
}

TEST(Document, ARenameAcceptedTwiceOffersLowerCaseNamesBothTimes) {
    Session s;
    WriteBytes(s.File("a.bmp"), Bmp24(Width, Height));
    WriteBytes(s.File("b.bmp"), Bmp24(Width, Height));
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const std::string bmp = s.File(std::string(name) + ".bmp");
        const std::string jpg = s.File(std::string(name) + ".jpg");
        ASSERT_EQ(s.document.Open(bmp), 1);
        s.shell.jpegAnswers = {JpegDialogValues()};
        ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
        s.reporter.answers = {Answer::Yes};
        s.reporter.questions.clear();
        EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 1);
        EXPECT_THAT(s.reporter.questions,
                    ElementsAre("This image is converted to JPG image. \rDo you want to save "
                                "this image as " +
                                jpg + "?"));
        EXPECT_EQ(s.document.sourcePath(), jpg);
        EXPECT_EQ(s.document.sourceKind(), FileKind::Jpeg);
        EXPECT_EQ(Describe(jpg), "jpeg progressive 3") << "the settings of the last dialog";
        EXPECT_EQ(Describe(bmp), "bmp 24");
    }
    EXPECT_EQ(KindName(FileKind::Jpeg), "jpg");
}

TEST(Document, SaveAsAfterConvertToBmpUnderUpperCaseJpgWritesBmpData) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Jpeg)), 1);
    s.shell.bmpAnswers = {BmpDialogValues(8, 256)};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    s.shell.calls.clear();
    s.shell.saveChoices = {s.File("b.JPG")};
    EXPECT_EQ(s.document.SaveAs(), 1);
    EXPECT_THAT(s.shell.proposals, ElementsAre(s.File("src.bmp"))) << "proposal: .bmp";
    EXPECT_EQ(s.shell.CallLine(),
              "ChooseSavePath UpdateTitle Write UpdateTitle");  // no dialog
    EXPECT_THAT(s.reporter.questions, IsEmpty());
    EXPECT_EQ(Describe(s.File("b.JPG")), "bmp 8");
    EXPECT_EQ(s.document.sourcePath(), s.File("b.JPG"));
    EXPECT_EQ(s.document.SourceTitle(), "b.JPG");
    EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
    EXPECT_EQ(s.document.lastWrittenPath(), s.File("b.JPG"));
}

TEST(Document, CancelledSaveAsWritesNothingButKeepsItsProposal) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string converted = s.document.lastWrittenPath();
    s.shell.saveChoices = {std::nullopt};
    EXPECT_EQ(s.document.SaveAs(), 0);
    EXPECT_EQ(s.document.targetPath(), s.File("src.jpg"));
    EXPECT_EQ(s.document.TargetTitle(), "src.jpg");
    EXPECT_EQ(s.document.lastWrittenPath(), converted);
    EXPECT_EQ(Describe(s.File("src.jpg")), "missing");

    // A Save now declines the rename and writes the source path: the document adopts the file
    // it wrote, not the stale proposal, and Reload reads that file.
    s.reporter.answers = {Answer::No};
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 1);
    EXPECT_EQ(s.document.sourcePath(), s.File("src.bmp"));
    EXPECT_EQ(s.document.SourceTitle(), "src.bmp");
    EXPECT_EQ(s.document.sourceKind(), FileKind::Jpeg) << "it now holds JPEG data";
    EXPECT_EQ(s.document.lastWrittenPath(), s.File("src.bmp"));
    EXPECT_EQ(Describe(s.File("src.bmp")), "jpeg progressive 3");
    EXPECT_EQ(s.document.Reload(), 1);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(Document, ACopiedFileKeepsTheSourceKindForTheNextSave) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Jpeg)), 1);
    s.shell.saveChoices = {s.File("copy.jpg"), s.File("again.bmp")};
    ASSERT_EQ(s.document.SaveAs(), 1);
    EXPECT_EQ(ReadBytes(s.File("copy.jpg")), ReadBytes(PhotoJpeg));
    EXPECT_EQ(s.document.sourceKind(), FileKind::Jpeg);
    EXPECT_EQ(s.document.SourceTitle(), "copy.jpg");
    EXPECT_EQ(s.document.Reload(), 1);

    // The next Save As encodes the JPEG source again instead of reporting an unknown kind.
    s.shell.jpegAnswers = {JpegDialogValues()};
    EXPECT_EQ(s.document.SaveAs(), 1);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
    EXPECT_EQ(Describe(s.File("again.bmp")), "jpeg progressive 3");
}

// ---------------------------------------------------------------------------------------------
// Faults: nothing lost, nothing half-written in place of a good file, the document consistent

TEST(Document, UnwritableTargetsReportAndChangeNothing) {
    const std::vector<std::string> JpegFailure = {"Could not open the file!", "Write Error"};
    const std::vector<std::string> BmpFailure = {"Can't open file for writing"};
    const char* const Written = "ChooseSavePath UpdateTitle Write";
    const struct {
        const char* name;
        FileKind targetKind;  // before; afterwards it is the kind of the writer that ran
        const char* target;   // relative to the scratch directory
        const char* calls;
        std::vector<std::string> texts;
        FileKind targetKindAfter;
    } Cases[] = {
        // clang-format off
        {"JPEG under a regular file", FileKind::Jpeg, "src.bmp/out.jpg", Written, JpegFailure,
         FileKind::Jpeg},
        {"JPEG in a missing directory", FileKind::Jpeg, "missing/out.jpg", Written, JpegFailure,
         FileKind::Jpeg},
        {"BMP under a regular file", FileKind::Bmp, "src.bmp/out.bmp", Written, BmpFailure,
         FileKind::Bmp},
        {"BMP in a missing directory", FileKind::Bmp, "missing/out.bmp", Written, BmpFailure,
         FileKind::Bmp},
        {"BMP source re-encoded under .jpg, missing directory", FileKind::None, "missing/out.jpg",
         "ChooseSavePath UpdateTitle AskBmpOptions Write", BmpFailure,
         FileKind::Bmp},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string source = s.WriteSource(FileKind::Bmp);
        const Bytes sourceBytes = ReadBytes(source);
        ASSERT_EQ(s.document.Open(source), 1);
        const Bytes shown = test::CanonicalToRgb(s.picture.pixels.get(), Width, Height);
        s.document.SetTargetKind(c.targetKind);
        s.shell.calls.clear();
        s.shell.saveChoices = {s.File(c.target)};
        s.shell.bmpAnswers = {BmpDialogValues(24, 16777216)};
        EXPECT_EQ(s.document.SaveAs(), 0);
        EXPECT_THAT(s.reporter.texts, ElementsAreArray(c.texts));
        EXPECT_EQ(s.shell.CallLine(), c.calls);
        EXPECT_EQ(s.document.sourcePath(), source) << "nothing adopted";
        EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
        EXPECT_EQ(s.document.targetKind(), c.targetKindAfter) << "set before writing, kept";
        EXPECT_TRUE(s.document.lastWrittenPath().empty());
        EXPECT_EQ(ReadBytes(source), sourceBytes);
        EXPECT_THAT(Listing(s.dir.path()), ElementsAre("src.bmp", "tmp"));
        ASSERT_NE(s.picture.pixels, nullptr);
        EXPECT_EQ(test::CanonicalToRgb(s.picture.pixels.get(), Width, Height), shown)
            << "the picture is as it was";
    }
}

// A small file system of its own, so that a write can run out of space. Needs the right to
// mount (root in a container that allows it).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& directory) : directory_(directory) {
        fs::create_directories(directory);
        mounted_ = test::RunCommand("mount -t tmpfs -o size=64k tmpfs " +
                                    test::ShellQuote(directory) + " 2>/dev/null") == 0;
    }
    ~SmallDisk() {
        if (mounted_) test::RunCommand("umount " + test::ShellQuote(directory_));
    }
    bool mounted() const { return mounted_; }
    // Makes the mounted file system read-only, which stops writes by root too.
    bool RemountReadOnly() {
        return mounted_ && test::RunCommand("mount -o remount,ro " + test::ShellQuote(directory_) +
                                            " 2>/dev/null") == 0;
    }
    // Fills the disk until at most `free` bytes are left.
    void FillLeaving(std::size_t free) {
        const auto space = fs::space(directory_);
        if (space.available > free) {
            std::vector<std::uint8_t> filler(space.available - free, 0x5A);
            WriteBytes(directory_ + "/filler", filler);
        }
    }

private:
    std::string directory_;
    bool mounted_ = false;
};

TEST(Document, ReadOnlyDirectoryKeepsItsFiles) {
    Session s;
    const std::string directory = s.File("disk");
    SmallDisk disk(directory);
    const std::string source = directory + "/a.bmp";
    WriteBytes(source, Bmp24(Width, Height));
    const Bytes sourceBytes = ReadBytes(source);
    ASSERT_EQ(s.document.Open(source), 1);
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    const std::string converted = s.document.lastWrittenPath();
    // File modes do not stop root; a read-only mount does.
    if (::geteuid() == 0) {
        if (!disk.RemountReadOnly()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    } else {
        ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
    }

    // Over the source (rename declined), beside it (accepted), and by Save As.
    s.reporter.answers = {Answer::No, Answer::Yes};
    s.shell.saveChoices = {directory + "/b.jpg"};
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
    EXPECT_EQ(s.document.SaveAs(), 0);
    ::chmod(directory.c_str(), 0755);
    EXPECT_THAT(s.reporter.texts,
                ElementsAre("Could not open the file!", "Write Error", "Could not open the file!",
                            "Write Error", "Could not open the file!", "Write Error"));
    EXPECT_EQ(ReadBytes(source), sourceBytes);
    EXPECT_THAT(Listing(directory), ElementsAre("a.bmp"));
    EXPECT_EQ(s.document.lastWrittenPath(), converted);
    EXPECT_EQ(s.document.sourcePath(), source);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
}

TEST(Document, AFullDiskNeverCostsTheFileThatWasThere) {
    Session s;
    SmallDisk disk(s.File("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // A 100 × 80 source (24 004 bytes as BMP) on the small disk, with too little room left to
    // write it again beside itself.
    const std::string source = s.File("disk/a.bmp");
    WriteBytes(source, Bmp24(100, 80, true));
    const Bytes sourceBytes = ReadBytes(source);
    disk.FillLeaving(8 * 1024);

    // A conversion to BMP saved over the source; one to JPEG saved over it (rename declined)
    // and beside it (rename accepted).
    const std::pair<FileKind, Answer> Cases[] = {
        {FileKind::Bmp, Answer::No}, {FileKind::Jpeg, Answer::No}, {FileKind::Jpeg, Answer::Yes}};
    for (const auto& [kind, answer] : Cases) {
        SCOPED_TRACE(std::string(KindName(kind)) + (answer == Answer::Yes ? " renamed" : ""));
        ASSERT_EQ(s.document.Open(source), 1);
        if (kind == FileKind::Bmp) {
            s.shell.bmpAnswers = {BmpDialogValues(24, 16777216)};
        } else {
            s.shell.jpegAnswers = {[] {
                ConvertSettings settings;
                settings.quality = 100;
                return settings;
            }()};
        }
        ASSERT_EQ(s.document.ConvertTo(kind), 1) << "the temporary file is on the big disk";
        const std::string converted = s.document.lastWrittenPath();
        ASSERT_EQ(s.document.Reload(), 1);
        s.reporter.texts.clear();
        s.reporter.libraryTexts.clear();
        s.reporter.answers = {answer};

        EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 0);
        if (kind == FileKind::Bmp) {
            EXPECT_THAT(s.reporter.texts, ElementsAre("Write error"));
        } else {
            EXPECT_THAT(s.reporter.texts, ElementsAre("Write Error"));
            EXPECT_EQ(s.reporter.libraryTexts.size(), 1u) << "the library's own words first";
        }
        EXPECT_EQ(ReadBytes(source), sourceBytes) << "the source is whole";
        EXPECT_THAT(Listing(s.File("disk")), ElementsAre("a.bmp", "filler")) << "no leftovers";
        EXPECT_EQ(s.document.lastWrittenPath(), converted);
        EXPECT_EQ(s.document.sourcePath(), source);
        EXPECT_EQ(s.document.SourceTitle(), "a.bmp");
        EXPECT_EQ(s.document.sourceKind(), FileKind::Bmp);
        EXPECT_EQ(s.document.targetKind(), kind);
        EXPECT_TRUE(s.document.targetPath().empty()) << "a failed rename records nothing";
        EXPECT_EQ(s.shell.workDepth, 0);
    }
}

TEST(Document, ASourceDeletedAfterOpening) {
    // Copying needs the file: the copy fails quietly and nothing is adopted or written.
    {
        Session s;
        const std::string source = s.WriteSource(FileKind::Jpeg);
        ASSERT_EQ(s.document.Open(source), 1);
        fs::remove(source);
        s.shell.saveChoices = {s.File("copy.jpg")};
        EXPECT_EQ(s.document.SaveAs(), 0);
        EXPECT_THAT(s.reporter.texts, IsEmpty());
        EXPECT_EQ(s.document.sourcePath(), source);
        EXPECT_EQ(s.document.sourceKind(), FileKind::Jpeg);
        EXPECT_TRUE(s.document.lastWrittenPath().empty());
        EXPECT_THAT(Listing(s.dir.path()), ElementsAre("tmp"));
    }
    // Encoding works from the picture in memory, so converting and saving still write.
    {
        Session s;
        const std::string source = s.WriteSource(FileKind::Bmp);
        ASSERT_EQ(s.document.Open(source), 1);
        fs::remove(source);
        s.shell.bmpAnswers = {BmpDialogValues(24, 16777216)};
        ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
        ASSERT_EQ(s.document.Reload(), 1);
        EXPECT_EQ(s.document.Save(SaveTarget::Source, false), 1);
        EXPECT_EQ(Describe(source), "bmp 24");
        EXPECT_EQ(s.document.lastWrittenPath(), source);
        EXPECT_THAT(s.reporter.texts, IsEmpty());
        ExpectDecodesToSourceSize(source);
    }
}

TEST(Document, AnUnusableTemporaryDirectoryFailsTheConversionWithAMessage) {
    Session s;
    ASSERT_EQ(s.document.Open(s.WriteSource(FileKind::Bmp)), 1);
    WriteBytes(s.File("not-a-directory"), {1});
    TemporaryDirectoryOverride broken(s.File("not-a-directory"));
    s.shell.jpegAnswers = {JpegDialogValues()};
    EXPECT_EQ(s.document.ConvertTo(FileKind::Jpeg), 0);
    EXPECT_THAT(s.reporter.texts, ElementsAre("Could not open the file!", "Write Error"));
    EXPECT_TRUE(s.document.lastWrittenPath().empty());
    EXPECT_EQ(s.document.targetKind(), FileKind::Jpeg);
    EXPECT_THAT(Listing(s.dir.path()), ElementsAre("not-a-directory", "src.bmp", "tmp"));
}

// ---------------------------------------------------------------------------------------------
// Steps: conversions, resizes and turns kept as settings, taken back and made again

// What the converter writes in one go from `source` as `kind` with `settings`.
Bytes Converted(const Session& s, const std::string& source, FileKind kind,
                const ConvertSettings& settings) {
    const std::string out = s.File("converted.out");
    EXPECT_TRUE(ConvertFile(source, out, kind, settings));
    Bytes bytes = ReadBytes(out);
    fs::remove(out);
    return bytes;
}

TEST(Document, UndoAndRedoWriteThePictureAsOpenedWithTheStepsDone) {
    Session s;
    const std::string source = s.WriteSource(FileKind::Bmp);
    ASSERT_EQ(s.document.Open(source), 1);
    const Bytes opened = test::CanonicalToRgb(s.picture.pixels.get(), Width, Height);

    // After each step, what the converter writes from the file with every option of the steps
    // done: the last conversion's, the resize (its box turned with a quarter turn after it) and
    // the turn.
    ConvertSettings fourBit = BmpDialogValues(4, 16);
    ConvertSettings resized = fourBit;
    resized.resize = ResizeRequest{.width = 8, .height = 0, .fit = ResizeFit::Inside};
    ConvertSettings turned = resized;
    turned.resize = ResizeRequest{.width = 0, .height = 8, .fit = ResizeFit::Inside};
    turned.turn.degrees = 90;
    ConvertSettings jpeg = turned;
    jpeg.quality = 85;
    jpeg.progressive = 1;
    const struct {
        const char* step;
        FileKind kind;
        ConvertSettings settings;
        std::int32_t width, height;
    } Steps[] = {
        {"To Bmp, 4 bits", FileKind::Bmp, fourBit, Width, Height},
        {"Resize 8x", FileKind::Bmp, resized, 8, 6},
        {"Rotate Right", FileKind::Bmp, turned, 6, 8},
        {"To Jpeg", FileKind::Jpeg, jpeg, 6, 8},
    };
    std::vector<Bytes> expected;
    for (const auto& step : Steps)
        expected.push_back(Converted(s, source, step.kind, step.settings));
    const auto expectShown = [&](std::size_t done) {
        SCOPED_TRACE("steps done: " + std::to_string(done));
        EXPECT_EQ(s.document.stepsDone(), done);
        if (done == 0) {
            EXPECT_FALSE(s.document.conversion().has_value());
            EXPECT_EQ(
                test::CanonicalToRgb(s.picture.pixels.get(), s.picture.width, s.picture.height),
                opened);
            EXPECT_FALSE(s.document.CanUndo());
            return;
        }
        const auto& step = Steps[done - 1];
        EXPECT_EQ(ReadBytes(s.document.lastWrittenPath()), expected[done - 1]) << step.step;
        ASSERT_EQ(s.document.Reload(), 1);
        EXPECT_EQ(s.picture.width, step.width);
        EXPECT_EQ(s.picture.height, step.height);
        ASSERT_TRUE(s.document.conversion().has_value());
        EXPECT_EQ(s.document.conversion()->kind, step.kind);
        EXPECT_TRUE(s.document.Unsaved());
        EXPECT_TRUE(s.document.CanUndo());
        EXPECT_EQ(s.document.targetKind(), step.kind);
    };

    s.shell.bmpAnswers = {BmpDialogValues(4, 16)};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    expectShown(1);
    ASSERT_EQ(ResizeTo(s, *resized.resize), 1);
    expectShown(2);
    ASSERT_EQ(s.document.Turn(TurnStep::RotateRight), 1);
    expectShown(3);
    s.shell.jpegAnswers = {JpegDialogValues()};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
    expectShown(4);
    EXPECT_FALSE(s.document.CanRedo());

    // Back to the picture as opened, one step at a time, and forward again.
    for (std::size_t done = 4; done > 0; --done) {
        ASSERT_EQ(s.document.Undo(), 1);
        expectShown(done - 1);
    }
    EXPECT_EQ(s.document.Undo(), 0) << "nothing left to take back";
    EXPECT_EQ(Listing(s.tmp), std::vector<std::string>{}) << "no temporary file is left";
    EXPECT_EQ(s.document.steps().size(), 4u);
    for (std::size_t done = 1; done <= 4; ++done) {
        ASSERT_EQ(s.document.Redo(), 1);
        expectShown(done);
        EXPECT_EQ(Listing(s.tmp).size(), 1u) << "one temporary file at a time";
    }
    EXPECT_EQ(s.document.Redo(), 0);

    // Undo twice, then a new step: the ones undone are gone, the new one follows the rest.
    ASSERT_EQ(s.document.Undo(), 1);
    ASSERT_EQ(s.document.Undo(), 1);
    ASSERT_EQ(s.document.Turn(TurnStep::FlipVertical), 1);
    EXPECT_EQ(s.document.steps().size(), 3u);
    EXPECT_FALSE(s.document.CanRedo());
    ConvertSettings flipped = resized;
    flipped.turn.flip = Flip::Vertical;
    const Bytes flippedBytes = Converted(s, source, FileKind::Bmp, flipped);
    EXPECT_EQ(ReadBytes(s.document.lastWrittenPath()), flippedBytes);
    ASSERT_EQ(s.document.Reload(), 1);

    // The save writes the steps done, byte for byte the converter's, and ends them.
    s.shell.saveChoices = {s.File("saved.bmp")};
    ASSERT_EQ(s.document.SaveAs(), 1);
    EXPECT_EQ(ReadBytes(s.File("saved.bmp")), flippedBytes);
    EXPECT_FALSE(s.document.Unsaved());
    EXPECT_FALSE(s.document.CanUndo());
    EXPECT_FALSE(s.document.CanRedo());
    EXPECT_EQ(s.document.stepsDone(), 0u);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(Document, TurnsAndFlipsTurnThePictureAsTheyAreDoneInTurn) {
    PIXELBAY_NEEDS(test::HavePillow(), "Debian's Pillow");
    // The picture as it would be turned, pixel by pixel: RGB rows, top row first.
    struct Rgb {
        std::int32_t width, height;
        Bytes rgb;
    };
    const auto apply = [](const Rgb& in, TurnStep turn) {
        const bool quarter = turn == TurnStep::RotateRight || turn == TurnStep::RotateLeft;
        Rgb out{quarter ? in.height : in.width, quarter ? in.width : in.height,
                Bytes(in.rgb.size())};
        for (std::int32_t y = 0; y < out.height; ++y) {
            for (std::int32_t x = 0; x < out.width; ++x) {
                std::int32_t fromX = x, fromY = y;
                switch (turn) {
                    case TurnStep::RotateRight:  // the bottom-left corner comes to the top-left
                        fromX = y;
                        fromY = in.height - 1 - x;
                        break;
                    case TurnStep::RotateLeft:  // the top-right corner comes to the top-left
                        fromX = in.width - 1 - y;
                        fromY = x;
                        break;
                    case TurnStep::FlipHorizontal:
                        fromX = in.width - 1 - x;
                        break;
                    case TurnStep::FlipVertical:
                        fromY = in.height - 1 - y;
                        break;
                }
                for (int c = 0; c < 3; ++c) {
                    out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
                        in.rgb[(static_cast<std::size_t>(fromY) * in.width + fromX) * 3 + c];
                }
            }
        }
        return out;
    };
    using T = TurnStep;
    const struct {
        const char* name;
        std::vector<TurnStep> turns;
    } Cases[] = {
        {"right", {T::RotateRight}},
        {"left", {T::RotateLeft}},
        {"horizontal", {T::FlipHorizontal}},
        {"vertical", {T::FlipVertical}},
        {"right, then horizontal", {T::RotateRight, T::FlipHorizontal}},
        {"horizontal, then right", {T::FlipHorizontal, T::RotateRight}},
        {"vertical, left, left", {T::FlipVertical, T::RotateLeft, T::RotateLeft}},
        {"horizontal, left, vertical", {T::FlipHorizontal, T::RotateLeft, T::FlipVertical}},
        {"four times right", {T::RotateRight, T::RotateRight, T::RotateRight, T::RotateRight}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string source = s.WriteSource(FileKind::Bmp);
        ASSERT_EQ(s.document.Open(source), 1);
        Rgb want{Width, Height, test::CanonicalToRgb(s.picture.pixels.get(), Width, Height)};
        for (const TurnStep turn : c.turns) {
            ASSERT_EQ(s.document.Turn(turn), 1);
            ASSERT_EQ(s.document.Reload(), 1);
            want = apply(want, turn);
        }
        // A 24-bit BMP of its own kind, as an independent decoder reads it.
        EXPECT_EQ(Describe(s.document.lastWrittenPath()), "bmp 24");
        const auto decoded = test::DecodeWithPillow(s.document.lastWrittenPath());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, want.width);
        EXPECT_EQ(decoded->height, want.height);
        EXPECT_TRUE(decoded->rgb == want.rgb) << "other pixels than the turns make";
        EXPECT_EQ(s.picture.width, want.width);
        EXPECT_EQ(test::CanonicalToRgb(s.picture.pixels.get(), s.picture.width, s.picture.height),
                  want.rgb);
    }
}

TEST(Document, AResizeAloneKeepsThePicturesOwnKindAndDepth) {
    const ResizeRequest box{.width = 12, .height = 0, .fit = ResizeFit::Inside};
    const struct {
        const char* name;
        FileKind kind;
        std::int32_t bits;  // of the source; 0 for a JPEG
        const char* written;
    } Cases[] = {
        {"24-bit BMP", FileKind::Bmp, 24, "bmp 24"}, {"8-bit BMP", FileKind::Bmp, 8, "bmp 8"},
        {"4-bit BMP", FileKind::Bmp, 4, "bmp 4"},    {"1-bit BMP", FileKind::Bmp, 1, "bmp 1"},
        {"16-bit BMP", FileKind::Bmp, 16, "bmp 16"}, {"JPEG", FileKind::Jpeg, 0, "jpeg baseline 3"},
        {"PNG", FileKind::Png, 0, "png 8 2"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Session s;
        std::string source = s.WriteSource(c.kind == FileKind::Png ? FileKind::Bmp : c.kind);
        ConvertSettings own;
        if (c.kind == FileKind::Png) {
            const std::string png = s.File("src.png");
            ASSERT_TRUE(ConvertFile(source, png, FileKind::Png, own));
            source = png;
        }
        if (c.kind == FileKind::Bmp && c.bits != 24) {
            own = BmpDialogValues(c.bits, c.bits == 16 ? 16777216 : 1 << c.bits);
            const std::string deep = s.File("deep.bmp");
            ASSERT_TRUE(ConvertFile(source, deep, FileKind::Bmp, own));
            source = deep;
        }
        ASSERT_EQ(s.document.Open(source), 1);
        // A conversion to two colours, taken back: its options go with it.
        s.shell.bmpAnswers = {BmpDialogValues(1, 2)};
        ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
        if (c.kind == FileKind::Jpeg) {
            // The last JPEG options chosen stay the JPEG's: quality 40, not progressive.
            ConvertSettings q40;
            q40.quality = 40;
            s.shell.jpegAnswers = {q40};
            ASSERT_EQ(s.document.ConvertTo(FileKind::Jpeg), 1);
            own.quality = 40;
        }
        s.document.Revert();
        ASSERT_EQ(ResizeTo(s, box), 1);
        EXPECT_EQ(Describe(s.document.tempPath()), c.written);
        own.resize = box;
        // Reduced by less than half: the converter decodes the JPEG whole, as the window has it.
        EXPECT_EQ(ReadBytes(s.document.tempPath()), Converted(s, source, c.kind, own));
        ASSERT_EQ(s.document.Reload(), 1);
        ASSERT_TRUE(s.document.conversion().has_value());
        EXPECT_EQ(s.document.conversion()->settings.bitsPerPixel, own.bitsPerPixel);
        EXPECT_THAT(s.reporter.texts, IsEmpty());
    }
}

}  // namespace
}  // namespace pixelbay

namespace pixelbay {
namespace {

// A source of a kind that is only read (GIF here) is written in the kind its target names, with
// that kind's options asked for, and resized into a 24-bit BMP file.
TEST(Document, ASourceOnlyReadIsWrittenAsItsTargetNames) {
    Session s;
    const std::string gif = s.File("logo.gif");
    WriteBytes(gif, test::MakeGif(Width, Height, test::Colours(6),
                                  {test::PatternFrame(Width, Height, 6)}));
    ASSERT_EQ(s.document.Open(gif), 1);
    EXPECT_EQ(s.document.sourceKind(), FileKind::Gif);

    s.shell.calls.clear();
    s.shell.saveChoices.push_back(s.File("logo.bmp"));
    s.shell.bmpAnswers.push_back(s.settings);
    EXPECT_EQ(s.document.SaveAs(), 1);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
    Picture written;
    EXPECT_EQ(OpenBmp(written, s.File("logo.bmp")), BmpStatus::Ok);
    EXPECT_EQ(written.width, Width);
    EXPECT_EQ(written.height, Height);
    EXPECT_EQ(written.View().size(), s.picture.View().size());
    EXPECT_TRUE(std::equal(written.View().begin(), written.View().end(), s.picture.View().begin()));

    ASSERT_EQ(s.document.Open(gif), 1);
    const ResizeRequest box{.width = 4, .height = 0, .fit = ResizeFit::Inside};
    s.shell.resizeAnswers.push_back(box);
    EXPECT_EQ(s.document.Resize(), 1);
    EXPECT_EQ(s.document.targetKind(), FileKind::Bmp);
    Picture resized;
    EXPECT_EQ(OpenBmp(resized, s.document.lastWrittenPath()), BmpStatus::Ok);
    EXPECT_EQ(resized.width, 4);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

}  // namespace
}  // namespace pixelbay
