// SPDX-License-Identifier: MIT
#include "panel/PanelBytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/Block.h"
#include "image/Reporter.h"
#include "io/UniqueFile.h"

namespace pixelbay {
namespace {

constexpr const char* WriteErrorText = "Write error";
constexpr const char* NoMemoryText = "Out of memory!";

// Packs a row of `width` indices at `bits` a pixel (1, 2, 4 or 8), the leftmost pixel in the
// highest bits unless `lsb`; each index is first mapped by `bit` (1-bit layouts) or cut.
template <typename Map>
std::size_t PackIndices(const std::uint8_t* in, std::size_t width, unsigned bits, bool lsb,
                        std::uint8_t* out, Map map) {
    if (bits == 8) {
        for (std::size_t x = 0; x < width; ++x) out[x] = map(in[x]);
        return width;
    }
    const unsigned perByte = 8 / bits;
    std::size_t n = 0;
    for (std::size_t x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (unsigned i = 0; i < perByte && x + i < width; ++i) {
            const unsigned shift = lsb ? i * bits : 8 - bits - i * bits;
            byte |= static_cast<unsigned>(map(in[x + i])) << shift;
        }
        out[n++] = static_cast<std::uint8_t>(byte);
    }
    return n;
}

// 5-6-5 by dropping the low bits, from a canonical pixel (blue, green, red).
inline unsigned Rgb565Of(const std::uint8_t* p) {
    return static_cast<unsigned>(p[2] >> 3) << 11 | static_cast<unsigned>(p[1] >> 2) << 5 |
           static_cast<unsigned>(p[0] >> 3);
}

std::size_t PackColours(const std::uint8_t* in, std::size_t width, PanelLayout layout,
                        std::uint8_t* out) {
    std::uint8_t* to = out;
    for (std::size_t x = 0; x < width; ++x, in += 3) {
        if (layout == PanelLayout::Rgb888) {
            *to++ = in[2];
            *to++ = in[1];
            *to++ = in[0];
            continue;
        }
        const unsigned v = Rgb565Of(in);
        const auto low = static_cast<std::uint8_t>(v);
        const auto high = static_cast<std::uint8_t>(v >> 8);
        *to++ = layout == PanelLayout::Rgb565 ? low : high;
        *to++ = layout == PanelLayout::Rgb565 ? high : low;
    }
    return static_cast<std::size_t>(to - out);
}

// A plane of `planes` waiting in an unnamed temporary file until the first has gone out.
class Spool {
public:
    bool Open() {
        UniqueDescriptor fd = CreateAnonymousFile();
        if (!fd.IsOpen()) return false;
        file_.reset(::fdopen(fd.get(), "w+b"));
        if (file_) fd.Release();
        return file_ != nullptr;
    }
    bool Put(const std::uint8_t* bytes, std::size_t n) {
        return std::fwrite(bytes, 1, n, file_.get()) == n;
    }
    // Hands what was written to `sink`.
    bool CopyTo(PanelSink& sink, bool& sinkFailed) {
        if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
            return false;
        }
        std::array<std::uint8_t, 1 << 16> buffer;
        for (;;) {
            const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_.get());
            if (got > 0 && !sink.Take({buffer.data(), got})) {
                sinkFailed = true;
                return false;
            }
            if (got < buffer.size()) return std::ferror(file_.get()) == 0;
        }
    }

private:
    FileHandle file_;
};

}  // namespace

PackOutcome PackRows(RowSource& rows, SourceEnd& end, const PanelPacking& packing,
                     PanelSink& sink) {
    const PanelLayout layout = packing.layout;
    const std::size_t width = rows.Width();
    const auto bits = static_cast<unsigned>(IndexBits(layout));
    const bool vertical = layout == PanelLayout::MonoV || layout == PanelLayout::MonoVMsb;
    // One packed row; for the vertical layouts one page of 8 index rows and its packed bytes.
    const auto room = CheckedMul(width, vertical ? std::size_t{9} : std::size_t{3});
    Block packed = room ? AllocateBlock(*room + 1) : nullptr;
    if (!packed) return PackOutcome::NoMemory;
    Spool spool;
    if (layout == PanelLayout::Planes && !spool.Open()) return PackOutcome::SinkFailed;
    const auto ink = [&packing](std::uint8_t index) {
        return static_cast<std::uint8_t>((index & 1) ^ (packing.inkIsOne ? 1 : 0));
    };
    const auto cut = [bits](std::uint8_t index) {
        return static_cast<std::uint8_t>(index & ((1u << bits) - 1));
    };
    bool spoolFailed = false;
    std::size_t pageRows = 0;
    // Packs the page of `pageRows` rows gathered in `packed`: bit r of column x is row r's.
    const auto flushPage = [&]() {
        const std::uint8_t* page = packed.get();
        std::uint8_t* bytes = packed.get() + 8 * width;
        for (std::size_t x = 0; x < width; ++x) {
            unsigned byte = 0;
            for (std::size_t r = 0; r < pageRows; ++r) {
                const unsigned shift = layout == PanelLayout::MonoV ? r : 7 - r;
                byte |= static_cast<unsigned>(ink(page[r * width + x])) << shift;
            }
            bytes[x] = static_cast<std::uint8_t>(byte);
        }
        pageRows = 0;
        return sink.Take({bytes, width});
    };
    const auto use = [&](const std::uint8_t* row) {
        std::uint8_t* out = packed.get();
        std::size_t n = 0;
        switch (layout) {
            case PanelLayout::MonoH:
            case PanelLayout::MonoHLsb:
                n = PackIndices(row, width, 1, layout == PanelLayout::MonoHLsb, out, ink);
                break;
            case PanelLayout::MonoV:
            case PanelLayout::MonoVMsb:
                std::memcpy(out + pageRows * width, row, width);
                if (++pageRows == 8) return flushPage();
                return true;
            case PanelLayout::Bits2:
            case PanelLayout::Bits4:
            case PanelLayout::Bits8:
                n = PackIndices(row, width, bits, packing.lsb, out, cut);
                break;
            case PanelLayout::Rgb565:
            case PanelLayout::Rgb565Be:
            case PanelLayout::Rgb888:
                n = PackColours(row, width, layout, out);
                break;
            case PanelLayout::Planes: {
                // 0 where there is ink: black is index 0, the colour index 2.
                n = PackIndices(row, width, 1, false, out,
                                [](std::uint8_t i) { return static_cast<std::uint8_t>(i != 2); });
                if (!spool.Put(out, n)) {
                    spoolFailed = true;
                    return false;
                }
                n = PackIndices(row, width, 1, false, out,
                                [](std::uint8_t i) { return static_cast<std::uint8_t>(i != 0); });
                break;
            }
        }
        return sink.Take({out, n});
    };
    const BandResult bands = ForEachRowFromTop(rows, use);
    if (bands == BandResult::SourceFailed) return PackOutcome::SourceFailed;
    if (bands == BandResult::UseFailed) return PackOutcome::SinkFailed;
    if (!end.Finish()) return PackOutcome::SourceFailed;
    if (vertical && pageRows > 0 && !flushPage()) return PackOutcome::SinkFailed;
    if (layout == PanelLayout::Planes) {
        bool sinkFailed = false;
        if (spoolFailed || !spool.CopyTo(sink, sinkFailed)) return PackOutcome::SinkFailed;
    }
    return PackOutcome::Done;
}

bool PanelOutput::Take(std::span<const std::uint8_t> bytes) {
    if (failed_) return false;
    if (bytes.size() <= chunk_.size() - filled_) {
        if (!bytes.empty()) std::memcpy(&chunk_[filled_], bytes.data(), bytes.size());
        filled_ += bytes.size();
        return true;
    }
    if (!Flush()) return false;
    if (bytes.size() >= chunk_.size()) {
        failed_ = std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size();
        return !failed_;
    }
    std::memcpy(chunk_.data(), bytes.data(), bytes.size());
    filled_ = bytes.size();
    return true;
}

bool PanelOutput::Flush() {
    if (failed_) return false;
    if (filled_ > 0 && std::fwrite(chunk_.data(), 1, filled_, out_.get()) != filled_) {
        failed_ = true;
    }
    filled_ = 0;
    return !failed_;
}

bool HexText::Take(std::span<const std::uint8_t> bytes) {
    // "0x1234, " at most; a line break and its indent before a value that starts a line.
    char text[16];
    for (const std::uint8_t byte : bytes) {
        unsigned value = byte;
        if (words_) {
            if (low_ < 0) {
                low_ = byte;
                continue;
            }
            value = static_cast<unsigned>(low_) | static_cast<unsigned>(byte) << 8;
            low_ = -1;
        }
        if (count_ > 0 && !out_.Text(count_ % perLine_ == 0 ? ",\n" : ", ")) return false;
        if (count_ % perLine_ == 0 && !out_.Text(indent_)) return false;
        const int n = std::snprintf(text, sizeof text, words_ ? "0x%04x" : "0x%02x", value);
        if (!out_.Text({text, static_cast<std::size_t>(n)})) return false;
        ++count_;
    }
    return true;
}

bool EndPanelWrite(PackOutcome outcome, PanelOutput& output, SourceEnd& end, ReplacingFile& out) {
    switch (outcome) {
        case PackOutcome::SourceFailed:
            return false;
        case PackOutcome::NoMemory:
            return end.Fail(NoMemoryText);
        case PackOutcome::SinkFailed:
            return end.Fail(WriteErrorText);
        case PackOutcome::Done:
            break;
    }
    if (!output.Flush()) return end.Fail(WriteErrorText);
    if (!end.Finish()) return false;
    if (!out.Commit()) {
        if (out.TargetAppeared()) return false;
        Reporter{}.Report(WriteErrorText);
        return false;
    }
    return true;
}

bool PanelCannotOpen(SourceEnd& end, const ReplacingFile& out) {
    const bool read = end.Finish();
    errno = out.error();
    if (read) Reporter{}.Report("Can't open file for writing");
    return false;
}

}  // namespace pixelbay
