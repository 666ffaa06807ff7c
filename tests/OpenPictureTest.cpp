// SPDX-License-Identifier: MIT
// Opening a file by its content: each input is opened once, a pipe or FIFO is read once, and
// both the BMP probe and the JPEG reader see the same bytes. The window program's Open goes
// through the same path.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "image/Picture.h"
#include "io/InputFile.h"
#include "jpeg/JpegCodec.h"
#include "support/BmpBytes.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::OpenPicture;
using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A 16x8 JPEG made by our writer (only its size and kind matter here).
Bytes SmallJpeg(const ScratchDir& dir) {
    Picture picture;
    picture.pixels = AllocateBlock(16 * 8 * 3);
    std::fill_n(picture.pixels.get(), 16 * 8 * 3, std::uint8_t{90});
    picture.width = 16;
    picture.height = 8;
    const std::string path = dir.File("made.jpg");
    EXPECT_TRUE(WriteJpeg(picture, path, 80, false, false));
    const Bytes bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// Feeds `bytes` into the FIFO at `path` from another thread while the caller reads it.
class FifoWriter {
public:
    FifoWriter(const std::string& path, Bytes bytes)
        : thread_([path, bytes = std::move(bytes)] {
              const int fd = ::open(path.c_str(), O_WRONLY);
              if (fd < 0) return;
              EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
                        static_cast<ssize_t>(bytes.size()));
              ::close(fd);
          }) {}
    ~FifoWriter() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(OpenPicture, AFifoIsReadOnceAndItsKindToldFromThoseBytes) {
    ScratchDir dir;
    const struct {
        const char* name;
        Bytes content;
        FileKind kind;
        std::int32_t width, height;
    } Cases[] = {
        {"JPEG after the BMP probe", SmallJpeg(dir), FileKind::Jpeg, 16, 8},
        {"BMP", test::Plain24(3, 2, Bytes(18, 7)), FileKind::Bmp, 3, 2},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = dir.File("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        test::RecordingReporter reporter;
        Picture picture;
        FileKind kind = FileKind::None;
        {
            const FifoWriter writer(fifo, c.content);
            EXPECT_EQ(OpenPicture(picture, fifo, kind), 1);
        }
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_THAT(reporter.texts, IsEmpty());
        EXPECT_THAT(reporter.libraryTexts, IsEmpty());
        std::filesystem::remove(fifo);
    }
}

TEST(OpenPicture, TheNameIsLookedUpOnce) {
    ScratchDir dir;
    const std::string path = dir.File("photo");
    WriteBytes(path, SmallJpeg(dir));
    const InputFile input = OpenInputFile(path);
    ASSERT_TRUE(input.IsOpen());
    // Another file takes the name after it was opened: the open file is still the one read.
    WriteBytes(dir.File("other"), test::Plain24(3, 2, Bytes(18, 7)));
    std::filesystem::rename(dir.File("other"), path);
    Picture picture;
    FileKind kind = FileKind::None;
    test::RecordingReporter reporter;
    EXPECT_EQ(OpenPicture(picture, input, path, kind), 1);
    EXPECT_EQ(kind, FileKind::Jpeg);
    EXPECT_EQ(picture.width, 16);
}

TEST(OpenPicture, AFileThatCannotBeOpenedIsTheBmpReadersCannotOpen) {
    ScratchDir dir;
    const InputFile missing = OpenInputFile(dir.File("missing.jpg"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.error(), ENOENT);

    test::RecordingReporter reporter;
    Picture picture;
    picture.width = 5;
    FileKind kind = FileKind::Bmp;
    EXPECT_EQ(OpenPicture(picture, dir.File("missing.jpg"), kind), -22);
    EXPECT_EQ(kind, FileKind::None);
    EXPECT_EQ(picture.width, 0);
    EXPECT_THAT(reporter.texts, ElementsAre("Can't open file for reading"));
}

TEST(OpenPicture, ACutBmpIsReadWithAWarningTheWindowDoesNotShow) {
    ScratchDir dir;
    Bytes cut = test::Plain24(4, 3, Bytes(4 * 3 * 3, 50));  // rows of 12 bytes, no filler
    cut.resize(cut.size() - 13);
    WriteBytes(dir.File("cut.bmp"), cut);
    test::RecordingReporter reporter;
    Picture picture;
    FileKind kind = FileKind::None;
    EXPECT_EQ(OpenPicture(picture, dir.File("cut.bmp"), kind), 1);
    EXPECT_THAT(reporter.texts, IsEmpty());
    EXPECT_THAT(reporter.warnings, ElementsAre("Premature end of BMP file"));
    // 23 bytes arrived: the bottom row and three pixels of the middle one (the canonical
    // block starts with the bottom row too); the rest is black.
    ASSERT_TRUE(picture.pixels);
    EXPECT_EQ(picture.pixels[0], 50);
    EXPECT_EQ(picture.pixels[20], 50);
    EXPECT_EQ(picture.pixels[21], 0);
    EXPECT_EQ(picture.pixels[35], 0);

    // A whole file has nothing to say.
    WriteBytes(dir.File("whole.bmp"), test::Plain24(4, 3, Bytes(4 * 3 * 3, 50)));
    test::RecordingReporter quiet;
    EXPECT_EQ(OpenPicture(picture, dir.File("whole.bmp"), kind), 1);
    EXPECT_THAT(quiet.warnings, IsEmpty());
}

}  // namespace
}  // namespace pixelbay
