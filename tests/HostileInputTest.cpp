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
#include "support/BmpBytes.h"
#include "support/JpegFiles.h"
#include "support/ReaderFiles.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"
#include "workflow/Conversion.h"
#include "workflow/FileConversion.h"

namespace pixelbay {
namespace {

using test::BmpBytes;
using test::Bytes;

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
        {"a JPEG start, then no marker ever", nullptr, {0xFF, 0xD8}, {0x00, 0x01, 0x02},
         {"0", "0x0", "File type is not supported!",
          "Premature end of JPEG file",
          "JPEG datastream contains no image"}},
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

}  // namespace
}  // namespace pixelbay
