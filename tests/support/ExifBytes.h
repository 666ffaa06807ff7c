// SPDX-License-Identifier: MIT
// ExifBytes.h: EXIF blocks (APP1 payloads) built in the test that needs them: IFD0 with any
// entries, an EXIF sub-directory, an IFD1 with a thumbnail after everything else, in either
// byte order, and the damaged fields that a hostile block has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixelbay::test {

// Assembles an EXIF payload in memory from entries collected by chained calls and laid out by a
// const Build, which can therefore be called repeatedly. Build computes the offset of each
// directory before writing anything, since IFD0 has to point forward to the sub-directory and to
// IFD1. The size helpers and WriteIfd must agree on one layout: entry count, 12-byte entries, next
// offset, then the values too long for their entry. Every number goes through Put, which applies
// the byte order and grows the buffer.
struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
    std::uint32_t count;
    std::vector<std::uint32_t> values;  // SHORT/LONG values; RATIONAL as numerator, denominator
                                        // pairs; UNDEFINED as bytes
    bool rawOffset = false;             // values[0] is written as the offset field itself
};

class ExifBytes {
public:
    explicit ExifBytes(bool bigEndian = false) : big_(bigEndian) {}
    ExifBytes& Entry(ExifEntry entry) {
        ifd0_.push_back(std::move(entry));
        return *this;
    }
    ExifBytes& Orientation(std::uint32_t value) { return Entry({0x0112, 3, 1, {value}}); }
    ExifBytes& SubEntry(ExifEntry entry) {
        exif_.push_back(std::move(entry));
        return *this;
    }
    // An IFD1 with a thumbnail of `bytes` bytes, placed after everything else.
    ExifBytes& Thumbnail(std::size_t bytes) {
        thumbnail_ = bytes;
        return *this;
    }
    // The IFD0 offset in the header.
    ExifBytes& Ifd0At(std::uint32_t offset) {
        // Changes only the header field. Build still places IFD0 at byte 8, so another value makes
        // the header point away from it.
        ifd0At_ = offset;
        return *this;
    }

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> t;  // the TIFF part
        t.push_back(big_ ? 'M' : 'I');
        t.push_back(big_ ? 'M' : 'I');
        Put(t, 2, 42);
        Put(t, 4, ifd0At_, 4);
        std::vector<ExifEntry> ifd0 = ifd0_;
        // The pointer to the EXIF directory joins a local copy with a placeholder of 0, because
        // its target depends on the size of IFD0, which includes this entry.
        if (!exif_.empty()) ifd0.push_back({0x8769, 4, 1, {0}});
        const std::size_t ifd0End = 8 + 2 + 12 * ifd0.size() + 4;
        // With an orientation and one SHORT sub-entry, IFD0 has two entries and ends at 8 + 2 + 24
        // + 4 = 38. The sub-directory starts there, takes 18 bytes, and IFD1 follows at 56.
        std::size_t exifAt = ifd0End + ValueBytes(ifd0);
        if (!exif_.empty()) ifd0.back().values[0] = static_cast<std::uint32_t>(exifAt);
        const std::size_t exifEnd = exif_.empty() ? exifAt : WriteIfdSize(exif_) + exifAt;
        std::size_t ifd1At = thumbnail_ > 0 ? exifEnd : 0;
        WriteIfd(t, 8, ifd0, static_cast<std::uint32_t>(ifd1At));
        if (!exif_.empty()) WriteIfd(t, exifAt, exif_, 0);
        if (thumbnail_ > 0) {
            const std::size_t dataAt = ifd1At + 2 + 2 * 12 + 4;
            WriteIfd(t, ifd1At,
                     {{0x0201, 4, 1, {static_cast<std::uint32_t>(dataAt)}},
                      {0x0202, 4, 1, {static_cast<std::uint32_t>(thumbnail_)}}},
                     0);
            // WriteIfd has filled the buffer exactly up to dataAt, so the resize adds only the
            // thumbnail's filler bytes.
            t.resize(dataAt + thumbnail_, 0xAB);
        }
        // Added last, because TIFF offsets count from the byte-order mark and not from this
        // prefix.
        t.insert(t.begin(), {'E', 'x', 'i', 'f', 0, 0});
        return t;
    }

private:
    static std::size_t UnitBytes(std::uint16_t type) {
        return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
    }
    static std::size_t ValueBytes(const std::vector<ExifEntry>& entries) {
        std::size_t n = 0;
        for (const auto& e : entries) {
            const std::size_t bytes = UnitBytes(e.type) * e.count;
            // Must match the branches in WriteIfd: values of up to 4 bytes sit inside the entry,
            // and a raw offset reserves no space.
            if (bytes > 4 && !e.rawOffset) n += bytes;
        }
        return n;
    }
    static std::size_t WriteIfdSize(const std::vector<ExifEntry>& entries) {
        return 2 + 12 * entries.size() + 4 + ValueBytes(entries);
    }
    void Put(std::vector<std::uint8_t>& t, std::size_t at, std::uint32_t v, int bytes = 2) const {
        if (t.size() < at + bytes) t.resize(at + bytes, 0);
        for (int i = 0; i < bytes; ++i) {
            // The low byte of v goes last in big-endian order: 0x0112 becomes 01 12, or 12 01 in
            // little-endian.
            t[at + (big_ ? bytes - 1 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    void PutValue(std::vector<std::uint8_t>& t, std::size_t at, const ExifEntry& e) const {
        std::size_t p = at;
        if (e.type == 5) {
            // A RATIONAL is two 4-byte numbers, so its 8-byte unit cannot be the width of one
            // write.
            for (auto v : e.values) Put(t, (p += 4) - 4, v, 4);
        } else {
            const int unit = static_cast<int>(UnitBytes(e.type));
            for (auto v : e.values) Put(t, (p += unit) - unit, v, unit);
        }
    }
    void WriteIfd(std::vector<std::uint8_t>& t, std::size_t at,
                  const std::vector<ExifEntry>& entries, std::uint32_t next) const {
        Put(t, at, static_cast<std::uint32_t>(entries.size()));
        std::size_t valuesAt = at + 2 + 12 * entries.size() + 4;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            const std::size_t p = at + 2 + 12 * i;
            Put(t, p, e.tag);
            Put(t, p + 2, e.type);
            Put(t, p + 4, e.count, 4);
            // Clears the whole field first, as a short value fills only its start: orientation 6
            // in big-endian reads 00 06 00 00.
            Put(t, p + 8, 0, 4);
            const std::size_t bytes = UnitBytes(e.type) * e.count;
            if (e.rawOffset) {
                Put(t, p + 8, e.values[0], 4);
            } else if (bytes <= 4) {
                PutValue(t, p + 8, e);
            } else {
                Put(t, p + 8, static_cast<std::uint32_t>(valuesAt), 4);
                PutValue(t, valuesAt, e);
                valuesAt += bytes;
            }
        }
        Put(t, at + 2 + 12 * entries.size(), next, 4);
    }

    bool big_;
    std::vector<ExifEntry> ifd0_;
    std::vector<ExifEntry> exif_;
    std::size_t thumbnail_ = 0;
    std::uint32_t ifd0At_ = 8;
};

}  // namespace pixelbay::test
