#include "bmp/BmpWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "bmp/BmpFormat.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "quantize/ColorQuantizer.h"

namespace pixelbay {
namespace {

// The file header and a 40-byte info header.
constexpr std::uint32_t HeaderBytes = bmp::FileHeaderSize + bmp::InfoHeaderSize;
constexpr std::size_t ChunkBytes = std::size_t{1} << 18;  // rows go out in pieces of this size

struct HeaderValues {
    std::uint32_t fileSize;
    std::uint32_t offBits;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t imageSize;
    std::uint32_t colours;  // biClrUsed and biClrImportant
};

std::array<std::uint8_t, HeaderBytes> MakeHeader(const HeaderValues& v) {
    std::array<std::uint8_t, HeaderBytes> h{};  // reserved fields and densities stay 0
    h[0] = 'B';
    h[1] = 'M';
    bmp::Put(h.data(), bmp::FileSize, v.fileSize);
    bmp::Put(h.data(), bmp::PixelOffset, v.offBits);
    bmp::Put(h.data(), bmp::InfoSize, bmp::InfoHeaderSize);
    bmp::Put(h.data(), bmp::Width, static_cast<std::uint32_t>(v.width));
    bmp::Put(h.data(), bmp::Height, static_cast<std::uint32_t>(v.height));
    bmp::Put(h.data(), bmp::Planes, 1);
    bmp::Put(h.data(), bmp::BitCount, v.bits);
    bmp::Put(h.data(), bmp::Compression, static_cast<std::uint32_t>(bmp::CompressionMethod::Rgb));
    bmp::Put(h.data(), bmp::ImageSize, v.imageSize);
    bmp::Put(h.data(), bmp::ColoursUsed, v.colours);
    bmp::Put(h.data(), bmp::ColoursImportant, v.colours);
    return h;
}

bool Fail(const char* text) {
    Reporter{}.Report(text);
    return false;
}
bool CannotOpen() { return Fail("Can't open file for writing"); }
bool WriteError() { return Fail("Write error"); }

// The last step: a target that appeared meanwhile, where it was to be kept, is the caller's to
// report; any other failure is a write error.
bool Finish(ReplacingFile& out) {
    if (out.Commit()) return true;
    return out.TargetAppeared() ? false : WriteError();
}

bool Put(std::FILE* file, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, file) == n;
}

// Packs one row of indices at `bits` per pixel, the leftmost pixel in the highest bits, and
// pads it with zero bytes to the next multiple of 4. Returns the bytes produced, or nothing
// when the depth does not fill bytes exactly and a byte would overflow.
std::optional<std::size_t> PackRow(const std::uint8_t* indices, std::size_t width, unsigned bits,
                                   std::uint8_t* out) {
    std::size_t n = 0;
    if (bits == 8) {
        if (width > 0) std::memcpy(out, indices, width);
        n = width;
    } else {
        const unsigned mask = (1u << bits) - 1;
        unsigned accumulator = 0;
        unsigned filled = 0;
        for (std::size_t x = 0; x < width; ++x) {
            accumulator = (accumulator << bits) | (indices[x] & mask);
            filled += bits;
            if (filled > 8) return std::nullopt;
            if (filled == 8) {
                out[n++] = static_cast<std::uint8_t>(accumulator);
                accumulator = 0;
                filled = 0;
            }
        }
        if (filled > 0) out[n++] = static_cast<std::uint8_t>(accumulator << (8 - filled));
    }
    while (n % 4 != 0) out[n++] = 0;
    return n;
}

}  // namespace

bool WriteBmp24File(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                    std::int32_t height, ExistingTarget existing) {
    if (width < 0 || height < 0) return WriteError();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const auto stride =
        static_cast<std::size_t>(PaddedStride(static_cast<std::uint32_t>(width), 24));
    const std::uint64_t fileSize =
        HeaderBytes + std::uint64_t{stride} * static_cast<std::uint32_t>(height);
    if (fileSize > UINT32_MAX || (pixels == nullptr && rowBytes * height != 0)) return WriteError();
    ReplacingFile out(path, existing);
    if (!out.IsOpen()) return CannotOpen();
    const auto header =
        MakeHeader({static_cast<std::uint32_t>(fileSize), HeaderBytes, width, height, 24, 0, 0});
    if (!Put(out.get(), header.data(), header.size())) return WriteError();

    const auto rows = static_cast<std::size_t>(height);
    if (stride == rowBytes) {
        // The canonical block is the file's pixel data as it stands.
        if (!Put(out.get(), pixels, rowBytes * rows)) return WriteError();
    } else {
        const std::size_t perChunk = std::max<std::size_t>(1, ChunkBytes / stride);
        std::vector<std::uint8_t> chunk(perChunk * stride, 0);  // filler bytes stay 0
        for (std::size_t y = 0; y < rows; y += perChunk) {
            const std::size_t count = std::min(perChunk, rows - y);
            for (std::size_t k = 0; k < count; ++k) {
                std::memcpy(&chunk[k * stride], pixels + (y + k) * rowBytes, rowBytes);
            }
            if (!Put(out.get(), chunk.data(), count * stride)) return WriteError();
        }
    }
    return Finish(out);
}

bool WriteBmpIndexedFile(const std::string& path, const std::uint8_t* indices, std::int32_t width,
                         std::int32_t height, std::int32_t bits, std::int32_t entries,
                         std::span<const std::uint8_t> palette, ExistingTarget existing) {
    if (bits == 24) return Fail("We don't do 24-bit files in here, sorry");
    if (bits < 1 || bits > 8) return Fail("Error : nBits > 8????");
    if (width < 0 || height < 0) return WriteError();
    const auto depth = static_cast<unsigned>(bits);
    // A palette never holds more entries than the depth can index (nor than were given).
    const auto paletteEntries = static_cast<std::uint32_t>(
        std::min<std::int64_t>({std::max(entries, 0), std::int64_t{1} << depth,
                                static_cast<std::int64_t>(palette.size() / 4)}));
    const auto stride =
        static_cast<std::size_t>(PaddedStride(static_cast<std::uint32_t>(width), depth));
    const std::uint32_t offBits = HeaderBytes + bmp::ColourEntrySize * paletteEntries;
    const std::uint64_t imageSize = std::uint64_t{stride} * static_cast<std::uint32_t>(height);
    const std::uint64_t fileSize = offBits + imageSize;
    const auto rowPixels = static_cast<std::size_t>(width);
    if (fileSize > UINT32_MAX || (indices == nullptr && rowPixels * height != 0)) {
        return WriteError();
    }
    ReplacingFile out(path, existing);
    if (!out.IsOpen()) return CannotOpen();
    std::vector<std::uint8_t> head(offBits);
    const auto header = MakeHeader({static_cast<std::uint32_t>(fileSize), offBits, width, height,
                                    static_cast<std::uint16_t>(depth),
                                    static_cast<std::uint32_t>(imageSize), paletteEntries});
    std::copy(header.begin(), header.end(), head.begin());
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        // in memory red, green, blue, spare; in the file blue, green, red, 0
        std::uint8_t* entry = &head[HeaderBytes + bmp::ColourEntrySize * i];
        entry[0] = palette[4 * i + 2];
        entry[1] = palette[4 * i + 1];
        entry[2] = palette[4 * i];
        entry[3] = 0;
    }
    if (!Put(out.get(), head.data(), head.size())) return WriteError();

    // Counts the pixel bytes handed to the file, so that the layout arithmetic is checked.
    std::uint64_t written = offBits;
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t perChunk =
        std::max<std::size_t>(1, ChunkBytes / std::max<std::size_t>(stride, 1));
    std::vector<std::uint8_t> chunk(perChunk * std::max<std::size_t>(stride, 4));
    for (std::size_t y = 0; y < rows; y += perChunk) {
        const std::size_t count = std::min(perChunk, rows - y);
        std::size_t filled = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto packed =
                PackRow(indices + (y + k) * rowPixels, rowPixels, depth, &chunk[filled]);
            if (!packed) return Fail("Error : nBits > 8????");
            filled += *packed;
        }
        if (!Put(out.get(), chunk.data(), filled)) return WriteError();
        written += filled;
    }
    if (written != fileSize) return Fail("byteswritten != filesize");
    return Finish(out);
}

bool WriteBmp24(Picture& picture, const std::string& path, bool grayscale,
                ExistingTarget existing) {
    if (!picture.pixels) return Fail("No Image!");
    if (grayscale) MakeGray(picture.pixels.get(), picture.width, picture.height);
    return WriteBmp24File(path, picture.pixels.get(), picture.width, picture.height, existing);
}

bool WriteBmpIndexed(Picture& picture, const std::string& path, std::int32_t bits,
                     std::int32_t colorCount, bool grayscale, ExistingTarget existing) {
    if (!picture.pixels) return Fail("No Image!");
    // Depths that cannot be written are refused by the file writer before it reads a pixel.
    if (bits < 1 || bits > 8) return WriteBmpIndexedFile(path, nullptr, 0, 0, bits, 0, {});
    const std::int32_t entries = 1 << bits;
    const std::int32_t colours = std::clamp(colorCount, 0, entries);
    std::array<std::uint8_t, 256 * 4> palette{};  // entries from `colours` on stay 0

    Block indices;
    if (grayscale) {
        indices =
            MakeGrayIndex(picture.pixels.get(), picture.width, picture.height, colours, palette);
        if (!indices) return Fail("Failed to allocate space for RGB buffer");
    } else {
        const auto count = CheckedMul(static_cast<std::size_t>(std::max(picture.width, 0)),
                                      static_cast<std::size_t>(std::max(picture.height, 0)));
        if (count) indices = AllocateBlock(std::max<std::size_t>(*count, 1));
        if (!indices) return Fail("Memory error");
        std::array<std::uint8_t, 768> planes{};  // blue, green, red planes of 256 entries
        if (!Quantize(picture.pixels.get(), indices.get(), picture.width, picture.height, colours,
                      planes)) {
            return Fail("Quantization error");
        }
        for (std::int32_t i = 0; i < colours; ++i) {
            palette[4 * i] = planes[512 + i];
            palette[4 * i + 1] = planes[256 + i];
            palette[4 * i + 2] = planes[i];
        }
    }
    return WriteBmpIndexedFile(path, indices.get(), picture.width, picture.height, bits, entries,
                               palette, existing);
}

}  // namespace pixelbay
