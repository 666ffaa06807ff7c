// SPDX-License-Identifier: MIT
// fuzz_gif.cpp: reads each input as a GIF file through GifRowSource, whole, and again in bands
// of 1 to 8 rows (picked by the input's last byte, after the trailer in a whole file, where the
// reader does not look): the two reads must give the same rows, or fail alike. Messages are
// dropped. Screens beyond 16 megapixels are skipped once started: the reader accepts pictures
// up to 2 GB, which is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "gif/GifRowSource.h"

namespace {

using namespace pixelbay;

constexpr std::size_t MaxPixels = std::size_t{4096} * 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    const FileHandle whole = fuzz::MemoryStream(data, size);
    GifRowSource all(whole.get());
    if (!all.Start()) return 0;
    if (all.Width() * all.Height() > MaxPixels) return -1;
    const Block block = all.ReadAll();
    const std::size_t bandRows = size > 0 ? 1 + data[size - 1] % 8 : 1;
    const FileHandle again = fuzz::MemoryStream(data, size);
    GifRowSource bands(again.get());
    if (!bands.Start()) std::abort();  // the same header read twice
    if (bands.Width() != all.Width() || bands.Height() != all.Height()) std::abort();
    const bool failed = !fuzz::ReadBandsFromTheTop(bands, bandRows, block.get());
    if (failed != !block) std::abort();
    return 0;
}
