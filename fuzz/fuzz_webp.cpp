// SPDX-License-Identifier: MIT
// fuzz_webp.cpp: reads each input as a WebP file through WebpRowSource, whole, and again in bands
// of 1 to 8 rows, reduced to 8, 4 or 2 eighths by libwebp's scaling (both picked by the input's
// last byte). The band read must give the size the reduction promises (each side rounded up)
// and, unreduced, the rows of the whole read. Messages are dropped. Pictures beyond 16
// megapixels are skipped once started.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "webp/WebpRowSource.h"

namespace {

using namespace pixelbay;

constexpr std::size_t MaxPixels = std::size_t{4096} * 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    const FileHandle whole = fuzz::MemoryStream(data, size);
    WebpRowSource all(whole.get());
    if (!all.Start()) return 0;
    if (all.Width() * all.Height() > MaxPixels) return -1;
    const Block block = all.ReadAll();
    const std::uint8_t last = size > 0 ? data[size - 1] : 0;
    const std::size_t bandRows = 1 + last % 8;
    const int eighths = 8 >> (last / 8 % 3);
    const FileHandle again = fuzz::MemoryStream(data, size);
    WebpRowSource bands(again.get());
    if (!bands.Start()) std::abort();
    bands.Reduce(eighths);
    const auto reduced = [eighths](std::size_t side) { return (side * eighths + 7) / 8; };
    if (bands.Width() != reduced(all.Width()) || bands.Height() != reduced(all.Height())) {
        std::abort();
    }
    // Rows decoded reduced are not the whole picture's: only their sizes are checked.
    const bool failed =
        !fuzz::ReadBandsFromTheTop(bands, bandRows, eighths == 8 ? block.get() : nullptr);
    if (eighths == 8 && failed != !block) std::abort();
    return 0;
}
