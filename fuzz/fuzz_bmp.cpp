// fuzz_bmp.cpp: opens each input as a BMP file, through ReadBmpFile and through OpenBmp, which
// reads straight into the canonical layout, and checks that both agree. Messages are dropped.
// 24-bit files whose rows need no filler may declare pixel blocks of up to 2 GB with no data
// behind them (the missing pixels read as black): such blocks cost no memory until touched, so
// only the rows near either end, where the file's own rows land, are compared; the others are
// untouched zero pages in both.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "bmp/BmpReader.h"

namespace {

// Blocks up to this size are compared whole.
constexpr std::size_t WholeComparison = std::size_t{64} << 20;

// Loader row y (red, green, blue) against canonical row height - 1 - y (blue, green, red).
bool RowsAgree(const std::uint8_t* loader, const std::uint8_t* canonical, std::size_t width,
               std::size_t height, std::size_t canonicalRow) {
    const std::uint8_t* c = canonical + canonicalRow * width * 3;
    const std::uint8_t* l = loader + (height - 1 - canonicalRow) * width * 3;
    for (std::size_t x = 0; x < width; ++x, c += 3, l += 3) {
        if (c[0] != l[2] || c[1] != l[1] || c[2] != l[0]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixelbay;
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
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (w == 0 || h == 0) return 0;
    // The file holds at most this many rows; they land at one end of the block or the other.
    const std::size_t held = w * h * 3 <= WholeComparison ? h : std::min(h, size / (w * 3) + 2);
    for (std::size_t y = 0; y < held; ++y) {
        if (!RowsAgree(block.get(), picture.pixels.get(), w, h, y) ||
            !RowsAgree(block.get(), picture.pixels.get(), w, h, h - 1 - y)) {
            std::abort();
        }
    }
    return 0;
}
