// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bmp/BmpFormat.h"
#include "bmp/BmpReader.h"
#include "image/PixelOps.h"
#include "support/BmpBytes.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::BmpBytes;
using test::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int32_t Untouched = -7;  // sourceBitDepth before a read
constexpr const char* MasksText =
    "BMP colour masks overlap, are not contiguous or do not fit the pixel";

struct ReadResult {
    BmpStatus status = BmpStatus::Ok;
    std::int32_t width = 99;
    std::int32_t height = 99;
    std::int32_t depth = Untouched;
    std::vector<std::string> texts;
    std::optional<Bytes> pixels;  // loader layout: red, green, blue; top row first
};

ReadResult ReadPath(const std::string& path) {
    test::RecordingReporter reporter;
    ReadResult r;
    r.status = BmpStatus::CannotOpen;  // so that the reader has to set it
    const Block block = ReadBmpFile(path, r.width, r.height, r.status, r.depth);
    if (block) {
        r.pixels =
            Bytes(block.get(), block.get() + static_cast<std::size_t>(r.width) * r.height * 3);
    }
    r.texts = reporter.texts;
    return r;
}

ReadResult ReadBmpBytes(const Bytes& file) {
    test::ScratchDir dir;
    const std::string path = dir.File("in.bmp");
    test::WriteBytes(path, file);
    return ReadPath(path);
}

Bytes WithField(Bytes file, bmp::Field field, std::uint32_t value) {
    if (file.size() < field.offset + field.width) file.resize(field.offset + field.width);
    bmp::Put(file.data(), field, value);
    return file;
}

// 16- and 32-bit pixel values as a row stores them.
template <typename Value>
Bytes LittleEndian(std::initializer_list<Value> values) {
    Bytes out;
    for (const auto v : values) {
        out.resize(out.size() + sizeof(Value));
        if constexpr (sizeof(Value) == 2) {
            bmp::PutLe16(&out[out.size() - 2], v);
        } else {
            bmp::PutLe32(&out[out.size() - 4], v);
        }
    }
    return out;
}
Bytes Le16s(std::initializer_list<std::uint16_t> values) { return LittleEndian(values); }
Bytes Le32s(std::initializer_list<std::uint32_t> values) { return LittleEndian(values); }

// RGB pixels, top row first, as the loader lays them out.
Bytes Rgb(std::initializer_list<BmpBytes::Rgb> pixels) {
    Bytes out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<BmpBytes::Rgb> SixteenColors() {
    std::vector<BmpBytes::Rgb> entries;
    for (int i = 0; i < 16; ++i) {
        entries.push_back({std::uint8_t(10 * i), std::uint8_t(i), std::uint8_t(255 - i)});
    }
    return entries;
}

TEST(ReadBmpFile, StatusesMessagesAndSizes) {
    const Bytes jpegStart{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    const Bytes pixelRows = BmpBytes(24, 1, 1).Row({1, 2, 3});
    const struct {
        const char* name;
        Bytes file;
        BmpStatus status;
        std::vector<std::string> texts;
        std::int32_t width, height, depth;
    } Cases[] = {
        // clang-format off
        {.name = "empty file", .file = {}, .status = BmpStatus::ReadError,
         .texts = {"Read error (empty file)"}, .width = 0, .height = 0, .depth = Untouched},
        {.name = "one byte", .file = {'B'}, .status = BmpStatus::ReadError, .texts = {"Read error"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "a JPEG file", .file = jpegStart, .status = BmpStatus::NotBmp, .texts = {},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "BA instead of BM", .file = BmpBytes(24, 1, 1).Signature('B', 'A').Row({1, 2, 3}),
         .status = BmpStatus::NotBmp, .texts = {}, .width = 0, .height = 0, .depth = Untouched},
        {.name = "ends inside the 54-byte header", .file = BmpBytes(24, 1, 1).DropLast(24),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "14-byte info header, refused before its fields count",
         .file = BmpBytes(8, 2, 2).InfoSize(14).Compression(13056),
         .status = BmpStatus::Unsupported, .texts = {"Unsupported BMP format"}, .width = 0,
         .height = 0, .depth = Untouched},
        {.name = "RLE8 of 24-bit pixels", .file = BmpBytes(24, 4, 2).Compression(1),
         .status = BmpStatus::Compressed, .texts = {"We don't support BMP compressed file"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "bit fields of 24-bit pixels",
         .file = BmpBytes(24, 2, 2).Compression(3).Masks({0xFF0000, 0xFF00, 0xFF}),
         .status = BmpStatus::Compressed, .texts = {"We don't support BMP compressed file"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "compression 11 (CMYK)", .file = BmpBytes(32, 2, 2).Compression(11),
         .status = BmpStatus::Compressed, .texts = {"We don't support BMP compressed file"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "embedded JPEG", .file = BmpBytes(0, 4, 2).Compression(4).Data({0xFF, 0xD8, 0xFF}),
         .status = BmpStatus::Compressed, .texts = {"BMP with embedded JPEG data is not supported"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "embedded PNG",
         .file = BmpBytes(0, 4, 2).Compression(5).Data({0x89, 'P', 'N', 'G'}),
         .status = BmpStatus::Compressed, .texts = {"BMP with embedded PNG data is not supported"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "OS/2 RLE24", .file = BmpBytes(24, 4, 2).InfoSize(64).Compression(4),
         .status = BmpStatus::Compressed, .texts = {"BMP with RLE24 compression is not supported"},
         .width = 0, .height = 0, .depth = Untouched},
        {.name = "OS/2 Huffman 1D", .file = BmpBytes(1, 4, 2).InfoSize(64).Compression(3),
         .status = BmpStatus::Compressed,
         .texts = {"BMP with Huffman 1D compression is not supported"}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "top-down RLE8", .file = BmpBytes(8, 4, -2).Compression(1).Data({0, 1}),
         .status = BmpStatus::Compressed,
         .texts = {"A run-length compressed BMP file cannot be top-down"}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "masks overlap",
         .file = BmpBytes(16, 2, 1).Compression(3).Masks({0xF800, 0x0FE0, 0x001F})
             .Row({0, 0, 0, 0}),
         .status = BmpStatus::Compressed, .texts = {MasksText}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "mask not contiguous",
         .file = BmpBytes(32, 2, 1).Compression(3).Masks({0xFF0000, 0xF00F, 0xF0})
             .Row({0, 0, 0, 0}),
         .status = BmpStatus::Compressed, .texts = {MasksText}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "mask beyond 16 bits",
         .file = BmpBytes(16, 2, 1).Compression(3).Masks({0x1F0000, 0x07E0, 0x001F})
             .Row({0, 0, 0, 0}),
         .status = BmpStatus::Compressed, .texts = {MasksText}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "alpha mask overlaps blue, in a V5 header",
         .file = BmpBytes(32, 1, 1).InfoSize(124).Compression(3)
             .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000080}).Row({0, 0, 0, 0}),
         .status = BmpStatus::Compressed, .texts = {MasksText}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "file ends inside the masks",
         .file = BmpBytes(16, 2, 1).Compression(3).Masks({0xF800, 0x7E0}),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 0, .height = 0,
         .depth = Untouched},
        {.name = "256 colours do not fit before bfOffBits 54",
         .file = BmpBytes(8, 4, 2).OffBits(54), .status = BmpStatus::CorruptPalette,
         .texts = {"Corrupt palette"}, .width = 0, .height = 0, .depth = 8},
        {.name = "24-bit rows at bfOffBits 50",
         .file = BmpBytes(24, 1, 1).OffBits(50).Row({1, 2, 3}), .status = BmpStatus::CorruptPalette,
         .texts = {"Corrupt palette"}, .width = 0, .height = 0, .depth = 24},
        {.name = "3 bits", .file = BmpBytes(3, 4, 1).Row({0}), .status = BmpStatus::Unsupported,
         .texts = {"Unsupported BMP format"}, .width = 0, .height = 0, .depth = 3},
        {.name = "0 bits", .file = BmpBytes(0, 4, 1), .status = BmpStatus::Unsupported,
         .texts = {"Unsupported BMP format"}, .width = 0, .height = 0, .depth = 0},
        {.name = "64 bits", .file = BmpBytes(64, 1, 1), .status = BmpStatus::Unsupported,
         .texts = {"64-bit BMP files are not supported"}, .width = 0, .height = 0, .depth = 64},
        {.name = "negative width", .file = BmpBytes(1, -127, 64), .status = BmpStatus::Unsupported,
         .texts = {"Unsupported BMP format"}, .width = 0, .height = 0, .depth = 1},
        {.name = "smallest height", .file = BmpBytes(8, 1, INT32_MIN),
         .status = BmpStatus::Unsupported, .texts = {"Unsupported BMP format"}, .width = 0,
         .height = 0, .depth = 8},
        {.name = "pixel block over 2^31 - 1 bytes", .file = BmpBytes(24, 1, 715827883),
         .status = BmpStatus::Unsupported, .texts = {"Unsupported BMP format"}, .width = 0,
         .height = 0, .depth = 24},
        {.name = "3,000,000 x 2,000,000", .file = BmpBytes(24, 3000000, 2000000),
         .status = BmpStatus::Unsupported, .texts = {"Unsupported BMP format"}, .width = 0,
         .height = 0, .depth = 24},
        {.name = "ends inside the colour table", .file = BmpBytes(8, 2, 1).DropLast(10),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 0, .height = 0,
         .depth = 8},
        {.name = "colour count far beyond the file",
         .file = BmpBytes(8, 2, 1).ColorsUsed(305402420).Row({0, 1}),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 0, .height = 0,
         .depth = 8},
        {.name = "OS/2 1.x table of 3-byte entries does not fit before bfOffBits",
         .file = BmpBytes(8, 2, 1).InfoSize(12).OffBits(20).Row({0, 1}),
         .status = BmpStatus::CorruptPalette, .texts = {"Corrupt palette"}, .width = 0, .height = 0,
         .depth = 8},
        {.name = "bit-field masks after the header run past bfOffBits",
         .file = BmpBytes(32, 1, 1).Compression(3).Masks({0xFF0000, 0xFF00, 0xFF}).OffBits(60)
             .Row({1, 2, 3, 4}),
         .status = BmpStatus::CorruptPalette, .texts = {"Corrupt palette"}, .width = 0, .height = 0,
         .depth = 32},
        {.name = "ends inside a 124-byte info header",
         .file = BmpBytes(8, 2, 1).InfoSize(124).DropLast(1100), .status = BmpStatus::ReadError,
         .texts = {"Read error"}, .width = 0, .height = 0, .depth = 8},
        {.name = "bfOffBits beyond the end of the file",
         .file = WithField(pixelRows, bmp::PixelOffset, 0x7FFFFFF0), .status = BmpStatus::ReadError,
         .texts = {"Read error"}, .width = 0, .height = 0, .depth = 24},
        // From here on the header's size has been taken over.
        {.name = "8-bit row cut",
         .file = BmpBytes(8, 4, 2).Rows({{0, 1, 2, 3}, {4, 5, 6, 7}}).DropLast(2),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 4, .height = 2,
         .depth = 8},
        {.name = "1-bit row cut", .file = BmpBytes(1, 127, 64).Row({0}),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 127, .height = 64,
         .depth = 1},
        {.name = "24-bit filler missing",
         .file = BmpBytes(24, 1, 2).Rows({{1, 2, 3}, {4, 5, 6}}).DropLast(1),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 1, .height = 2,
         .depth = 24},
        {.name = "24-bit rows with filler far beyond the file",
         .file = BmpBytes(24, 1, 715827882).Row({1, 2, 3}), .status = BmpStatus::ReadError,
         .texts = {"Read error"}, .width = 1, .height = 715827882, .depth = 24},
        {.name = "16-bit row cut", .file = BmpBytes(16, 2, 1).Row({1, 2, 3, 4}).DropLast(1),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 2, .height = 1,
         .depth = 16},
        {.name = "32-bit row cut",
         .file = BmpBytes(32, 1, 2).Rows({{1, 2, 3, 4}, {5, 6, 7, 8}}).DropLast(1),
         .status = BmpStatus::ReadError, .texts = {"Read error"}, .width = 1, .height = 2,
         .depth = 32},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadBmpBytes(c.file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.texts, c.texts);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.depth, c.depth);
        EXPECT_FALSE(r.pixels) << "no block on failure";
    }
}

TEST(ReadBmpFile, MissingFile) {
    test::ScratchDir dir;
    const ReadResult r = ReadPath(dir.File("absent.bmp"));
    EXPECT_EQ(r.status, BmpStatus::CannotOpen);
    EXPECT_THAT(r.texts, ElementsAre("Can't open file for reading"));
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_FALSE(r.pixels);
}

struct PixelCase {
    const char* name;
    Bytes file;
    std::int32_t width, height;
    Bytes rgb;  // top row first
};

std::vector<PixelCase> PixelCases() {
    const std::vector<BmpBytes::Rgb> twoColors{{10, 20, 30}, {200, 100, 50}};
    const BmpBytes::Rgb a{10, 20, 30}, b{200, 100, 50}, k{0, 0, 0};
    const std::vector<BmpBytes::Rgb> sixteen = SixteenColors();
    const std::vector<BmpBytes::Rgb> four{{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    const Bytes row4a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes row4b{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // clang-format off
    return {
        {.name = "1 bit, 10 wide: bit 7 first; 2 data and 2 filler bytes per row",
         .file = BmpBytes(1, 10, 2).Palette(twoColors)
             .Rows({{0b10110000, 0b01000000}, {0x00, 0x80}}),
         .width = 10, .height = 2,
         .rgb = Rgb({a, a, a, a, a, a, a, a, b, a, b, a, b, b, a, a, a, a, a, b})},
        {.name = "4 bits, 3 wide: the high nibble is the left pixel",
         .file = BmpBytes(4, 3, 1).Palette(sixteen).Row({0x12, 0x30}), .width = 3, .height = 1,
         .rgb = Rgb({sixteen[1], sixteen[2], sixteen[3]})},
        {.name = "8 bits: reserved byte ignored, index beyond the table black",
         .file = BmpBytes(8, 3, 1).Palette({{1, 2, 3}, {4, 5, 6}}).Row({1, 0, 7}), .width = 3,
         .height = 1, .rgb = Rgb({{4, 5, 6}, {1, 2, 3}, k})},
        {.name = "8 bits, no biClrUsed: 256 entries", .file = BmpBytes(8, 2, 1).Row({255, 128}),
         .width = 2, .height = 1, .rgb = Rgb({{255, 255, 255}, {128, 128, 128}})},
        {.name = "24 bits, 1 wide: blue, green, red, then 1 filler byte; bottom row first",
         .file = BmpBytes(24, 1, 2).Rows({{1, 2, 3}, {4, 5, 6}}), .width = 1, .height = 2,
         .rgb = Rgb({{6, 5, 4}, {3, 2, 1}})},
        {.name = "gap before the rows skipped; filler counted from bfOffBits",
         .file = BmpBytes(24, 1, 2).OffBits(57).Rows({{1, 2, 3}, {4, 5, 6}}), .width = 1,
         .height = 2, .rgb = Rgb({{6, 5, 4}, {3, 2, 1}})},
        {.name = "negative height: rows stored top row first",
         .file = BmpBytes(24, 1, -2).Rows({{1, 2, 3}, {4, 5, 6}}), .width = 1, .height = 2,
         .rgb = Rgb({{3, 2, 1}, {6, 5, 4}})},
        {.name = "16 bits 5-5-5 widened rounding down, top bit ignored",
         .file = BmpBytes(16, 3, 1).Row(Le16s({0x7FFF, 0x8000 | (1 << 10) | (16 << 5) | 30, 0})),
         .width = 3, .height = 1, .rgb = Rgb({{255, 255, 255}, {8, 131, 246}, k})},
        {.name = "32 bits: blue, green, red, unused",
         .file = BmpBytes(32, 2, 1).Row({1, 2, 3, 99, 4, 5, 6, 0}), .width = 2, .height = 1,
         .rgb = Rgb({{3, 2, 1}, {6, 5, 4}})},
        {.name = "colour table right after a 108-byte info header",
         .file = BmpBytes(8, 2, 1).InfoSize(108).Palette({{1, 2, 3}, {4, 5, 6}}).Row({1, 0}),
         .width = 2, .height = 1, .rgb = Rgb({{4, 5, 6}, {1, 2, 3}})},
        {.name = "more colours than 1 bit indexes are read through",
         .file = BmpBytes(1, 2, 1)
             .Palette({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}).Row({0b01000000}),
         .width = 2, .height = 1, .rgb = Rgb({{1, 1, 1}, {2, 2, 2}})},
        {.name = "24 bits, 4 wide, cut inside the rows: whole pixels kept, the rest black",
         .file = BmpBytes(24, 4, 2).Rows({row4a, row4b}).DropLast(16), .width = 4, .height = 2,
         .rgb = Rgb({k, k, k, k, {3, 2, 1}, {6, 5, 4}, k, k})},
        {.name = "2 bits: four pixels a byte, the leftmost in the highest bits",
         .file = BmpBytes(2, 5, 1).Palette(four).Row({0b00011011, 0b01000000}), .width = 5,
         .height = 1, .rgb = Rgb({four[0], four[1], four[2], four[3], four[1]})},
        {.name = "OS/2 1.x: 16-bit sizes, 3-byte table entries as many as fit before bfOffBits",
         .file = BmpBytes(8, 3, 2).InfoSize(12).Palette({{1, 2, 3}, {4, 5, 6}})
             .Rows({{0, 1, 0}, {1, 1, 9}}),
         .width = 3, .height = 2,
         .rgb = Rgb({{4, 5, 6}, {4, 5, 6}, k, {1, 2, 3}, {4, 5, 6}, {1, 2, 3}})},
        {.name = "OS/2 2.x 16-byte header: no colour count, so 2^bits entries of 4 bytes",
         .file = BmpBytes(8, 2, 1).InfoSize(16).Row({7, 200}), .width = 2, .height = 1,
         .rgb = Rgb({{7, 7, 7}, {200, 200, 200}})},
        // Bit fields: every channel of n bits widened as v × 255 / (2^n - 1), rounded down.
        {.name = "16 bits 5-6-5",
         .file = BmpBytes(16, 3, 1).Compression(3).Masks({0xF800, 0x07E0, 0x001F})
             .Row(Le16s({0xFFFF, (1 << 11) | (32 << 5) | 30, 0})),
         .width = 3, .height = 1, .rgb = Rgb({{255, 255, 255}, {8, 129, 246}, k})},
        {.name = "16 bits 2-3-1, masks in a 52-byte header",
         .file = BmpBytes(16, 2, 1).InfoSize(52).Compression(3).Masks({0x30, 0x0E, 0x01})
             .Row(Le16s({0x2B, 0x10})),
         .width = 2, .height = 1, .rgb = Rgb({{170, 182, 255}, {85, 0, 0}})},
        {.name = "16 bits, no blue mask: blue reads 0",
         .file = BmpBytes(16, 1, 1).Compression(3).Masks({0xFF00, 0x00FF, 0}).Row(Le16s({0x1234})),
         .width = 1, .height = 1, .rgb = Rgb({{0x12, 0x34, 0}})},
        {.name = "32 bits, whole bytes in an unusual order",
         .file = BmpBytes(32, 1, 1).Compression(3).Masks({0xFF000000, 0x0000FF00, 0x00FF0000})
             .Row({9, 20, 30, 10}),
         .width = 1, .height = 1, .rgb = Rgb({{10, 20, 30}})},
        {.name = "32 bits 7-18-7: an 18-bit channel narrowed",
         .file = BmpBytes(32, 1, 1).Compression(3).Masks({0xFE000000, 0x01FFFF80, 0x7F})
             .Row(Le32s({0xFF000001})),
         .width = 1, .height = 1, .rgb = Rgb({{255, 127, 2}})},
        {.name = "32 bits 10-10-10-2 in a V5 header: alpha composited over white",
         .file = BmpBytes(32, 3, 1).InfoSize(124).Compression(3)
             .Masks({0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000})
             .Row(Le32s({0xFFF00000, 0, 0x400FFE00})),
         .width = 3, .height = 1, .rgb = Rgb({{255, 0, 0}, {255, 255, 255}, {170, 255, 212}})},
        {.name = "32 bits, alpha mask but every alpha value 0: opaque",
         .file = BmpBytes(32, 2, 1).InfoSize(124).Compression(3)
             .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000}).Row(Le32s({0x00102030, 0x00405060})),
         .width = 2, .height = 1, .rgb = Rgb({{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}})},
        {.name = "alpha bit fields after a 40-byte header, 16 bits 4-4-4-4",
         .file = BmpBytes(16, 2, 1).Compression(6).Masks({0x0F00, 0x00F0, 0x000F, 0xF000})
             .Row(Le16s({0xFF00, 0x80F0})),
         .width = 2, .height = 1, .rgb = Rgb({{255, 0, 0}, {119, 255, 119}})},
        {.name = "uncompressed 32 bits ignore the masks of a V5 header",
         .file = BmpBytes(32, 1, 1).InfoSize(124).Masks({0xFF, 0xFF00, 0xFF0000, 0xFF000000})
             .Row({1, 2, 3, 4}),
         .width = 1, .height = 1, .rgb = Rgb({{3, 2, 1}})},
        // Run-length data, stored bottom row first; what it does not set is black.
        {.name = "RLE8: runs clipped at the row end, padded literal, EOL, delta to the next row, "
                 "EOB",
         .file = BmpBytes(8, 4, 3).Compression(1).Palette(four)
             .Data({3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 1, 3, 0, 2, 2, 1, 1, 2, 0, 1}),
         .width = 4, .height = 3,
         .rgb = Rgb({k, k, k, four[2], four[3], k, k, k, four[1], four[1], four[1], four[2]})},
        {.name = "RLE4: nibble runs, odd literal with its pad byte, run past the row dropped",
         .file = BmpBytes(4, 5, 2).Compression(2).Palette(sixteen)
             .Data({5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 2, 0x89, 0, 1}),
         .width = 5, .height = 2,
         .rgb = Rgb({sixteen[3], sixteen[4], sixteen[5], sixteen[6], sixteen[7], sixteen[1],
                     sixteen[2], sixteen[1], sixteen[2], sixteen[1]})},
        {.name = "RLE8 cut off: what is missing is black, the read is fine",
         .file = BmpBytes(8, 3, 2).Compression(1).Palette(four).Data({2, 1, 0}), .width = 3,
         .height = 2, .rgb = Rgb({k, k, k, four[1], four[1], k})},
        {.name = "RLE8 index beyond the table, delta within the row and far beyond the picture",
         .file = BmpBytes(8, 4, 2).Compression(1).Palette(four)
             .Data({1, 9, 0, 2, 2, 0, 1, 3, 0, 2, 0, 200}),
         .width = 4, .height = 2, .rgb = Rgb({k, k, k, k, k, k, k, four[3]})},
        {.name = "width 0", .file = BmpBytes(24, 0, 3), .width = 0, .height = 3, .rgb = {}},
        {.name = "width 0, 4 bits, a hundred million rows of nothing",
         .file = BmpBytes(4, 0, 100000000), .width = 0, .height = 100000000, .rgb = {}},
    };
    // clang-format on
}

TEST(ReadBmpFile, PixelsInLoaderLayout) {
    for (const auto& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadBmpBytes(c.file);
        EXPECT_EQ(r.status, BmpStatus::Ok);
        EXPECT_THAT(r.texts, IsEmpty());
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        ASSERT_TRUE(r.pixels);
        EXPECT_EQ(*r.pixels, c.rgb);
    }
}

// OpenBmp reads straight into the canonical layout; it must give what swapping red and blue
// and flipping the rows of ReadBmpFile's block gives.
TEST(OpenBmp, CanonicalLayoutEqualsSwappedAndFlippedLoaderLayout) {
    for (const auto& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        Bytes expected = c.rgb;
        if (!expected.empty()) {
            ASSERT_TRUE(SwapRedBlue(expected, c.width, c.height));
            ASSERT_TRUE(FlipRows(expected, c.width * 3, c.height));
        }
        test::ScratchDir dir;
        const std::string path = dir.File("in.bmp");
        test::WriteBytes(path, c.file);
        Picture picture;
        test::RecordingReporter reporter;
        EXPECT_EQ(OpenBmp(picture, path), BmpStatus::Ok);
        ASSERT_TRUE(picture.pixels);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + expected.size()), expected);
    }
}

TEST(OpenBmp, BottomLeftPixelComesFirstBlueFirst) {
    test::ScratchDir dir;
    const std::string path = dir.File("in.bmp");
    test::WriteBytes(path, BmpBytes(24, 2, 2).Rows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
    Picture picture;
    ASSERT_EQ(OpenBmp(picture, path), BmpStatus::Ok);
    EXPECT_EQ(picture.sourceBitDepth, 24);
    EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + 12),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(OpenBmp, FailureLeavesThePictureEmpty) {
    test::ScratchDir dir;
    const std::string good = dir.File("good.bmp");
    const std::string late = dir.File("late.bmp");
    const std::string early = dir.File("early.bmp");
    test::WriteBytes(good, BmpBytes(24, 1, 1).Row({1, 2, 3}));
    test::WriteBytes(late, BmpBytes(8, 4, 3).Row({0, 0, 0, 0}));
    test::WriteBytes(early, BmpBytes(8, 4, 3).Compression(2));
    Picture picture;
    test::RecordingReporter reporter;
    ASSERT_EQ(OpenBmp(picture, good), BmpStatus::Ok);
    EXPECT_EQ(OpenBmp(picture, late), BmpStatus::ReadError);
    EXPECT_FALSE(picture.pixels);
    EXPECT_EQ(picture.width, 4) << "failures after the colour table keep the header's size";
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.sourceBitDepth, 8);
    picture.sourceBitDepth = 24;
    EXPECT_EQ(OpenBmp(picture, early), BmpStatus::Compressed);
    EXPECT_FALSE(picture.pixels);
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_EQ(picture.sourceBitDepth, 24) << "set only once the compression test passed";
    EXPECT_THAT(reporter.texts, ElementsAre("Read error", "We don't support BMP compressed file"));
}

// --- Round trips with files that other programs wrote --------------------------------------

// A small picture with a few distinct colours, written as a binary PPM (RGB, top row first).
test::RgbImage SamplePicture(std::int32_t width, std::int32_t height, int colors) {
    test::RgbImage image{width, height, {}};
    const BmpBytes::Rgb Colors[] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40}, {20, 180, 60},
                                    {30, 40, 220}, {250, 240, 10},  {128, 64, 32}, {7, 99, 201}};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const auto& c = Colors[(x * 3 + y * 5 + x * y) % colors];
            image.rgb.insert(image.rgb.end(), c.begin(), c.end());
        }
    }
    return image;
}

void WritePpm(const std::string& path, const test::RgbImage& image) {
    std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    test::WriteBytes(path, bytes);
}

TEST(ReadBmpFile, ReadsWhatPillowAndImageMagickWrite) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (python3-pil)");
    const bool haveConvert = test::HaveProgram("/usr/bin/convert");
    struct Written {
        std::string name;
        std::string path;
        int bits;  // biBitCount the writer is expected to choose
    };
    std::vector<Written> files;
    std::vector<std::string> pillowJobs;  // source, mode, target
    test::ScratchDir dir;
    for (const std::int32_t width : {1, 2, 3, 5, 9}) {
        const std::string w = std::to_string(width);
        const std::string many = dir.File("colours" + w + ".ppm");
        const std::string two = dir.File("two" + w + ".ppm");
        WritePpm(many, SamplePicture(width, 3, 8));
        WritePpm(two, SamplePicture(width, 3, 2));
        const struct {
            const char* mode;
            int bits;
        } PillowModes[] = {{"RGB", 24}, {"RGBA", 32}, {"P", 8}, {"L", 8}, {"1", 1}};
        for (const auto& m : PillowModes) {
            const std::string out = dir.File(std::string("pillow-") + m.mode + "-" + w + ".bmp");
            pillowJobs.insert(pillowJobs.end(), {many, m.mode, out});
            files.push_back({std::string("Pillow ") + m.mode + ", width " + w, out, m.bits});
        }
        if (!haveConvert) continue;
        const struct {
            const char* name;
            const char* options;
            const std::string& source;
            int bits;
        } MagickWays[] = {
            // clang-format off
            // (ImageMagick's ARGB4444 files are left out: Pillow cannot read them, and
            // ImageMagick reads its own 4-bit channels back as v × 16. The suite's rgba16-4444
            // guards that layout.)
            {"24", "BMP3:", many, 24},
            {"palette", "-type Palette BMP3:", many, 4},
            {"bilevel", "-type Bilevel BMP3:", two, 1},
            {"RLE8", "-type Palette -compress RLE BMP3:", many, 8},
            {"32-bit bit fields with alpha", "-alpha set BMP:", many, 32},
            {"RGB565", "-define bmp:subtype=RGB565 BMP:", many, 16},
            {"RGB555", "-define bmp:subtype=RGB555 BMP:", many, 16},
            {"ARGB1555", "-alpha set -define bmp:subtype=ARGB1555 BMP:", many, 16},
            // clang-format on
        };
        for (const auto& m : MagickWays) {
            const std::string out = dir.File(std::string("magick-") + m.name + "-" + w + ".bmp");
            ASSERT_EQ(test::RunCommand("/usr/bin/convert " + test::ShellQuote(m.source) + " " +
                                       m.options + test::ShellQuote(out)),
                      0);
            files.push_back({std::string("ImageMagick ") + m.name + ", width " + w, out, m.bits});
        }
    }
    ASSERT_TRUE(test::RunPillowScript(
        "import sys\n"
        "from PIL import Image\n"
        "a = sys.argv[1:]\n"
        "for source, mode, target in zip(a[0::3], a[1::3], a[2::3]):\n"
        "    image = Image.open(source)\n"
        "    image = image.quantize(8) if mode == 'P' else image.convert(mode)\n"
        "    image.save(target, 'BMP')\n",
        pillowJobs));
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    const auto expected = test::DecodeAllWithPillow(paths);
    ASSERT_EQ(expected.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const Bytes written = test::ReadBytes(files[i].path);
        ASSERT_GE(written.size(), bmp::InfoHeaderSize + bmp::FileHeaderSize);
        ASSERT_EQ(bmp::Get(written.data(), bmp::BitCount), std::uint32_t(files[i].bits))
            << "the writer chose another depth";
        ASSERT_TRUE(expected[i]);
        const ReadResult r = ReadPath(files[i].path);
        ASSERT_EQ(r.status, BmpStatus::Ok) << ::testing::PrintToString(r.texts);
        EXPECT_EQ(r.width, expected[i]->width);
        EXPECT_EQ(r.height, expected[i]->height);
        EXPECT_TRUE(r.pixels && *r.pixels == expected[i]->rgb);
    }
}

// --- Reading rows one band at a time -------------------------------------------------------

// What a streaming writer does: the layout, then the rows through the decoder. Bands read from
// the top of the picture down, seeking to each, give the picture OpenBmp gives, from a file and
// from a stream in memory alike; rows past the end of a cut file are black in both, though a
// stream in memory cannot be put past its end.
TEST(BmpRowDecoder, BandsFromTheTopEqualTheWholePicture) {
    const struct {
        const char* name;
        Bytes file;
    } Cases[] = {
        // clang-format off
        {"8 bits with filler, bottom-up",
         BmpBytes(8, 3, 5).Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}})},
        {"24 bits without filler, bottom-up",
         BmpBytes(24, 4, 3).Rows({Bytes(12, 1), Bytes(12, 2), Bytes(12, 3)})},
        {"24 bits without filler, bottom-up, cut after its first row",
         BmpBytes(24, 4, 5).Rows({Bytes(12, 1)})},
        {"24 bits without filler, top-down, cut inside its third row",
         BmpBytes(24, 4, -5).Rows({Bytes(12, 1), Bytes(12, 2), Bytes(12, 3)}).DropLast(5)},
        {"24 bits with filler, top-down",
         BmpBytes(24, 1, -4).Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}})},
        {"32-bit bit fields with alpha",
         BmpBytes(32, 2, 3).InfoSize(124).Compression(3)
             .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000})
             .Rows({Le32s({0x80102030, 0xFF405060}), Le32s({0, 0x7F000000}),
                    Le32s({0x01FFFFFF, 0x12345678})})},
        // clang-format on
    };
    for (const auto& c : Cases) {
        test::ScratchDir dir;
        const std::string path = dir.File("in.bmp");
        test::WriteBytes(path, c.file);
        test::RecordingReporter reporter;  // the cut files warn
        Picture picture;
        ASSERT_EQ(OpenBmp(picture, path), BmpStatus::Ok) << c.name;
        const Bytes whole(picture.pixels.get(),
                          picture.pixels.get() + std::size_t(picture.width) * picture.height * 3);

        for (const bool inMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inMemory ? ", in memory" : ", from a file"));
            // Opened for reading only: the bytes are never written through it.
            const FileHandle file(
                inMemory ? ::fmemopen(const_cast<std::uint8_t*>(c.file.data()), c.file.size(), "rb")
                         : std::fopen(path.c_str(), "rb"));
            ASSERT_TRUE(file);
            BmpLayout layout;
            std::int32_t depth = 0;
            ASSERT_EQ(OpenBmpLayout(file.get(), layout, depth), BmpStatus::Ok);
            BmpRowDecoder decoder(file.get(), layout);
            ASSERT_EQ(decoder.Start(), BmpStatus::Ok);
            ASSERT_TRUE(decoder.CanSeek());
            const std::size_t rowBytes = layout.RowBytes();
            const auto height = static_cast<std::size_t>(layout.height);
            Bytes bottomUp(whole.size());
            for (std::size_t top = 0; top < height; top += 2) {
                const std::size_t count = std::min<std::size_t>(2, height - top);
                const std::size_t first = layout.topDown ? top : height - top - count;
                ASSERT_TRUE(decoder.SeekRow(first)) << "row " << first;
                Bytes band(count * rowBytes);
                ASSERT_EQ(decoder.ReadRows(band.data(), count), BmpStatus::Ok);
                EXPECT_EQ(decoder.NextRow(), first + count);
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t canonical = height - 1 - layout.ImageRow(first + k);
                    std::copy_n(band.begin() + k * rowBytes, rowBytes,
                                bottomUp.begin() + canonical * rowBytes);
                }
            }
            EXPECT_EQ(bottomUp, whole);
            EXPECT_FALSE(decoder.SeekRow(height + 1));
        }
    }
}

TEST(BmpRowDecoder, RunLengthRowsComeInOrderOnlyAndRowsPastTheEndAreBlack) {
    test::ScratchDir dir;
    const std::string path = dir.File("rle.bmp");
    test::WriteBytes(path, BmpBytes(8, 2, 2).Compression(1).Data({2, 255, 0, 0, 1, 128, 0, 1}));
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    BmpLayout layout;
    std::int32_t depth = 0;
    ASSERT_EQ(OpenBmpLayout(file.get(), layout, depth), BmpStatus::Ok);
    EXPECT_EQ(layout.kind, BmpPixelKind::Rle8);
    BmpRowDecoder decoder(file.get(), layout);
    ASSERT_EQ(decoder.Start(), BmpStatus::Ok);
    EXPECT_FALSE(decoder.CanSeek());
    EXPECT_FALSE(decoder.SeekRow(1));
    Bytes rows(3 * 6, 0x55);
    ASSERT_EQ(decoder.ReadRows(rows.data(), 1), BmpStatus::Ok);
    ASSERT_EQ(decoder.ReadRows(rows.data() + 6, 2), BmpStatus::Ok);
    EXPECT_EQ(rows,
              (Bytes{255, 255, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BmpRowDecoder, ACutOffRowFailsOnceWithOneMessage) {
    test::ScratchDir dir;
    const std::string path = dir.File("cut.bmp");
    // Not a regular file, so the decoder cannot tell beforehand that the rows are missing.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const Bytes bytes = BmpBytes(8, 4, 2).Row({1, 2, 3, 4}).DropLast(1);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ::_exit(0);
    }
    test::RecordingReporter reporter;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    BmpLayout layout;
    std::int32_t depth = 0;
    ASSERT_EQ(OpenBmpLayout(file.get(), layout, depth), BmpStatus::Ok);
    BmpRowDecoder decoder(file.get(), layout);
    ASSERT_EQ(decoder.Start(), BmpStatus::Ok);
    EXPECT_FALSE(decoder.CanSeek());
    Bytes rows(2 * 12);
    EXPECT_EQ(decoder.ReadRows(rows.data(), 2), BmpStatus::ReadError);
    EXPECT_EQ(decoder.ReadRows(rows.data(), 1), BmpStatus::ReadError);
    EXPECT_THAT(reporter.texts, ElementsAre("Read error"));
    int status = 0;
    ::waitpid(writer, &status, 0);
}

// --- The public BMP suite ------------------------------------------------------------------

// The suite's files and its reference pictures, or a failure when they cannot be had. Only a
// developer without them may skip; CI fails.
#define REQUIRE_SUITE(suite)                                                            \
    const auto corpus##suite = test::CorpusDir();                                       \
    if (!corpus##suite || !fs::is_directory(*corpus##suite / "bmpsuite")) {             \
        if (std::getenv("CI") != nullptr) FAIL() << "the BMP suite is missing from CI"; \
        GTEST_SKIP() << "no BMP suite";                                                 \
    }                                                                                   \
    const fs::path suite = *corpus##suite / "bmpsuite"

// What our widening rule (v × 255 / (2^n - 1), rounded down) gives for the n-bit values v whose
// exact widening lies within 1 of `reference`. The suite's references widen by rounding, but not
// all the same way (rgba32-61754 has 3 → 24 and 4 → 33 in its 5-bit channel), so a reference
// value only says where the exact value lies. Widths that divide 255 evenly (1, 2, 4, 8 bits)
// leave one candidate, the reference itself.
std::vector<unsigned> OursFor(unsigned bits, unsigned reference) {
    if (bits == 0) return {0};
    const std::int64_t max = (std::int64_t{1} << bits) - 1;
    const std::int64_t r = reference;
    std::vector<unsigned> ours;
    for (std::int64_t v = std::max<std::int64_t>(0, (r - 1) * max / 255);
         v <= std::min(max, (r + 1) * max / 255 + 1); ++v) {
        if (std::abs(v * 255 - r * max) >= max) continue;
        const auto value = static_cast<unsigned>(v * 255 / max);
        if (std::find(ours.begin(), ours.end(), value) == ours.end()) ours.push_back(value);
    }
    return ours;
}

unsigned OverWhite(unsigned c, unsigned a) { return (c * a + 255 * (255 - a) + 127) / 255; }

// Whether our picture equals the reference (RGB and alpha, top row first) up to the widening
// rule of each channel, with the alpha composited over white. The first difference, if any.
::testing::AssertionResult MatchesReference(const Bytes& ours, const test::RgbImage& rgb,
                                            const Bytes& alpha,
                                            const std::array<unsigned, 4>& bits) {
    if (ours.size() != rgb.rgb.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::size_t pixel = i / 3;
        const unsigned a = alpha.empty() ? 255 : alpha[pixel];
        // A transparent pixel is white whatever colour it holds (a colour key, for one).
        const auto candidates =
            a == 0 ? std::vector<unsigned>{0} : OursFor(bits[i % 3], rgb.rgb[i]);
        const bool found = std::any_of(candidates.begin(), candidates.end(),
                                       [&](unsigned w) { return OverWhite(w, a) == ours[i]; });
        if (!found) {
            return ::testing::AssertionFailure()
                   << "pixel " << pixel % rgb.width << "," << pixel / rgb.width << " channel "
                   << i % 3 << ": ours " << int(ours[i]) << ", reference " << int(rgb.rgb[i])
                   << " alpha " << a;
        }
    }
    return ::testing::AssertionSuccess();
}

struct SuiteCase {
    const char* file;
    BmpStatus status = BmpStatus::Ok;
    const char* reference = nullptr;           // in html/, for files read as Ok
    std::array<unsigned, 4> bits{8, 8, 8, 0};  // red, green, blue, alpha bits of the file
    const char* text = nullptr;                // the message of a refused file
};

constexpr std::array<unsigned, 4> Bits555{5, 5, 5, 0};

// Every file of g/ and q/, each with the outcome bmpsuite.html allows and we chose (for the RLE
// files with undefined pixels, the black reference), and the files of b/ and x/ whose outcome
// our own choices decide.
const SuiteCase SuiteCases[] = {
    {.file = "g/pal1.bmp", .reference = "pal1.png"},
    {.file = "g/pal1bg.bmp", .reference = "pal1bg.png"},
    {.file = "g/pal1wb.bmp", .reference = "pal1.png"},
    {.file = "g/pal4.bmp", .reference = "pal4.png"},
    {.file = "g/pal4gs.bmp", .reference = "pal4gs.png"},
    {.file = "g/pal4rle.bmp", .reference = "pal4.png"},
    {.file = "g/pal8-0.bmp", .reference = "pal8.png"},
    {.file = "g/pal8.bmp", .reference = "pal8.png"},
    {.file = "g/pal8gs.bmp", .reference = "pal8gs.png"},
    {.file = "g/pal8nonsquare.bmp", .reference = "pal8nonsquare-e.png"},
    {.file = "g/pal8os2.bmp", .reference = "pal8.png"},
    {.file = "g/pal8rle.bmp", .reference = "pal8.png"},
    {.file = "g/pal8topdown.bmp", .reference = "pal8.png"},
    {.file = "g/pal8v4.bmp", .reference = "pal8.png"},
    {.file = "g/pal8v5.bmp", .reference = "pal8.png"},
    {.file = "g/pal8w124.bmp", .reference = "pal8w124.png"},
    {.file = "g/pal8w125.bmp", .reference = "pal8w125.png"},
    {.file = "g/pal8w126.bmp", .reference = "pal8w126.png"},
    {.file = "g/rgb16-565.bmp", .reference = "rgb16-565.png", .bits = {5, 6, 5, 0}},
    {.file = "g/rgb16-565pal.bmp", .reference = "rgb16-565.png", .bits = {5, 6, 5, 0}},
    {.file = "g/rgb16.bmp", .reference = "rgb16.png", .bits = Bits555},
    {.file = "g/rgb16bfdef.bmp", .reference = "rgb16.png", .bits = Bits555},
    {.file = "g/rgb24.bmp", .reference = "rgb24.png"},
    {.file = "g/rgb24pal.bmp", .reference = "rgb24.png"},
    {.file = "g/rgb32.bmp", .reference = "rgb24.png"},
    {.file = "g/rgb32bf.bmp", .reference = "rgb24.png"},
    {.file = "g/rgb32bfdef.bmp", .reference = "rgb24.png"},
    {.file = "q/pal1huffmsb.bmp",
     .status = BmpStatus::Compressed,
     .text = "BMP with Huffman 1D compression is not supported"},
    {.file = "q/pal1p1.bmp", .reference = "pal1p1.png"},
    {.file = "q/pal2.bmp", .reference = "pal2.png"},
    {.file = "q/pal2color.bmp", .reference = "pal2color.png"},
    {.file = "q/pal4rlecut.bmp", .reference = "pal4rlecut-b.png"},
    {.file = "q/pal4rletrns.bmp", .reference = "pal4rletrns-b.png"},
    {.file = "q/pal8offs.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2-hs.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2-sz.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2sp.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2v2-16.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2v2-40sz.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2v2-sz.bmp", .reference = "pal8.png"},
    {.file = "q/pal8os2v2.bmp", .reference = "pal8.png"},
    {.file = "q/pal8oversizepal.bmp", .reference = "pal8.png"},
    {.file = "q/pal8rlecut.bmp", .reference = "pal8rlecut-b.png"},
    {.file = "q/pal8rletrns.bmp", .reference = "pal8rletrns-b.png"},
    {.file = "q/rgb16-231.bmp", .reference = "rgb16-231.png", .bits = {2, 3, 1, 0}},
    {.file = "q/rgb16-3103.bmp", .reference = "rgb16-3103.png", .bits = {3, 10, 3, 0}},
    {.file = "q/rgb16faketrns.bmp", .reference = "rgb16.png", .bits = Bits555},
    {.file = "q/rgb24jpeg.bmp",
     .status = BmpStatus::Compressed,
     .text = "BMP with embedded JPEG data is not supported"},
    {.file = "q/rgb24largepal.bmp", .reference = "rgb24.png"},
    {.file = "q/rgb24lprof.bmp", .reference = "rgb24.png"},
    {.file = "q/rgb24png.bmp",
     .status = BmpStatus::Compressed,
     .text = "BMP with embedded PNG data is not supported"},
    {.file = "q/rgb24rle24.bmp",
     .status = BmpStatus::Compressed,
     .text = "BMP with RLE24 compression is not supported"},
    {.file = "q/rgb32-111110.bmp", .reference = "rgb24.png", .bits = {11, 11, 10, 0}},
    {.file = "q/rgb32-7187.bmp", .reference = "rgb32-7187.png", .bits = {7, 18, 7, 0}},
    {.file = "q/rgb32-xbgr.bmp", .reference = "rgb24.png"},
    {.file = "q/rgb32fakealpha.bmp", .reference = "rgb24.png"},
    {.file = "q/rgb32h52.bmp", .reference = "rgb24.png"},
    {.file = "q/rgba16-1924.bmp", .reference = "rgba16-1924.png", .bits = {1, 9, 2, 4}},
    {.file = "q/rgba16-4444.bmp", .reference = "rgba16-4444.png", .bits = {4, 4, 4, 4}},
    {.file = "q/rgba16-5551.bmp", .reference = "rgba16-5551.png", .bits = {5, 5, 5, 1}},
    {.file = "q/rgba32-1.bmp", .reference = "rgba32.png", .bits = {8, 8, 8, 8}},
    {.file = "q/rgba32-1010102.bmp", .reference = "rgba32-1010102.png", .bits = {10, 10, 10, 2}},
    {.file = "q/rgba32-2.bmp", .reference = "rgba32.png", .bits = {8, 8, 8, 8}},
    {.file = "q/rgba32-61754.bmp", .reference = "rgba32-61754.png", .bits = {6, 17, 5, 4}},
    {.file = "q/rgba32-81284.bmp", .reference = "rgba32-81284.png", .bits = {8, 12, 8, 4}},
    {.file = "q/rgba32abf.bmp", .reference = "rgba32.png", .bits = {8, 8, 8, 8}},
    {.file = "q/rgba32h56.bmp", .reference = "rgba32.png", .bits = {8, 8, 8, 8}},
    {.file = "q/rgba64.bmp",
     .status = BmpStatus::Unsupported,
     .text = "64-bit BMP files are not supported"},
    {.file = "b/badbitcount.bmp",
     .status = BmpStatus::Unsupported,
     .text = "Unsupported BMP format"},
    {.file = "b/badheadersize.bmp", .reference = "pal1.png"},
    {.file = "b/badpalettesize.bmp", .status = BmpStatus::ReadError, .text = "Read error"},
    {.file = "b/badrle.bmp"},
    {.file = "b/badrle4.bmp"},
    {.file = "b/badrle4bis.bmp"},
    {.file = "b/badrle4ter.bmp"},
    {.file = "b/badrlebis.bmp"},
    {.file = "b/badrleter.bmp"},
    {.file = "b/badwidth.bmp", .status = BmpStatus::Unsupported, .text = "Unsupported BMP format"},
    {.file = "b/reallybig.bmp", .status = BmpStatus::Unsupported, .text = "Unsupported BMP format"},
    {.file = "b/rgb16-880.bmp", .reference = "rgb16-880.png", .bits = {8, 8, 0, 0}},
    {.file = "b/rletopdown.bmp",
     .status = BmpStatus::Compressed,
     .text = "A run-length compressed BMP file cannot be top-down"},
    {.file = "b/shortfile.bmp", .status = BmpStatus::ReadError, .text = "Read error"},
    {.file = "x/ba-bm.bmp", .status = BmpStatus::NotBmp},
};

// The references as Pillow decodes them: RGB and, for pictures with transparency, alpha.
struct Reference {
    test::RgbImage rgb;
    Bytes alpha;  // one byte per pixel; empty when opaque
};

std::vector<std::optional<Reference>> DecodeReferences(const std::vector<std::string>& paths) {
    test::ScratchDir dir;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        arguments.insert(arguments.end(), {paths[i], dir.File(std::to_string(i) + ".ppm"),
                                           dir.File(std::to_string(i) + ".pgm")});
    }
    const bool ran = test::RunPillowScript(
        "import sys\n"
        "from PIL import Image\n"
        "a = sys.argv[1:]\n"
        "for source, rgb, alpha in zip(a[0::3], a[1::3], a[2::3]):\n"
        "    if not source:\n"
        "        continue\n"
        "    image = Image.open(source).convert('RGBA')\n"
        "    image.convert('RGB').save(rgb, 'PPM')\n"
        "    image.getchannel('A').save(alpha, 'PPM')\n",
        arguments);
    std::vector<std::optional<Reference>> references(paths.size());
    if (!ran) return references;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto rgb = test::ReadPnm(arguments[3 * i + 1]);
        auto alpha = test::ReadPnm(arguments[3 * i + 2]);
        if (!rgb || !alpha) continue;
        Reference r{std::move(*rgb), {}};
        for (std::size_t p = 0; p < alpha->rgb.size(); p += 3) r.alpha.push_back(alpha->rgb[p]);
        if (std::all_of(r.alpha.begin(), r.alpha.end(), [](auto v) { return v == 255; })) {
            r.alpha.clear();
        }
        references[i] = std::move(r);
    }
    return references;
}

TEST(BmpSuite, EveryFileReadsAsItsReferenceOrIsRefusedWithItsReason) {
    REQUIRE_SUITE(suite);
    ASSERT_TRUE(test::HavePillow()) << "Pillow (python3-pil) is needed for the references";
    std::vector<std::string> referencePaths;
    for (const auto& c : SuiteCases) {
        referencePaths.push_back(c.reference ? (suite / "html" / c.reference).string() : "");
    }
    const auto references = DecodeReferences(referencePaths);
    int goodRead = 0, questionableRead = 0;
    for (std::size_t i = 0; i < std::size(SuiteCases); ++i) {
        const SuiteCase& c = SuiteCases[i];
        SCOPED_TRACE(c.file);
        const ReadResult r = ReadPath((suite / c.file).string());
        ASSERT_EQ(r.status, c.status) << ::testing::PrintToString(r.texts);
        if (c.status != BmpStatus::Ok) {
            EXPECT_EQ(r.texts,
                      c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
            EXPECT_FALSE(r.pixels);
            continue;
        }
        EXPECT_THAT(r.texts, IsEmpty());
        ASSERT_TRUE(r.pixels);
        const std::string file = c.file;
        goodRead += file.starts_with("g/");
        questionableRead += file.starts_with("q/");
        if (c.reference == nullptr) continue;
        const auto& reference = references[i];
        ASSERT_TRUE(reference) << c.reference << " could not be decoded";
        EXPECT_EQ(r.width, reference->rgb.width);
        EXPECT_EQ(r.height, reference->rgb.height);
        EXPECT_TRUE(MatchesReference(*r.pixels, reference->rgb, reference->alpha, c.bits))
            << "against " << c.reference;
    }
    EXPECT_EQ(goodRead, 27);
    EXPECT_EQ(questionableRead, 36);
}

// The table holds every file of g/ and q/, so that a file added to the suite gets a row.
TEST(BmpSuite, TheTableHoldsEveryGoodAndQuestionableFile) {
    REQUIRE_SUITE(suite);
    std::vector<std::string> inTable;
    for (const auto& c : SuiteCases) inTable.emplace_back(c.file);
    for (const char* folder : {"g", "q"}) {
        for (const auto& name : test::Listing(suite / folder)) {
            const std::string file = std::string(folder) + "/" + name;
            EXPECT_NE(std::find(inTable.begin(), inTable.end(), file), inTable.end()) << file;
        }
    }
}

// Every file of the suite either reads or is refused with exactly one message (a file that
// does not start with "BM" with none).
TEST(BmpSuite, EveryFileReadsOrIsRefusedWithOneMessage) {
    REQUIRE_SUITE(suite);
    int files = 0;
    for (const char* folder : {"g", "q", "b", "x"}) {
        for (const auto& entry : fs::directory_iterator(suite / folder)) {
            if (entry.path().extension() != ".bmp") continue;
            SCOPED_TRACE(entry.path().string());
            ++files;
            const ReadResult r = ReadPath(entry.path().string());
            if (r.status == BmpStatus::Ok) {
                EXPECT_TRUE(r.pixels);
                EXPECT_THAT(r.texts, IsEmpty());
            } else {
                EXPECT_FALSE(r.pixels);
                EXPECT_EQ(r.texts.size(), r.status == BmpStatus::NotBmp ? 0u : 1u);
            }
        }
    }
    EXPECT_GT(files, 80);
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// With the address space held to what the process uses plus 64 MB, no file may fail for want
// of memory: nothing is allocated that the file cannot back. The suite's files, and headers
// whose sizes could tempt a reader into allocating.
TEST(ReadBmpFile, NoFileNeedsMoreMemoryThanItHolds) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer reserves address space itself";
    test::ScratchDir dir;
    const struct {
        const char* name;
        Bytes file;
    } Built[] = {
        // clang-format off
        {"height 0, 32 bits, 686 million wide", BmpBytes(32, 686483839, 0)},
        {"8 bits, 100 million colours", BmpBytes(8, 2, 1).ColorsUsed(100000000).Row({0, 1})},
        {"8 bits, 2 GB of rows declared", BmpBytes(8, 46340, 46340).Row({0})},
        {"32 bits, 536 million wide", BmpBytes(32, 536870911, 1).Row({0, 0, 0, 0})},
        // clang-format on
    };
    std::vector<std::string> paths;
    for (const auto& b : Built) {
        paths.push_back(dir.File(std::string(b.name) + ".bmp"));
        test::WriteBytes(paths.back(), b.file);
    }
    if (const auto corpus = test::CorpusDir(); corpus && fs::is_directory(*corpus / "bmpsuite")) {
        for (const char* folder : {"g", "q", "b"}) {
            for (const auto& entry : fs::directory_iterator(*corpus / "bmpsuite" / folder)) {
                paths.push_back(entry.path().string());
            }
        }
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = AddressSpaceInUse() + (64u << 20);
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(255);
        test::RecordingReporter reporter;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Picture picture;
            if (OpenBmp(picture, paths[i]) == BmpStatus::OutOfMemory) ::_exit(1 + (i % 200));
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, 255) << "could not limit the address space";
    EXPECT_EQ(code, 0) << paths[static_cast<std::size_t>(code - 1)]
                       << " asked for memory it cannot back";
}

}  // namespace
}  // namespace pixelbay
