// SPDX-License-Identifier: MIT
// fuzz_heif.cpp: reads each input as a HEIF file through HeifRowSource, whole, then again in bands
// of 1 to 8 rows asked from the bottom up (the source is seekable once decoded), which must give
// the same rows. Messages are dropped. Pictures beyond 16 megapixels are skipped once their
// declared size is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "heif/HeifRowSource.h"

namespace {

using namespace pixelbay;

constexpr std::size_t MaxPixels = std::size_t{4096} * 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    const FileHandle whole = fuzz::MemoryStream(data, size);
    HeifRowSource all(whole.get());
    if (!all.Start()) return 0;
    if (all.Width() * all.Height() > MaxPixels) return -1;
    const Block block = all.ReadAll();
    if (!block) return 0;
    const std::size_t bandRows = size > 0 ? 1 + data[size - 1] % 8 : 1;
    const FileHandle again = fuzz::MemoryStream(data, size);
    HeifRowSource bands(again.get());
    if (!bands.Start()) std::abort();
    const std::size_t rowBytes = bands.RowBytes();
    for (std::size_t first = 0; first < bands.Height(); first += bandRows) {
        const std::size_t count = std::min(bandRows, bands.Height() - first);
        const Rows rows = bands.Read(first, count);
        if (ReadFailed(rows) || rows.size() != count * rowBytes) std::abort();
        if (std::memcmp(rows.data(), block.get() + first * rowBytes, rows.size()) != 0) {
            std::abort();
        }
    }
    bands.Finish();
    return 0;
}
