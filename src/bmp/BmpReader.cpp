// SPDX-License-Identifier: MIT
#include "bmp/BmpReader.h"

#include "bmp/BmpRowSource.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "bmp/BmpFormat.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

constexpr std::uint64_t MaxBlockBytes = INT32_MAX;
// Uncompressed rows longer than this are read in pieces of this size, a multiple of every
// pixel size (2, 3 and 4 bytes) so that no pixel is split.
constexpr std::size_t PieceBytes = 12 << 16;
// Run-length data is buffered in pieces of this size.
constexpr std::size_t RleInputBytes = 1 << 16;

// Refusals that name their reason. Files refused for their coding keep the status they always
// had (Compressed); those refused for their depth keep Unsupported.
constexpr const char* UnsupportedText = "Unsupported BMP format";
constexpr const char* CompressedText = "We don't support BMP compressed file";
constexpr const char* JpegText = "BMP with embedded JPEG data is not supported";
constexpr const char* PngText = "BMP with embedded PNG data is not supported";
constexpr const char* HuffmanText = "BMP with Huffman 1D compression is not supported";
constexpr const char* Rle24Text = "BMP with RLE24 compression is not supported";
constexpr const char* SixtyFourText = "64-bit BMP files are not supported";
constexpr const char* MasksText =
    "BMP colour masks overlap, are not contiguous or do not fit the pixel";
constexpr const char* EmptyText = "Read error (empty file)";
constexpr const char* TopDownRleText = "A run-length compressed BMP file cannot be top-down";

BmpStatus Refuse(BmpStatus status, const char* text) {
    Reporter{}.Report(text);
    return status;
}
// "Read error", with the system's reason when reading failed (a directory, a failing disk),
// none when the file just ends early: errno is cleared then, so that no earlier call's reason
// is borrowed.
BmpStatus ReadError(std::FILE* file) {
    if (!std::ferror(file)) errno = 0;
    return Refuse(BmpStatus::ReadError, "Read error");
}

bool ReadExactly(std::FILE* file, std::uint8_t* to, std::size_t n) {
    return n == 0 || std::fread(to, 1, n, file) == n;
}

// Reads and drops n bytes; false when the file ends first. Bounded by the file, whatever n is.
bool SkipBytes(std::FILE* file, std::uint64_t n) {
    std::uint8_t scrap[4096];
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scrap));
        if (std::fread(scrap, 1, want, file) != want) return false;
        n -= want;
    }
    return true;
}

bool IsSupportedDepth(std::uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// The header fields that reading depends on, whichever header variant held them.
struct HeaderFields {
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::int32_t xPelsPerMeter = 0;  // resolution, when the header holds it; signed as cjpeg
    std::int32_t yPelsPerMeter = 0;  // reads it
    bool core = false;               // OS/2 1.x: 3-byte table entries, no colour count
};

// A channel from its mask; false when the mask is not one run of bits inside the pixel.
bool MakeChannel(std::uint32_t mask, std::uint32_t pixelBits, BmpChannel& channel) {
    channel = {};
    if (mask == 0) return true;
    if (pixelBits < 32 && (mask >> pixelBits) != 0) return false;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    const std::uint32_t bits = mask >> shift;
    if ((bits & (bits + 1)) != 0) return false;
    channel = {mask, shift, static_cast<std::uint32_t>(std::popcount(bits))};
    return true;
}

// Channels from red, green, blue (and alpha) masks; false when one is not contiguous, does not
// fit the pixel, or shares bits with another.
bool MakeChannels(const std::array<std::uint32_t, 4>& masks, std::uint32_t pixelBits,
                  std::array<BmpChannel, 4>& channels) {
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if ((masks[i] & seen) != 0 || !MakeChannel(masks[i], pixelBits, channels[i])) return false;
        seen |= masks[i];
    }
    return true;
}

// The fixed channels of uncompressed 16-bit (5-5-5, top bit unused) and 32-bit (8-8-8, top
// byte unused) pixels.
std::array<BmpChannel, 4> PlainChannels(std::uint32_t bits) {
    std::array<BmpChannel, 4> channels{};
    const std::array<std::uint32_t, 4> masks =
        bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                   : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    MakeChannels(masks, bits, channels);
    return channels;
}

// Reads the layout from a file positioned at its start. `counter` follows the bytes consumed.
class LayoutReader {
public:
    LayoutReader(std::FILE* file, BmpLayout& layout, std::int32_t& sourceBitDepth)
        : file_(file), layout_(layout), sourceBitDepth_(sourceBitDepth) {}

    BmpStatus Read();

private:
    BmpStatus ReadInfoHeader();
    BmpStatus CheckCoding(std::array<std::uint32_t, 4>& masks);
    BmpStatus ReadColorTable();

    std::FILE* file_;
    BmpLayout& layout_;
    std::int32_t& sourceBitDepth_;
    // The file from its first byte up to the end of the alpha mask, as far as it was read.
    std::array<std::uint8_t, bmp::AlphaMask.offset + 4> head_{};
    HeaderFields h_;
    std::uint64_t counter_ = 0;
};

// The file header and the info header's fields up to biClrImportant; an OS/2 2.x header shorter
// than 40 bytes leaves the fields it lacks 0. Headers shorter than 16 bytes other than the
// 12-byte OS/2 1.x header are refused before any other field is looked at.
BmpStatus LayoutReader::ReadInfoHeader() {
    const std::uint32_t sizeEnd = bmp::InfoSize.offset + bmp::InfoSize.width;
    if (!ReadExactly(file_, head_.data() + 2, sizeEnd - 2)) return ReadError(file_);
    h_.offBits = bmp::Get(head_.data(), bmp::PixelOffset);
    h_.infoSize = bmp::Get(head_.data(), bmp::InfoSize);
    if (h_.infoSize == bmp::CoreHeaderSize) {
        if (!ReadExactly(file_, head_.data() + sizeEnd, bmp::CoreHeaderSize - 4)) {
            return ReadError(file_);
        }
        h_.core = true;
        h_.width = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::CoreWidth));
        h_.height = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::CoreHeight));
        h_.bitCount = bmp::Get(head_.data(), bmp::CoreBitCount);
        counter_ = bmp::FileHeaderSize + bmp::CoreHeaderSize;
        return BmpStatus::Ok;
    }
    if (h_.infoSize < bmp::Os2v2MinHeaderSize) {
        return Refuse(BmpStatus::Unsupported, UnsupportedText);
    }
    const std::uint32_t present = std::min(h_.infoSize, bmp::InfoHeaderSize);
    if (!ReadExactly(file_, head_.data() + sizeEnd, present - 4)) return ReadError(file_);
    counter_ = bmp::FileHeaderSize + present;
    const auto fieldPresent = [&](bmp::Field f) { return f.offset + f.width <= counter_; };
    h_.width = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::Width));
    h_.height = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::Height));
    h_.bitCount = bmp::Get(head_.data(), bmp::BitCount);
    if (fieldPresent(bmp::Compression)) {
        h_.compression = bmp::Get(head_.data(), bmp::Compression);
    }
    if (fieldPresent(bmp::ColorsUsed)) {
        h_.colorsUsed = bmp::Get(head_.data(), bmp::ColorsUsed);
    }
    if (fieldPresent(bmp::YPelsPerMeter)) {
        h_.xPelsPerMeter = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::XPelsPerMeter));
        h_.yPelsPerMeter = static_cast<std::int32_t>(bmp::Get(head_.data(), bmp::YPelsPerMeter));
    }
    return BmpStatus::Ok;
}

// Whether the pixel coding is one we read; bit-field masks are read here, from the header or
// from right after it. Every refusal has the status Compressed, as files that are not plain
// rows always had.
BmpStatus LayoutReader::CheckCoding(std::array<std::uint32_t, 4>& masks) {
    using bmp::CompressionMethod;
    const auto compression = static_cast<CompressionMethod>(h_.compression);
    const std::uint32_t bits = h_.bitCount;
    const auto refuse = [](const char* text) { return Refuse(BmpStatus::Compressed, text); };
    switch (compression) {
        case CompressionMethod::Rgb:
            return BmpStatus::Ok;
        case CompressionMethod::Rle8:
        case CompressionMethod::Rle4:
            if (bits != (compression == CompressionMethod::Rle8 ? 8u : 4u))
                return refuse(CompressedText);
            if (h_.height < 0) return refuse(TopDownRleText);
            return BmpStatus::Ok;
        case CompressionMethod::BitFields:
        case CompressionMethod::AlphaBitFields:
            if (compression == CompressionMethod::BitFields && bits == 1)
                return refuse(HuffmanText);
            if (bits != 16 && bits != 32) return refuse(CompressedText);
            break;
        case CompressionMethod::Jpeg:
            return refuse(bits == 24 ? Rle24Text : JpegText);
        case CompressionMethod::Png:
            return refuse(PngText);
        default:
            return refuse(CompressedText);
    }
    // Masks sit in a V2 or later header, or right after a shorter one: three of them, four with
    // alpha bit fields or a header that has room for the alpha mask.
    const bool inHeader = h_.infoSize >= bmp::V2HeaderSize;
    const std::uint32_t count =
        (compression == CompressionMethod::AlphaBitFields || h_.infoSize >= bmp::V3HeaderSize) ? 4
                                                                                               : 3;
    const std::uint64_t start =
        inHeader ? bmp::RedMask.offset : bmp::FileHeaderSize + std::uint64_t{h_.infoSize};
    if (!SkipBytes(file_, start - counter_)) return ReadError(file_);
    if (!ReadExactly(file_, head_.data() + bmp::RedMask.offset, 4 * count)) return ReadError(file_);
    counter_ = start + 4 * count;
    const bmp::Field fields[] = {bmp::RedMask, bmp::GreenMask, bmp::BlueMask, bmp::AlphaMask};
    for (std::uint32_t i = 0; i < count; ++i) masks[i] = bmp::Get(head_.data(), fields[i]);
    std::array<BmpChannel, 4> channels;
    if (!MakeChannels(masks, bits, channels)) return refuse(MasksText);
    layout_.channels = channels;
    return BmpStatus::Ok;
}

// Reads the colour table that follows the headers. Entries beyond what the depth can index are
// read through without being kept, so a wild count costs no memory; the file ending inside the
// table fails the read. An OS/2 1.x table has no count: it holds 2^bits entries, or as many as
// fit before the pixels.
BmpStatus LayoutReader::ReadColorTable() {
    const std::uint64_t indexable = std::uint64_t{1} << h_.bitCount;
    const std::uint32_t entrySize = h_.core ? bmp::CoreColorEntrySize : bmp::ColorEntrySize;
    std::uint64_t count = h_.colorsUsed != 0 ? h_.colorsUsed : indexable;
    if (h_.core) {
        const std::uint64_t room = h_.offBits > counter_ ? h_.offBits - counter_ : 0;
        count = std::min(indexable, room / entrySize);
    }
    const auto kept = static_cast<std::size_t>(std::min(count, indexable));
    std::array<std::uint8_t, 256 * 4> table;
    if (!ReadExactly(file_, table.data(), kept * entrySize)) return ReadError(file_);
    for (std::size_t i = 0; i < kept; ++i) {
        std::memcpy(&layout_.colors[3 * i], &table[entrySize * i], 3);  // blue, green, red
    }
    if (!SkipBytes(file_, (count - kept) * entrySize)) return ReadError(file_);
    counter_ += count * entrySize;
    return BmpStatus::Ok;
}

BmpStatus LayoutReader::Read() {
    const std::size_t got = std::fread(head_.data(), 1, 2, file_);
    if (got == 0 && !std::ferror(file_)) return Refuse(BmpStatus::ReadError, EmptyText);
    if (got != 2) return ReadError(file_);
    if (head_[0] != 'B' || head_[1] != 'M') return BmpStatus::NotBmp;
    if (const BmpStatus s = ReadInfoHeader(); s != BmpStatus::Ok) return s;
    std::array<std::uint32_t, 4> masks{};
    if (const BmpStatus s = CheckCoding(masks); s != BmpStatus::Ok) return s;
    sourceBitDepth_ = static_cast<std::int32_t>(h_.bitCount);

    // Everything we refuse is refused here, before anything is allocated.
    if (!IsSupportedDepth(h_.bitCount)) {
        return Refuse(BmpStatus::Unsupported, h_.bitCount == 64 ? SixtyFourText : UnsupportedText);
    }
    if (h_.width < 0 || h_.height == INT32_MIN) {
        return Refuse(BmpStatus::Unsupported, UnsupportedText);
    }
    const auto width = static_cast<std::uint64_t>(h_.width);
    const auto height = static_cast<std::uint64_t>(
        h_.height < 0 ? -static_cast<std::int64_t>(h_.height) : h_.height);
    if (width * height * 3 > MaxBlockBytes) {  // both below 2^31
        return Refuse(BmpStatus::Unsupported, UnsupportedText);
    }

    // The colour table sits right after the info header (and the masks that follow it),
    // whatever the header's length.
    const std::uint64_t headerEnd = bmp::FileHeaderSize + std::uint64_t{h_.infoSize};
    if (counter_ < headerEnd) {
        if (!SkipBytes(file_, headerEnd - counter_)) return ReadError(file_);
        counter_ = headerEnd;
    }
    const auto compression = static_cast<bmp::CompressionMethod>(h_.compression);
    if (h_.bitCount <= 8) {
        if (const BmpStatus s = ReadColorTable(); s != BmpStatus::Ok) return s;
    }
    if (counter_ > h_.offBits) return Refuse(BmpStatus::CorruptPalette, "Corrupt palette");
    // Whatever lies between the table and the pixels is skipped; the file ending first is an
    // error rather than a long run of empty reads.
    if (!SkipBytes(file_, h_.offBits - counter_)) return ReadError(file_);

    layout_.width = h_.width;
    layout_.height = static_cast<std::int32_t>(height);
    layout_.topDown = h_.height < 0;
    layout_.xPelsPerMeter = h_.xPelsPerMeter;
    layout_.yPelsPerMeter = h_.yPelsPerMeter;
    layout_.bitCount = static_cast<std::uint16_t>(h_.bitCount);
    layout_.pixelOffset = h_.offBits;
    layout_.stride = PaddedStride(width, h_.bitCount);
    if (compression == bmp::CompressionMethod::Rle8) {
        layout_.kind = BmpPixelKind::Rle8;
    } else if (compression == bmp::CompressionMethod::Rle4) {
        layout_.kind = BmpPixelKind::Rle4;
    } else if (h_.bitCount <= 8) {
        layout_.kind = BmpPixelKind::Indexed;
    } else if (h_.bitCount == 24) {
        layout_.kind = BmpPixelKind::Rgb24;
    } else {
        layout_.kind = BmpPixelKind::BitFields;
        if (compression == bmp::CompressionMethod::Rgb)
            layout_.channels = PlainChannels(h_.bitCount);
    }
    return BmpStatus::Ok;
}

// One stored row of palette indices (1, 2, 4 or 8 bits, from a byte boundary) to `count`
// canonical pixels. The leftmost pixel of a byte sits in its highest bits.
void DecodeIndexed(const std::uint8_t* in, std::uint8_t* out, std::size_t count, unsigned bits,
                   const std::array<std::uint8_t, 256 * 3>& colors) {
    if (bits == 8) {
        for (std::size_t x = 0; x < count; ++x, out += 3) std::memcpy(out, &colors[3 * in[x]], 3);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    const unsigned perByte = 8u / bits;
    for (std::size_t x = 0; x < count; ++x, out += 3) {
        const unsigned shift = 8u - bits * (1u + static_cast<unsigned>(x % perByte));
        const unsigned index = (in[x / perByte] >> shift) & mask;
        std::memcpy(out, &colors[3 * index], 3);
    }
}

// Colour c seen through alpha a over white, both 8 bits, rounded to nearest.
inline std::uint8_t OverWhite(unsigned c, unsigned a) {
    return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

}  // namespace

BmpStatus OpenBmpLayout(std::FILE* file, BmpLayout& layout, std::int32_t& sourceBitDepth) {
    layout = BmpLayout{};
    return LayoutReader(file, layout, sourceBitDepth).Read();
}

// ---- Row decoder ---------------------------------------------------------------------------

BmpRowDecoder::BmpRowDecoder(std::FILE* file, const BmpLayout& layout)
    : file_(file), layout_(layout) {}

BmpStatus BmpRowDecoder::Fail(BmpStatus status, const char* text) {
    failed_ = true;
    if (status == BmpStatus::ReadError && !std::ferror(file_)) errno = 0;  // see ReadError
    return Refuse(status, text);
}

namespace {

// The size of a stream that seeks: a file, or one in memory; nothing for the others (a pipe),
// whose size is not known before they end. The stream is left where it stood.
std::optional<std::uint64_t> SeekableSize(std::FILE* file) {
    const off_t at = ::ftello(file);
    if (at < 0 || ::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
    const off_t end = ::ftello(file);
    if (::fseeko(file, at, SEEK_SET) != 0 || end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

}  // namespace

// Whether a regular file ends before the rows it declares. Such a read is bound to fail at its
// first missing byte, so it fails now, before the picture is allocated.
bool BmpRowDecoder::FileCannotHoldRows() const {
    const std::optional<std::uint64_t> fileSize = SeekableSize(file_);
    if (!fileSize) return false;
    const std::uint64_t size = *fileSize;
    const std::uint64_t left = size > layout_.pixelOffset ? size - layout_.pixelOffset : 0;
    return layout_.stride > left / static_cast<std::uint64_t>(layout_.height);
}

BmpStatus BmpRowDecoder::Start() {
    started_ = true;
    if (layout_.width == 0 || layout_.height == 0) return BmpStatus::Ok;  // no bytes to read
    const bool rgb24 = layout_.kind == BmpPixelKind::Rgb24;
    if (!layout_.MayEndEarly() && FileCannotHoldRows())
        return Fail(BmpStatus::ReadError, "Read error");
    canSeek_ = !layout_.IsRunLength() && SeekableSize(file_).has_value();

    if (!rgb24) {
        scratchBytes_ =
            layout_.IsRunLength()
                ? RleInputBytes
                : static_cast<std::size_t>(std::min<std::uint64_t>(layout_.stride, PieceBytes));
        scratch_ = AllocateBlock(scratchBytes_);
        if (!scratch_) return Fail(BmpStatus::OutOfMemory, "Memory alloc failed");
    }
    if (layout_.kind == BmpPixelKind::BitFields) {
        for (std::size_t i = 0; i < 4; ++i) {
            const BmpChannel& c = layout_.channels[i];
            if (c.bits == 0 || c.bits > 16) continue;  // wider channels are computed per pixel
            const std::size_t values = std::size_t{1} << c.bits;
            widen_[i].resize(values);
            for (std::size_t v = 0; v < values; ++v) {
                widen_[i][v] = static_cast<std::uint8_t>(v * 255 / (values - 1));
            }
        }
        useAlpha_ = layout_.HasAlpha() && !(canSeek_ && AlphaIsAllZero());
        if (failed_) return BmpStatus::ReadError;
    }
    return BmpStatus::Ok;
}

// Looks through the stored pixels for an alpha value other than 0, then goes back to the first
// row. Many writers fill the alpha bits with 0 and mean an opaque picture.
bool BmpRowDecoder::AlphaIsAllZero() {
    const off_t start = ::ftello(file_);
    if (start < 0) return false;
    const std::uint32_t alphaMask = layout_.channels[3].mask;
    const unsigned bytesPerPixel = layout_.bitCount / 8u;
    bool allZero = true;
    bool more = true;  // false once the file ends
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout_.height) && allZero && more; ++y) {
        std::uint64_t done = 0;
        while (done < layout_.stride && allZero && more) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(layout_.stride - done, scratchBytes_));
            more = std::fread(scratch_.get(), 1, want, file_) == want;
            if (!more) break;
            const std::uint64_t first = done / bytesPerPixel;
            const std::uint64_t end =
                std::min<std::uint64_t>((done + want) / bytesPerPixel, layout_.width);
            for (std::uint64_t x = first; x < end; ++x) {
                const std::uint8_t* p = scratch_.get() + (x - first) * bytesPerPixel;
                const std::uint32_t v = bytesPerPixel == 2 ? bmp::Le16(p) : bmp::Le32(p);
                if ((v & alphaMask) != 0) {
                    allZero = false;
                    break;
                }
            }
            done += want;
        }
    }
    if (::fseeko(file_, start, SEEK_SET) != 0) Fail(BmpStatus::ReadError, "Read error");
    return allZero;
}

bool BmpRowDecoder::SeekRow(std::size_t fileRow) {
    if (!canSeek_ || failed_ || fileRow > static_cast<std::size_t>(layout_.height)) return false;
    const std::uint64_t at = layout_.pixelOffset + std::uint64_t{fileRow} * layout_.stride;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (::fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) {
        // A stream in memory cannot be put past its end as a file can. A row there has no data
        // either way (black where the file may end early, a read error otherwise), so reading
        // goes on from the end.
        const std::optional<std::uint64_t> size = SeekableSize(file_);
        if (!size || at <= *size || ::fseeko(file_, 0, SEEK_END) != 0) return false;
    }
    row_ = fileRow;
    return true;
}

// `count` pixels from `firstPixel` on, decoded from `in`, which starts at that pixel's byte.
void BmpRowDecoder::DecodePixels(const std::uint8_t* in, std::uint8_t* out, std::size_t firstPixel,
                                 std::size_t count) const {
    out += firstPixel * 3;
    if (layout_.kind == BmpPixelKind::Indexed) {
        DecodeIndexed(in, out, count, layout_.bitCount, layout_.colors);
        return;
    }
    const auto& ch = layout_.channels;
    const bool wide = layout_.bitCount == 32;
    // The common 32-bit layouts: three whole bytes, and alpha absent, ignored or a whole byte
    // that is mostly opaque.
    const auto wholeByte = [](const BmpChannel& c) { return c.bits == 8 && c.shift % 8 == 0; };
    if (wide && wholeByte(ch[0]) && wholeByte(ch[1]) && wholeByte(ch[2]) &&
        (!useAlpha_ || wholeByte(ch[3]))) {
        const std::size_t r = ch[0].shift / 8, g = ch[1].shift / 8, b = ch[2].shift / 8;
        if (!useAlpha_) {
            for (std::size_t x = 0; x < count; ++x, in += 4, out += 3) {
                out[0] = in[b];
                out[1] = in[g];
                out[2] = in[r];
            }
            return;
        }
        const std::size_t a = ch[3].shift / 8;
        for (std::size_t x = 0; x < count; ++x, in += 4, out += 3) {
            const unsigned alpha = in[a];
            if (alpha == 255) {
                out[0] = in[b];
                out[1] = in[g];
                out[2] = in[r];
            } else {
                out[0] = OverWhite(in[b], alpha);
                out[1] = OverWhite(in[g], alpha);
                out[2] = OverWhite(in[r], alpha);
            }
        }
        return;
    }
    const auto widen = [&](std::size_t i, std::uint32_t pixel) -> unsigned {
        const BmpChannel& c = ch[i];
        const std::uint32_t v = (pixel & c.mask) >> c.shift;
        if (!widen_[i].empty()) return widen_[i][v];
        if (c.bits == 0) return 0;
        return static_cast<unsigned>(std::uint64_t{v} * 255 / ((std::uint64_t{1} << c.bits) - 1));
    };
    const unsigned step = wide ? 4 : 2;
    for (std::size_t x = 0; x < count; ++x, in += step, out += 3) {
        const std::uint32_t pixel = wide ? bmp::Le32(in) : bmp::Le16(in);
        unsigned red = widen(0, pixel), green = widen(1, pixel), blue = widen(2, pixel);
        if (useAlpha_) {
            const unsigned alpha = widen(3, pixel);
            red = OverWhite(red, alpha);
            green = OverWhite(green, alpha);
            blue = OverWhite(blue, alpha);
        }
        out[0] = static_cast<std::uint8_t>(blue);
        out[1] = static_cast<std::uint8_t>(green);
        out[2] = static_cast<std::uint8_t>(red);
    }
}

BmpStatus BmpRowDecoder::ReadUncompressedRow(std::uint8_t* out) {
    const std::size_t rowBytes = layout_.RowBytes();
    if (layout_.kind == BmpPixelKind::Rgb24) {
        // Pixels that arrived whole are kept; the rest of the row is black. The filler must be
        // there, though.
        const std::size_t got = std::fread(out, 1, rowBytes, file_);
        const std::size_t whole = got - got % 3;
        std::memset(out + whole, 0, rowBytes - whole);
        const auto filler = static_cast<std::size_t>(layout_.stride - rowBytes);
        std::uint8_t scrap[3];
        if (filler != 0 && (got < rowBytes || std::fread(scrap, 1, filler, file_) != filler)) {
            return Fail(BmpStatus::ReadError, "Read error");
        }
        return BmpStatus::Ok;
    }
    const std::uint64_t bits = layout_.bitCount;
    std::uint64_t done = 0;
    while (done < layout_.stride) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(layout_.stride - done, scratchBytes_));
        if (std::fread(scratch_.get(), 1, want, file_) != want) {
            return Fail(BmpStatus::ReadError, "Read error");
        }
        // Pieces are whole numbers of pixels, and of bytes of packed pixels.
        const std::uint64_t first = done * 8 / bits;
        const std::uint64_t end =
            std::min<std::uint64_t>((done + want) * 8 / bits, std::uint64_t(layout_.width));
        if (first < end) DecodePixels(scratch_.get(), out, first, end - first);
        done += want;
    }
    return BmpStatus::Ok;
}

int BmpRowDecoder::NextRleByte() {
    if (inputPos_ == inputEnd_) {
        if (inputEnded_) return -1;
        inputEnd_ = std::fread(scratch_.get(), 1, scratchBytes_, file_);
        inputPos_ = 0;
        if (inputEnd_ == 0) {
            inputEnded_ = true;
            return -1;
        }
    }
    return scratch_[inputPos_++];
}

// One row of RLE8 or RLE4 data. Pixels the data does not set are black; runs past the row's end
// are cut there. The data ending, or its end-of-bitmap code, leaves every later row black.
void BmpRowDecoder::DecodeRleRow(std::uint8_t* out, bool outIsZero) {
    const auto width = static_cast<std::uint64_t>(layout_.width);
    if (!outIsZero) std::memset(out, 0, layout_.RowBytes());
    if (rleDone_) return;
    if (rleBlankRows_ > 0) {
        --rleBlankRows_;
        return;
    }
    const bool four = layout_.kind == BmpPixelKind::Rle4;
    const std::uint8_t* colors = layout_.colors.data();
    std::uint64_t x = rleX_;
    rleX_ = 0;
    const auto put = [&](unsigned index) {
        if (x < width) std::memcpy(out + 3 * x, colors + 3 * index, 3);
        ++x;
    };
    for (;;) {
        const int first = NextRleByte();
        const int second = NextRleByte();
        if (first < 0 || second < 0) {
            WarnShort();
            break;
        }
        if (first > 0) {  // a run of `first` pixels
            const auto n = static_cast<unsigned>(first);
            if (!four) {
                const std::uint64_t end = std::min<std::uint64_t>(x + n, width);
                for (std::uint64_t k = x; k < end; ++k)
                    std::memcpy(out + 3 * k, colors + 3 * second, 3);
                x += n;
            } else {
                for (unsigned k = 0; k < n; ++k) put((k & 1) ? (second & 15) : (second >> 4));
            }
            continue;
        }
        if (second == bmp::RleEndOfLine) return;
        if (second == bmp::RleEndOfBitmap) break;
        if (second == bmp::RleDelta) {
            const int dx = NextRleByte();
            const int dy = NextRleByte();
            if (dx < 0 || dy < 0) break;
            x += static_cast<unsigned>(dx);
            if (dy > 0) {  // the rest of this row and the rows in between stay black
                rleBlankRows_ = static_cast<unsigned>(dy) - 1;
                rleX_ = x;
                return;
            }
            continue;
        }
        // A literal run of `second` pixels, padded to an even number of bytes.
        const auto n = static_cast<unsigned>(second);
        const unsigned bytes = four ? (n + 1) / 2 : n;
        for (unsigned i = 0; i < bytes; ++i) {
            const int b = NextRleByte();
            if (b < 0) {
                WarnShort();
                rleDone_ = true;
                return;
            }
            if (!four) {
                put(static_cast<unsigned>(b));
            } else {
                put(static_cast<unsigned>(b) >> 4);
                if (2 * i + 1 < n) put(static_cast<unsigned>(b) & 15);
            }
        }
        if (bytes % 2 != 0) NextRleByte();
    }
    rleDone_ = true;
}

void BmpRowDecoder::WarnShort() {
    if (warnedShort_) return;
    warnedShort_ = true;
    Reporter{}.Warning("Premature end of BMP file");
}

BmpStatus BmpRowDecoder::ReadRows(std::uint8_t* out, std::size_t count, bool outIsZero) {
    if (!started_) Start();
    filledRows_ = 0;
    if (failed_) return BmpStatus::ReadError;
    const std::size_t rowBytes = layout_.RowBytes();
    const auto height = static_cast<std::size_t>(layout_.height);
    if (rowBytes == 0) {
        row_ += count;
        return BmpStatus::Ok;
    }
    const std::size_t rows = row_ < height ? std::min(count, height - row_) : 0;
    filledRows_ = rows;
    if (layout_.kind == BmpPixelKind::Rgb24 && layout_.stride == rowBytes) {
        // Rows without filler: the stored rows are the canonical rows, read in one go; whole
        // pixels that arrived are kept and the rest is black.
        const std::size_t total = rows * rowBytes;
        const std::size_t got = total == 0 ? 0 : std::fread(out, 1, total, file_);
        const std::size_t kept = got - got % 3;
        std::memset(out + kept, 0, (outIsZero ? got : total) - kept);
        filledRows_ = (got + rowBytes - 1) / rowBytes;
        if (got < total) dataEnded_ = true;
        if (got < total) WarnShort();
    } else {
        for (std::size_t i = 0; i < rows && !(outIsZero && dataEnded_); ++i) {
            std::uint8_t* row = out + i * rowBytes;
            if (layout_.IsRunLength()) {
                DecodeRleRow(row, outIsZero);
                dataEnded_ = rleDone_;
            } else if (ReadUncompressedRow(row) != BmpStatus::Ok) {
                return BmpStatus::ReadError;
            }
        }
    }
    if (!outIsZero) std::memset(out + rows * rowBytes, 0, (count - rows) * rowBytes);
    row_ += count;
    return BmpStatus::Ok;
}

// ---- Whole pictures --------------------------------------------------------------------------

BmpStatus OpenBmp(Picture& picture, const std::string& path) {
    picture.pixels.reset();
    picture.width = 0;
    picture.height = 0;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return Refuse(BmpStatus::CannotOpen, "Can't open file for reading");
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    return ReadBmp(picture, file.get());
}

BmpStatus ReadBmp(Picture& picture, std::FILE* file) {
    picture.pixels.reset();
    picture.width = 0;
    picture.height = 0;
    BmpLayout layout;
    if (const BmpStatus s = OpenBmpLayout(file, layout, picture.sourceBitDepth);
        s != BmpStatus::Ok) {
        return s;
    }
    picture.width = layout.width;
    picture.height = layout.height;
    BmpRowSource rows(file, layout);
    if (const BmpStatus s = rows.Start(); s != BmpStatus::Ok) return s;
    picture.info.readOrder = rows.Order();
    picture.pixels = rows.ReadAll();
    return rows.status();
}

Block ReadBmpFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                  BmpStatus& status, std::int32_t& sourceBitDepth) {
    Picture picture;
    picture.sourceBitDepth = sourceBitDepth;
    status = OpenBmp(picture, path);
    width = picture.width;
    height = picture.height;
    sourceBitDepth = picture.sourceBitDepth;
    if (status != BmpStatus::Ok) return nullptr;
    // Canonical to loader layout: the same two operations that turn a loader block canonical.
    if (!SwapRedBlue(picture.View(), static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height)) ||
        !FlipRows(picture.View(), static_cast<std::uint32_t>(width) * 3,
                  static_cast<std::uint32_t>(height))) {
        status = Refuse(BmpStatus::OutOfMemory, "Memory alloc failed");
        return nullptr;
    }
    return std::move(picture.pixels);
}

}  // namespace pixelbay
