// fuzz_bmp.cpp: opens each input as a BMP file, through ReadBmpFile and through OpenBmp, which
// reads straight into the canonical layout, and checks that both agree. Messages are dropped.
// 24-bit files whose rows need no filler may declare pixel blocks of up to 2 GB with no data
// behind them (the missing pixels read as black); inputs declaring more than 64 MB that way
// are skipped, as that is a memory test, not a search for faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "bmp/BmpReader.h"
#include "image/PixelOps.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool DeclaresHugeUnbackedBlock(const std::uint8_t* data, std::size_t size) {
    if (size < 30) return false;
    // Both fields are below 2^31 in magnitude, so width * rows * 3 stays below 2^64.
    const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data + 18)));
    const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data + 22)));
    const unsigned bits = data[28] | (data[29] << 8);
    if (bits != 24 || width <= 0 || width % 4 != 0) return false;
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    return static_cast<std::uint64_t>(width) * rows * 3 > (std::uint64_t{64} << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixelbay;
    if (DeclaresHugeUnbackedBlock(data, size)) return -1;  // not added to the corpus
    const std::string path = fuzz::WriteScratch("fuzz_bmp", data, size);

    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t depth = 0;
    BmpStatus status = BmpStatus::Ok;
    const Block block = ReadBmpFile(path, width, height, status, depth);
    if ((status == BmpStatus::Ok) != static_cast<bool>(block)) std::abort();
    if (width < 0 || height < 0) std::abort();

    Picture picture;
    const BmpStatus opened = OpenBmp(picture, path);
    if (opened != status || picture.width != width || picture.height != height) std::abort();
    if (!block) return 0;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    if (bytes == 0) return 0;
    // The canonical block is the loader block with red and blue swapped and the rows flipped.
    if (!SwapRedBlue(block.get(), width, height) || !FlipRows(block.get(), width * 3, height)) {
        std::abort();
    }
    if (std::memcmp(block.get(), picture.pixels.get(), bytes) != 0) std::abort();
    return 0;
}
