// SPDX-License-Identifier: MIT
#include "bmp/BmpWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "bmp/BmpFormat.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "io/ReplacingFile.h"
#include "stages/GrayRows.h"
#include "stages/IndexedRows.h"

namespace pixelbay {
namespace {

// The file header and a 40-byte info header.
constexpr std::uint32_t HeaderBytes = bmp::FileHeaderSize + bmp::InfoHeaderSize;

struct HeaderValues {
    std::uint32_t fileSize;
    std::uint32_t offBits;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t imageSize;
    std::uint32_t colors;  // biClrUsed and biClrImportant
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

std::array<std::uint8_t, HeaderBytes> MakeHeader(const HeaderValues& v) {
    std::array<std::uint8_t, HeaderBytes> h{};  // reserved fields stay 0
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
    bmp::Put(h.data(), bmp::XPelsPerMeter, static_cast<std::uint32_t>(v.xPelsPerMeter));
    bmp::Put(h.data(), bmp::YPelsPerMeter, static_cast<std::uint32_t>(v.yPelsPerMeter));
    bmp::Put(h.data(), bmp::ColorsUsed, v.colors);
    bmp::Put(h.data(), bmp::ColorsImportant, v.colors);
    return h;
}

bool Fail(const char* text) {
    Reporter{}.Report(text);
    return false;
}

bool Put(std::FILE* file, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, file) == n;
}

constexpr const char* CannotOpenText = "Can't open file for writing";
constexpr const char* WriteErrorText = "Write error";
constexpr const char* DepthText = "Error : nBits > 8????";

// An output that could not be opened, said with the reason it could not.
bool CannotOpen(SourceEnd& end, const ReplacingFile& out) {
    const bool read = end.Finish();
    errno = out.error();
    return read ? Fail(CannotOpenText) : false;
}

// Where the stored rows of a file go. Rows that come bottom row first go out through the
// stream in file order. Rows that come top row first are placed at their offsets with
// positioned writes, band after band from the end of the file towards its start. Small pieces
// gather in a chunk of fixed size on the way, so no buffer grows with the picture's width.
class StoredRows {
public:
    StoredRows(ReplacingFile& out, bool placed) : out_(out), placed_(placed) {}

    bool placed() const { return placed_; }

    // What follows goes to byte `offset` of the file (placed rows only).
    bool MoveTo(std::uint64_t offset) {
        if (!Flush()) return false;
        offset_ = offset;
        return true;
    }

    bool Put(const std::uint8_t* bytes, std::size_t n) {
        if (n <= chunk_.size() - filled_) {
            if (n > 0) std::memcpy(&chunk_[filled_], bytes, n);
            filled_ += n;
            return true;
        }
        if (!Flush()) return false;
        if (n >= chunk_.size()) return WriteOut(bytes, n);
        std::memcpy(chunk_.data(), bytes, n);
        filled_ = n;
        return true;
    }

    bool PutZeros(std::size_t n) {
        static constexpr std::array<std::uint8_t, 4> Zeros{};
        for (; n > Zeros.size(); n -= Zeros.size()) {
            if (!Put(Zeros.data(), Zeros.size())) return false;
        }
        return Put(Zeros.data(), n);
    }

    // Free room in the chunk for bytes made in place (at least one byte unless a write
    // failed); Added(n) takes n of them.
    std::span<std::uint8_t> Room() {
        if (filled_ == chunk_.size() && !Flush()) return {};
        return std::span<std::uint8_t>(chunk_).subspan(filled_);
    }
    void Added(std::size_t n) { filled_ += n; }

    bool Flush() {
        const std::size_t n = filled_;
        filled_ = 0;
        return n == 0 || WriteOut(chunk_.data(), n);
    }

private:
    bool WriteOut(const std::uint8_t* bytes, std::size_t n) {
        if (!placed_) return std::fwrite(bytes, 1, n, out_.get()) == n;
        if (!out_.WriteAt(bytes, n, offset_)) return false;
        offset_ += n;
        return true;
    }

    ReplacingFile& out_;
    bool placed_;
    std::uint64_t offset_ = 0;
    std::size_t filled_ = 0;
    std::array<std::uint8_t, 1 << 16> chunk_;
};

// How a writer of bottom-up files takes the rows of a source: bottom row first when the source
// can give them so; top row first, placed from the end of the file, when only that order is to
// be had and the file is a regular one; otherwise the whole picture in one band, as it is
// when the picture was read before it is written.
struct RowPlan {
    RowOrder order;
    bool placed;
    std::size_t bandRows;
};

RowPlan PlanRows(const RowSource& source, const ReplacingFile& out) {
    if (source.Order() == RowOrder::BottomUp || source.Seekable()) {
        return {RowOrder::BottomUp, false, BandRows(source)};
    }
    if (out.CanSeek()) return {RowOrder::TopDown, true, BandRows(source)};
    return {RowOrder::TopDown, false, std::max<std::size_t>(source.Height(), 1)};
}

// Ends a write whose bands went through `rows` into `out`: a band that could not be stored is
// reported with `failure`, the last bytes that could not be written with the write error, a
// layout that came out wrong with `layoutFault` (when given); then the source is finished and
// the output takes its name. An output that appeared meanwhile is kept, and left to the caller
// to report.
bool EndWrite(BandResult bands, const char* failure, StoredRows& rows, const char* layoutFault,
              SourceEnd& end, ReplacingFile& out) {
    switch (bands) {
        case BandResult::SourceFailed:
            return false;
        case BandResult::UseFailed:
            return end.Fail(failure);
        case BandResult::Done:
            break;
    }
    if (!rows.Flush()) return end.Fail(WriteErrorText);
    if (layoutFault != nullptr) return end.Fail(layoutFault);
    if (!end.Finish()) return false;
    if (!out.Commit()) return out.TargetAppeared() ? false : Fail(WriteErrorText);
    return true;
}

enum class PackResult { Packed, Overflow, WriteFailed };

// Stores one row of indices at `bits` per pixel, the leftmost pixel in the highest bits, padded
// with zero bytes to the next multiple of 4, and adds the bytes to `produced`. Overflow when
// the depth does not fill bytes exactly and a byte would overflow.
PackResult PackRow(StoredRows& rows, const std::uint8_t* indices, std::size_t width, unsigned bits,
                   std::uint64_t& produced) {
    std::size_t n = 0;
    if (bits == 8) {
        if (!rows.Put(indices, width)) return PackResult::WriteFailed;
        n = width;
    } else {
        const unsigned mask = (1u << bits) - 1;
        unsigned accumulator = 0;
        unsigned filled = 0;
        std::span<std::uint8_t> room;
        std::size_t used = 0;
        const auto put = [&](unsigned byte) {
            if (used == room.size()) {
                rows.Added(used);
                used = 0;
                room = rows.Room();
                if (room.empty()) return false;
            }
            room[used++] = static_cast<std::uint8_t>(byte);
            ++n;
            return true;
        };
        for (std::size_t x = 0; x < width; ++x) {
            accumulator = (accumulator << bits) | (indices[x] & mask);
            filled += bits;
            if (filled > 8) {
                rows.Added(used);
                return PackResult::Overflow;
            }
            if (filled == 8) {
                if (!put(accumulator)) return PackResult::WriteFailed;
                accumulator = 0;
                filled = 0;
            }
        }
        if (filled > 0 && !put(accumulator << (8 - filled))) return PackResult::WriteFailed;
        rows.Added(used);
    }
    const std::size_t filler = (4 - n % 4) % 4;
    if (!rows.PutZeros(filler)) return PackResult::WriteFailed;
    produced += n + filler;
    return PackResult::Packed;
}

// The layout of a file without a colour table: 24 bits, or 16 bits as 5-6-5 bit fields whose
// three masks follow the 40-byte info header.
struct DirectLayout {
    std::uint16_t bits;
    bmp::CompressionMethod compression;
};

bool WriteDirectRows(RowSource& source, ReplacingFile& out, DirectLayout layout,
                     const BmpWriteOptions& options) {
    SourceEnd end(source);
    const bool fields = layout.compression == bmp::CompressionMethod::BitFields;
    const std::uint32_t offBits = HeaderBytes + (fields ? 3 * 4 : 0);
    const std::size_t width = source.Width();
    const std::size_t height = source.Height();
    const std::size_t rowBytes = source.RowBytes();
    const std::uint64_t stride = PaddedStride(width, layout.bits);
    const std::uint64_t fileSize = offBits + stride * height;
    if (width > INT32_MAX || height > INT32_MAX || fileSize > UINT32_MAX) {
        return end.Fail(WriteErrorText);
    }
    if (!out.IsOpen()) return CannotOpen(end, out);
    std::array<std::uint8_t, HeaderBytes + 3 * 4> head{};
    const auto header =
        MakeHeader({static_cast<std::uint32_t>(fileSize), offBits, static_cast<std::int32_t>(width),
                    static_cast<std::int32_t>(height), layout.bits,
                    fields ? static_cast<std::uint32_t>(stride * height) : 0, 0,
                    options.xPelsPerMeter, options.yPelsPerMeter});
    std::copy(header.begin(), header.end(), head.begin());
    if (fields) {
        bmp::Put(head.data(), bmp::Compression, static_cast<std::uint32_t>(layout.compression));
        bmp::Put(head.data(), bmp::RedMask, Rgb565RedMask);
        bmp::Put(head.data(), bmp::GreenMask, Rgb565GreenMask);
        bmp::Put(head.data(), bmp::BlueMask, Rgb565BlueMask);
    }
    if (!Put(out.get(), head.data(), offBits) || std::fflush(out.get()) != 0) {
        return end.Fail(WriteErrorText);
    }

    const RowPlan plan = PlanRows(source, out);
    StoredRows rows(out, plan.placed);
    const auto store = [&](std::size_t first, std::size_t count, Rows band) {
        if (plan.placed && !rows.MoveTo(offBits + first * stride)) return false;
        if (stride == rowBytes) return rows.Put(band.data(), band.size());
        for (std::size_t k = 0; k < count; ++k) {
            if (!rows.Put(band.data() + k * rowBytes, rowBytes) ||
                !rows.PutZeros(stride - rowBytes)) {
                return false;
            }
        }
        return true;
    };
    const BandResult bands = ForEachBand(source, plan.order, plan.bandRows, store);
    return EndWrite(bands, WriteErrorText, rows, nullptr, end, out);
}

bool WriteBmpIndexedRows(RowSource& indices, ReplacingFile& out, std::int32_t bits,
                         std::int32_t entries, std::span<const std::uint8_t> palette,
                         const BmpWriteOptions& density = {}) {
    SourceEnd end(indices);
    if (bits == 24) return end.Fail("We don't do 24-bit files in here, sorry");
    if (bits < 1 || bits > 8) return end.Fail(DepthText);
    const auto depth = static_cast<unsigned>(bits);
    // A palette never holds more entries than the depth can index (nor than were given).
    const auto paletteEntries = static_cast<std::uint32_t>(
        std::min<std::int64_t>({std::max(entries, 0), std::int64_t{1} << depth,
                                static_cast<std::int64_t>(palette.size() / 4)}));
    const std::size_t width = indices.Width();
    const std::size_t height = indices.Height();
    const std::uint64_t stride = PaddedStride(width, depth);
    const std::uint32_t offBits = HeaderBytes + bmp::ColorEntrySize * paletteEntries;
    const std::uint64_t imageSize = stride * height;
    const std::uint64_t fileSize = offBits + imageSize;
    if (width > INT32_MAX || height > INT32_MAX || fileSize > UINT32_MAX) {
        return end.Fail(WriteErrorText);
    }
    if (!out.IsOpen()) return CannotOpen(end, out);
    std::array<std::uint8_t, HeaderBytes + 256 * 4> head{};
    const auto header =
        MakeHeader({static_cast<std::uint32_t>(fileSize), offBits, static_cast<std::int32_t>(width),
                    static_cast<std::int32_t>(height), static_cast<std::uint16_t>(depth),
                    static_cast<std::uint32_t>(imageSize), paletteEntries, density.xPelsPerMeter,
                    density.yPelsPerMeter});
    std::copy(header.begin(), header.end(), head.begin());
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        // in memory red, green, blue, spare; in the file blue, green, red, 0
        std::uint8_t* entry = &head[HeaderBytes + bmp::ColorEntrySize * i];
        entry[0] = palette[4 * i + 2];
        entry[1] = palette[4 * i + 1];
        entry[2] = palette[4 * i];
        entry[3] = 0;
    }
    if (!Put(out.get(), head.data(), offBits) || std::fflush(out.get()) != 0) {
        return end.Fail(WriteErrorText);
    }

    const RowPlan plan = PlanRows(indices, out);
    StoredRows rows(out, plan.placed);
    // Counts the pixel bytes handed to the file, so that the layout arithmetic is checked.
    std::uint64_t written = offBits;
    const char* failure = WriteErrorText;
    const auto store = [&](std::size_t first, std::size_t count, Rows band) {
        if (plan.placed && !rows.MoveTo(offBits + first * stride)) return false;
        // Rows of a picture no pixel wide hold no bytes, however many there are.
        if (width == 0) return true;
        for (std::size_t k = 0; k < count; ++k) {
            switch (PackRow(rows, band.data() + k * width, width, depth, written)) {
                case PackResult::Packed:
                    break;
                case PackResult::Overflow:
                    failure = DepthText;
                    return false;
                case PackResult::WriteFailed:
                    return false;
            }
        }
        return true;
    };
    const BandResult bands = ForEachBand(indices, plan.order, plan.bandRows, store);
    return EndWrite(bands, failure, rows,
                    written != fileSize ? "byteswritten != filesize" : nullptr, end, out);
}

}  // namespace

bool WriteBmp(RowSource& rows, ReplacingFile& out, const BmpWriteOptions& options) {
    if (options.bits == 24) {
        return WriteDirectRows(rows, out, {24, bmp::CompressionMethod::Rgb}, options);
    }
    if (options.bits == 16) {
        return WriteDirectRows(rows, out, {16, bmp::CompressionMethod::BitFields}, options);
    }
    return WriteBmpIndexedRows(rows, out, options.bits, options.entries, options.palette, options);
}

namespace {

// The rows written to the file at `path`, opened when the writer is called.
bool WriteBmpTo(RowSource& rows, const std::string& path, const BmpWriteOptions& options,
                ExistingTarget existing = ExistingTarget::Replace) {
    ReplacingFile out = OpenOutput(path, existing);
    return WriteBmp(rows, out, options);
}

}  // namespace

bool WriteBmp24File(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                    std::int32_t height) {
    if (width < 0 || height < 0) return Fail(WriteErrorText);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (pixels == nullptr && w * h != 0) return Fail(WriteErrorText);
    PictureRows rows(pixels, w, h);
    return WriteBmpTo(rows, path, {});
}

bool WriteBmpIndexedFile(const std::string& path, const std::uint8_t* indices, std::int32_t width,
                         std::int32_t height, std::int32_t bits, std::int32_t entries,
                         std::span<const std::uint8_t> palette) {
    if (bits == 24) return Fail("We don't do 24-bit files in here, sorry");
    if (bits < 1 || bits > 8) return Fail(DepthText);
    if (width < 0 || height < 0) return Fail(WriteErrorText);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (indices == nullptr && w * h != 0) return Fail(WriteErrorText);
    PictureRows rows(indices, w, h, 1);
    return WriteBmpTo(rows, path, {.bits = bits, .entries = entries, .palette = palette});
}

bool WriteBmp24(Picture& picture, const std::string& path, bool grayscale,
                ExistingTarget existing) {
    if (!picture.pixels) return Fail("No Image!");
    if (grayscale) MakeGray(picture.View(), picture.width, picture.height);
    if (picture.width < 0 || picture.height < 0) return Fail(WriteErrorText);
    PictureRows rows(picture.pixels.get(), static_cast<std::size_t>(picture.width),
                     static_cast<std::size_t>(picture.height));
    return WriteBmpTo(rows, path, {}, existing);
}

bool WriteBmpIndexed(const Picture& picture, const std::string& path, std::int32_t bits,
                     std::int32_t colorCount, bool grayscale, ExistingTarget existing) {
    if (!picture.pixels) return Fail("No Image!");
    PictureRows rows(picture.pixels.get(), static_cast<std::size_t>(std::max(picture.width, 0)),
                     static_cast<std::size_t>(std::max(picture.height, 0)));
    // Depths that cannot be written are refused by the writer before it reads a pixel.
    if (bits < 1 || bits > 8) {
        ReplacingFile out = OpenOutput(path, existing);
        return WriteBmpIndexedRows(rows, out, bits, 0, {});
    }
    const std::int32_t entries = 1 << bits;
    const std::int32_t colors = std::clamp(colorCount, 0, entries);
    IndexedRows indices(rows, grayscale ? Indexing::GrayLevels : Indexing::Quantized, colors);
    if (!indices.MakePalette()) return false;
    return WriteBmpTo(indices, path,
                      {.bits = bits, .entries = entries, .palette = indices.palette()}, existing);
}

}  // namespace pixelbay
