// SPDX-License-Identifier: MIT
// GridSource.h: a small picture written as text rows ("abc", "def": one letter a pixel, top row
// first) served as a RowSource in a chosen order, seekable or not. A source that cannot seek
// fails a test that reads it out of its order. Pixels are 3 bytes: the letter, the letter + 1,
// the letter + 2, so that a pixel's bytes out of place show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/RowSource.h"

namespace pixelbay::test {

class GridSource final : public RowSource {
public:
    GridSource(std::vector<std::string> rows, RowOrder order, bool seekable)
        : order_(order), seekable_(seekable) {
        const std::size_t height = rows.size();
        const std::size_t width = height > 0 ? rows[0].size() : 0;
        SetSize(width, height, 3);
        // Canonical: the bottom row first.
        for (std::size_t r = 0; r < height; ++r) {
            for (char c : rows[height - 1 - r]) {
                block_.push_back(static_cast<std::uint8_t>(c));
                block_.push_back(static_cast<std::uint8_t>(c + 1));
                block_.push_back(static_cast<std::uint8_t>(c + 2));
            }
        }
        next_ = order == RowOrder::BottomUp ? 0 : height;
    }

    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return seekable_; }
    Rows Read(std::size_t first, std::size_t count) override {
        if (!seekable_) {
            const bool inOrder =
                order_ == RowOrder::BottomUp ? first == next_ : first + count == next_;
            EXPECT_TRUE(inOrder) << "read rows " << first << ".." << first + count;
            next_ = order_ == RowOrder::BottomUp ? first + count : first;
        }
        ++reads;
        largest = std::max(largest, count);
        band_.assign(block_.begin() + static_cast<std::ptrdiff_t>(first * RowBytes()),
                     block_.begin() + static_cast<std::ptrdiff_t>((first + count) * RowBytes()));
        return {band_.data(), band_.size()};
    }
    bool Finish() override {
        ++finishes;
        return true;
    }
    int reads = 0;
    std::size_t largest = 0;  // rows of the largest band asked for
    int finishes = 0;

private:
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> band_;  // a copy, so a stage that keeps a stale band shows
    RowOrder order_;
    bool seekable_;
    std::size_t next_ = 0;
};

// The rows of `source` as text, top row first, read in its order a band of `bandRows` at a time.
inline std::vector<std::string> GridOf(RowSource& source, std::size_t bandRows) {
    std::vector<std::string> rows(source.Height());
    const BandResult result = ForEachBand(
        source, source.Order(), bandRows, [&](std::size_t first, std::size_t count, Rows band) {
            for (std::size_t i = 0; i < count; ++i) {
                std::string& row = rows[source.Height() - 1 - (first + i)];
                for (std::size_t x = 0; x < source.Width(); ++x) {
                    const std::uint8_t* p = band.data() + i * source.RowBytes() + 3 * x;
                    const bool whole = p[1] == p[0] + 1 && p[2] == p[0] + 2;
                    row.push_back(whole ? static_cast<char>(p[0]) : '?');
                }
            }
            return true;
        });
    EXPECT_EQ(result, BandResult::Done);
    return rows;
}

}  // namespace pixelbay::test
