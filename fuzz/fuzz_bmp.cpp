// fuzz_bmp.cpp: opens each input as a BMP file with OpenBmp and checks what the reader promises:
// Ok exactly when there is a picture, sizes never negative, and, for files whose rows can be
// read in any order, the same rows again when they are read one band at a time from the top of
// the picture down (the order a streaming JPEG writer asks for). Messages are dropped.
// Inputs that declare pictures of more than 64 MB that the file need not back (24-bit rows
// without filler, run-length data) are skipped: that is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "bmp/BmpFormat.h"
#include "bmp/BmpReader.h"

namespace {

using namespace pixelbay;

bool DeclaresHugeUnbackedBlock(const std::uint8_t* data, std::size_t size) {
    if (size < bmp::Compression.offset + bmp::Compression.width) return false;
    const auto width =
        static_cast<std::int64_t>(static_cast<std::int32_t>(bmp::Get(data, bmp::Width)));
    const auto height =
        static_cast<std::int64_t>(static_cast<std::int32_t>(bmp::Get(data, bmp::Height)));
    const std::uint32_t bits = bmp::Get(data, bmp::BitCount);
    const auto compression = static_cast<bmp::CompressionMethod>(bmp::Get(data, bmp::Compression));
    const bool unbacked = (bits == 24 && width % 4 == 0) ||
                          compression == bmp::CompressionMethod::Rle8 ||
                          compression == bmp::CompressionMethod::Rle4;
    if (!unbacked || width <= 0) return false;
    // Both fields are below 2^31 in magnitude, so width * rows * 3 stays below 2^64.
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    return static_cast<std::uint64_t>(width) * rows * 3 > (std::uint64_t{64} << 20);
}

// The picture again, read through the row decoder in bands of up to 7 rows from the top row
// down, seeking to each band. Only for layouts that can seek.
void CheckBandsFromTheTop(const std::string& path, const Picture& picture) {
    FileHandle file;
    BmpLayout layout;
    std::int32_t depth = 0;
    if (OpenBmpLayout(path, file, layout, depth) != BmpStatus::Ok) std::abort();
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
    if (DeclaresHugeUnbackedBlock(data, size)) return -1;  // not added to the corpus
    const std::string path = fuzz::WriteScratch("fuzz_bmp", data, size);

    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    Picture picture;
    const BmpStatus status = OpenBmp(picture, path);
    if ((status == BmpStatus::Ok) != static_cast<bool>(picture.pixels)) std::abort();
    if (picture.width < 0 || picture.height < 0) std::abort();
    if (status != BmpStatus::Ok) return 0;
    if (picture.width > 0 && picture.height > 0) CheckBandsFromTheTop(path, picture);
    return 0;
}
