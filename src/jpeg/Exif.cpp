// SPDX-License-Identifier: MIT
#include "jpeg/Exif.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace pixelbay {
namespace {

constexpr std::string_view ExifMark{"Exif\0\0", 6};
constexpr std::string_view XmpMark{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view XmpExtensionMark{"http://ns.adobe.com/xmp/extension/\0", 35};

// Tags, as EXIF 2.3 numbers them.
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t XResolutionTag = 0x011A;
constexpr std::uint16_t YResolutionTag = 0x011B;
constexpr std::uint16_t ResolutionUnitTag = 0x0128;
constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t GpsIfdTag = 0x8825;
constexpr std::uint16_t InteropIfdTag = 0xA005;
constexpr std::uint16_t PixelXDimensionTag = 0xA002;
constexpr std::uint16_t PixelYDimensionTag = 0xA003;

// Field types.
constexpr std::uint16_t ShortType = 3;
constexpr std::uint16_t LongType = 4;
constexpr std::uint16_t RationalType = 5;

constexpr std::size_t EntryBytes = 12;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view mark) {
    return bytes.size() >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
}

// Bytes of one value of a field type; 0 for a type EXIF does not define.
std::size_t TypeBytes(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
            return 4;  // LONG, SLONG, FLOAT
        case 5:
        case 10:
        case 12:
            return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default:
            return 0;
    }
}

// The TIFF structure after the mark: its byte order and checked reads within it.
class Tiff {
public:
    explicit Tiff(std::span<std::uint8_t> data) : data_(data) {}

    bool ReadHeader() {
        if (data_.size() < 8) return false;
        if (data_[0] == 'I' && data_[1] == 'I') {
            big_ = false;
        } else if (data_[0] == 'M' && data_[1] == 'M') {
            big_ = true;
        } else {
            return false;
        }
        return U16(2) == 42;
    }

    std::size_t size() const { return data_.size(); }

    std::optional<std::uint32_t> U16(std::size_t at) const {
        if (at > data_.size() || data_.size() - at < 2) return std::nullopt;
        const std::uint32_t a = data_[at], b = data_[at + 1];
        return big_ ? (a << 8) | b : (b << 8) | a;
    }
    std::optional<std::uint32_t> U32(std::size_t at) const {
        if (at > data_.size() || data_.size() - at < 4) return std::nullopt;
        const std::uint32_t a = data_[at], b = data_[at + 1], c = data_[at + 2], d = data_[at + 3];
        return big_ ? (a << 24) | (b << 16) | (c << 8) | d : (d << 24) | (c << 16) | (b << 8) | a;
    }
    void Put16(std::size_t at, std::uint32_t v) {
        data_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
        data_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            data_[at + (big_ ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

private:
    std::span<std::uint8_t> data_;
    bool big_ = false;
};

// One entry of a directory, with where its value lies; `valueAt` is checked to lie in the block.
struct Entry {
    std::size_t at = 0;  // the entry itself
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valueAt = 0;
    std::size_t valueBytes = 0;
};

// A directory at `offset`: its entry count, checked so that every entry lies in the block.
struct Directory {
    std::size_t offset = 0;
    std::size_t count = 0;
    // Where the link to the next directory is (it may be missing at the end of a block).
    std::size_t LinkAt() const { return offset + 2 + count * EntryBytes; }
};

std::optional<Directory> OpenDirectory(const Tiff& tiff, std::uint32_t offset) {
    const auto count = tiff.U16(offset);
    if (offset < 8 || !count) return std::nullopt;
    if ((tiff.size() - offset - 2) / EntryBytes < *count) return std::nullopt;
    return Directory{offset, *count};
}

// The entry `index` of `dir`; nothing when its value would lie outside the block.
std::optional<Entry> ReadEntry(const Tiff& tiff, const Directory& dir, std::size_t index) {
    Entry e;
    e.at = dir.offset + 2 + index * EntryBytes;
    e.tag = static_cast<std::uint16_t>(*tiff.U16(e.at));
    e.type = static_cast<std::uint16_t>(*tiff.U16(e.at + 2));
    e.count = *tiff.U32(e.at + 4);
    const std::size_t unit = TypeBytes(e.type);
    // A block holds at most 65533 bytes, so a count beyond it cannot be backed.
    if (unit == 0 || e.count > tiff.size()) return std::nullopt;
    e.valueBytes = unit * e.count;
    if (e.valueBytes <= 4) {
        e.valueAt = e.at + 8;
        return e;
    }
    e.valueAt = *tiff.U32(e.at + 8);
    if (e.valueAt > tiff.size() || tiff.size() - e.valueAt < e.valueBytes) return std::nullopt;
    return e;
}

// A SHORT or LONG value, as EXIF allows either for sizes and offsets.
std::optional<std::uint32_t> Number(const Tiff& tiff, const Entry& e) {
    if (e.count < 1) return std::nullopt;
    if (e.type == ShortType) return tiff.U16(e.valueAt);
    if (e.type == LongType) return tiff.U32(e.valueAt);
    return std::nullopt;
}

double Rational(const Tiff& tiff, const Entry& e) {
    if (e.type != RationalType || e.count < 1) return 0;
    const std::uint32_t num = *tiff.U32(e.valueAt);
    const std::uint32_t den = *tiff.U32(e.valueAt + 4);
    return den == 0 ? 0 : static_cast<double>(num) / den;
}

// The end of a directory and of every value it keeps outside itself; 0 when it is damaged.
std::size_t DirectoryEnd(const Tiff& tiff, std::uint32_t offset) {
    const auto dir = OpenDirectory(tiff, offset);
    if (!dir) return 0;
    std::size_t end = std::min(dir->LinkAt() + 4, tiff.size());
    for (std::size_t i = 0; i < dir->count; ++i) {
        const auto e = ReadEntry(tiff, *dir, i);
        if (e) end = std::max(end, e->valueAt + e->valueBytes);
    }
    return end;
}

// The offset a pointer tag of `dir` holds, or 0.
std::uint32_t SubDirectory(const Tiff& tiff, const Directory& dir, std::uint16_t tag) {
    for (std::size_t i = 0; i < dir.count; ++i) {
        const auto e = ReadEntry(tiff, dir, i);
        if (e && e->tag == tag) return Number(tiff, *e).value_or(0);
    }
    return 0;
}

// The TIFF part of a segment; empty unless it is marked as EXIF.
std::span<std::uint8_t> TiffPart(std::span<std::uint8_t> segment) {
    if (!StartsWith(segment, ExifMark)) return {};
    return segment.subspan(ExifMark.size());
}

}  // namespace

bool IsExifSegment(std::span<const std::uint8_t> segment) { return StartsWith(segment, ExifMark); }

bool IsXmpSegment(std::span<const std::uint8_t> segment) {
    return StartsWith(segment, XmpMark) || StartsWith(segment, XmpExtensionMark);
}

ExifStatus ReadExif(std::span<const std::uint8_t> segment, ExifFields& fields) {
    fields = ExifFields{};
    if (!IsExifSegment(segment)) return ExifStatus::NotExif;
    // Tiff writes only through Put*, which reading never calls.
    Tiff tiff(TiffPart({const_cast<std::uint8_t*>(segment.data()), segment.size()}));
    if (!tiff.ReadHeader()) return ExifStatus::Damaged;
    const auto dir = OpenDirectory(tiff, *tiff.U32(4));
    if (!dir) return ExifStatus::Damaged;
    for (std::size_t i = 0; i < dir->count; ++i) {
        const auto e = ReadEntry(tiff, *dir, i);
        if (!e) continue;
        switch (e->tag) {
            case OrientationTag: {
                // One value, as the copy changes it (RewriteExif): an entry that claims more
                // is damaged, and a turn read from it would stay in the converted file's copy.
                const auto v = e->count == 1 ? Number(tiff, *e) : std::nullopt;
                if (v && *v >= 1 && *v <= 8) fields.orientation = static_cast<int>(*v);
                break;
            }
            case XResolutionTag:
                fields.xResolution = Rational(tiff, *e);
                break;
            case YResolutionTag:
                fields.yResolution = Rational(tiff, *e);
                break;
            case ResolutionUnitTag: {
                const auto v = Number(tiff, *e);
                if (v && (*v == 2 || *v == 3)) fields.resolutionUnit = static_cast<int>(*v);
                break;
            }
            default:
                break;
        }
    }
    return ExifStatus::Read;
}

std::vector<std::uint8_t> RewriteExif(std::span<const std::uint8_t> segment,
                                      const ExifRewrite& rewrite) {
    std::vector<std::uint8_t> copy(segment.begin(), segment.end());
    Tiff tiff(TiffPart(copy));
    if (!tiff.ReadHeader()) return copy;
    const auto dir = OpenDirectory(tiff, *tiff.U32(4));
    if (!dir) return copy;

    // Values are changed where they lie, in the type they have. Orientation and the sizes are
    // one value each; an entry that claims more is left alone, as its value offset could point
    // anywhere in the block (the header itself).
    const auto put = [&](const Entry& e, std::uint32_t value) {
        if (e.count != 1) return;
        if (e.type == ShortType && value <= 0xFFFF) tiff.Put16(e.valueAt, value);
        if (e.type == LongType) tiff.Put32(e.valueAt, value);
    };
    for (std::size_t i = 0; i < dir->count; ++i) {
        const auto e = ReadEntry(tiff, *dir, i);
        if (e && e->tag == OrientationTag && rewrite.setUpright) put(*e, 1);
    }
    const std::uint32_t exifIfd = SubDirectory(tiff, *dir, ExifIfdTag);
    if (const auto sub = OpenDirectory(tiff, exifIfd); sub && rewrite.width > 0) {
        for (std::size_t i = 0; i < sub->count; ++i) {
            const auto e = ReadEntry(tiff, *sub, i);
            if (e && e->tag == PixelXDimensionTag) put(*e, rewrite.width);
            if (e && e->tag == PixelYDimensionTag) put(*e, rewrite.height);
        }
    }

    const auto next = tiff.U32(dir->LinkAt());
    if (!rewrite.dropThumbnail || !next || *next == 0) return copy;
    tiff.Put32(dir->LinkAt(), 0);
    // What IFD0 and its sub-directories use; IFD1 and its thumbnail are cut off when they come
    // after all of it, as cameras write them.
    std::size_t used = DirectoryEnd(tiff, *tiff.U32(4));
    used = std::max(used, DirectoryEnd(tiff, exifIfd));
    used = std::max(used, DirectoryEnd(tiff, SubDirectory(tiff, *dir, GpsIfdTag)));
    if (const auto sub = OpenDirectory(tiff, exifIfd)) {
        used = std::max(used, DirectoryEnd(tiff, SubDirectory(tiff, *sub, InteropIfdTag)));
    }
    if (*next >= used) copy.resize(ExifMark.size() + used);
    return copy;
}

}  // namespace pixelbay
