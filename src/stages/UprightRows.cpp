// SPDX-License-Identifier: MIT
#include "stages/UprightRows.h"

#include <algorithm>
#include <cstring>

#include "image/HugePages.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

// Rows of the stored picture placed at a time by a turn: a run of this many pixels is written
// into each row of the turned picture per band, a few cache lines rather than part of one.
constexpr std::size_t TurnBandRows = 64;

// Copies a row of `width` pixels of `bytes` each, mirrored when asked.
void CopyRow(const std::uint8_t* from, std::uint8_t* to, std::size_t width, std::size_t bytes,
             bool mirror) {
    if (!mirror) {
        std::memcpy(to, from, width * bytes);
        return;
    }
    if (bytes == 3) {
        const std::uint8_t* p = from + 3 * width;
        for (std::size_t x = 0; x < width; ++x, to += 3) {
            p -= 3;
            to[0] = p[0];
            to[1] = p[1];
            to[2] = p[2];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        std::memcpy(to + x * bytes, from + (width - 1 - x) * bytes, bytes);
    }
}

}  // namespace

UprightRows::UprightRows(RowSource& source, int orientation)
    : Stage(source), turn_(TurnFor(orientation)) {
    if (turn_.transpose) {
        SetSize(source.Height(), source.Width(), source.PixelBytes());
    } else {
        SetSize(source.Width(), source.Height(), source.PixelBytes());
    }
}

RowOrder UprightRows::Order() const {
    if (turn_.transpose) return RowOrder::BottomUp;
    if (!turn_.flipY) return source_.Order();
    return source_.Order() == RowOrder::BottomUp ? RowOrder::TopDown : RowOrder::BottomUp;
}

bool UprightRows::Seekable() const { return turn_.transpose || source_.Seekable(); }

Rows UprightRows::Read(std::size_t first, std::size_t count) {
    if (failed_) return {};
    if (turn_.transpose) {
        if (!turned_ && !TurnWhole()) return {};
        if (!whole_) return {};
        return {whole_.get() + first * RowBytes(), count * RowBytes()};
    }
    // Rows of the shown picture from `first` up are the stored rows from the top down when the
    // rows flip: the band is the mirror image of the band at the other end. The source is read
    // in pieces, in its order, each copied to its place at once, so that a band of the whole
    // picture (a writer that needs it whole) is held once, here, and not again by the source.
    const std::size_t from = turn_.flipY ? Height() - first - count : first;
    if (!band_.Reserve(count * RowBytes())) {
        failed_ = true;
        return {};
    }
    const std::size_t pieceRows =
        std::max<std::size_t>(1, PieceBytes / std::max<std::size_t>(1, RowBytes()));
    const bool fromTop = source_.Order() == RowOrder::TopDown;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(pieceRows, count - done);
        const std::size_t at = fromTop ? count - done - n : done;  // in the band, from its bottom
        const Rows piece = source_.Read(from + at, n);
        if (ReadFailed(piece)) return {};
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = turn_.flipY ? count - 1 - (at + i) : at + i;
            CopyRow(piece.data() + i * RowBytes(), band_.data() + to * RowBytes(), Width(),
                    PixelBytes(), turn_.flipX);
        }
        done += n;
    }
    return {band_.data(), count * RowBytes()};
}

bool UprightRows::Finish() {
    if (sourceFinished_) return sourceRead_;
    sourceFinished_ = true;
    sourceRead_ = source_.Finish();
    return sourceRead_;
}

Block UprightRows::ReadAll() {
    if (!turn_.transpose) return RowSource::ReadAll();
    if (turned_ || !TurnWhole()) return nullptr;
    if (!SourceEnd(*this).Finish()) return nullptr;
    return std::move(whole_);
}

bool UprightRows::TurnWhole() {
    turned_ = true;
    const auto bytes = CheckedMul(RowBytes(), Height());
    if (bytes) whole_ = AllocateBlock(*bytes);
    // Each band of the stored picture lands on every row of the turned one: large pages keep
    // those rows from missing the address cache one page each.
    if (whole_) AdviseHugePages(whole_.get(), *bytes);
    if (!whole_) {
        Reporter{}.Report("Out of memory!");
        failed_ = true;
        return false;
    }
    // The stored picture is W x H; the shown one H x W. A stored pixel (X, Y), counted from the
    // top-left, goes to column x and shown row y (from the top) where, reading the stored
    // picture to show it, X = flipX ? W-1-y : y and Y = flipY ? H-1-x : x.
    const std::size_t storedWidth = source_.Width();
    const std::size_t storedHeight = source_.Height();
    const std::size_t bytes3 = PixelBytes();
    const std::size_t outRow = RowBytes();
    const std::size_t inRow = source_.RowBytes();
    std::uint8_t* out = whole_.get();
    const BandResult result = ForEachBand(
        source_, source_.Order(), TurnBandRows,
        [&](std::size_t first, std::size_t count, Rows band) {
            const std::uint8_t* rows = band.data();
            // Band rows are canonical: row `first + i` is stored row Y = H-1-first-i from the
            // top, which lands on shown column x = flipY ? H-1-Y : Y. Stored column X lands on
            // shown row X' = flipX ? W-1-X : X from the top, canonical index W-1-X'. The band's
            // rows go to neighbouring columns, so each shown row is written a run at a time.
            const std::size_t topY = storedHeight - first - count;
            const std::size_t firstX = turn_.flipY ? storedHeight - 1 - topY - (count - 1) : topY;
            for (std::size_t sx = 0; sx < storedWidth; ++sx) {
                const std::size_t shownRow = turn_.flipX ? sx : storedWidth - 1 - sx;
                std::uint8_t* to = out + shownRow * outRow + firstX * bytes3;
                // Shown columns firstX.. in order come from band rows in this order.
                for (std::size_t k = 0; k < count; ++k, to += bytes3) {
                    const std::size_t i = turn_.flipY ? k : count - 1 - k;
                    const std::uint8_t* in = rows + i * inRow + sx * bytes3;
                    if (bytes3 == 3) {
                        to[0] = in[0];
                        to[1] = in[1];
                        to[2] = in[2];
                    } else {
                        std::memcpy(to, in, bytes3);
                    }
                }
            }
            return true;
        });
    if (result != BandResult::Done) {
        whole_.reset();
        failed_ = true;
        return false;
    }
    // Every stored row is in the turned picture: what the source holds can go before a writer
    // makes its own buffers. What the rest of its input says comes out from here.
    Finish();
    return true;
}

}  // namespace pixelbay
