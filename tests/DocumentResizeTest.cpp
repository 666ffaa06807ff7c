// SPDX-License-Identifier: MIT
// The window's Resize through the Document: the picture is resized and written as the
// document's own kind with the current options (shown as it will be written, no dialog); the
// conversions after it start from the resized picture, not from what a lossy file made of it;
// Save after a resize alone writes the document's kind; Open forgets the resize.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/Picture.h"
#include "image/ResizeRows.h"
#include "support/RecordingReporter.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/Conversion.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PhotoJpeg = std::string(PIXELBAY_TEST_DATA_DIR) + "/workflow/photo.jpg";

ResizeRequest Box(std::uint32_t width, std::uint32_t height, Fit fit) {
    ResizeRequest request;
    request.width = width;
    request.height = height;
    request.fit = fit;
    return request;
}

// A run of the window's document over a copy of the 16 x 12 JPEG photo, temporary files in the
// scratch directory.
struct Session {
    test::ScratchDir dir;
    std::string source = dir.File("photo.jpg");
    Picture picture;
    ConvertSettings settings;
    test::ScriptedShell shell;
    test::RecordingReporter reporter;
    Document document{picture, settings, shell};
    std::string oldTmp;

    Session() {
        if (const char* tmp = std::getenv("TMPDIR")) oldTmp = tmp;
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        test::WriteBytes(source, ReadBytes(PhotoJpeg));
    }
    ~Session() {
        if (oldTmp.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        }
    }
};

// The photo resized straight from its full decode, as canonical rows.
Bytes ResizedPhoto(const ResizeRequest& request) {
    Picture photo;
    FileKind kind = FileKind::None;
    EXPECT_EQ(OpenPicture(photo, PhotoJpeg, kind), 1);
    const auto plan = PlanResize(16, 12, request);
    EXPECT_TRUE(plan.has_value());
    PictureRows rows(photo.pixels.get(), 16, 12);
    ResizeRows stage(rows, *plan, request.background);
    const Block block = stage.ReadAll();
    return Bytes(block.get(), block.get() + stage.Height() * stage.RowBytes());
}

Bytes PictureBytes(const Picture& picture) {
    const auto view = picture.View();
    return Bytes(view.begin(), view.end());
}

TEST(DocumentResize, ShownAsWrittenThenConvertedFromTheResizedPicture) {
    Session s;
    ASSERT_EQ(s.document.Open(s.source), 1);
    s.settings.quality = 40;
    const ResizeRequest request = Box(40, 0, Fit::Inside);
    ASSERT_EQ(s.document.Resize(request), 1);
    EXPECT_TRUE(s.document.Resized());
    // Written as the document's own kind with the current options, no dialog: a JPEG of 40 x 30
    // at quality 40 in a new temporary file, which the window then shows.
    EXPECT_EQ(s.document.targetKind, FileKind::Jpeg);
    EXPECT_EQ(s.document.lastWrittenPath, s.document.tempPath);
    EXPECT_EQ(fs::path(s.document.tempPath).parent_path(), s.dir.path());
    EXPECT_THAT(s.shell.calls, ::testing::Not(::testing::Contains(::testing::StartsWith("Ask"))));
    Picture written;
    ASSERT_TRUE(OpenJpeg(written, s.document.tempPath));
    EXPECT_EQ(written.width, 40);
    EXPECT_EQ(written.height, 30);
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.picture.width, 40);
    EXPECT_EQ(PictureBytes(s.picture), PictureBytes(written));
    EXPECT_EQ(ReadBytes(s.source), ReadBytes(PhotoJpeg)) << "the source file is untouched";

    // To Bmp starts from the resized picture, not from the quality-40 JPEG shown.
    const Bytes resized = ResizedPhoto(request);
    ASSERT_NE(resized, PictureBytes(s.picture));
    ConvertSettings bmp24;
    s.shell.bmpAnswers = {bmp24};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(PictureBytes(s.picture), resized);

    // So does a grey 24-bit BMP, and it leaves the resized picture in colour for the next one.
    ConvertSettings grey;
    grey.grayscale = 1;
    s.shell.bmpAnswers = {grey};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    s.shell.bmpAnswers = {bmp24};
    ASSERT_EQ(s.document.ConvertTo(FileKind::Bmp), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(PictureBytes(s.picture), resized);

    // A second resize resizes the resized picture.
    ASSERT_EQ(s.document.Resize(Box(10, 10, Fit::Stretch)), 1);
    ASSERT_EQ(s.document.Reload(), 1);
    EXPECT_EQ(s.picture.width, 10);
    EXPECT_EQ(s.picture.height, 10);

    // Open forgets it.
    ASSERT_EQ(s.document.Open(s.source), 1);
    EXPECT_FALSE(s.document.Resized());
    EXPECT_EQ(s.picture.width, 16);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(DocumentResize, SaveAfterAResizeAloneWritesTheDocumentsKind) {
    Session s;
    ASSERT_EQ(s.document.Open(s.source), 1);
    ASSERT_EQ(s.document.Resize(Box(8, 8, Fit::Pad)), 1);
    s.shell.calls.clear();
    ASSERT_EQ(s.document.Save(SaveTarget::Source, false), 1);
    // Encoded again (not the source copied), with no dialog.
    EXPECT_THAT(s.shell.calls, ::testing::Not(::testing::Contains(::testing::StartsWith("Ask"))));
    Picture saved;
    ASSERT_TRUE(OpenJpeg(saved, s.source));
    EXPECT_EQ(saved.width, 8);
    EXPECT_EQ(saved.height, 8);
    EXPECT_EQ(s.document.sourceKind, FileKind::Jpeg);
    EXPECT_THAT(s.reporter.texts, IsEmpty());
}

TEST(DocumentResize, RefusalsChangeNothing) {
    Session s;
    // Nothing open.
    EXPECT_EQ(s.document.Resize(Box(8, 8, Fit::Inside)), 0);
    EXPECT_THAT(s.reporter.texts, ElementsAre("No file open yet!"));
    s.reporter.texts.clear();
    // A height of 2^28 makes the 16 x 12 photo 357913941 pixels wide: beyond the limit.
    ASSERT_EQ(s.document.Open(s.source), 1);
    EXPECT_EQ(s.document.Resize(Box(0, 1u << 28, Fit::Inside)), 0);
    EXPECT_THAT(s.reporter.texts,
                ElementsAre("The resized picture would be larger than 2^31 - 1 bytes"));
    EXPECT_FALSE(s.document.Resized());
    EXPECT_EQ(s.document.targetKind, FileKind::None);
    EXPECT_TRUE(s.document.tempPath.empty());
    EXPECT_EQ(s.picture.width, 16);
}

}  // namespace
}  // namespace pixelbay
