// SPDX-License-Identifier: MIT
// Reading ahead: the file is read on a thread of its own from the moment the ReadAhead is made,
// and taking it gives exactly what opening it then would have given: the result, the kind, the
// picture, and the messages in order, each with the system's reason it had; also when a large
// photo's preview was made first or beside. The preview is the picture reduced, turned and
// converted as the picture is.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/Reporter.h"
#include "support/BmpBytes.h"
#include "support/ExifBytes.h"
#include "support/JpegFiles.h"
#include "support/OneProcessor.h"
#include "support/Profiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/ReadAhead.h"

namespace pixelbay {
namespace {

using test::OpenPicture;
using test::WithSegments;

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
    // What travels with the picture.
    int orientation = 0;
    bool turned = false, converted = false;
    std::size_t exif = 0, icc = 0;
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
    o.orientation = picture.info.orientation;
    o.turned = picture.info.turned;
    o.converted = picture.info.colorsConverted;
    o.exif = picture.info.exif.size();
    o.icc = picture.info.icc.size();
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

Opened OpenAhead(const std::string& path, const ReadAhead::Options& options) {
    ReadAhead ahead(path, options);
    ErrnoRecorder recorder;
    Picture picture = EarlierPicture();
    FileKind kind = FileKind::Bmp;
    errno = 0;
    const std::int32_t result = ahead.Take(picture, kind);
    return Describe(result, kind, picture, recorder.lines);
}

// A photo large enough for a preview at half size (its longer side twice the preview's least):
// turned 90 degrees clockwise by its EXIF block and in Adobe RGB by its profile.
Bytes TurnedPhoto() {
    Bytes profile{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    const Bytes adobe = test::ProfileBytes(test::AdobeRgbProfile);
    profile.insert(profile.end(), adobe.begin(), adobe.end());
    return WithSegments(test::MakeJpeg({.width = 2600, .height = 1040, .smooth = true}),
                        {{0xE1, test::ExifBytes().Orientation(6).Build()}, {0xE2, profile}});
}

// A preview for a picture of `from` pixels on, made beside the full read or first; the full
// read waits for `gate` when given.
ReadAhead::Options Previewing(bool beside, std::int64_t from = 1, std::function<void()> gate = {}) {
    ReadAhead::Options options;
    options.previewFrom = from;
    options.previewBeside = beside;
    options.beforeFullRead = std::move(gate);
    return options;
}

// The ways a read ahead can go: no preview (too small for the default), a preview made beside
// the full read, a preview made first.
const struct {
    const char* name;
    ReadAhead::Options options;
} Ways[] = {
    {"no preview", ReadAhead::Options()},
    {"a preview beside", Previewing(true)},
    {"a preview first", Previewing(false)},
};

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
    const Bytes turned = TurnedPhoto();
    WriteBytes(dir.File("turned.jpg"), turned);
    WriteBytes(dir.File("turned-cut.jpg"),
               Bytes(turned.begin(), turned.begin() + turned.size() / 2));
    // Declares more pixels than a picture may have; a preview's eighth of them would fit.
    WriteBytes(dir.File("huge.jpg"), test::WithFrameSize(test::MakeJpeg({}), 30000, 30000));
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
        {"not a picture: one line that says what it is",
         "notes.txt",
         0,
         FileKind::None,
         {"report: notes.txt: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP "
          "(Success)"}},
        {"a missing file, with the system's reason",
         "missing.jpg",
         -22,
         FileKind::None,
         {"report: Can't open file for reading (No such file or directory)"}},
        {"a large photo, turned and converted, with what travels with it",
         "turned.jpg",
         1,
         FileKind::Jpeg,
         {}},
        {"a large photo cut short: the library's warning, once",
         "turned-cut.jpg",
         1,
         FileKind::Jpeg,
         {"library: Premature end of JPEG file (Success)"}},
        {"too large for a picture, not for a preview",
         "huge.jpg",
         0,
         FileKind::None,
         {"report: The picture is larger than the limit of 2^31 - 1 bytes (715 megapixels) "
          "(Success)"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Opened now = OpenNow(dir.File(c.file));
        EXPECT_EQ(now.result, c.result);
        EXPECT_EQ(now.kind, c.kind);
        EXPECT_EQ(now.messages, c.messages);
        for (const auto& way : Ways) {
            SCOPED_TRACE(way.name);
            const Opened ahead = OpenAhead(dir.File(c.file), way.options);
            EXPECT_EQ(ahead.result, now.result);
            EXPECT_EQ(ahead.kind, now.kind);
            EXPECT_EQ(ahead.width, now.width);
            EXPECT_EQ(ahead.height, now.height);
            EXPECT_EQ(ahead.depth, now.depth);
            EXPECT_EQ(ahead.pixels, now.pixels);
            EXPECT_EQ(ahead.messages, now.messages);
            EXPECT_EQ(ahead.orientation, now.orientation);
            EXPECT_EQ(ahead.turned, now.turned);
            EXPECT_EQ(ahead.converted, now.converted);
            EXPECT_EQ(ahead.exif, now.exif);
            EXPECT_EQ(ahead.icc, now.icc);
        }
    }
}

// A read ahead with a preview whose full read waits until released, at the latest when it goes
// (so that a test that stops early does not wait for ever for the read's thread).
class HeldRead {
public:
    HeldRead(const std::string& path, bool beside, std::int64_t from = 1)
        : ahead(path, Previewing(beside, from, [this] { released_.wait(); })) {}
    ~HeldRead() { Release(); }
    void Release() {
        if (!open_) promise_.set_value();
        open_ = true;
    }

private:
    bool open_ = false;
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();

public:
    ReadAhead ahead;  // made last, gone first
};

TEST(ReadAhead, APreviewIsThePictureReducedTurnedAndConvertedAsItWillBe) {
    ScratchDir dir;
    const std::string path = dir.File("turned.jpg");
    WriteBytes(path, TurnedPhoto());
    for (const bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "beside" : "first");
        HeldRead held(path, beside);
        ReadAhead& ahead = held.ahead;
        std::promise<void> done;
        ahead.NotifyWhenDone([&done] { done.set_value(); });
        ASSERT_TRUE(ahead.WaitForPreview());
        EXPECT_FALSE(ahead.Done());
        Picture preview;
        std::int32_t width = 0, height = 0;
        ASSERT_TRUE(ahead.TakePreview(preview, width, height));
        EXPECT_EQ(width, 1040);  // the picture's size, turned
        EXPECT_EQ(height, 2600);
        EXPECT_EQ(preview.width, 520);    // half of it, the library's largest reduction to keep
        EXPECT_EQ(preview.height, 1300);  // the longer side at 1280 or more
        EXPECT_TRUE(preview.info.turned);
        EXPECT_TRUE(preview.info.colorsConverted);
        Picture again;
        EXPECT_FALSE(ahead.TakePreview(again, width, height));

        held.Release();
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(ahead.Done());
        test::RecordingReporter reporter;
        Picture picture;
        FileKind kind = FileKind::None;
        ASSERT_EQ(ahead.Take(picture, kind), 1);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        EXPECT_THAT(reporter.texts, IsEmpty());
        // Each preview pixel is the mean of the 2 x 2 picture pixels it stands for, as far as
        // the library's reduced transform and the colour conversion go: a preview turned or
        // mirrored otherwise, or left in Adobe RGB, would be far off.
        const std::span<const std::uint8_t> full = picture.View();
        const std::span<const std::uint8_t> small = preview.View();
        std::int64_t sum = 0;
        int worst = 0;
        for (std::int32_t y = 0; y < preview.height; ++y) {
            for (std::int32_t x = 0; x < preview.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    int mean = 0;
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            mean +=
                                full[((static_cast<std::size_t>(2 * y + dy) * width) + 2 * x + dx) *
                                         3 +
                                     c];
                        }
                    }
                    const int got =
                        small[(static_cast<std::size_t>(y) * preview.width + x) * 3 + c];
                    const int difference = std::abs(got - (mean + 2) / 4);
                    sum += difference;
                    worst = std::max(worst, difference);
                }
            }
        }
        EXPECT_LT(static_cast<double>(sum) / (preview.width * preview.height * 3.0), 0.5);
        EXPECT_LE(worst, 16);
    }
}

TEST(ReadAhead, OnlyALargeJpegPhotoGetsAPreview) {
    ScratchDir dir;
    WriteBytes(dir.File("turned.jpg"), TurnedPhoto());
    WriteBytes(dir.File("narrow.jpg"), test::MakeJpeg({.width = 2500, .height = 2500}));
    WriteBytes(dir.File("big.bmp"), test::Plain24(2600, 1040, Bytes(2600 * 1040 * 3, 90)));
    WriteBytes(dir.File("huge.jpg"), test::WithFrameSize(test::MakeJpeg({}), 30000, 30000));
    const struct {
        const char* name;
        std::string file;
        std::int64_t from;
        bool preview;
    } Cases[] = {
        {"a large photo", "turned.jpg", 1, true},
        {"fewer pixels than asked for", "turned.jpg", 2600 * 1040 + 1, false},
        {"more pixels than a picture may have: an eighth of them fits", "huge.jpg", 1, true},
        {"no reduction keeps 1280 pixels on the longer side", "narrow.jpg", 1, false},
        {"a BMP file reads quickly enough as it is", "big.bmp", 1, false},
        {"missing", "missing.jpg", 1, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        for (const bool beside : {true, false}) {
            SCOPED_TRACE(beside ? "beside" : "first");
            HeldRead held(dir.File(c.file), beside, c.from);  // the preview alone decides
            ReadAhead& ahead = held.ahead;
            EXPECT_EQ(ahead.WaitForPreview(), c.preview);
            Picture preview;
            std::int32_t width = 0, height = 0;
            EXPECT_EQ(ahead.TakePreview(preview, width, height), c.preview);
            EXPECT_EQ(preview.pixels != nullptr, c.preview);
        }
    }
}

// Whether the preview is made beside the full read goes by the processors the process may run
// on (its affinity mask), not by those the machine has. A FIFO shows which way it went: beside,
// the preview would need a second open of the path, which only a regular file gets, so there is
// none; made first, it comes from the full read's own input.
TEST(ReadAhead, OnOneProcessorThePreviewIsMadeFirst) {
    ScratchDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes jpeg = test::MakeJpeg({.width = 2600, .height = 1040, .smooth = true});
    const auto Previewed = [&](bool oneProcessor) {
        std::optional<test::OneProcessor> one;
        if (oneProcessor) {
            one.emplace();
            EXPECT_TRUE(one->held());
        }
        HeldRead held(fifo, true);  // beside when it may be
        one.reset();                // the threads are started: the decision is made
        auto writer = std::async(std::launch::async, [&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return false;
            const bool written =
                ::write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
            ::close(fd);
            return written;
        });
        const bool previewed = held.ahead.WaitForPreview();
        held.Release();
        Picture picture;
        FileKind kind = FileKind::None;
        EXPECT_EQ(held.ahead.Take(picture, kind), 1);
        EXPECT_EQ(picture.width, 2600);
        EXPECT_TRUE(writer.get());
        return previewed;
    };
    EXPECT_TRUE(Previewed(true)) << "one processor: made first, from the full read's input";
    if (test::AllowedProcessors() >= 2) {
        EXPECT_FALSE(Previewed(false)) << "beside: a FIFO is not opened twice";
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
    EXPECT_EQ(document.sourcePath(), path);
    EXPECT_EQ(document.sourceKind(), FileKind::Jpeg);
    EXPECT_EQ(document.targetKind(), FileKind::None);
    EXPECT_TRUE(picture.pixels);
    EXPECT_THAT(shell.calls, ::testing::Contains("UpdateTitle"));
    EXPECT_THAT(reporter.texts, IsEmpty());
}

}  // namespace
}  // namespace pixelbay
