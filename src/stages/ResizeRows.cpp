// SPDX-License-Identifier: MIT
// ResizeRows.cpp: the stage that makes a resize: a box average for large reductions, then
// libswscale's Lanczos filter, fed one row at a time in the source's order, its rows placed on
// the canvas.
#include "stages/ResizeRows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "image/Reporter.h"
#include "stages/ScaleLibrary.h"

namespace pixelbay {
namespace {

using Wide = WideSize;

// Adds a row of `width` pixels to `sums`, `box` pixels of the row to each sum of three
// (the last box takes what is left). The sums are 64-bit: a box of a picture reduced to a few
// pixels holds more than 2^32 / 255 of them.
void AddBoxRow(const std::uint8_t* row, std::size_t width, std::size_t box, std::uint64_t* sums) {
    for (std::size_t at = 0; at < width; at += box, sums += 3) {
        const std::size_t n = std::min(box, width - at);
        const std::uint8_t* p = row + 3 * at;
        std::uint64_t blue = 0;
        std::uint64_t green = 0;
        std::uint64_t red = 0;
        for (std::size_t i = 0; i < n; ++i, p += 3) {
            blue += p[0];
            green += p[1];
            red += p[2];
        }
        sums[0] += blue;
        sums[1] += green;
        sums[2] += red;
    }
}

// Bytes after a row that the library's vector code may read or write (it takes rows in
// blocks of up to 64 bytes).
constexpr std::size_t LibraryPadding = 64;

// Lanczos-3, rounding exactly, the full colour resolution in and out, and the same bytes on
// every processor.
constexpr int ScaleFlags =
    SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;

}  // namespace
namespace {

// How one side of the source meets the canvas: the part of the source that is resampled
// (`at`, `length`, in the source's pixels), the side it is resampled to, and how much of that
// is dropped before the canvas begins (`skip`, for the side the canvas's top or left edge cuts).
// The whole side, `actual` pixels (the picture as planned, or as decoded reduced), is resampled
// to `scaled`. A side that is cropped by little is cropped after the filter: the whole side
// resampled. One cropped by much (a picture far longer than the box) is cropped in the source,
// so that the filter does not make rows only to drop them: to the whole source pixels that the
// canvas's part covers and the filter's reach beyond them, resampled at the same scale (to the
// nearest pixel) and cut after the filter where the canvas begins, within a fraction of a pixel
// of where the whole side resampled puts it.
struct Cut {
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t resampled = 0;
    std::size_t skip = 0;
};

// |n − round(n / d) × d|: how far n / d is from a whole number, in d-ths.
Wide OffWhole(Wide n, std::uint64_t d) {
    const Wide below = n % d;
    return std::min<Wide>(below, d - below);
}

Cut CutSide(std::size_t actual, std::size_t scaled, std::size_t canvas, std::int64_t offset) {
    if (offset >= 0) return {0, actual, scaled, 0};
    const auto dropped = static_cast<std::uint64_t>(-offset);  // of the scaled side, before
    if (scaled <= 2 * canvas) return {0, actual, scaled, dropped};
    // In source pixels the canvas's part is [dropped, dropped + canvas) × actual / scaled; the
    // filter reaches 3 source pixels beyond it, or 3 of its own when it reduces, and one more.
    const std::uint64_t perPixel = (actual + scaled - 1) / scaled;  // source pixels a pixel
    const std::uint64_t reach = 4 + 3 * perPixel;
    const auto begin = static_cast<std::uint64_t>(Wide{dropped} * actual / scaled);
    const auto end =
        static_cast<std::uint64_t>((Wide{dropped + canvas} * actual + scaled - 1) / scaled);
    // The part's ends are whole source pixels; the filter maps the part to a whole number of
    // pixels and the canvas begins a whole number of them in. Of the ends a little further
    // out, those are taken that put the canvas's edge and the scale nearest to where the whole
    // side resampled has them (exactly, where the sizes allow it). The fraction repeats every
    // actual / gcd source pixels; within 64 of our pixels further out it comes within about a
    // five-hundredth of a pixel on a photo (a sixteenth within 16 was still 1 dB from it), so
    // the search goes no further than either.
    const std::uint64_t tries = std::min<std::uint64_t>(
        {actual / std::gcd<std::uint64_t>(actual, scaled), 64 * perPixel + 64, 4096});
    // Of `from` and the ends up to `room` further out (lower when `down`), the one that `off`
    // puts nearest to a whole pixel; the nearer to `from` of equals.
    const auto nearest = [tries](std::uint64_t from, std::uint64_t room, bool down,
                                 const auto& off) {
        std::uint64_t best = from;
        Wide bestOff = off(from);
        for (std::uint64_t i = 1; i < tries && i <= room && bestOff != 0; ++i) {
            const std::uint64_t candidate = down ? from - i : from + i;
            const Wide o = off(candidate);
            if (o < bestOff) {
                best = candidate;
                bestOff = o;
            }
        }
        return best;
    };
    Cut cut;
    const std::uint64_t firstAt = begin > reach ? begin - reach : 0;
    cut.at = nearest(firstAt, firstAt, true, [&](std::uint64_t at) {
        return OffWhole(Wide{dropped} * actual - Wide{at} * scaled, actual);
    });
    const std::uint64_t firstEnd = std::min<std::uint64_t>(actual, end + reach);
    const std::uint64_t bestEnd =
        nearest(firstEnd, actual - firstEnd, false,
                [&](std::uint64_t last) { return OffWhole(Wide{last - cut.at} * scaled, actual); });
    cut.length = bestEnd - cut.at;
    cut.resampled = ScaledSide(cut.length, scaled, actual);
    // Where the canvas begins in the part resampled: dropped − at × scaled / actual, rounded
    // (not negative: at × scaled <= begin × scaled <= dropped × actual).
    const Wide before = Wide{dropped} * actual - Wide{cut.at} * scaled;
    cut.skip = static_cast<std::size_t>((2 * before + actual) / (Wide{2} * actual));
    cut.resampled = std::max(cut.resampled, cut.skip + canvas);
    return cut;
}

Cut CutWidth(const ResizePlan& plan, std::size_t actual) {
    return CutSide(actual, plan.scaledWidth, plan.canvasWidth, plan.offsetX);
}

Cut CutHeight(const ResizePlan& plan, std::size_t actual) {
    return CutSide(actual, plan.scaledHeight, plan.canvasHeight, plan.offsetY);
}

}  // namespace

int ShrinkEighths(const ResizePlan& plan) {
    if (plan.sourceWidth == 0 || plan.sourceHeight == 0) return 8;
    const Cut across = CutWidth(plan, plan.sourceWidth);
    const Cut down = CutHeight(plan, plan.sourceHeight);
    // part × n / 8 >= 1.5 × resampled on both sides, in whole numbers: 2 × part × n >= 3 × 8 ×
    // resampled.
    const auto keeps = [](const Cut& cut, int n) {
        return Wide{2} * cut.length * static_cast<unsigned>(n) >= Wide{3} * 8 * cut.resampled;
    };
    for (const int n : {2, 4}) {
        if (keeps(across, n) && keeps(down, n)) return n;
    }
    return 8;
}

// The resampler and the rows it works on. Feed order is the source's order: row 0 of the
// filter is the source's first row in its order (the top one for a TopDown source); the
// filter, being symmetric, resamples a picture read upside down as it does the upright one.
struct ResizeRows::Resampler {
    SwsContext* context = nullptr;
    // The source's part, in the source's own pixels and in feed order.
    std::size_t cropX = 0;
    std::size_t cropWidth = 0;
    std::size_t feedFirst = 0;  // first source row of the part, counted in feed order
    std::size_t feedRows = 0;
    // The box: boxX x boxY source pixels a filter pixel; the filter's input size.
    std::size_t boxX = 1;
    std::size_t boxY = 1;
    std::size_t inWidth = 0;
    std::size_t inHeight = 0;
    std::size_t outWidth = 0;
    std::size_t outHeight = 0;
    std::unique_ptr<std::uint64_t[]> sums;  // a box row being summed, inWidth × 3
    std::size_t summed = 0;                 // source rows in `sums`
    Block boxRow;                           // the box row averaged, for the filter
    Block padded;                           // a source row copied where nothing follows it
    std::size_t fedIn = 0;                  // filter input rows given
    std::size_t madeOut = 0;                // filter output rows made
    // Filter rows made and not yet taken: `pending` holds `pendingCapacity` rows, the next to
    // take at `taken`.
    Block pending;
    std::size_t pendingCapacity = 0;
    // Sliced: the filter's whole input is held (`whole`, inHeight rows) and its rows are asked
    // for pendingCapacity at a time, instead of coming as each input row completes them.
    bool sliced = false;
    Block whole;
    std::size_t pendingRows = 0;
    std::size_t taken = 0;
    // The source's band being fed, and where in it (in feed order) the next row is.
    Rows band;
    std::size_t bandRows = 0;
    std::size_t bandNext = 0;
    std::size_t sourceRead = 0;  // source rows read, in its order
    // What of the filter's rows is placed: the columns and rows it makes beyond the canvas's
    // edge (cropped after the filter) are dropped, `skipRows` of them first in feed order.
    std::size_t skipX = 0;
    std::size_t skipRows = 0;
    std::size_t placedRows = 0;
    // Canvas rows before the picture in feed order, and the left border (pad).
    std::size_t borderBefore = 0;
    std::size_t left = 0;

    const ScaleLibrary* library = nullptr;

    ~Resampler() {
        if (context != nullptr) library->freeContext(context);
    }
};

ResizeRows::ResizeRows(RowSource& source, const ResizePlan& plan, std::uint32_t background)
    : Stage(source), plan_(plan) {
    background_[0] = static_cast<std::uint8_t>(background & 0xFF);
    background_[1] = static_cast<std::uint8_t>(background >> 8 & 0xFF);
    background_[2] = static_cast<std::uint8_t>(background >> 16 & 0xFF);
    SetSize(plan.canvasWidth, plan.canvasHeight, 3);
}

ResizeRows::~ResizeRows() = default;

bool ResizeRows::Fail() {
    failed_ = true;
    return false;
}

bool ResizeRows::Begin() {
    begun_ = true;
    const std::size_t width = source_.Width();
    const std::size_t height = source_.Height();
    if (width == 0 || height == 0 || plan_.sourceWidth == 0 || plan_.sourceHeight == 0) {
        return true;  // nothing to resample: the canvas is the background
    }
    resampler_.reset(new (std::nothrow) Resampler);
    if (!resampler_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    Resampler& r = *resampler_;
    // The plan may be for a larger picture (decoded reduced): its parts are taken in proportion.
    const Cut across = CutWidth(plan_, width);
    const Cut down = CutHeight(plan_, height);
    const bool topDown = source_.Order() == RowOrder::TopDown;
    r.cropX = across.at;
    r.cropWidth = across.length;
    r.feedRows = down.length;
    // The plan counts from the top; a source read from the bottom counts from the other side.
    r.feedFirst = topDown ? down.at : height - down.at - down.length;
    r.outWidth = across.resampled;
    r.outHeight = down.resampled;
    r.skipX = across.skip;
    const std::size_t dropped = down.resampled - std::min(down.resampled, plan_.canvasHeight);
    r.skipRows = topDown ? down.skip : dropped - down.skip;
    // A box of an eighth of the reduction at most, so that the filter still reduces by 8 to 16
    // (its window some dozens of rows) and keeps its quality; none below a reduction of 16.
    // Against Pillow's LANCZOS a box of a quarter lost 4 to 16 dB (the photo to 100x60 from
    // its BMP 42.7 dB, from its JPEG 44.1; now 45.3 and 54.9) for at most half the time.
    r.boxX = std::max<std::size_t>(1, r.cropWidth / (8 * r.outWidth));
    r.boxY = std::max<std::size_t>(1, r.feedRows / (8 * r.outHeight));
    r.inWidth = (r.cropWidth + r.boxX - 1) / r.boxX;
    r.inHeight = (r.feedRows + r.boxY - 1) / r.boxY;
    // The picture's rows on the canvas, and the border before them in feed order (pad).
    r.placedRows = std::min(plan_.canvasHeight, r.outHeight - r.skipRows);
    const std::size_t offsetY = plan_.offsetY > 0 ? static_cast<std::size_t>(plan_.offsetY) : 0;
    r.borderBefore = topDown ? offsetY : plan_.canvasHeight - r.placedRows - offsetY;
    r.left = plan_.offsetX > 0 ? static_cast<std::size_t>(plan_.offsetX) : 0;

    // The library takes sizes and row strides as int: a filter row of more than INT_MAX bytes
    // (a row of 700 million pixels resized to a tenth) is not given to it.
    constexpr std::size_t IntMax = std::numeric_limits<int>::max();
    if (r.inWidth > (IntMax - LibraryPadding) / 3 || r.outWidth > (IntMax - LibraryPadding) / 3 ||
        r.inHeight > IntMax || r.outHeight > IntMax) {
        Reporter{}.Report("The picture could not be resized");
        return Fail();
    }
    std::string reason;
    r.library = LoadScaleLibrary(reason);
    if (r.library == nullptr) {
        Reporter{}.Report("The picture could not be resized (" + reason + ")");
        return Fail();
    }
    r.context = r.library->getContext(static_cast<int>(r.inWidth), static_cast<int>(r.inHeight),
                                      AV_PIX_FMT_BGR24, static_cast<int>(r.outWidth),
                                      static_cast<int>(r.outHeight), AV_PIX_FMT_BGR24, ScaleFlags,
                                      nullptr, nullptr, nullptr);
    // Fed a row at a time, one input row makes the rows whose filter window it completes:
    // about outHeight / inHeight, and at the last row those whose window the picture's edge
    // cuts (half a window of 3 input rows each side, rounded up by the library). Enlarged from
    // a few rows that is much of the picture (all of it below 7 rows): the filter is then
    // given its whole input, which is smaller, and asked for its rows a slice at a time.
    const std::size_t perRow = (r.outHeight + r.inHeight - 1) / r.inHeight;
    const std::size_t rowBytes = r.outWidth * 3;
    r.pendingCapacity = std::min(r.outHeight, 12 * perRow + 32);
    const std::size_t sliceRows =
        std::min(r.outHeight, std::clamp<std::size_t>((1 << 20) / rowBytes, 1, 64));
    if (r.pendingCapacity > sliceRows &&
        Wide{r.inHeight} * r.inWidth * 3 <= Wide{r.pendingCapacity - sliceRows} * rowBytes) {
        r.sliced = true;
        r.pendingCapacity = sliceRows;
        r.whole = AllocateBlock(r.inHeight * r.inWidth * 3 + LibraryPadding);
    }
    // The library's vector code reads and writes a little past a row's end: every row it is
    // given or writes has LibraryPadding bytes after it that are ours.
    const auto pendingBytes = CheckedMul(r.pendingCapacity, rowBytes);
    if (pendingBytes) r.pending = AllocateBlock(*pendingBytes + LibraryPadding);
    r.padded = AllocateBlock(r.inWidth * 3 + LibraryPadding);
    const bool box = r.boxX > 1 || r.boxY > 1;
    if (box) {
        r.boxRow = AllocateBlock(r.inWidth * 3 + LibraryPadding);
        r.sums.reset(new (std::nothrow) std::uint64_t[r.inWidth * 3]());
    }
    if (r.context == nullptr) {
        // The library takes no filter for this pair of sizes (an enlargement of thousands of
        // times): no memory is short.
        Reporter{}.Report("The picture could not be resized");
        return Fail();
    }
    if (!r.pending || !r.padded || (box && (!r.boxRow || !r.sums)) || (r.sliced && !r.whole)) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    return true;
}

bool ResizeRows::FeedSourceBand() {
    Resampler& r = *resampler_;
    const std::size_t height = source_.Height();
    const std::size_t count = std::min(BandRows(source_), height - r.sourceRead);
    const std::size_t first =
        source_.Order() == RowOrder::TopDown ? height - r.sourceRead - count : r.sourceRead;
    r.band = source_.Read(first, count);
    if (ReadFailed(r.band)) return Fail();
    r.bandRows = count;
    r.bandNext = 0;
    r.sourceRead += count;
    return true;
}

const std::uint8_t* ResizeRows::NextFilterInput() {
    Resampler& r = *resampler_;
    for (;;) {
        if (r.bandNext == r.bandRows && !FeedSourceBand()) return nullptr;
        const std::size_t feedRow = r.sourceRead - r.bandRows + r.bandNext;
        // The band holds its rows lowest first: in feed order from its start for a source read
        // upwards, from its end for one read downwards.
        const std::size_t inBand =
            source_.Order() == RowOrder::TopDown ? r.bandRows - 1 - r.bandNext : r.bandNext;
        ++r.bandNext;
        if (feedRow < r.feedFirst || feedRow >= r.feedFirst + r.feedRows) continue;
        const std::uint8_t* row = r.band.data() + inBand * source_.RowBytes() + r.cropX * 3;
        if (r.boxX == 1 && r.boxY == 1) {
            // The band's last row has nothing of ours after it: it goes through a copy.
            const std::uint8_t* end = r.band.data() + r.band.size();
            if (static_cast<std::size_t>(end - row) < r.inWidth * 3 + LibraryPadding) {
                std::memcpy(r.padded.get(), row, r.inWidth * 3);
                row = r.padded.get();
            }
            return row;
        }
        AddBoxRow(row, r.cropWidth, r.boxX, r.sums.get());
        ++r.summed;
        const bool last = feedRow + 1 == r.feedFirst + r.feedRows;
        if (r.summed < r.boxY && !last) continue;
        for (std::size_t x = 0; x < r.inWidth; ++x) {
            const std::size_t columns = std::min(r.cropWidth, (x + 1) * r.boxX) - x * r.boxX;
            const std::uint64_t n = std::uint64_t{columns} * r.summed;
            for (std::size_t c = 0; c < 3; ++c) {
                r.boxRow[3 * x + c] = static_cast<std::uint8_t>((r.sums[3 * x + c] + n / 2) / n);
                r.sums[3 * x + c] = 0;
            }
        }
        r.summed = 0;
        return r.boxRow.get();
    }
}

bool ResizeRows::ScaleNext() {
    Resampler& r = *resampler_;
    const std::size_t rowBytes = r.outWidth * 3;
    const std::uint8_t* input = NextFilterInput();
    if (input == nullptr) return false;
    // The library writes output row y at dst + y × stride of a picture it takes as whole; it
    // is given the address that puts its next row at the start of `pending`.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(r.pending.get()) -
                                static_cast<std::uintptr_t>(r.madeOut * rowBytes);
    std::uint8_t* const dst[4] = {reinterpret_cast<std::uint8_t*>(base), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    const std::uint8_t* const src[4] = {input, nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(r.inWidth * 3), 0, 0, 0};
    const int made =
        r.library->scale(r.context, src, srcStride, static_cast<int>(r.fedIn), 1, dst, dstStride);
    ++r.fedIn;
    if (made < 0 || static_cast<std::size_t>(made) > r.pendingCapacity) {
        Reporter{}.Report("The picture could not be resized");
        return Fail();
    }
    r.madeOut += static_cast<std::size_t>(made);
    r.pendingRows = static_cast<std::size_t>(made);
    r.taken = 0;
    return true;
}

namespace {

void KeepBuffer(void*, std::uint8_t*) {}  // the block is the stage's own

struct FrameFree {
    const ScaleLibrary* library;
    void operator()(AVFrame* frame) const { library->frameFree(&frame); }
};

// A frame over a block of ours: `rows` rows of `width` pixels from `data` (which may lie before
// `block`, the memory the library is let write), the block referenced, not copied or freed.
std::unique_ptr<AVFrame, FrameFree> FrameOver(const ScaleLibrary& library, std::uint8_t* block,
                                              std::size_t blockBytes, std::uint8_t* data,
                                              std::size_t width, std::size_t rows) {
    std::unique_ptr<AVFrame, FrameFree> frame(library.frameAlloc(), FrameFree{&library});
    if (!frame) return frame;
    frame->format = AV_PIX_FMT_BGR24;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(rows);
    frame->data[0] = data;
    frame->linesize[0] = static_cast<int>(width * 3);
    frame->buf[0] = library.bufferCreate(block, blockBytes, KeepBuffer, nullptr, 0);
    if (frame->buf[0] == nullptr) frame.reset();
    return frame;
}

}  // namespace

bool ResizeRows::ScaleNextSlice() {
    Resampler& r = *resampler_;
    const std::size_t rowBytes = r.outWidth * 3;
    const std::size_t inBytes = r.inWidth * 3;
    // The filter's whole input, on the first slice: few rows (see Begin).
    while (r.fedIn < r.inHeight) {
        const std::uint8_t* input = NextFilterInput();
        if (input == nullptr) return false;
        std::memcpy(r.whole.get() + r.fedIn * inBytes, input, inBytes);
        ++r.fedIn;
    }
    const std::size_t count = std::min(r.pendingCapacity, r.outHeight - r.madeOut);
    const std::size_t wholeBytes = r.inHeight * inBytes + LibraryPadding;
    const std::size_t pendingBytes = r.pendingCapacity * rowBytes + LibraryPadding;
    // Output row y goes to data + y × stride: data is put where row madeOut lands at the start
    // of `pending`.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(r.pending.get()) -
                                static_cast<std::uintptr_t>(r.madeOut * rowBytes);
    auto src =
        FrameOver(*r.library, r.whole.get(), wholeBytes, r.whole.get(), r.inWidth, r.inHeight);
    auto dst = FrameOver(*r.library, r.pending.get(), pendingBytes,
                         reinterpret_cast<std::uint8_t*>(base), r.outWidth, r.outHeight);
    if (!src || !dst) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    bool made = r.library->frameStart(r.context, dst.get(), src.get()) >= 0;
    made = made && r.library->sendSlice(r.context, 0, static_cast<unsigned>(r.inHeight)) >= 0 &&
           r.library->receiveSlice(r.context, static_cast<unsigned>(r.madeOut),
                                   static_cast<unsigned>(count)) >= 0;
    r.library->frameEnd(r.context);
    if (!made) {
        Reporter{}.Report("The picture could not be resized");
        return Fail();
    }
    r.madeOut += count;
    r.pendingRows = count;
    r.taken = 0;
    return true;
}

bool ResizeRows::NextScaledRow(std::uint8_t* into) {
    Resampler& r = *resampler_;
    const std::size_t rowBytes = r.outWidth * 3;
    for (;;) {
        while (r.taken == r.pendingRows) {
            if (r.sliced ? r.madeOut == r.outHeight : r.fedIn == r.inHeight) {
                // The filter gave fewer rows than it was made for.
                Reporter{}.Report("The picture could not be resized");
                return Fail();
            }
            if (!(r.sliced ? ScaleNextSlice() : ScaleNext())) return false;
        }
        ++r.taken;
        if (r.skipRows > 0) {
            --r.skipRows;  // a row the canvas's edge cuts off
            continue;
        }
        PlaceRow(r.pending.get() + (r.taken - 1) * rowBytes, into);
        return true;
    }
}

void ResizeRows::PlaceRow(const std::uint8_t* scaled, std::uint8_t* canvas) const {
    const Resampler& r = *resampler_;
    const std::size_t width = plan_.canvasWidth;
    const std::size_t right = std::min(width, r.left + (r.outWidth - r.skipX));
    for (std::size_t x = 0; x < r.left; ++x) std::memcpy(canvas + 3 * x, background_, 3);
    std::memcpy(canvas + 3 * r.left, scaled + 3 * r.skipX, (right - r.left) * 3);
    for (std::size_t x = right; x < width; ++x) std::memcpy(canvas + 3 * x, background_, 3);
}

Rows ResizeRows::Read(std::size_t first, std::size_t count) {
    if (failed_) return {};
    const std::size_t height = Height();
    const std::size_t expected = Order() == RowOrder::TopDown ? height - given_ - count : given_;
    if (count == 0 || first + count > height || first != expected) {
        Fail();
        return {};
    }
    if (!begun_ && !Begin()) return {};
    const std::size_t rowBytes = RowBytes();
    if (!band_.Reserve(count * rowBytes)) {
        failed_ = true;
        return {};
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The canvas row given i-th of this band, and where the band holds it.
        const std::size_t canvasRow = given_ + i;
        const std::size_t inBand = Order() == RowOrder::TopDown ? count - 1 - i : i;
        std::uint8_t* row = band_.data() + inBand * rowBytes;
        const bool picture = resampler_ && canvasRow >= resampler_->borderBefore &&
                             canvasRow < resampler_->borderBefore + resampler_->placedRows;
        if (!picture) {
            for (std::size_t x = 0; x < Width(); ++x) std::memcpy(row + 3 * x, background_, 3);
        } else if (!NextScaledRow(row)) {
            return {};
        }
    }
    given_ += count;
    return {band_.data(), count * rowBytes};
}

bool ResizeRows::Finish() {
    band_.Release();
    resampler_.reset();
    return source_.Finish();
}

}  // namespace pixelbay
