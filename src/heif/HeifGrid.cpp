// SPDX-License-Identifier: MIT
// HeifGrid.cpp: ISO base media boxes read as far as a grid's canvas size: big-endian fields,
// each read through a cursor that cannot leave its box.
#include "heif/HeifGrid.h"

#include <sys/types.h>

#include <array>
#include <cstring>
#include <optional>

namespace pixelbay {
namespace {

// The bytes [at, end) of the file, read a field at a time; a read past the end, or one the file
// does not hold, makes it fail for good.
class Cursor {
public:
    Cursor(std::FILE* file, std::uint64_t at, std::uint64_t end)
        : file_(file), at_(at), end_(end), ok_(at <= end) {}

    bool ok() const { return ok_; }
    std::uint64_t at() const { return at_; }
    std::uint64_t end() const { return end_; }
    bool AtEnd() const { return at_ >= end_; }

    // A big-endian field of `bytes` bytes (0 to 8; 0 gives 0).
    std::uint64_t Get(std::size_t bytes) {
        std::array<std::uint8_t, 8> field{};
        if (!Take(field.data(), bytes)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | field[i];
        return value;
    }
    bool Take(std::uint8_t* into, std::size_t bytes) {
        if (!ok_ || bytes > end_ - at_ || ::fseeko(file_, static_cast<off_t>(at_), SEEK_SET) != 0 ||
            std::fread(into, 1, bytes, file_) != bytes) {
            ok_ = false;
            return false;
        }
        at_ += bytes;
        return true;
    }
    void Skip(std::uint64_t bytes) {
        if (bytes > end_ - at_) ok_ = false;
        if (ok_) at_ += bytes;
    }

private:
    std::FILE* file_;
    std::uint64_t at_;
    std::uint64_t end_;
    bool ok_;
};

// A box: its type and where its payload lies.
struct Box {
    std::array<char, 4> type{};
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// The next box in `within`, which moves past it; nothing at the end or when the box does not fit.
std::optional<Box> NextBox(Cursor& within) {
    if (within.AtEnd()) return std::nullopt;
    const std::uint64_t begin = within.at();
    std::uint64_t size = within.Get(4);
    Box box;
    within.Take(reinterpret_cast<std::uint8_t*>(box.type.data()), 4);
    if (size == 1) size = within.Get(8);         // a 64-bit size follows
    if (size == 0) size = within.end() - begin;  // to the end of its parent
    const std::uint64_t header = within.at() - begin;
    if (!within.ok() || size < header || size > within.end() - begin) return std::nullopt;
    box.start = within.at();
    box.end = begin + size;
    within.Skip(box.end - box.start);
    return box;
}

Cursor Inside(std::FILE* file, const Box& box) { return Cursor(file, box.start, box.end); }

// The item type of item `id` in an iinf box; empty when it is not there.
std::array<char, 4> ItemType(std::FILE* file, const Box& iinf, std::uint32_t id) {
    Cursor c = Inside(file, iinf);
    const std::uint64_t version = c.Get(1);
    c.Skip(3);
    c.Skip(version == 0 ? 2 : 4);  // the entry count: the boxes themselves are read
    while (const std::optional<Box> entry = NextBox(c)) {
        if (!entry->Is("infe")) continue;
        Cursor e = Inside(file, *entry);
        const std::uint64_t infeVersion = e.Get(1);
        e.Skip(3);
        if (infeVersion < 2) continue;  // no item type in versions 0 and 1
        const std::uint64_t item = e.Get(infeVersion == 2 ? 2 : 4);
        e.Skip(2);  // protection index
        std::array<char, 4> type{};
        e.Take(reinterpret_cast<std::uint8_t*>(type.data()), 4);
        if (e.ok() && item == id) return type;
    }
    return {};
}

// Where item `id`'s data starts, and how long its first extent is, from an iloc box; `idat` is
// the payload of the meta box's idat (for construction method 1).
struct Location {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
std::optional<Location> ItemLocation(std::FILE* file, const Box& iloc,
                                     const std::optional<Box>& idat, std::uint32_t id) {
    Cursor c = Inside(file, iloc);
    const std::uint64_t version = c.Get(1);
    c.Skip(3);
    const std::uint64_t sizes = c.Get(1);
    const std::uint64_t more = c.Get(1);
    const std::size_t offsetSize = static_cast<std::size_t>(sizes >> 4);
    const std::size_t lengthSize = static_cast<std::size_t>(sizes & 15);
    const std::size_t baseSize = static_cast<std::size_t>(more >> 4);
    const std::size_t indexSize =
        version == 1 || version == 2 ? static_cast<std::size_t>(more & 15) : 0;
    if (offsetSize > 8 || lengthSize > 8 || baseSize > 8 || indexSize > 8) return std::nullopt;
    const std::uint64_t items = c.Get(version < 2 ? 2 : 4);
    // Every item takes bytes of the box: a count the box cannot hold ends at its end.
    for (std::uint64_t i = 0; i < items && c.ok(); ++i) {
        const std::uint64_t item = c.Get(version < 2 ? 2 : 4);
        const std::uint64_t method = version == 1 || version == 2 ? c.Get(2) & 15 : 0;
        c.Skip(2);  // data reference index
        const std::uint64_t base = c.Get(baseSize);
        const std::uint64_t extents = c.Get(2);
        Location first;
        for (std::uint64_t k = 0; k < extents && c.ok(); ++k) {
            c.Skip(indexSize);
            const std::uint64_t offset = c.Get(offsetSize);
            const std::uint64_t length = c.Get(lengthSize);
            if (k == 0) first = {base + offset, length};
        }
        if (!c.ok() || item != id || extents == 0) continue;
        if (method == 1) {
            if (!idat || first.offset > idat->end - idat->start) return std::nullopt;
            first.offset += idat->start;
        } else if (method != 0) {
            return std::nullopt;  // an item made of other items' data: not a grid description
        }
        return first;
    }
    return std::nullopt;
}

}  // namespace

GridCanvas PrimaryGridCanvas(std::FILE* file, std::uint64_t size) {
    constexpr GridCanvas NotGrid{};
    constexpr GridCanvas Unreadable{GridCanvas::Kind::Unreadable};
    Cursor top(file, 0, size);
    std::optional<Box> meta;
    while (const std::optional<Box> box = NextBox(top)) {
        if (box->Is("meta")) {
            meta = box;
            break;
        }
    }
    if (!meta) return NotGrid;
    Cursor children = Inside(file, *meta);
    children.Skip(4);  // version and flags
    std::optional<Box> pitm, iinf, iloc, idat;
    while (const std::optional<Box> box = NextBox(children)) {
        if (box->Is("pitm")) pitm = box;
        if (box->Is("iinf")) iinf = box;
        if (box->Is("iloc")) iloc = box;
        if (box->Is("idat")) idat = box;
    }
    if (!pitm || !iinf) return NotGrid;
    Cursor p = Inside(file, *pitm);
    const std::uint64_t version = p.Get(1);
    p.Skip(3);
    const auto primary = static_cast<std::uint32_t>(p.Get(version == 0 ? 2 : 4));
    if (!p.ok()) return NotGrid;
    const std::array<char, 4> type = ItemType(file, *iinf, primary);
    if (std::memcmp(type.data(), "grid", 4) != 0) return NotGrid;
    if (!iloc) return Unreadable;
    const std::optional<Location> where = ItemLocation(file, *iloc, idat, primary);
    if (!where) return Unreadable;
    // version, flags (bit 0: 32-bit sizes), rows - 1, columns - 1, then the canvas's size.
    const std::uint64_t length = where->length > 0 ? where->length : 12;
    if (where->offset > size || length > size - where->offset) return Unreadable;
    Cursor grid(file, where->offset, where->offset + length);
    grid.Skip(1);
    const std::uint64_t flags = grid.Get(1);
    grid.Skip(2);
    const std::size_t field = (flags & 1) != 0 ? 4 : 2;
    const auto width = static_cast<std::uint32_t>(grid.Get(field));
    const auto height = static_cast<std::uint32_t>(grid.Get(field));
    if (!grid.ok()) return Unreadable;
    return GridCanvas{GridCanvas::Kind::Grid, width, height};
}

}  // namespace pixelbay
