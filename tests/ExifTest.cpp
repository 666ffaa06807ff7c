// SPDX-License-Identifier: MIT
// The EXIF reader: the fields a conversion uses, from well-formed and hostile blocks, and the
// copy a converted file carries (upright, without its thumbnail).
#include "jpeg/Exif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ExifBytes.h"

namespace pixelbay {
namespace {

using test::ExifBytes;
using test::ExifEntry;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(ReadExif, FieldsAndStatuses) {
    const auto cutHeader = [] {
        auto b = ExifBytes().Orientation(6).Build();
        b.resize(6 + 6);
        return b;
    }();
    const auto hugeCount = [] {
        auto b = ExifBytes().Orientation(6).Build();
        b[6 + 8] = 0xFF;  // IFD0's entry count, little-endian: 0xFF01 entries
        return b;
    }();
    const struct {
        const char* name;
        std::vector<std::uint8_t> block;
        ExifStatus status;
        int orientation;
        double xResolution;
        int unit;
    } Cases[] = {
        // clang-format off
        {.name = "orientation 6, Intel order", .block = ExifBytes().Orientation(6).Build(), .status = ExifStatus::Read, .orientation = 6, .xResolution = 0, .unit = 2},
        {.name = "orientation 3, Motorola order", .block = ExifBytes(true).Orientation(3).Build(), .status = ExifStatus::Read, .orientation = 3, .xResolution = 0, .unit = 2},
        {.name = "orientation as a LONG", .block = ExifBytes(true).Entry({0x0112, 4, 1, {8}}).Build(), .status = ExifStatus::Read, .orientation = 8, .xResolution = 0, .unit = 2},
        {.name = "orientation 9 is none", .block = ExifBytes().Orientation(9).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "orientation 0 is none", .block = ExifBytes().Orientation(0).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "orientation of three values is none", .block = ExifBytes().Entry({0x0112, 3, 3, {8, 8, 8}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "orientation of two values in place is none", .block = ExifBytes().Entry({0x0112, 3, 2, {6, 6}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "orientation as ASCII is none", .block = ExifBytes().Entry({0x0112, 2, 1, {6}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "300 per cm", .block = ExifBytes().Entry({0x011A, 5, 1, {600, 2}}).Entry({0x0128, 3, 1, {3}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 300, .unit = 3},
        {.name = "resolution over 0", .block = ExifBytes().Entry({0x011A, 5, 1, {72, 0}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "unknown unit is inches", .block = ExifBytes().Entry({0x0128, 3, 1, {7}}).Build(), .status = ExifStatus::Read, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "resolution beyond the block", .block = ExifBytes().Orientation(5).Entry({0x011A, 5, 1, {0xFFF0}, true}).Build(), .status = ExifStatus::Read, .orientation = 5, .xResolution = 0, .unit = 2},
        {.name = "count beyond the block", .block = ExifBytes().Orientation(2).Entry({0x011A, 5, 0x40000000, {16}, true}).Build(), .status = ExifStatus::Read, .orientation = 2, .xResolution = 0, .unit = 2},
        {.name = "no mark", .block = Bytes("http://ns.adobe.com/xap/1.0/"), .status = ExifStatus::NotExif, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "mark only", .block = Bytes(std::string_view("Exif\0\0", 6)), .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "neither II nor MM", .block = Bytes(std::string_view("Exif\0\0XX*\0\10\0\0\0", 14)), .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "IFD0 beyond the block", .block = ExifBytes().Orientation(6).Ifd0At(0xFFFFFFF0).Build(), .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "IFD0 in the header", .block = ExifBytes().Orientation(6).Ifd0At(2).Build(), .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "entries beyond the block", .block = hugeCount, .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        {.name = "header cut short", .block = cutHeader, .status = ExifStatus::Damaged, .orientation = 0, .xResolution = 0, .unit = 2},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ExifFields fields;
        fields.orientation = 99;
        EXPECT_EQ(ReadExif(c.block, fields), c.status);
        EXPECT_EQ(fields.orientation, c.orientation);
        EXPECT_DOUBLE_EQ(fields.xResolution, c.xResolution);
        EXPECT_EQ(fields.resolutionUnit, c.unit);
    }
}

// Every block cut at every length reads without touching a byte beyond it (the sanitizer
// build proves the bound) and never finds an orientation that the cut removed.
TEST(ReadExif, EveryCutOfABlock) {
    const auto whole = ExifBytes(true)
                           .Orientation(7)
                           .Entry({0x011A, 5, 1, {300, 1}})
                           .SubEntry({0xA002, 4, 1, {640}})
                           .Thumbnail(40)
                           .Build();
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + n);
        ExifFields fields;
        const ExifStatus status = ReadExif(cut, fields);
        EXPECT_TRUE(fields.orientation == 0 || fields.orientation == 7) << n;
        if (n >= 6 + 8 + 2 + 3 * 12) {  // IFD0 holds three entries
            EXPECT_EQ(status, ExifStatus::Read) << n;
        }
        const auto copy = RewriteExif(cut, {true, true, 10, 20});
        EXPECT_LE(copy.size(), cut.size());
    }
}

TEST(RewriteExif, UprightWithoutThumbnailAndNewSize) {
    const auto block = ExifBytes()
                           .Orientation(6)
                           .Entry({0x011A, 5, 1, {72, 1}})
                           .SubEntry({0xA002, 4, 1, {4000}})
                           .SubEntry({0xA003, 3, 1, {3000}})
                           .Thumbnail(1000)
                           .Build();
    const auto copy = RewriteExif(
        block, {.setUpright = true, .dropThumbnail = true, .width = 3000, .height = 4000});
    ExifFields fields;
    ASSERT_EQ(ReadExif(copy, fields), ExifStatus::Read);
    EXPECT_EQ(fields.orientation, 1);
    EXPECT_DOUBLE_EQ(fields.xResolution, 72);
    // The thumbnail and its directory were the last 2 + 24 + 4 + 1000 bytes.
    EXPECT_EQ(copy.size(), block.size() - 1030);
    // IFD0 (at 8 in the TIFF part) holds 3 entries; its link to IFD1 is now 0.
    const std::size_t link = 6 + 8 + 2 + 3 * 12;
    EXPECT_THAT(std::vector<std::uint8_t>(copy.begin() + link, copy.begin() + link + 4),
                testing::ElementsAre(0, 0, 0, 0));
    // The EXIF sub-directory follows IFD0's values (the rational): its two entries.
    const std::size_t sub = 6 + 8 + 2 + 3 * 12 + 4 + 8;
    EXPECT_EQ(copy[sub + 2 + 8] | copy[sub + 2 + 9] << 8, 3000);    // PixelXDimension, LONG
    EXPECT_EQ(copy[sub + 14 + 8] | copy[sub + 14 + 9] << 8, 4000);  // PixelYDimension, SHORT
}

TEST(RewriteExif, KeepsWhatIsNotAsked) {
    const auto block = ExifBytes(true).Orientation(3).Thumbnail(100).Build();
    EXPECT_EQ(RewriteExif(block, {}), block);
    const auto damaged = ExifBytes().Orientation(3).Ifd0At(5000).Build();
    EXPECT_EQ(RewriteExif(damaged, {true, true, 1, 1}), damaged);
}

TEST(AppSegments, KindsByMark) {
    EXPECT_TRUE(IsExifSegment(Bytes(std::string_view("Exif\0\0MM", 8))));
    EXPECT_FALSE(IsExifSegment(Bytes("Exif")));
    EXPECT_TRUE(IsXmpSegment(Bytes(std::string_view("http://ns.adobe.com/xap/1.0/\0<x>", 32))));
    EXPECT_TRUE(
        IsXmpSegment(Bytes(std::string_view("http://ns.adobe.com/xmp/extension/\0ABC", 38))));
    EXPECT_FALSE(IsXmpSegment(Bytes("http://ns.adobe.com/xap/1.0/")));
}

}  // namespace
}  // namespace pixelbay
