// SPDX-License-Identifier: MIT
// Files that declare far more than they hold. What they declare may be accepted, but must not
// cost what it declares: rows a file does not hold take no memory while it is read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bmp/BmpReader.h"
#include "image/Picture.h"
#include "support/BmpBytes.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::BmpBytes;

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

}  // namespace
}  // namespace pixelbay
