// SPDX-License-Identifier: MIT
// Turning a picture upright: the eight orientations against the pictures the EXIF standard
// draws for them, from sources in either order, seekable or not, in bands of every size.
#include "stages/UprightRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/GridSource.h"

namespace pixelbay {
namespace {

using test::GridOf;
using test::GridSource;
using testing::ElementsAreArray;

// The stored picture, and how each orientation shows it upright.
const std::vector<std::string> Stored = {"abc", "def"};
const struct {
    int orientation;
    std::vector<std::string> shown;
} Shown[] = {
    {1, {"abc", "def"}},     {2, {"cba", "fed"}},     {3, {"fed", "cba"}},
    {4, {"def", "abc"}},     {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}},
    {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}},
};

TEST(UprightRows, EveryOrientationFromEverySource) {
    for (const auto& c : Shown) {
        for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
            for (const bool seekable : {false, true}) {
                for (const std::size_t band : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << "orientation " << c.orientation << ", from the "
                                 << (order == RowOrder::TopDown ? "top" : "bottom")
                                 << (seekable ? ", seekable" : "") << ", bands of " << band);
                    GridSource source(Stored, order, seekable);
                    UprightRows upright(source, c.orientation);
                    EXPECT_EQ(upright.Width(), c.shown[0].size());
                    EXPECT_EQ(upright.Height(), c.shown.size());
                    EXPECT_THAT(GridOf(upright, band), ElementsAreArray(c.shown));
                    EXPECT_FALSE(upright.Failed());
                }
            }
        }
    }
}

// Mirrors keep the source's order, flips of the rows take the other one, so a JPEG read from
// the top streams to a BMP file written from the bottom; turns by 90 degrees read the whole
// picture once and can then be read in any order.
TEST(UprightRows, OrderAndSeeking) {
    const struct {
        int orientation;
        RowOrder order;
        bool seekable;
    } Cases[] = {
        {2, RowOrder::TopDown, false},  {3, RowOrder::BottomUp, false},
        {4, RowOrder::BottomUp, false}, {5, RowOrder::BottomUp, true},
        {6, RowOrder::BottomUp, true},  {8, RowOrder::BottomUp, true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.orientation);
        GridSource source(Stored, RowOrder::TopDown, false);
        UprightRows upright(source, c.orientation);
        EXPECT_EQ(upright.Order(), c.order);
        EXPECT_EQ(upright.Seekable(), c.seekable);
        if (c.seekable) {
            // The top row first, then the bottom one, then the top again.
            const std::size_t top = upright.Height() - 1;
            EXPECT_EQ(upright.Read(top, 1)[0], Shown[c.orientation - 1].shown[0][0]);
            EXPECT_EQ(upright.Read(0, 1)[0], Shown[c.orientation - 1].shown[top][0]);
            EXPECT_EQ(upright.Read(top, 1)[0], Shown[c.orientation - 1].shown[0][0]);
            EXPECT_EQ(source.reads, 1);  // the source's two rows, once, in one band
        }
    }
}

// What a turn holds. A flip read whole (a JPEG writer wants the rows from the top, so a 180-degree
// turn of a JPEG file is read as one band) asks its source for pieces of 1 MiB, so the
// source holds no second copy of the picture; before, it asked for the whole picture at once.
// A turn by 90 degrees finishes its source once the turned picture is made, so that a reader's
// buffers are gone before a writer makes its own; its own Finish passes nothing on again.
TEST(UprightRows, WhatATurnHoldsBesideThePicture) {
    const std::vector<std::string> stored(1000, std::string(1000, 'a'));
    const std::size_t pieceRows = (std::size_t{1} << 20) / 3000;
    for (const int orientation : {2, 3, 4}) {
        for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", from the "
                                            << (order == RowOrder::TopDown ? "top" : "bottom"));
            GridSource source(stored, order, false);
            UprightRows upright(source, orientation);
            ASSERT_EQ(upright.Read(0, 1000).size(), 1000u * 3000u);
            EXPECT_EQ(source.largest, pieceRows);
            EXPECT_EQ(source.reads, 3);
        }
    }
    for (const int orientation : {5, 6, 7, 8}) {
        SCOPED_TRACE(orientation);
        GridSource source(Stored, RowOrder::TopDown, false);
        UprightRows upright(source, orientation);
        EXPECT_EQ(source.finishes, 0);
        ASSERT_FALSE(upright.Read(0, 1).empty());
        EXPECT_EQ(source.finishes, 1) << "the source outlived the turn";
        EXPECT_TRUE(upright.Finish());
        EXPECT_EQ(source.finishes, 1);
    }
}

TEST(TurnFor, SwapsSidesExactlyForTheTurnsBy90Degrees) {
    for (int o = 0; o <= 9; ++o) {
        EXPECT_EQ(TurnFor(o).transpose, SwapsSides(o)) << o;
        EXPECT_EQ(SwapsSides(o), o >= 5 && o <= 8) << o;
    }
    EXPECT_FALSE(TurnFor(0).flipX || TurnFor(0).flipY || TurnFor(9).flipX);
}

}  // namespace
}  // namespace pixelbay
