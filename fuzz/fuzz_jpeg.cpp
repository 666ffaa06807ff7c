// SPDX-License-Identifier: MIT
// fuzz_jpeg.cpp: reads each input as a JPEG file through JpegRowSource, whole, as the window
// reads a picture, and then reduced in the library's DCT, as the window's preview of a large
// photo is read: by 2, 4 or 8, picked by the input's last byte (after the end of the image in
// a whole file, where the library does not look). The reduced read must give the size the
// library's scaling promises: the full size divided, rounded up. Messages are dropped.
// Inputs that declare more than 16 megapixels are skipped: the reader accepts pictures up to
// 2 GB, which is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "jpeg/JpegRowSource.h"

namespace {

// Reads the input whole (`reduction` 1), or reduced by `reduction` (2, 4 or 8); touches the corners
// of the block so that one smaller than its size shows up under ASan. The full size, or 0 x 0 when
// the header could not be read.
struct Sizes {
    std::size_t fullWidth = 0;
    std::size_t fullHeight = 0;
};

Sizes Read(const std::uint8_t* data, std::size_t size, int reduction) {
    const pixelbay::FileHandle file = fuzz::MemoryStream(data, size);
    pixelbay::JpegRowSource rows(file.get());
    rows.Reduce(8 / reduction);  // the reader takes the size kept, in eighths
    if (!rows.Start()) return {};
    const Sizes full{rows.FullWidth(), rows.FullHeight()};
    const auto divided = [reduction](std::size_t length) {
        return (length + static_cast<std::size_t>(reduction) - 1) / reduction;
    };
    if (rows.Width() != divided(full.fullWidth) || rows.Height() != divided(full.fullHeight)) {
        std::abort();
    }
    const pixelbay::Block pixels = rows.ReadAll();
    if (pixels) {
        const std::size_t bytes = rows.Height() * rows.RowBytes();
        volatile std::uint8_t sink0 = pixels[0];
        volatile std::uint8_t sink1 = pixels[bytes - 1];
        (void)sink0;
        (void)sink1;
    }
    return full;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::DeclaresHugeFrame(data, size)) return -1;  // not added to the corpus
    fuzz::SilentSink sink;
    pixelbay::ScopedReportSink scope(sink);
    const Sizes whole = Read(data, size, 1);
    if (size == 0) return 0;
    const int reduction = 2 << (data[size - 1] % 3);
    const Sizes reduced = Read(data, size, reduction);
    // The same header read twice: a reduced read is of the same picture.
    if (whole.fullWidth != 0 && reduced.fullWidth != 0 &&
        (whole.fullWidth != reduced.fullWidth || whole.fullHeight != reduced.fullHeight)) {
        std::abort();
    }
    return 0;
}
