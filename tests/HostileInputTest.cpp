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

// A 24-bit file whose rows need no filler may end early (what is missing reads as black). One
// of 54 bytes declaring 16384 x 43690 pixels opens as a 2 GiB picture; the pages of that block
// that the reader never writes must stay untouched: zero, and not in memory. Each reading path
// is taken: rows stored bottom row first straight into the picture, rows stored top row first,
// and the red-green-blue loader layout. Run in a child, so that its memory is its own.
TEST(HostileBmp, RowsTheFileDoesNotHoldCostNoMemory) {
    test::ScratchDir dir;
    const struct {
        const char* name;
        std::int32_t height;
        bool loader;
    } Cases[] = {
        {"bottom-up, canonical", 43690, false},
        {"top-down, canonical", -43690, false},
        {"bottom-up, loader layout", 43690, true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bomb.bmp");
        test::WriteBytes(path, BmpBytes(24, 16384, c.height).Row(test::Bytes(16384 * 3, 0x80)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::RecordingReporter quiet;
            const std::uint64_t before = ResidentBytes();
            Block block;
            std::int32_t width = 0;
            std::int32_t height = 0;
            if (c.loader) {
                BmpStatus status = BmpStatus::Ok;
                std::int32_t depth = 0;
                block = ReadBmpFile(path, width, height, status, depth);
                if (status != BmpStatus::Ok) ::_exit(2);
            } else {
                Picture picture;
                if (OpenBmp(picture, path) != BmpStatus::Ok) ::_exit(2);
                block = std::move(picture.pixels);
                width = picture.width;
                height = picture.height;
            }
            if (!block || width != 16384 || height != 43690) ::_exit(3);
            const std::size_t bytes = std::size_t{16384} * 43690 * 3;
            // The one row the file holds is there, the rest reads as black.
            const std::size_t stored = c.height > 0 && !c.loader ? 0 : bytes - 16384 * 3;
            const std::size_t missing = stored == 0 ? bytes - 1 : 0;
            if (block[stored] != 0x80 || block[missing] != 0 || block[bytes / 2] != 0) ::_exit(4);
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
