// SPDX-License-Identifier: MIT
// fuzz_jpeg.cpp: opens each input as a JPEG file through ReadJpegFile. Messages are dropped.
// Inputs that declare more than 16 megapixels are skipped: the reader accepts pictures up to
// 2 GB, which is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "jpeg/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::DeclaresHugeFrame(data, size)) return -1;  // not added to the corpus
    const std::string path = fuzz::WriteScratch("fuzz_jpeg", data, size);

    fuzz::SilentSink sink;
    pixelbay::ScopedReportSink scope(sink);
    std::int32_t width = 0;
    std::int32_t height = 0;
    const pixelbay::Block pixels = pixelbay::ReadJpegFile(path, width, height);
    if (pixels) {
        // Touch the corners so that a block smaller than its size shows up under ASan.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
        volatile std::uint8_t sink0 = pixels[0];
        volatile std::uint8_t sink1 = pixels[bytes - 1];
        (void)sink0;
        (void)sink1;
    }
    return 0;
}
