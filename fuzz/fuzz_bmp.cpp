// SPDX-License-Identifier: MIT
// fuzz_bmp.cpp: reads each input as a BMP file with ReadBmp and checks what the reader promises:
// Ok exactly when there is a picture, sizes never negative, and, for files whose rows can be
// read in any order, the same rows again when they are read one band at a time from the top of
// the picture down (the order a streaming JPEG writer asks for). Messages are dropped.
// Files may declare pictures of up to 2 GB that they need not back (24-bit rows without filler,
// run-length data): they are opened like any other, as the rows they do not hold cost nothing,
// but read a second time in bands only up to 64 MB, as that reads every row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "bmp/BmpReader.h"

namespace {

using namespace pixelbay;

constexpr std::size_t MaxBandCheckBytes = std::size_t{64} << 20;

// The picture again, read through the row decoder in bands of up to 7 rows from the top row
// down, seeking to each band. Only for layouts that can seek.
void CheckBandsFromTheTop(const std::uint8_t* data, std::size_t size, const Picture& picture) {
    const FileHandle file = fuzz::MemoryStream(data, size);
    BmpLayout layout;
    std::int32_t depth = 0;
    if (OpenBmpLayout(file.get(), layout, depth) != BmpStatus::Ok) std::abort();
    BmpRowDecoder decoder(file.get(), layout);
    if (decoder.Start() != BmpStatus::Ok) std::abort();
    if (!decoder.CanSeek()) return;
    const std::size_t rowBytes = layout.RowBytes();
    const auto height = static_cast<std::size_t>(layout.height);
    std::string band(7 * rowBytes, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(band.data());
    for (std::size_t top = 0; top < height; top += 7) {
        const std::size_t count = std::min<std::size_t>(7, height - top);
        // Image rows top .. top+count-1 are stored rows ImageRow(top) downwards or upwards.
        const std::size_t first = layout.topDown ? top : height - top - count;
        if (!decoder.SeekRow(first)) std::abort();
        if (decoder.ReadRows(out, count) != BmpStatus::Ok) std::abort();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t imageRow = layout.ImageRow(first + k);
            const std::uint8_t* expected =
                picture.pixels.get() + (height - 1 - imageRow) * rowBytes;  // bottom row first
            if (std::memcmp(out + k * rowBytes, expected, rowBytes) != 0) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    Picture picture;
    const BmpStatus status = ReadBmp(picture, fuzz::MemoryStream(data, size).get());
    if ((status == BmpStatus::Ok) != static_cast<bool>(picture.pixels)) std::abort();
    if (picture.width < 0 || picture.height < 0) std::abort();
    if (status != BmpStatus::Ok) return 0;
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 3;
    if (bytes > 0 && bytes <= MaxBandCheckBytes) CheckBandsFromTheTop(data, size, picture);
    return 0;
}
