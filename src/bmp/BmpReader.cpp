#include "bmp/BmpReader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "image/Reporter.h"

namespace pixelbay {
namespace {

constexpr std::uint32_t FileHeaderBytes = 14;
constexpr std::uint32_t InfoHeaderBytes = 40;  // the shortest info header we accept
constexpr std::uint64_t MaxBlockBytes = INT32_MAX;

// Where the reader puts its rows: the loader layout (red, green, blue; top row first) that
// ReadBmpFile promises, or the canonical layout (blue, green, red; bottom row first) that
// OpenBmp needs, which saves the picture a swap and a flip of the whole block.
enum class Layout { Loader, Canonical };

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The fields of the file and info headers that reading depends on.
struct BmpHeader {
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
};

bool ReadExactly(std::FILE* file, std::uint8_t* to, std::size_t n) {
    return std::fread(to, 1, n, file) == n;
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

bool IsSupportedDepth(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A colour of the pixel block in the byte order of the layout.
void PutColour(std::uint8_t* out, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
               Layout layout) {
    if (layout == Layout::Loader) {
        out[0] = red;
        out[2] = blue;
    } else {
        out[0] = blue;
        out[2] = red;
    }
    out[1] = green;
}

// 5-bit channel value v widened to 8 bits as v × 255 / 31, rounded down.
constexpr std::array<std::uint8_t, 32> Widen5 = [] {
    std::array<std::uint8_t, 32> table{};
    for (int v = 0; v < 32; ++v) table[v] = static_cast<std::uint8_t>(v * 255 / 31);
    return table;
}();

// One stored row of palette indices (1, 4 or 8 bits) to `width` pixels of the block.
void DecodeIndexedRow(const std::uint8_t* in, std::uint8_t* out, std::size_t width, unsigned bits,
                      const std::array<std::uint8_t, 256 * 3>& colours) {
    if (bits == 8) {
        for (std::size_t x = 0; x < width; ++x, out += 3) std::memcpy(out, &colours[3 * in[x]], 3);
        return;
    }
    // The leftmost pixel of a byte sits in its highest bits.
    const unsigned mask = (1u << bits) - 1;
    const unsigned perByte = 8u / bits;
    for (std::size_t x = 0; x < width; ++x, out += 3) {
        const unsigned shift = 8u - bits * (1u + static_cast<unsigned>(x % perByte));
        const unsigned index = (in[x / perByte] >> shift) & mask;
        std::memcpy(out, &colours[3 * index], 3);
    }
}

// A large block is filled right after it is allocated; on huge pages the kernel takes one
// fault per 2 MB instead of one per 4 KB, which is most of the time spent reading a big file
// that is already cached. Only advice: nothing changes when it is not taken.
void AdviseHugePages(std::uint8_t* block, std::size_t bytes) {
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    if (bytes < 4 * Huge) return;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t end = (first + bytes) & ~(Huge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

class BmpFileReader {
  public:
    BmpFileReader(BmpStatus& status, std::int32_t& width, std::int32_t& height,
                  std::int32_t& sourceBitDepth, Layout layout)
        : status_(status),
          width_(width),
          height_(height),
          sourceBitDepth_(sourceBitDepth),
          layout_(layout) {}

    Block Read(const std::string& path);

  private:
    Block Fail(BmpStatus status, const char* text) {
        if (text != nullptr) Reporter{}.Report(text);
        status_ = status;
        return nullptr;
    }
    Block ReadError() { return Fail(BmpStatus::ReadError, "Read error"); }
    Block Unsupported() { return Fail(BmpStatus::Unsupported, "Unsupported BMP format"); }

    bool ReadHeader(BmpHeader& header, bool& unsupported);
    bool ReadColourTable(const BmpHeader& header);
    bool FileCannotHoldRows(std::uint64_t rowBytes, std::uint64_t rows, bool lenient);
    Block ReadRows(const BmpHeader& header, std::size_t width, std::size_t height);

    BmpStatus& status_;
    std::int32_t& width_;
    std::int32_t& height_;
    std::int32_t& sourceBitDepth_;
    Layout layout_;
    FileHandle file_;
    std::uint64_t counter_ = 0;  // bytes of the file consumed so far
    // The colour table in the byte order of the layout; entries the file does not give are
    // black, so an index beyond the file's colours reads as black.
    std::array<std::uint8_t, 256 * 3> colours_{};
};

// The file header and the first 40 bytes of the info header. An info header shorter than
// 40 bytes (OS/2) is refused before any of its other fields is looked at.
bool BmpFileReader::ReadHeader(BmpHeader& header, bool& unsupported) {
    std::uint8_t bytes[FileHeaderBytes + InfoHeaderBytes];
    if (!ReadExactly(file_.get(), bytes + 2, FileHeaderBytes + 4 - 2)) return false;
    header.offBits = Le32(bytes + 10);
    header.infoSize = Le32(bytes + 14);
    if (header.infoSize < InfoHeaderBytes) {
        unsupported = true;
        return true;
    }
    if (!ReadExactly(file_.get(), bytes + 18, InfoHeaderBytes - 4)) return false;
    header.width = static_cast<std::int32_t>(Le32(bytes + 18));
    header.height = static_cast<std::int32_t>(Le32(bytes + 22));
    header.bitCount = Le16(bytes + 28);
    header.compression = Le32(bytes + 30);
    header.colorsUsed = Le32(bytes + 46);
    counter_ = FileHeaderBytes + InfoHeaderBytes;
    return true;
}

// Reads the colour table that follows the info header. Entries beyond what the depth can
// index are read through without being kept, so a wild count costs no memory; the file
// ending inside the table fails the read.
bool BmpFileReader::ReadColourTable(const BmpHeader& header) {
    const std::uint64_t indexable = std::uint64_t{1} << header.bitCount;
    const std::uint64_t count = header.colorsUsed != 0 ? header.colorsUsed : indexable;
    const std::size_t kept = static_cast<std::size_t>(std::min(count, indexable));
    std::array<std::uint8_t, 256 * 4> table;
    if (!ReadExactly(file_.get(), table.data(), kept * 4)) return false;
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t* entry = &table[4 * i];  // blue, green, red, reserved
        PutColour(&colours_[3 * i], entry[2], entry[1], entry[0], layout_);
    }
    if (!SkipBytes(file_.get(), (count - kept) * 4)) return false;
    counter_ += count * 4;
    return true;
}

// Whether a regular file ends before `rows` rows of `rowBytes` bytes from here. Such a read
// is bound to fail at its first missing byte, so it fails now, before the block is allocated.
// With `lenient` (24-bit rows without filler) missing pixels are not an error.
bool BmpFileReader::FileCannotHoldRows(std::uint64_t rowBytes, std::uint64_t rows, bool lenient) {
    if (lenient) return false;
    struct stat info {};
    if (::fstat(::fileno(file_.get()), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t left = size > counter_ ? size - counter_ : 0;
    return rows != 0 && rowBytes > left / rows;
}

Block BmpFileReader::ReadRows(const BmpHeader& header, std::size_t width, std::size_t height) {
    const std::uint16_t bits = header.bitCount;
    const std::size_t outRow = width * 3;
    const auto stride = static_cast<std::size_t>(PaddedStride(width, bits));
    // A 24-bit file whose rows need no filler may end early; what is missing stays black.
    const bool lenient = bits == 24 && stride == outRow;
    if (FileCannotHoldRows(stride, height, lenient)) return ReadError();

    // Rows a lenient file does not hold stay zero (black) without being written: the block
    // comes zeroed, and untouched pages of it cost nothing.
    Block block = lenient ? AllocateZeroedBlock(outRow * height) : AllocateBlock(outRow * height);
    if (!block) return Fail(BmpStatus::OutOfMemory, "Memory alloc failed");
    AdviseHugePages(block.get(), outRow * height);
    // Rows of no pixels hold no bytes, not even filler: nothing to read, however many.
    if (outRow == 0 || height == 0) return block;
    Block row = AllocateBlock(stride);
    if (!row) return Fail(BmpStatus::OutOfMemory, "Memory alloc failed");

    // Rows are stored bottom row first unless the height was negative.
    const bool topDownFile = header.height < 0;
    const bool topDownBlock = layout_ == Layout::Loader;
    if (lenient && layout_ == Layout::Canonical && !topDownFile) {
        // The usual 24-bit file already is the canonical block: one read, then the whole
        // pixels that arrived are kept and the rest is black.
        const std::size_t total = outRow * height;
        const std::size_t got = std::fread(block.get(), 1, total, file_.get());
        const std::size_t kept = got - got % 3;
        if (kept < got) std::memset(block.get() + kept, 0, got - kept);  // a part of a pixel
        return block;
    }
    for (std::size_t i = 0; i < height; ++i) {
        const std::size_t y = (topDownFile == topDownBlock) ? i : height - 1 - i;
        std::uint8_t* out = block.get() + y * outRow;
        const std::size_t got = std::fread(row.get(), 1, stride, file_.get());
        if (bits == 24) {
            // Pixels that arrived whole are kept; the rest of the row is black. The filler
            // must be there, though.
            const std::size_t whole = std::min(got, outRow) / 3;
            if (layout_ == Layout::Canonical) {
                std::memcpy(out, row.get(), whole * 3);
            } else {
                const std::uint8_t* in = row.get();
                for (std::size_t x = 0; x < whole; ++x, in += 3) {
                    PutColour(out + 3 * x, in[2], in[1], in[0], Layout::Loader);
                }
            }
            if (got < stride && !lenient) return ReadError();
            // The file ends in this row: the rest stays as the zeroed block has it.
            if (got < stride) break;
            continue;
        }
        if (got < stride) return ReadError();
        if (bits == 16) {
            const std::uint8_t* in = row.get();
            for (std::size_t x = 0; x < width; ++x, in += 2) {
                const unsigned v = Le16(in);
                PutColour(out + 3 * x, Widen5[(v >> 10) & 31], Widen5[(v >> 5) & 31],
                          Widen5[v & 31], layout_);
            }
        } else if (bits == 32) {
            const std::uint8_t* in = row.get();
            for (std::size_t x = 0; x < width; ++x, in += 4) {
                PutColour(out + 3 * x, in[2], in[1], in[0], layout_);
            }
        } else {
            DecodeIndexedRow(row.get(), out, width, bits, colours_);
        }
    }
    return block;
}

Block BmpFileReader::Read(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) return Fail(BmpStatus::CannotOpen, "Can't open file for reading");
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);

    std::uint8_t signature[2];
    if (!ReadExactly(file_.get(), signature, 2)) return ReadError();
    if (signature[0] != 'B' || signature[1] != 'M') return Fail(BmpStatus::NotBmp, nullptr);

    BmpHeader header;
    bool unsupported = false;
    if (!ReadHeader(header, unsupported)) return ReadError();
    if (unsupported) return Unsupported();
    if (header.compression != 0) {
        return Fail(BmpStatus::Compressed, "We don't support BMP compressed file");
    }
    sourceBitDepth_ = header.bitCount;

    // Everything we refuse is refused here, before anything is allocated.
    if (!IsSupportedDepth(header.bitCount) || header.width < 0 || header.height == INT32_MIN) {
        return Unsupported();
    }
    const auto width = static_cast<std::uint64_t>(header.width);
    const auto height = static_cast<std::uint64_t>(
        header.height < 0 ? -static_cast<std::int64_t>(header.height) : header.height);
    if (width * height * 3 > MaxBlockBytes) return Unsupported();  // both below 2^31

    // The colour table sits right after the info header, whatever its length.
    if (!SkipBytes(file_.get(), header.infoSize - InfoHeaderBytes)) return ReadError();
    counter_ = FileHeaderBytes + std::uint64_t{header.infoSize};
    if (header.bitCount <= 8 && !ReadColourTable(header)) return ReadError();
    if (counter_ > header.offBits) return Fail(BmpStatus::CorruptPalette, "Corrupt palette");
    // Whatever lies between the table and the pixels is skipped; the file ending first is an
    // error rather than a long run of empty reads.
    if (!SkipBytes(file_.get(), header.offBits - counter_)) return ReadError();
    counter_ = header.offBits;

    width_ = header.width;
    height_ = static_cast<std::int32_t>(height);
    return ReadRows(header, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
}

Block ReadBmp(const std::string& path, std::int32_t& width, std::int32_t& height, BmpStatus& status,
              std::int32_t& sourceBitDepth, Layout layout) {
    width = 0;
    height = 0;
    status = BmpStatus::Ok;
    BmpFileReader reader(status, width, height, sourceBitDepth, layout);
    return reader.Read(path);
}

}  // namespace

Block ReadBmpFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                  BmpStatus& status, std::int32_t& sourceBitDepth) {
    return ReadBmp(path, width, height, status, sourceBitDepth, Layout::Loader);
}

BmpStatus OpenBmp(Picture& picture, const std::string& path) {
    picture.pixels.reset();
    BmpStatus status = BmpStatus::Ok;
    picture.pixels = ReadBmp(path, picture.width, picture.height, status, picture.sourceBitDepth,
                             Layout::Canonical);
    return status;
}

}  // namespace pixelbay
