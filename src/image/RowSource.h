// SPDX-License-Identifier: MIT
// RowSource.h: a picture handed from a reader through stages to a writer a band of rows at a
// time, so that a conversion holds only the rows it is working on. Rows are canonical: 3 bytes
// per pixel (blue, green, red), or one palette index per pixel for an index image; no row
// padding; row 0 is the bottom row of the picture.
//
// The road through the core: an open input becomes a reader's row source (BmpRowSource,
// JpegRowSource); stages wrap it one after another; one writer per codec takes the last one's
// rows into its output. A whole Picture is one more source (PictureRows).
//
// What a stage is and may assume (each rule holds for every source, so a stage may wrap any):
//   - A stage is a RowSource that wraps the source before it (held by reference; it outlives
//     the stage) and is one class. Its size and PixelBytes are fixed when it is made.
//   - Rows are read, never changed: Read gives const bytes. A stage makes its rows in a band of
//     its own (Band below) and never writes into a band it was given. A band it was given is
//     valid until it reads its source again.
//   - Order: a source that is not Seekable gives its bands one after another in its Order, and
//     nothing else. A stage that works row by row keeps its source's Order and Seekable and
//     reads the same band of its source for the band it is asked for. A stage that needs rows
//     its source cannot give in the order asked for (a turn of the picture, a second pass)
//     reads a source that is Seekable: the whole picture through WholeRows when the source is
//     not. Its header says so: such a stage holds the whole picture in memory.
//   - Bands: any count from 1 to what is left; a stage does not assume a band size. Rows it
//     needs beyond the band (neighbours of a resampling filter) it keeps itself.
//   - Failures: a stage reports its own failure once, with its own text, and gives the empty
//     band; a failure of its source it passes on without a word. Failed() is its own failure
//     or its source's. Finish passes to the source, once.
//   - No per-pixel virtual calls: Read works on whole bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "image/Block.h"

namespace pixelbay {

enum class RowOrder { BottomUp, TopDown };

using Rows = std::span<const std::uint8_t>;

class RowSource {
public:
    virtual ~RowSource() = default;

    std::size_t Width() const { return width_; }
    std::size_t Height() const { return height_; }
    std::size_t PixelBytes() const { return pixelBytes_; }
    std::size_t RowBytes() const { return width_ * pixelBytes_; }

    // The order in which the rows come without going back in the input.
    virtual RowOrder Order() const = 0;
    // Whether Read takes bands in any order, and the same band again (a second pass).
    virtual bool Seekable() const = 0;

    // The `count` rows from row `first` upwards: count × RowBytes() bytes, lowest row first,
    // valid until the next call. A source that is not seekable takes its bands one after
    // another in its Order. After a failure, which the source has reported, the band is empty
    // with a null start (see ReadFailed); rows that hold no bytes give an empty band with a
    // start.
    virtual Rows Read(std::size_t first, std::size_t count) = 0;

    // Called once, when the caller needs no more rows, also when it stops for a failure of its
    // own: reads what is left of the input, so that every message of the input is given as it
    // is when the whole picture is read before it is written. False when that reading failed
    // (reported).
    virtual bool Finish() { return true; }

    // Whether a Read or Finish failed (and the source reported why).
    virtual bool Failed() const { return false; }

    // The whole picture as a new block of Height() × RowBytes() bytes, for a source none of
    // whose rows were read yet; then finished. Null after a failure, reported (a block that
    // cannot be had with "Memory alloc failed"). Readers decode straight into the block.
    virtual Block ReadAll();

protected:
    void SetSize(std::size_t width, std::size_t height, std::size_t pixelBytes) {
        width_ = width;
        height_ = height;
        pixelBytes_ = pixelBytes;
    }

private:
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t pixelBytes_ = 3;
};

// Whether a band from Read stands for a failure.
inline bool ReadFailed(Rows band) { return band.data() == nullptr; }

// A picture that is all in memory: a block of rows in canonical order. Seekable, and every
// band is a view into the block. Its Order is the one its rows came in when it was read (see
// PhotoInfo::readOrder), so that a stage whose rounding follows the order it is fed in (the
// resize) makes from it what it made from the rows as they came.
class PictureRows final : public RowSource {
public:
    PictureRows(const std::uint8_t* block, std::size_t width, std::size_t height,
                std::size_t pixelBytes = 3, RowOrder order = RowOrder::BottomUp)
        : block_(block), order_(order) {
        SetSize(width, height, pixelBytes);
    }
    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return true; }
    // A picture that holds no bytes may come without a block; its rows are still there.
    Rows Read(std::size_t first, std::size_t count) override {
        if (block_ == nullptr) return {&none_, std::size_t{0}};
        return {block_ + first * RowBytes(), count * RowBytes()};
    }

private:
    const std::uint8_t* block_;
    RowOrder order_;
    std::uint8_t none_ = 0;
};

// The rows of a source that cannot seek, read as one band, the whole picture, on first use, so
// that they can be read in any order and again. For writers and stages whose order the source
// cannot give; it holds the whole picture.
class WholeRows final : public RowSource {
public:
    explicit WholeRows(RowSource& source) : source_(source) {
        SetSize(source.Width(), source.Height(), source.PixelBytes());
    }
    RowOrder Order() const override { return RowOrder::BottomUp; }
    bool Seekable() const override { return true; }
    Rows Read(std::size_t first, std::size_t count) override {
        if (!read_) {
            read_ = true;
            rows_ = source_.Read(0, Height());
        }
        if (ReadFailed(rows_)) return {};
        return rows_.subspan(first * RowBytes(), count * RowBytes());
    }
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed(); }

private:
    RowSource& source_;
    Rows rows_;
    bool read_ = false;
};

// `source` itself when it can be read in any order and again; else `whole`, made over it.
inline RowSource& Seekable(RowSource& source, std::optional<WholeRows>& whole) {
    if (source.Seekable()) return source;
    return whole.emplace(source);
}

// How a writer ends its use of a source: the source is finished once, and a failure of the
// writer is reported only after the rest of the input was read, and only when that reading did
// not fail, just as when the whole picture is read before anything is written.
class SourceEnd {
public:
    explicit SourceEnd(RowSource& source) : source_(source) {}
    // Finishes the source on the first call; true when its whole input read without failure.
    bool Finish() {
        if (!finished_) {
            finished_ = true;
            read_ = !source_.Failed() && source_.Finish();
        }
        return read_;
    }
    // Finishes the source, then reports `text` (when given) unless the source failed. False.
    bool Fail(const char* text);

private:
    RowSource& source_;
    bool finished_ = false;
    bool read_ = false;
};

// The band buffer of a reader or a stage: grows to the largest band asked for. A failed
// allocation is reported with the owner's own message.
class Band {
public:
    explicit Band(const char* noMemoryText) : noMemoryText_(noMemoryText) {}
    // Room for `bytes` bytes; false after the lack of memory was reported.
    bool Reserve(std::size_t bytes);
    std::uint8_t* data() const { return block_.get(); }
    bool failed() const { return failed_; }
    void Release() {
        block_.reset();
        size_ = 0;
    }

private:
    const char* noMemoryText_;
    Block block_;
    std::size_t size_ = 0;
    bool failed_ = false;
};

// Bytes of rows that a band holds at most (at least one row, whatever its width).
inline constexpr std::size_t BandBytes = std::size_t{1} << 18;

// How many rows of `source` make one band.
inline std::size_t BandRows(const RowSource& source) {
    const std::size_t rowBytes = source.RowBytes() > 0 ? source.RowBytes() : 1;
    const std::size_t rows = BandBytes / rowBytes;
    return rows > 0 ? rows : 1;
}

enum class BandResult { Done, SourceFailed, UseFailed };

// Reads every row of `source` in `order`, in bands of `bandRows` rows, and hands each band to
// `use(first, count, rows)` (a band as Read gives it), which returns false to stop.
template <typename Use>
BandResult ForEachBand(RowSource& source, RowOrder order, std::size_t bandRows, Use&& use) {
    const std::size_t height = source.Height();
    for (std::size_t done = 0; done < height;) {
        const std::size_t count = bandRows < height - done ? bandRows : height - done;
        const std::size_t first = order == RowOrder::BottomUp ? done : height - done - count;
        const Rows rows = source.Read(first, count);
        if (ReadFailed(rows)) return BandResult::SourceFailed;
        if (!use(first, count, rows)) return BandResult::UseFailed;
        done += count;
    }
    return BandResult::Done;
}

}  // namespace pixelbay
