// SPDX-License-Identifier: MIT
// Files that declare far more than they hold, and streams that never end. What they declare may
// be accepted, but must not cost what it declares: rows a file does not hold take no memory
// while it is read, and an endless stream is not copied to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/BmpReader.h"
#include "image/Picture.h"
#include "io/InputFile.h"
#include "png/PngRowSource.h"
#include "support/BmpBytes.h"
#include "support/JpegFiles.h"
#include "support/PngBytes.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::BmpBytes;
using test::Bytes;
using test::ConvertFile;
using test::OpenPicture;

std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A 24-bit file whose rows need no filler may end early (what is missing reads as black), and
// so may run-length data. One of a few bytes declaring 16384 x 43690 pixels opens as a 2 GiB
// picture; the pages of that block that the reader never writes must stay untouched: zero,
// and not in memory. Run in a child, so that its memory is its own.
TEST(HostileBmp, RowsTheFileDoesNotHoldCostNoMemory) {
    test::ScratchDir dir;
    const test::Bytes grey(16384 * 3, 0x80);
    const struct {
        const char* name;
        test::Bytes file;
        std::size_t stored;  // where the one row the file holds lands in the picture
    } Cases[] = {
        {"24 bits, bottom row first", BmpBytes(24, 16384, 43690).Row(grey), 0},
        {"24 bits, top row first", BmpBytes(24, 16384, -43690).Row(grey), 43689},
        // A run of 255 pixels of colour 128, the end of the line, then the data ends.
        {"run-length", BmpBytes(8, 16384, 43690).Compression(1).Row({255, 128, 0, 0}), 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bomb.bmp");
        test::WriteBytes(path, c.file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::RecordingReporter quiet;
            const std::uint64_t before = ResidentBytes();
            Picture picture;
            if (OpenBmp(picture, path) != BmpStatus::Ok) ::_exit(2);
            if (!picture.pixels || picture.width != 16384 || picture.height != 43690) ::_exit(3);
            const std::size_t rowBytes = 16384 * 3;
            const std::size_t bytes = rowBytes * 43690;
            const std::uint8_t* block = picture.pixels.get();
            // The one row the file holds is there, the rest reads as black.
            const std::size_t missing = c.stored == 0 ? bytes - 1 : 0;
            if (block[c.stored * rowBytes] != 0x80 || block[missing] != 0 ||
                block[bytes / 2] != 0) {
                ::_exit(4);
            }
            ::_exit(ResidentBytes() - before < (std::uint64_t{64} << 20) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 2) << "not opened";
        EXPECT_NE(WEXITSTATUS(status), 3) << "wrong size";
        EXPECT_NE(WEXITSTATUS(status), 4) << "wrong pixels";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the rows the file does not hold took memory";
    }
}

// A PNG file of a few hundred kilobytes whose image data inflates to 144 MB of rows (12000 x
// 12000 grey, all 0): read band by band, its rows pass through a few megabytes. Run in a child,
// so that its memory is its own.
TEST(HostilePng, ImageDataThatInflatesFarIsReadInBoundedMemory) {
    constexpr std::uint32_t Side = 12000;
    test::Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    test::Bytes ihdr;
    for (const std::uint32_t v : {Side, Side}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    const test::Bytes head = test::PngBytes::Chunked("IHDR", ihdr);
    file.insert(file.end(), head.begin(), head.end());
    {
        const test::Bytes rows(std::size_t{Side} * (Side + 1), 0);  // filter 0, samples 0
        uLongf size = compressBound(static_cast<uLong>(rows.size()));
        test::Bytes packed(size);
        ASSERT_EQ(compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9),
                  Z_OK);
        packed.resize(size);
        const test::Bytes idat = test::PngBytes::Chunked("IDAT", packed);
        file.insert(file.end(), idat.begin(), idat.end());
    }
    const test::Bytes iend = test::PngBytes::Chunked("IEND", {});
    file.insert(file.end(), iend.begin(), iend.end());
    ASSERT_LT(file.size(), std::size_t{1} << 20);
    test::ScratchDir dir;
    const std::string path = dir.File("bomb.png");
    test::WriteBytes(path, file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::RecordingReporter quiet;
        const std::uint64_t before = ResidentBytes();
        FileHandle stream(std::fopen(path.c_str(), "rb"));
        if (!stream) ::_exit(2);
        PngRowSource rows(stream.get());
        if (!rows.Start() || rows.Width() != Side || rows.Height() != Side) ::_exit(3);
        bool black = true;
        const BandResult read = ForEachBand(rows, RowOrder::TopDown, BandRows(rows),
                                            [&](std::size_t, std::size_t, Rows band) {
                                                black = black && band[0] == 0 && band.back() == 0;
                                                return true;
                                            });
        if (read != BandResult::Done || !rows.Finish() || !black) ::_exit(4);
        ::_exit(ResidentBytes() - before < (std::uint64_t{16} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "not opened";
    EXPECT_NE(WEXITSTATUS(status), 3) << "not started at its size";
    EXPECT_NE(WEXITSTATUS(status), 4) << "not read to its end, or wrong pixels";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rows took more than 16 MB";
}

// What a child process found, written one item a line for its parent to compare.
struct ChildOutcome {
    int exitCode = -1;
    int signal = 0;
    std::vector<std::string> lines;
};

// Runs `body` in a child whose files may not grow past `fileLimit` bytes and which may take
// `seconds` at most; `body` writes its findings to the file it is given.
template <typename Body>
ChildOutcome RunLimited(const test::ScratchDir& dir, rlim_t fileLimit, unsigned seconds,
                        const Body& body) {
    const std::string findings = dir.File("findings.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit files{fileLimit, fileLimit};
        ::setrlimit(RLIMIT_FSIZE, &files);
        ::alarm(seconds);
        ::_exit(body(findings));
    }
    ChildOutcome outcome;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    std::ifstream in(findings);
    for (std::string line; std::getline(in, line);) outcome.lines.push_back(line);
    return outcome;
}

// An input that does not end: a writer process sends `head` then `filler` over and over into
// a pipe until the reader goes away; the pipe becomes standard input.
void StandardInputFromEndlessWriter(const Bytes& head, const Bytes& filler) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(90);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ends[0]);
        ::signal(SIGPIPE, SIG_DFL);
        if (!head.empty() && ::write(ends[1], head.data(), head.size()) < 0) ::_exit(0);
        std::vector<std::uint8_t> block;
        while (block.size() < 65536) block.insert(block.end(), filler.begin(), filler.end());
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
}

// Endless inputs: a device or a pipe that never ends is looked at before it is copied, and
// copied no further than the readers can need (a BMP by its header, a JPEG to its end of
// image). Before, each of these filled the temporary folder until the disk was full; here
// the child may write 256 MiB at most and must be done within 60 seconds.
TEST(HostileStream, EndlessInputsAreNotCopiedToTheirEnd) {
    const Bytes jpeg = test::MakeJpeg({.width = 16, .height = 8});
    const Bytes bmp = BmpBytes(24, 3, 2).Row(Bytes(9, 7)).Row(Bytes(9, 7));
    const Bytes gif = test::MakeGif(5, 3, test::Colours(3), {test::PatternFrame(5, 3, 3)});
    const struct {
        const char* name;
        const char* device;  // read by name; else standard input from a writer of:
        Bytes head;
        Bytes filler;
        std::vector<std::string> findings;  // status, width x height, then every message
    } Cases[] = {
        // clang-format off
        {"/dev/zero", "/dev/zero", {}, {},
         {"0", "0x0", "input: a file of a kind Pixelbay does not know; Pixelbay reads JPEG, PNG, "
                      "GIF, WebP, HEIC and BMP"}},
        {"/dev/urandom after a text", nullptr, {'#', '!'}, {0x5a, 0x17, 0x99},
         {"0", "0x0", "input: a file of a kind Pixelbay does not know; Pixelbay reads JPEG, PNG, "
                      "GIF, WebP, HEIC and BMP"}},
        {"yes", nullptr, {}, {'y', '\n'},
         {"0", "0x0", "input: a text file; Pixelbay reads JPEG, PNG, GIF, WebP, HEIC and BMP"}},
        {"a GIF file, then zeros without end", nullptr, gif, {0}, {"1", "5x3"}},
        {"a BMP file, then zeros without end", nullptr, bmp, {0}, {"1", "3x2"}},
        {"a JPEG file, then zeros without end", nullptr, jpeg, {0}, {"1", "16x8"}},
        // Copied as far as a frame header may begin, then refused there in one message.
        {"a JPEG start, then no marker ever", nullptr, {0xFF, 0xD8}, {0x00, 0x01, 0x02},
         {"0", "0x0", "More than 64 MiB of segments before the picture: the file is refused"}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchDir dir;
        const ChildOutcome outcome =
            RunLimited(dir, rlim_t{256} << 20, 60, [&](const std::string& findings) {
                ::setenv("TMPDIR", dir.path().c_str(), 1);
                if (c.device == nullptr) StandardInputFromEndlessWriter(c.head, c.filler);
                const InputFile input =
                    c.device != nullptr ? OpenInputFile(c.device) : StandardInputFile();
                test::RecordingReporter reporter;
                Picture picture;
                FileKind kind = FileKind::None;
                const std::int32_t status =
                    input.IsOpen() ? OpenPicture(picture, input, "input", kind) : -1000;
                std::ofstream out(findings);
                out << status << '\n' << picture.width << 'x' << picture.height << '\n';
                for (const auto& text : reporter.texts) out << text << '\n';
                for (const auto& text : reporter.libraryTexts) out << text << '\n';
                return 0;
            });
        EXPECT_EQ(outcome.signal, 0)
            << "ended by a signal: too long (SIGALRM) or too big (SIGXFSZ)";
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, c.findings);
    }
}

// Working memory stays within the picture limit of 2^31 - 1 bytes: the quantizer refuses rows
// whose error and index rows would pass it, and the JPEG writer's library holds no more beside
// a whole picture held for it than the limit leaves. Each file is tiny and declares a picture
// the readers accept; the conversion is refused before it allocates its working set (the peak
// of the child's memory says so). Before, these took 6.7 GB and 3.8 GB. Outside the sanitizer
// builds the child's address space is also capped, so a fault cannot take the machine down.
TEST(HostileBmp, ConversionsKeepTheirWorkingSetWithinThePictureLimit) {
    ConvertSettings palette;
    palette.bitsPerPixel = 8;
    palette.colorCount = 256;
    ConvertSettings progressive;
    progressive.progressive = 1;
    const struct {
        const char* name;
        Bytes file;
        FileKind kind;
        ConvertSettings settings;
        std::vector<std::string> messages;
    } Cases[] = {
        {"715827880 x 1, no pixel data, to a colour palette",
         BmpBytes(24, 715827880, 1),
         FileKind::Bmp,
         palette,
         {"Rows of more than 214748364 pixels are too wide for a colour palette"}},
        {"the same, run-length coded",
         BmpBytes(8, 715827880, 1).Compression(1).Row({0, 1}),
         FileKind::Bmp,
         palette,
         {"Rows of more than 214748364 pixels are too wide for a colour palette"}},
        {"run-length 26000 x 26000 to a progressive JPEG",
         BmpBytes(8, 26000, 26000).Compression(1).Row({0, 1}),
         FileKind::Jpeg,
         progressive,
         {"Out of memory!", "Write Error"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchDir dir;
        const std::string input = dir.File("bomb.bmp");
        test::WriteBytes(input, c.file);
        const ChildOutcome outcome =
            RunLimited(dir, RLIM_INFINITY, 120, [&](const std::string& findings) {
#if !defined(__SANITIZE_ADDRESS__)
                const rlimit memory{rlim_t{3} << 30, rlim_t{3} << 30};
                ::setrlimit(RLIMIT_AS, &memory);
#endif
                test::RecordingReporter reporter;
                const bool written = ConvertFile(input, dir.File("out"), c.kind, c.settings);
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                std::ofstream out(findings);
                out << (written ? "written" : "refused") << '\n';
                out << (usage.ru_maxrss < 256 * 1024 ? "small" : "large") << '\n';
                for (const auto& text : reporter.texts) out << text << '\n';
                return 0;
            });
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitCode, 0);
        std::vector<std::string> expected{"refused", "small"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(outcome.lines, expected);
    }
}

// `jpeg` with `count` segments of `marker`, each of `size` bytes of payload, put in after its
// first segment, written to `path` as it is made (a file of 100 MB is never held whole).
void WriteWithSegments(const std::string& path, const Bytes& jpeg, std::uint8_t marker,
                       std::size_t count, std::size_t size) {
    const std::size_t at = 4 + (jpeg[4] << 8 | jpeg[5]);  // after SOI and the JFIF APP0
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(at));
    Bytes segment{0xFF, marker, static_cast<std::uint8_t>((size + 2) >> 8),
                  static_cast<std::uint8_t>(size + 2)};
    segment.resize(4 + size, 'c');
    for (std::size_t i = 0; i < count; ++i) {
        out.write(reinterpret_cast<const char*>(segment.data()),
                  static_cast<std::streamsize>(segment.size()));
    }
    out.write(reinterpret_cast<const char*>(jpeg.data() + at),
              static_cast<std::streamsize>(jpeg.size() - at));
}

// The segments of `marker` in a JPEG file before its first scan, and their payload bytes.
std::pair<std::size_t, std::size_t> CountSegments(const Bytes& file, std::uint8_t marker) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA;) {
        const std::size_t length = file[at + 2] << 8 | file[at + 3];
        if (file[at + 1] == marker) {
            ++count;
            bytes += length - 2;
        }
        at += 2 + length;
    }
    return {count, bytes};
}

// Metadata segments cost time in proportion to their bytes and memory once at most, within a
// budget of 4096 segments and 32 MiB; none where the output cannot hold them (BMP). Before, 5000
// comments were all kept, 59 MB of comments peaked at four times their size even to BMP, and
// 200,000 one-byte comments took over a minute (the library walked its list for each one).
TEST(HostileJpeg, MetadataIsKeptOnceWithinItsBudget) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks aside for a while (its quarantine), each segment's too.
    constexpr std::uint64_t SanitizerRoom = 3;
#else
    constexpr std::uint64_t SanitizerRoom = 1;
#endif
    const Bytes jpeg = test::MakeJpeg({.width = 16, .height = 8});
    const char* tooMuch = "Too much metadata: segments past 4096 or 32 MiB in all are left out";
    const struct {
        const char* name;
        std::size_t count;
        std::size_t size;
        FileKind kind;
        std::size_t keptCount;  // comments in the output, for JPEG
        std::size_t keptBytes;
        std::uint64_t peakBelow;  // how far the child's resident memory may grow, MiB
        std::vector<std::string> messages;
    } Cases[] = {
        {"5000 one-byte comments to JPEG", 5000, 1, FileKind::Jpeg, 4096, 4096, 16, {tooMuch}},
        {"200,000 one-byte comments to JPEG", 200000, 1, FileKind::Jpeg, 4096, 4096, 16, {tooMuch}},
        {"200,000 empty comments to BMP", 200000, 0, FileKind::Bmp, 0, 0, 16, {}},
        {"59 MB of comments to JPEG", 900, 65533, FileKind::Jpeg, 512, 512 * 65533, 48, {tooMuch}},
        {"59 MB of comments to BMP", 900, 65533, FileKind::Bmp, 0, 0, 8, {}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchDir dir;
        const std::string input = dir.File("comments.jpg");
        WriteWithSegments(input, jpeg, 0xFE, c.count, c.size);
        const ChildOutcome outcome =
            RunLimited(dir, RLIM_INFINITY, 60, [&](const std::string& findings) {
                test::RecordingReporter reporter;
                const std::uint64_t start = ResidentBytes();
                const bool written = ConvertFile(input, dir.File("out"), c.kind, {});
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
                const std::uint64_t grew = (peak > start ? peak - start : 0) >> 20;
                std::ofstream out(findings);
                out << (written ? "written" : "refused") << '\n';
                out << (grew < c.peakBelow * SanitizerRoom
                            ? "small"
                            : "large: " + std::to_string(grew) + " MiB more")
                    << '\n';
                for (const auto& text : reporter.warnings) out << text << '\n';
                return 0;
            });
        EXPECT_EQ(outcome.signal, 0) << "not done within a minute";
        std::vector<std::string> expected{"written", "small"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(outcome.lines, expected);
        if (c.kind == FileKind::Jpeg) {
            EXPECT_EQ(CountSegments(test::ReadBytes(dir.File("out")), 0xFE),
                      std::make_pair(c.keptCount, c.keptBytes));
        }
    }
}

// The frame header must begin within the first 64 MiB of a file, from a disk as through a pipe
// (which is copied only so far): past it, one message that names the limit. Before, such a file
// converted from a disk and failed through a pipe with three messages.
TEST(HostileJpeg, SegmentsBeforeTheFrameAreLimitedAlikeFromADiskAndAPipe) {
    const Bytes jpeg = test::MakeJpeg({.width = 16, .height = 8});
    const char* refused = "More than 64 MiB of segments before the picture: the file is refused";
    const struct {
        const char* name;
        std::size_t count;  // APP3 segments of 65533 bytes
        std::vector<std::string> findings;
    } Cases[] = {
        {"63.9 MiB before the frame", 1022, {"1", "16x8"}},
        {"64.0 MiB before the frame", 1024, {"0", "0x0", refused}},
        {"100 MiB before the frame", 1600, {"0", "0x0", refused}},
    };
    for (const auto& c : Cases) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pipe ? ", through a pipe" : ", a file"));
            const test::ScratchDir dir;
            const std::string input = dir.File("segments.jpg");
            WriteWithSegments(input, jpeg, 0xE3, c.count, 65533);
            const ChildOutcome outcome =
                RunLimited(dir, RLIM_INFINITY, 60, [&](const std::string& findings) {
                    ::setenv("TMPDIR", dir.path().c_str(), 1);
                    if (pipe) StandardInputFromEndlessWriter(test::ReadBytes(input), {0});
                    const InputFile file = pipe ? StandardInputFile() : OpenInputFile(input);
                    test::RecordingReporter reporter;
                    Picture picture;
                    FileKind kind = FileKind::None;
                    const std::int32_t status = OpenPicture(picture, file, "input", kind);
                    std::ofstream out(findings);
                    out << status << '\n' << picture.width << 'x' << picture.height << '\n';
                    for (const auto& text : reporter.texts) out << text << '\n';
                    return 0;
                });
            EXPECT_EQ(outcome.signal, 0);
            EXPECT_EQ(outcome.lines, c.findings);
        }
    }
}

}  // namespace
}  // namespace pixelbay
