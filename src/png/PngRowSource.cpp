// SPDX-License-Identifier: MIT
// PngRowSource.cpp: decodes a PNG file through libspng into canonical rows (blue, green, red),
// a band at a time for a conversion or all at once into the Picture.
#include "png/PngRowSource.h"

#include <spng.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "image/HugePages.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "jpeg/Exif.h"

namespace pixelbay {
namespace {

// The largest picture block we make, in bytes, as the other readers; an interlaced file's
// picture as the library gives it is held to the same.
constexpr std::uint64_t MaxPictureBytes = INT32_MAX;
// A chunk's length field may say no more than this (the format's own limit).
constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFF;
// Chunks kept by the library beside the image data (a profile, EXIF, text), each and together.
constexpr std::size_t MaxChunkBytes = std::size_t{64} << 20;
constexpr std::size_t MaxCachedBytes = std::size_t{128} << 20;
// Chunks walked before the library is given the file: more than a picture of our largest size
// written in chunks of 2 KiB needs.
constexpr std::uint64_t MaxChunks = 1u << 20;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A chunk's type as it is printed: its four letters, or their bytes in hex when they are not.
std::string ChunkName(const std::uint8_t* type) {
    bool letters = true;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = type[i];
        letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    }
    if (letters) return std::string(reinterpret_cast<const char*>(type), 4);
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", type[0], type[1], type[2], type[3]);
    return text;
}

bool Refuse(const std::string& text) {
    Reporter{}.Report("%s", Arg(text));
    return false;
}

// What a code of the library means for the file, in our words.
std::string LibraryText(int code) {
    switch (code) {
        case SPNG_IO_EOF:
        case SPNG_IO_ERROR:
        case SPNG_EOF:
        case SPNG_EIO:
            return "Damaged PNG file: it ends before its picture does (the file is cut short)";
        case SPNG_ECHUNK_CRC:
            return "Damaged PNG file: a chunk's checksum (CRC) is wrong";
        case SPNG_EZLIB:
        case SPNG_EIDAT_STREAM:
            return "Damaged PNG file: its compressed image data is not a valid zlib stream";
        case SPNG_EIDAT_TOO_SHORT:
            return "Damaged PNG file: its image data ends before the last row";
        case SPNG_EFILTER:
            return "Damaged PNG file: a row has an unknown filter type";
        case SPNG_ESIGNATURE:
            return "Not a PNG file: its signature is wrong";
        case SPNG_ECHUNK_SIZE:
            return "Damaged PNG file: a chunk is longer than the format allows";
        case SPNG_ECHUNK_LIMITS:
            return "PNG file refused: its chunks beside the image data hold more than 64 MiB";
        case SPNG_EMEM:
            return "Out of memory!";
        default:
            break;
    }
    return std::string("Damaged PNG file: ") + spng_strerror(code);
}

// Composites an 8-bit sample over the background's: c × a + bg × (255 - a), rounded.
inline std::uint8_t Over8(unsigned c, unsigned a, unsigned bg) {
    return static_cast<std::uint8_t>((c * a + bg * (255 - a) + 127) / 255);
}

// The same for 16-bit samples (bg in 8 bits), then rounded to 8 bits: v × 255 / 65535.
inline std::uint8_t Over16(std::uint32_t c, std::uint32_t a, std::uint32_t bg) {
    const std::uint64_t v =
        (static_cast<std::uint64_t>(c) * a + std::uint64_t{bg} * 257 * (65535 - a) + 32767) / 65535;
    return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

}  // namespace

bool IsPngSignature(std::span<const std::uint8_t> head) {
    return head.size() >= sizeof PngSignature &&
           std::memcmp(head.data(), PngSignature, sizeof PngSignature) == 0;
}

struct PngRowSource::Context {
    spng_ctx* ctx = nullptr;
};

void PngRowSource::ContextEnd::operator()(Context* context) const {
    spng_ctx_free(context->ctx);  // also null
    delete context;
}

PngRowSource::PngRowSource(std::FILE* file) : file_(file), context_(new (std::nothrow) Context) {
    if (context_) context_->ctx = spng_ctx_new(0);
}

// Rows decoded on a thread of their own, into a ring of `slots` rows that the reader frees
// as it takes them. The thread alone calls the library from its start to its end.
class PngRowSource::Ahead {
public:
    Ahead(spng_ctx* ctx, std::size_t rowBytes, std::size_t height, std::size_t slots, Block ring)
        : ctx_(ctx), rowBytes_(rowBytes), height_(height), slots_(slots), ring_(std::move(ring)) {
        thread_ = std::thread([this] { Decode(); });
    }
    ~Ahead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Row `row` once it is decoded, with the rows before it given back; null when the library
    // failed on it or before it (`code` then says how).
    const std::uint8_t* Row(std::size_t row, int& code) {
        std::unique_lock lock(mutex_);
        if (row > taken_) {
            taken_ = row;  // the rows before are done with
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return decoded_ > row || error_ != 0; });
        if (decoded_ <= row) {
            code = error_;
            return nullptr;
        }
        return ring_.get() + (row % slots_) * rowBytes_;
    }
    // Waits for every row to be decoded, none of them taken; the library's code for the first
    // that failed, or 0.
    int Finish() {
        {
            const std::lock_guard lock(mutex_);
            taken_ = height_;
        }
        changed_.notify_all();
        thread_.join();
        return error_;
    }

private:
    void Decode() {
        for (std::size_t row = 0; row < height_; ++row) {
            {
                // Rows past the ring's length wait for the reader to take those before them.
                // Once every row was let go (Finish), they go through the ring unread.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || row < taken_ + slots_; });
                if (stop_) return;
            }
            std::uint8_t* into = ring_.get() + (row % slots_) * rowBytes_;
            const int code = spng_decode_row(ctx_, into, rowBytes_);
            const std::lock_guard lock(mutex_);
            if (code != 0 && code != SPNG_EOI) {
                error_ = code;
                changed_.notify_all();
                return;
            }
            decoded_ = row + 1;
            changed_.notify_all();
        }
    }

    spng_ctx* ctx_;
    std::size_t rowBytes_;
    std::size_t height_;
    std::size_t slots_;
    Block ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t decoded_ = 0;  // rows decoded, from the top
    std::size_t taken_ = 0;    // rows before this one are given back
    int error_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

void PngRowSource::AheadEnd::operator()(Ahead* ahead) const { delete ahead; }

PngRowSource::~PngRowSource() = default;

const std::uint8_t* PngRowSource::AheadRow(std::size_t row) {
    if (!ahead_) {
        // A ring of at most 4 MiB of rows (and at least 2 rows), the decoding started.
        constexpr std::size_t RingBytes = std::size_t{4} << 20;
        const std::size_t rowBytes = Width() * decodedBytesPerPixel_;
        const std::size_t slots = std::max<std::size_t>(2, RingBytes / rowBytes);
        const auto bytes = CheckedMul(rowBytes, slots);
        Block ring = bytes ? AllocateBlock(*bytes) : nullptr;
        if (!ring) {
            Reporter{}.Report("Out of memory!");
            Fail();
            return nullptr;
        }
        ahead_.reset(new (std::nothrow)
                         Ahead(context_->ctx, rowBytes, Height(), slots, std::move(ring)));
        if (!ahead_) {
            Reporter{}.Report("Out of memory!");
            Fail();
            return nullptr;
        }
    }
    int code = 0;
    const std::uint8_t* in = ahead_->Row(row, code);
    if (in == nullptr) FailWith(code);
    return in;
}

namespace {

// The first chunk of a regular file whose CRC does not match its type and data, as "chunk
// NAME at byte N"; empty when there is none or the file cannot be read again. For the message
// of a failure only: the library inflates a chunk's data before it comes to its CRC.
std::string FirstBadCrc(std::FILE* file, off_t start) {
    const int fd = ::fileno(file);
    struct stat about {};
    if (fd < 0 || start < 0 || ::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) return {};
    const auto size = static_cast<std::uint64_t>(about.st_size);
    std::vector<std::uint8_t> data(std::size_t{1} << 16);
    for (std::uint64_t at = static_cast<std::uint64_t>(start) + sizeof PngSignature;
         at + 12 <= size;) {
        std::uint8_t head[8];
        if (::pread(fd, head, sizeof head, static_cast<off_t>(at)) != sizeof head) return {};
        const std::uint32_t length = BigEndian32(head);
        if (length > MaxChunkLength || at + 12 + length > size) return {};
        uLong crc = crc32(0, head + 4, 4);
        for (std::uint64_t done = 0; done < length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), length - done));
            if (::pread(fd, data.data(), n, static_cast<off_t>(at + 8 + done)) !=
                static_cast<ssize_t>(n)) {
                return {};
            }
            crc = crc32(crc, data.data(), static_cast<uInt>(n));
            done += n;
        }
        std::uint8_t stored[4];
        if (::pread(fd, stored, 4, static_cast<off_t>(at + 8 + length)) != 4) return {};
        if (BigEndian32(stored) != crc) {
            return "chunk " + ChunkName(head + 4) + " at byte " +
                   std::to_string(at - static_cast<std::uint64_t>(start));
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) return {};
        at += 12 + std::uint64_t{length};
    }
    return {};
}

}  // namespace

bool PngRowSource::FailWith(int code) {
    failed_ = true;
    // Data that does not inflate, or a chunk the library finds wrong, may be a chunk whose
    // bytes changed: its CRC says so where the file can be read again.
    if (code != SPNG_EMEM && code != SPNG_ECHUNK_LIMITS) {
        if (const std::string chunk = FirstBadCrc(file_, start_); !chunk.empty()) {
            return Refuse("Damaged PNG file: the CRC of " + chunk + " is wrong");
        }
    }
    return Refuse(LibraryText(code));
}

// Walks the chunks by their lengths, from the signature to IEND, without reading their data:
// a chunk that says it is longer than what is left of the file, and a file that ends before
// IEND, are refused here by name and place, before the library allocates anything for them.
// Only a regular file is walked; the library finds the same faults in any other, in its words.
bool PngRowSource::CheckChunks() {
    const int fd = ::fileno(file_);
    const off_t start = ::ftello(file_);
    start_ = start;
    struct stat about {};
    if (fd < 0 || start < 0 || ::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) return true;
    const std::uint64_t size = static_cast<std::uint64_t>(about.st_size);
    std::uint64_t at = static_cast<std::uint64_t>(start) + sizeof PngSignature;
    for (std::uint64_t chunks = 0;; ++chunks) {
        std::uint8_t head[8];
        if (at + sizeof head > size ||
            ::pread(fd, head, sizeof head, static_cast<off_t>(at)) != sizeof head) {
            return Refuse(
                "Damaged PNG file: it ends before its IEND chunk (the file is cut short)");
        }
        const std::uint32_t length = BigEndian32(head);
        const std::string name = ChunkName(head + 4);
        const std::string place = "chunk " + name + " at byte " + std::to_string(at - start);
        if (length > MaxChunkLength) {
            return Refuse("Damaged PNG file: " + place + " gives a length of " +
                          std::to_string(length) + " bytes, beyond the format's limit");
        }
        const std::uint64_t left = size - at - sizeof head;
        if (std::uint64_t{length} + 4 > left) {
            return Refuse("Damaged PNG file: " + place +
                          " is longer than the file: " + std::to_string(length) +
                          " bytes of data and 4 of CRC, " + std::to_string(left) + " left");
        }
        if (name == "IEND") return true;
        if (chunks >= MaxChunks) {
            return Refuse("PNG file refused: more than " + std::to_string(MaxChunks) + " chunks");
        }
        at += sizeof head + length + 4;
    }
}

bool PngRowSource::Start() {
    if (started_) return !failed_;
    started_ = true;
    if (!context_ || context_->ctx == nullptr) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    if (!CheckChunks()) return Fail();
    spng_ctx* ctx = context_->ctx;
    spng_set_chunk_limits(ctx, MaxChunkBytes, MaxCachedBytes);
    if (const int code = spng_set_png_file(ctx, file_); code != 0) return FailWith(code);
    spng_ihdr ihdr{};
    if (const int code = spng_get_ihdr(ctx, &ihdr); code != 0) return FailWith(code);
    bitDepth_ = ihdr.bit_depth;
    colorType_ = ihdr.color_type;
    interlaced_ = ihdr.interlace_method != 0;
    const std::uint64_t width = ihdr.width;
    const std::uint64_t height = ihdr.height;
    if (width * height * 3 > MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }

    // What the file says beside its pixels: the chunks before the image data.
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile != nullptr) {
        photo_.icc.assign(iccp.profile, iccp.profile + iccp.profile_len);
    }
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) == 0 && exif.data != nullptr) {
        static constexpr std::uint8_t Mark[] = {'E', 'x', 'i', 'f', 0, 0};
        photo_.exif.assign(Mark, Mark + sizeof Mark);
        photo_.exif.insert(photo_.exif.end(), exif.data, exif.data + exif.length);
        ExifFields fields;
        if (ReadExif(photo_.exif, fields) == ExifStatus::Damaged) {
            Reporter{}.Warning("Damaged EXIF block: its orientation and resolution are ignored");
        }
        photo_.orientation = fields.orientation != 0 ? fields.orientation : 1;
    }
    spng_phys phys{};
    if (spng_get_phys(ctx, &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x > 0 &&
        phys.ppu_y > 0) {
        photo_.densityFrom = DensityFrom::Bmp;
        photo_.bmpX = static_cast<std::int32_t>(std::min<std::uint32_t>(phys.ppu_x, INT32_MAX));
        photo_.bmpY = static_cast<std::int32_t>(std::min<std::uint32_t>(phys.ppu_y, INT32_MAX));
    }

    // The library's output: as stored where nothing is to be composited or rounded, else RGBA
    // in 8 or 16 bits with the tRNS chunk applied.
    spng_trns trns{};
    const bool transparency = colorType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                              colorType_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                              spng_get_trns(ctx, &trns) == 0;
    if (bitDepth_ == 16) {
        format_ = SPNG_FMT_RGBA16;
        decodedBytesPerPixel_ = 8;
    } else if (transparency) {
        format_ = SPNG_FMT_RGBA8;
        decodedBytesPerPixel_ = 4;
    } else if (colorType_ == SPNG_COLOR_TYPE_GRAYSCALE) {
        format_ = SPNG_FMT_G8;
        decodedBytesPerPixel_ = 1;
    } else {
        format_ = SPNG_FMT_RGB8;
        decodedBytesPerPixel_ = 3;
    }
    // A row as the library gives it (8 bytes a pixel for 16-bit RGBA) is working memory beside
    // the picture, held to the same limit.
    if (width * decodedBytesPerPixel_ > MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    SetSize(width, height, 3);
    if (!interlaced_ && width > 0 && height > 0) {
        const int code =
            spng_decode_image(ctx, nullptr, 0, format_, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        if (code != 0) return FailWith(code);
    }
    return true;
}

std::unique_ptr<SrgbTransform> PngRowSource::ProfileTransform() const {
    if (photo_.icc.empty()) return nullptr;
    const bool grey =
        colorType_ == SPNG_COLOR_TYPE_GRAYSCALE || colorType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    auto transform = SrgbTransform::Make(photo_.icc, grey ? PixelLayout::Gray : PixelLayout::Bgr);
    if (!transform) {
        Reporter{}.Warning("Damaged or unsuitable ICC profile: the colours are taken as they are");
    }
    return transform;
}

void PngRowSource::SamplesOnly() {
    if (failed_ || decoded_ != 0) return;
    const bool grey =
        colorType_ == SPNG_COLOR_TYPE_GRAYSCALE || colorType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    if (!grey) return;
    samples_ = true;
    SetSize(Width(), Height(), 1);
}

void PngRowSource::ConvertRow(const std::uint8_t* in, std::uint8_t* out) const {
    const std::size_t width = Width();
    unsigned red = (background_ >> 16) & 0xFF;
    unsigned green = (background_ >> 8) & 0xFF;
    unsigned blue = background_ & 0xFF;
    if (samples_) red = green = blue = static_cast<unsigned>(Luminance(red, green, blue));
    const std::size_t step = samples_ ? 1 : 3;
    switch (format_) {
        case SPNG_FMT_RGB8:
            for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            return;
        case SPNG_FMT_G8:
            if (samples_) {
                std::memcpy(out, in, width);
                return;
            }
            for (std::size_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
            return;
        case SPNG_FMT_RGBA8:
            for (std::size_t x = 0; x < width; ++x, in += 4, out += step) {
                const unsigned a = in[3];
                if (samples_) {
                    out[0] = Over8(in[0], a, red);
                    continue;
                }
                out[0] = Over8(in[2], a, blue);
                out[1] = Over8(in[1], a, green);
                out[2] = Over8(in[0], a, red);
            }
            return;
        default: {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(in);
            for (std::size_t x = 0; x < width; ++x, samples += 4, out += step) {
                std::uint16_t s[4];
                std::memcpy(s, samples, sizeof s);
                if (samples_) {
                    out[0] = Over16(s[0], s[3], red);
                    continue;
                }
                out[0] = Over16(s[2], s[3], blue);
                out[1] = Over16(s[1], s[3], green);
                out[2] = Over16(s[0], s[3], red);
            }
            return;
        }
    }
}

// An interlaced file's picture, every pass of it, as the library gives it.
bool PngRowSource::DecodeWhole() {
    spng_ctx* ctx = context_->ctx;
    std::size_t bytes = 0;
    if (const int code = spng_decoded_image_size(ctx, format_, &bytes); code != 0) {
        return FailWith(code);
    }
    if (bytes > MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    whole_ = AllocateBlock(bytes);
    if (!whole_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    if (const int code = spng_decode_image(ctx, whole_.get(), bytes, format_, SPNG_DECODE_TRNS);
        code != 0) {
        return FailWith(code);
    }
    return true;
}

// Decodes the next `count` rows into `rows`, which holds them lowest row first (the first row
// decoded goes last).
bool PngRowSource::DecodeInto(std::uint8_t* rows, std::size_t count) {
    const std::size_t rowBytes = RowBytes();
    const std::size_t decodedRow = Width() * decodedBytesPerPixel_;
    if (interlaced_ && !whole_ && !DecodeWhole()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* out = rows + (count - 1 - i) * rowBytes;
        const std::uint8_t* in = nullptr;
        if (interlaced_) {
            in = whole_.get() + (decoded_ + i) * decodedRow;
        } else {
            in = AheadRow(decoded_ + i);
            if (in == nullptr) return false;
        }
        ConvertRow(in, out);
    }
    decoded_ += count;
    return true;
}

Rows PngRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || finished_ || !started_) return {};
    // Bands come from the top down, one after the other.
    if (first + count + decoded_ != Height()) {
        Fail();
        return {};
    }
    if (!band_.Reserve(count * RowBytes())) {
        Fail();
        return {};
    }
    if (!DecodeInto(band_.data(), count)) return {};
    return {band_.data(), count * RowBytes()};
}

bool PngRowSource::Finish() {
    if (finished_ || failed_ || !started_) return !failed_ && started_;
    finished_ = true;
    band_.Release();
    whole_.reset();
    // The rows nobody asked for are decoded all the same, so that a fault in them is told.
    if (!interlaced_ && decoded_ < Height()) {
        if (!ahead_ && AheadRow(decoded_) == nullptr) return false;
        if (const int code = ahead_->Finish(); code != 0) return FailWith(code);
    }
    ahead_.reset();
    return true;
}

Block PngRowSource::ReadAll() {
    if (failed_ || !started_ || decoded_ != 0) return nullptr;
    const std::size_t bytes = Height() * RowBytes();
    Block pixels = AllocateBlock(bytes);
    AdviseHugePages(pixels.get(), bytes);
    if (!pixels) {
        Reporter{}.Report("Out of memory!");
        Fail();
        return nullptr;
    }
    if (!DecodeInto(pixels.get(), Height())) return nullptr;
    if (!Finish()) return nullptr;
    return pixels;
}

}  // namespace pixelbay
