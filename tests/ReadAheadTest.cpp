// SPDX-License-Identifier: MIT
// Reading ahead: the file is read on a thread of its own from the moment the ReadAhead is made,
// and taking it gives exactly what opening it then would have given: the result, the kind, the
// picture, and the messages in order, each with the system's reason it had.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Reporter.h"
#include "support/BmpBytes.h"
#include "support/RecordingReporter.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/Conversion.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/ReadAhead.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PhotoJpeg = std::string(PIXELBAY_TEST_DATA_DIR) + "/workflow/photo.jpg";

// Records every message with its channel and the errno it came with.
class ErrnoRecorder final : public ReportSink {
public:
    ErrnoRecorder() : scope_(*this) {}
    void Show(const std::string& text) override { Keep("report", text); }
    Answer Ask(const std::string& text) override {
        Keep("ask", text);
        return Answer::Cancel;
    }
    void ShowLibraryMessage(const std::string& text) override { Keep("library", text); }
    void ShowWarning(const std::string& text) override { Keep("warning", text); }

    std::vector<std::string> lines;

private:
    void Keep(const char* channel, const std::string& text) {
        lines.push_back(std::string(channel) + ": " + text + " (" + std::strerror(errno) + ")");
    }
    ScopedReportSink scope_;
};

struct Opened {
    std::int32_t result = 0;
    FileKind kind = FileKind::None;
    std::int32_t width = 0, height = 0, depth = 0;
    Bytes pixels;
    std::vector<std::string> messages;
};

// The picture starts as one left by an earlier 8-bit BMP file.
Picture EarlierPicture() {
    Picture picture;
    picture.sourceBitDepth = 8;
    picture.width = 3;
    picture.height = 1;
    picture.pixels = AllocateBlock(9);
    return picture;
}

Opened Describe(std::int32_t result, FileKind kind, const Picture& picture,
                std::vector<std::string> messages) {
    Opened o{result, kind, picture.width, picture.height, picture.sourceBitDepth, {}, messages};
    if (picture.pixels) o.pixels.assign(picture.View().begin(), picture.View().end());
    return o;
}

Opened OpenNow(const std::string& path) {
    ErrnoRecorder recorder;
    Picture picture = EarlierPicture();
    FileKind kind = FileKind::Bmp;
    errno = 0;
    const std::int32_t result = OpenPicture(picture, path, kind);
    return Describe(result, kind, picture, recorder.lines);
}

Opened OpenAhead(const std::string& path) {
    ReadAhead ahead(path);
    ErrnoRecorder recorder;
    Picture picture = EarlierPicture();
    FileKind kind = FileKind::Bmp;
    errno = 0;
    const std::int32_t result = ahead.Take(picture, kind);
    return Describe(result, kind, picture, recorder.lines);
}

TEST(ReadAhead, TakingGivesWhatOpeningThenWouldHaveGiven) {
    ScratchDir dir;
    Bytes rgb(5 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    WriteBytes(dir.File("pic.bmp"), test::Plain24(5, 4, rgb));
    Bytes cut = test::Plain24(4, 3, Bytes(4 * 3 * 3, 50));
    cut.resize(cut.size() - 13);
    WriteBytes(dir.File("cut.bmp"), cut);
    WriteBytes(dir.File("photo.jpg"), ReadBytes(PhotoJpeg));
    WriteBytes(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        const char* name;
        std::string file;
        std::int32_t result;
        FileKind kind;
        std::vector<std::string> messages;
    } Cases[] = {
        {"a BMP file: its depth replaces the earlier one", "pic.bmp", 1, FileKind::Bmp, {}},
        {"a cut BMP file: a warning",
         "cut.bmp",
         1,
         FileKind::Bmp,
         {"warning: Premature end of BMP file (Success)"}},
        {"a JPEG file leaves the earlier depth", "photo.jpg", 1, FileKind::Jpeg, {}},
        {"not a picture: the library's message, then ours",
         "notes.txt",
         0,
         FileKind::None,
         {"library: Not a JPEG file: starts with 0x68 0x65 (Success)",
          "report: File type is not supported! (Success)"}},
        {"a missing file, with the system's reason",
         "missing.jpg",
         -22,
         FileKind::None,
         {"report: Can't open file for reading (No such file or directory)"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Opened now = OpenNow(dir.File(c.file));
        const Opened ahead = OpenAhead(dir.File(c.file));
        EXPECT_EQ(now.result, c.result);
        EXPECT_EQ(now.kind, c.kind);
        EXPECT_EQ(now.messages, c.messages);
        EXPECT_EQ(ahead.result, now.result);
        EXPECT_EQ(ahead.kind, now.kind);
        EXPECT_EQ(ahead.width, now.width);
        EXPECT_EQ(ahead.height, now.height);
        EXPECT_EQ(ahead.depth, now.depth);
        EXPECT_EQ(ahead.pixels, now.pixels);
        EXPECT_EQ(ahead.messages, now.messages);
    }
}

TEST(ReadAhead, ReadsBeforeItIsTakenAndGivesItOnce) {
    ScratchDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ReadAhead ahead(fifo);
    // Opening the FIFO for writing waits for its reader: the read has started on its own.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const Bytes jpeg = ReadBytes(PhotoJpeg);
    ASSERT_EQ(::write(fd, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    ::close(fd);

    test::RecordingReporter reporter;
    Picture picture;
    FileKind kind = FileKind::None;
    EXPECT_EQ(ahead.Take(picture, kind), 1);
    EXPECT_EQ(kind, FileKind::Jpeg);
    EXPECT_TRUE(picture.pixels);
    EXPECT_GT(picture.width, 0);

    Picture again;
    EXPECT_EQ(ahead.Take(again, kind), 0);
    EXPECT_EQ(kind, FileKind::None);
    EXPECT_FALSE(again.pixels);
    EXPECT_THAT(reporter.texts, IsEmpty());
}

TEST(ReadAhead, ADocumentOpensTheFileFromIt) {
    ScratchDir dir;
    const std::string path = dir.File("photo.jpg");
    WriteBytes(path, ReadBytes(PhotoJpeg));
    ReadAhead ahead(path);
    Picture picture;
    ConvertSettings settings;
    test::ScriptedShell shell;
    test::RecordingReporter reporter;
    Document document(picture, settings, shell);
    int reads = 0;
    const PictureReader read = [&](Picture& into, const std::string& name, FileKind& kind) {
        ++reads;
        EXPECT_EQ(name, path);
        return ahead.Take(into, kind);
    };
    ASSERT_EQ(document.Open(path, read), 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(document.sourcePath, path);
    EXPECT_EQ(document.sourceKind, FileKind::Jpeg);
    EXPECT_EQ(document.targetKind, FileKind::None);
    EXPECT_TRUE(picture.pixels);
    EXPECT_THAT(shell.calls, ::testing::Contains("UpdateTitle"));
    EXPECT_THAT(reporter.texts, IsEmpty());
}

}  // namespace
}  // namespace pixelbay
