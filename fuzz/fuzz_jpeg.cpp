// fuzz_jpeg.cpp: opens each input as a JPEG file through ReadJpegFile. Messages are dropped.
// Inputs that declare more than 16 megapixels are skipped: the reader accepts pictures up to
// 2 GB, which is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "jpeg/JpegCodec.h"

namespace {

// Whether any start-of-frame marker in the data declares more pixels than we care to decode.
bool DeclaresHugeFrame(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xff) continue;
        const std::uint8_t m = data[i + 1];
        if (m < 0xc0 || m > 0xcf || m == 0xc4 || m == 0xc8 || m == 0xcc) continue;
        const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
        const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
        if (width * height > 4096u * 4096u) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (DeclaresHugeFrame(data, size)) return -1;  // not added to the corpus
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
