// SPDX-License-Identifier: MIT
#include "image/ResizeRows.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "image/Reporter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace pixelbay {
namespace {

// Lanczos (3 lobes, the library's default), rounded rather than truncated, the same result on
// every processor, and colour kept at full resolution both ways (the library otherwise halves
// it across the row on its way through YUV).
constexpr int ScalerFlags =
    SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

std::size_t PageBytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// a × 256 / b to the nearest integer: a pixel's share of a box, in 256ths.
std::uint32_t Share(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>((a * 256 + b / 2) / b);
}

template <typename T>
std::unique_ptr<T[]> Allocate(std::size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n > 0 ? n : 1]());
}

}  // namespace

void ResizeRows::ScalerEnd::operator()(SwsContext* context) const { sws_freeContext(context); }

ResizeRows::Canvas::~Canvas() {
    if (bytes != nullptr) munmap(bytes, size);
}

ResizeRows::ResizeRows(RowSource& source, const ResizePlan& plan, Colour background)
    : source_(source),
      plan_(plan),
      background_(background),
      topDown_(source.Order() == RowOrder::TopDown) {
    SetSize(plan.canvasWidth, plan.canvasHeight, 3);
}

ResizeRows::~ResizeRows() = default;

Rows ResizeRows::Fail() {
    if (!failed_ && !source_.Failed()) {
        failed_ = true;
        Reporter{}.Report("Memory alloc failed");
    }
    return {};
}

std::size_t ResizeRows::CanvasRow(std::size_t streamRow) const {
    return topDown_ ? Height() - 1 - streamRow : streamRow;
}

std::size_t ResizeRows::Margin() const {
    const Rect& placed = plan_.placed;
    return topDown_ ? placed.y : Height() - placed.y - placed.height;
}

bool ResizeRows::Start() {
    started_ = true;
    const Rect& crop = plan_.crop;
    const Rect& placed = plan_.placed;
    // The whole canvas as address space only (at most 2^31 - 1 bytes, as the plan checked):
    // pages come as the filter writes rows and go back once they are handed on.
    canvas_.size = RowBytes() * Height();
    void* bytes = mmap(nullptr, canvas_.size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bytes == MAP_FAILED) return false;
    canvas_.bytes = static_cast<std::uint8_t*>(bytes);

    across_ = crop.width / BoxFactor(crop.width, placed.width);
    down_ = crop.height / BoxFactor(crop.height, placed.height);
    filterRows_ = down_;
    if ((across_ < crop.width || down_ < crop.height) && !StartBoxes()) return false;
    scaler_.reset(sws_getContext(static_cast<int>(across_), static_cast<int>(down_),
                                 AV_PIX_FMT_BGR24, static_cast<int>(placed.width),
                                 static_cast<int>(placed.height), AV_PIX_FMT_BGR24, ScalerFlags,
                                 nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    cropFirst_ = topDown_ ? crop.y : source_.Height() - crop.y - crop.height;
    return true;
}

bool ResizeRows::StartBoxes() {
    // Box j covers the crop's pixels from j × width / across to (j + 1) × width / across;
    // measured in 1/across of a pixel those ends are whole numbers, and so is each pixel's part.
    const std::uint64_t width = plan_.crop.width;
    const std::uint64_t across = across_;
    boxFirst_ = Allocate<std::size_t>(across_);
    boxWeights_ = Allocate<std::size_t>(across_ + 1);
    weights_ = Allocate<std::uint16_t>(plan_.crop.width + across_);
    boxWeight_ = Allocate<std::uint32_t>(across_);
    sums_ = Allocate<std::uint32_t>(plan_.crop.width * 3);
    boxRow_ = Allocate<std::uint8_t>(across_ * 3);
    if (!boxFirst_ || !boxWeights_ || !weights_ || !boxWeight_ || !sums_ || !boxRow_) {
        return false;
    }
    std::size_t next = 0;
    for (std::uint64_t j = 0; j < across; ++j) {
        const std::uint64_t start = j * width;
        const std::uint64_t end = (j + 1) * width;
        boxFirst_[j] = start / across;
        boxWeights_[j] = next;
        std::uint32_t sum = 0;
        for (std::uint64_t i = start / across; i * across < end; ++i) {
            const std::uint64_t part =
                std::min((i + 1) * across, end) - std::max(i * across, start);
            const std::uint32_t share = Share(part, across);
            weights_[next++] = static_cast<std::uint16_t>(share);
            sum += share;
        }
        boxWeight_[j] = sum;
    }
    boxWeights_[across_] = next;
    return true;
}

Rows ResizeRows::Read(std::size_t first, std::size_t count) {
    if (failed_ || source_.Failed()) return {};
    if (!started_ && !Start()) return Fail();
    const std::size_t begin = topDown_ ? Height() - first - count : first;
    const std::size_t end = begin + count;
    GiveBack(begin);
    // Placed rows in stream order start after the margin the stream meets first.
    const std::size_t margin = Margin();
    const std::size_t needed = end > margin ? std::min(end - margin, plan_.placed.height) : 0;
    if (!MakePlacedRows(needed)) return failed_ || source_.Failed() ? Rows{} : Fail();
    Paint(end);
    handed_ = end;
    return {canvas_.bytes + first * RowBytes(), count * RowBytes()};
}

bool ResizeRows::MakePlacedRows(std::size_t rows) {
    while (made_ < rows) {
        if (pendingRows_ == 0) {
            // Every row the filter reads was given to it, and it still owes rows: cannot be.
            if (read_ == cropFirst_ + plan_.crop.height) return false;
            if (!TakeSourceBand()) return false;
        }
        if (!PassPending()) return false;
    }
    return true;
}

bool ResizeRows::TakeSourceBand() {
    const std::size_t cropEnd = cropFirst_ + plan_.crop.height;
    const std::size_t count = std::min(BandRows(source_), cropEnd - read_);
    const std::size_t first = topDown_ ? source_.Height() - read_ - count : read_;
    const Rows band = source_.Read(first, count);
    if (ReadFailed(band)) return false;
    const std::size_t rowBytes = source_.RowBytes();
    const std::uint8_t* rows = band.data();
    std::ptrdiff_t step = static_cast<std::ptrdiff_t>(rowBytes);
    if (topDown_) {
        rows += (count - 1) * rowBytes;
        step = -step;
    }
    // Rows before the crop (in the stream) are read and passed over.
    const std::size_t skip = cropFirst_ > read_ ? std::min(cropFirst_ - read_, count) : 0;
    read_ += count;
    pending_ = rows + static_cast<std::ptrdiff_t>(skip) * step +
               static_cast<std::ptrdiff_t>(plan_.crop.x * 3);
    pendingStep_ = step;
    pendingRows_ = count - skip;
    return true;
}

bool ResizeRows::PassPending() {
    if (!sums_) {
        const std::size_t count = plan_.placed.height > filterRows_ ? 1 : pendingRows_;
        if (!Scale(pending_, pendingStep_, count)) return false;
        pending_ += static_cast<std::ptrdiff_t>(count) * pendingStep_;
        pendingRows_ -= count;
        return true;
    }
    // Through the boxes, until a box row is done: the filter then has something new.
    const std::size_t before = group_;
    while (pendingRows_ > 0 && group_ == before) {
        AddToBoxes(pending_);
        pending_ += pendingStep_;
        --pendingRows_;
        if (group_ != before && !AverageBoxes()) return false;
    }
    return true;
}

void ResizeRows::AddToBoxes(const std::uint8_t* row) {
    // Box row g covers crop rows g × height / down to (g + 1) × height / down; in 1/down of a
    // row a row's part of it is a whole number. A row across the end of one box row counts in
    // both by its parts: the end of this one is averaged (AverageBoxes) before the next gets
    // the rest.
    const std::uint64_t height = plan_.crop.height;
    const std::uint64_t down = down_;
    const std::uint64_t top = std::uint64_t{cropRow_} * down;
    const std::uint64_t bottom = top + down;
    const std::uint64_t groupEnd = (std::uint64_t{group_} + 1) * height;
    const std::uint64_t inside = std::min(bottom, groupEnd) - std::max(top, group_ * height);
    const std::uint32_t share = Share(inside, down);
    std::uint32_t* __restrict sums = sums_.get();
    const std::size_t bytes = plan_.crop.width * 3;
    for (std::size_t b = 0; b < bytes; ++b) sums[b] += share * row[b];
    groupWeight_ += share;
    ++cropRow_;
    if (bottom >= groupEnd) {
        carry_ = row;
        carryShare_ = bottom > groupEnd ? Share(bottom - groupEnd, down) : 0;
        ++group_;
    }
}

bool ResizeRows::AverageBoxes() {
    const std::uint32_t* sums = sums_.get();
    std::uint8_t* out = boxRow_.get();
    for (std::size_t box = 0; box < across_; ++box) {
        const std::size_t first = boxFirst_[box];
        const std::uint16_t* weights = weights_.get() + boxWeights_[box];
        const std::size_t count = boxWeights_[box + 1] - boxWeights_[box];
        std::uint64_t blue = 0;
        std::uint64_t green = 0;
        std::uint64_t red = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t* column = sums + (first + i) * 3;
            blue += std::uint64_t{weights[i]} * column[0];
            green += std::uint64_t{weights[i]} * column[1];
            red += std::uint64_t{weights[i]} * column[2];
        }
        const double scale =
            1.0 / (static_cast<double>(boxWeight_[box]) * static_cast<double>(groupWeight_));
        out[box * 3] = static_cast<std::uint8_t>(static_cast<double>(blue) * scale + 0.5);
        out[box * 3 + 1] = static_cast<std::uint8_t>(static_cast<double>(green) * scale + 0.5);
        out[box * 3 + 2] = static_cast<std::uint8_t>(static_cast<double>(red) * scale + 0.5);
    }
    std::memset(sums_.get(), 0, plan_.crop.width * 3 * sizeof(std::uint32_t));
    groupWeight_ = 0;
    // The rest of a row across the boxes' end starts the next box row.
    if (carryShare_ > 0) {
        std::uint32_t* __restrict next = sums_.get();
        const std::size_t bytes = plan_.crop.width * 3;
        for (std::size_t b = 0; b < bytes; ++b) next[b] += carryShare_ * carry_[b];
        groupWeight_ = carryShare_;
        carryShare_ = 0;
    }
    return Scale(boxRow_.get(), static_cast<std::ptrdiff_t>(across_ * 3), 1);
}

bool ResizeRows::Scale(const std::uint8_t* first, std::ptrdiff_t step, std::size_t count) {
    const Rect& placed = plan_.placed;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(RowBytes());
    std::uint8_t* const target[4] = {
        canvas_.bytes + CanvasRow(Margin()) * RowBytes() + placed.x * 3, nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(topDown_ ? -rowBytes : rowBytes), 0, 0, 0};
    const std::uint8_t* const source[4] = {first, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(step), 0, 0, 0};
    const int made = sws_scale(scaler_.get(), source, sourceStride, static_cast<int>(fed_),
                               static_cast<int>(count), target, targetStride);
    if (made < 0) return false;
    fed_ += count;
    made_ += static_cast<std::size_t>(made);
    return true;
}

void ResizeRows::Paint(std::size_t end) {
    const Rect& placed = plan_.placed;
    const std::size_t margin = Margin();
    const std::size_t rowBytes = RowBytes();
    const std::uint8_t pixel[3] = {background_.blue, background_.green, background_.red};
    const bool even = pixel[0] == pixel[1] && pixel[1] == pixel[2];
    const auto fill = [&](std::uint8_t* bytes, std::size_t pixels) {
        if (even) {
            std::memset(bytes, pixel[0], pixels * 3);
            return;
        }
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(bytes + i * 3, pixel, 3);
    };
    for (; painted_ < end; ++painted_) {
        std::uint8_t* row = canvas_.bytes + CanvasRow(painted_) * rowBytes;
        if (painted_ < margin || painted_ >= margin + placed.height) {
            fill(row, Width());
        } else {
            fill(row, placed.x);
            fill(row + (placed.x + placed.width) * 3, Width() - placed.x - placed.width);
        }
    }
}

void ResizeRows::GiveBack(std::size_t end) {
    // Rows before `end` in the stream were handed on and are not read again: give back the
    // whole pages they fill, from the stream's start.
    const std::size_t page = PageBytes();
    const std::size_t done = std::min(end, handed_) * RowBytes();
    std::size_t from = 0;
    std::size_t to = 0;
    if (!topDown_) {
        from = given_;
        to = done / page * page;
        if (to > from) given_ = to;
    } else {
        const std::size_t boundary = canvas_.size - done;  // the lowest handed-on byte
        from = (boundary + page - 1) / page * page;
        to = canvas_.size - given_;
        if (to > from) given_ = canvas_.size - from;
    }
    if (to > from) madvise(canvas_.bytes + from, to - from, MADV_DONTNEED);
}

}  // namespace pixelbay
