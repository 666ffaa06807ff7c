// SPDX-License-Identifier: MIT
// fuzz_jpeg.cpp: reads each input as a JPEG file through JpegRowSource, whole, as the window
// reads a picture. Messages are dropped.
// Inputs that declare more than 16 megapixels are skipped: the reader accepts pictures up to
// 2 GB, which is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "jpeg/JpegRowSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::DeclaresHugeFrame(data, size)) return -1;  // not added to the corpus
    fuzz::SilentSink sink;
    pixelbay::ScopedReportSink scope(sink);
    const pixelbay::FileHandle file = fuzz::MemoryStream(data, size);
    pixelbay::JpegRowSource rows(file.get());
    if (!rows.Start()) return 0;
    const pixelbay::Block pixels = rows.ReadAll();
    if (pixels) {
        // Touch the corners so that a block smaller than its size shows up under ASan.
        const std::size_t bytes = rows.Height() * rows.RowBytes();
        volatile std::uint8_t sink0 = pixels[0];
        volatile std::uint8_t sink1 = pixels[bytes - 1];
        (void)sink0;
        (void)sink1;
    }
    return 0;
}
