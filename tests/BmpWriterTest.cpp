// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bmp/BmpFormat.h"
#include "bmp/BmpWriter.h"
#include "image/PixelOps.h"
#include "quantize/ColorQuantizer.h"
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"
#include "stages/PaletteRows.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The file header and the 40-byte info header.
constexpr std::size_t HeaderSize = bmp::FileHeaderSize + bmp::InfoHeaderSize;

// The 54 header bytes as the format lays them out, field by field (fields not named are 0).
Bytes Header(std::uint32_t fileSize, std::uint32_t offBits, std::int32_t width, std::int32_t height,
             std::uint16_t bits, std::uint32_t imageSize, std::uint32_t colors) {
    Bytes out(HeaderSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    bmp::Put(out.data(), bmp::FileSize, fileSize);
    bmp::Put(out.data(), bmp::PixelOffset, offBits);
    bmp::Put(out.data(), bmp::InfoSize, bmp::InfoHeaderSize);
    bmp::Put(out.data(), bmp::Width, static_cast<std::uint32_t>(width));
    bmp::Put(out.data(), bmp::Height, static_cast<std::uint32_t>(height));
    bmp::Put(out.data(), bmp::Planes, 1);
    bmp::Put(out.data(), bmp::BitCount, bits);
    bmp::Put(out.data(), bmp::ImageSize, imageSize);
    bmp::Put(out.data(), bmp::ColorsUsed, colors);
    bmp::Put(out.data(), bmp::ColorsImportant, colors);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Picture MakePicture(std::int32_t width, std::int32_t height, const Bytes& canonical) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = AllocateBlock(canonical.size());
    std::copy(canonical.begin(), canonical.end(), picture.pixels.get());
    return picture;
}

// A canonical picture with a spread of colours that differ from pixel to pixel.
Bytes SampleCanonical(std::int32_t width, std::int32_t height, unsigned seed) {
    Bytes pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

// A canonical picture of at most `colours` colours (up to 256), far enough apart that every
// quantizer keeping that many colours stores each of them exactly: whatever such a writer does,
// the file must give back the picture itself.
Bytes FewColors(std::int32_t width, std::int32_t height, int colors) {
    Bytes pixels;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const int k = (x * 5 + y * 3) % colors;
            pixels.push_back(static_cast<std::uint8_t>((k & 7) * 36));
            pixels.push_back(static_cast<std::uint8_t>(((k >> 3) & 7) * 36));
            pixels.push_back(static_cast<std::uint8_t>(((k >> 6) & 3) * 85));
        }
    }
    return pixels;
}

struct Written {
    bool ok = false;
    std::vector<std::string> texts;
    Bytes file;
    bool exists = false;
};

Written WriteWith(const std::function<bool(const std::string&)>& write) {
    test::ScratchDir dir;
    const std::string path = dir.File("out.bmp");
    test::RecordingReporter reporter;
    Written w;
    w.ok = write(path);
    w.texts = reporter.texts;
    w.exists = fs::exists(path);
    if (w.exists) w.file = test::ReadBytes(path);
    return w;
}

TEST(BmpWriter, ExactFileBytes) {
    const std::array<std::uint8_t, 8> twoEntries{10, 20, 30, 99, 200, 100, 50, 99};
    std::array<std::uint8_t, 1024> sixteen;  // entries 0 to 15 red = index; the rest white
    sixteen.fill(0xFF);
    for (int i = 0; i < 16; ++i) {
        sixteen[4 * i] = static_cast<std::uint8_t>(i);
        sixteen[4 * i + 1] = sixteen[4 * i + 2] = 0;
    }
    Bytes sixteenInFile;
    for (int i = 0; i < 16; ++i)
        sixteenInFile.insert(sixteenInFile.end(), {0, 0, std::uint8_t(i), 0});
    const Bytes idx10{1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
    const Bytes idx3{1, 2, 3};
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
        Bytes file;
    } Cases[] = {
        // clang-format off
        {"24 bits, 1x2: 3 pixel bytes and 1 zero byte per row",
         [](const std::string& p) {
             return WriteBmp24File(p, Bytes{1, 2, 3, 4, 5, 6}.data(), 1, 2);
         },
         Concat({Header(62, 54, 1, 2, 24, 0, 0), {1, 2, 3, 0, 4, 5, 6, 0}})},
        {"24 bits, 4x1: no filler",
         [](const std::string& p) {
             const Bytes px{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return WriteBmp24File(p, px.data(), 4, 1);
         },
         Concat({Header(66, 54, 4, 1, 24, 0, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}})},
        {"24 bits, 0x0", [](const std::string& p) { return WriteBmp24File(p, nullptr, 0, 0); },
         Header(54, 54, 0, 0, 24, 0, 0)},
        {"1 bit, 10x1: pixels 8 and 9 in bits 7 and 6 of the second byte",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx10.data(), 10, 1, 1, 2, twoEntries);
         },
         Concat({Header(66, 62, 10, 1, 1, 4, 2),
                 {30, 20, 10, 0, 50, 100, 200, 0},
                 {0b10110000, 0b01000000, 0, 0}})},
        {"4 bits, 3x1: (p0 x 16 + p1), (p2 x 16), 0, 0",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx3.data(), 3, 1, 4, 16, sixteen);
         },
         Concat({Header(122, 118, 3, 1, 4, 4, 16), sixteenInFile, {0x12, 0x30, 0, 0}})},
        {"4 bits: more entries than 4 bits index are cut to 16",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx3.data(), 3, 1, 4, 300, sixteen);
         },
         Concat({Header(122, 118, 3, 1, 4, 4, 16), sixteenInFile, {0x12, 0x30, 0, 0}})},
        {"1 bit, negative entry count: no palette",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx3.data(), 3, 1, 1, -5, twoEntries);
         },
         Concat({Header(58, 54, 3, 1, 1, 4, 0), {0b10100000, 0, 0, 0}})},
        {"8 bits, 5x2: rows of 5 bytes and 3 filler",
         [](const std::string& p) {
             const Bytes idx{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
             std::array<std::uint8_t, 1024> palette{};
             return WriteBmpIndexedFile(p, idx.data(), 5, 2, 8, 256, palette);
         },
         Concat({Header(1094, 1078, 5, 2, 8, 16, 256),
                 Bytes(1024, 0),
                 {0, 1, 2, 3, 4, 0, 0, 0, 5, 6, 7, 8, 9, 0, 0, 0}})},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Written w = WriteWith(c.write);
        EXPECT_TRUE(w.ok);
        EXPECT_THAT(w.texts, IsEmpty());
        EXPECT_EQ(w.file, c.file);
    }
}

std::vector<std::uint8_t> PaletteOf(const Bytes& file, int entries) {
    const auto table = file.begin() + HeaderSize;
    return std::vector<std::uint8_t>(table, table + bmp::ColorEntrySize * entries);
}

TEST(WriteBmpIndexed, GreyPalettesAndIndices) {
    // Canonical pixels (blue, green, red) with Luminance 0, 126, 128, 255 and 72.
    const Bytes pixels{0, 0, 0, 127, 127, 127, 128, 128, 128, 255, 255, 255, 10, 20, 200};
    const struct {
        const char* name;
        int bits;
        int count;
        std::vector<int> levels;  // grey of palette entries 0, 1, ...; the rest of 2^bits are 0
        Bytes pixelBytes;         // the stored row
    } Cases[] = {
        // clang-format off
        {.name = "8 bits, 256 levels: index = Luminance", .bits = 8, .count = 256, .levels = {},
         .pixelBytes = {0, 126, 128, 255, 72, 0, 0, 0}},
        {.name = "8 bits, 100 levels", .bits = 8, .count = 100, .levels = {},
         .pixelBytes = {0, 49, 50, 99, 28, 0, 0, 0}},
        {.name = "1 bit: 0 and 128, Luminance 128 and up gives 1", .bits = 1, .count = 2,
         .levels = {0, 128}, .pixelBytes = {0b00110000, 0, 0, 0}},
        {.name = "1 bit, 256 asked: 2 levels", .bits = 1, .count = 256, .levels = {0, 128},
         .pixelBytes = {0b00110000, 0, 0, 0}},
        {.name = "4 bits, 16 levels", .bits = 4, .count = 16,
         .levels = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240},
         .pixelBytes = {0x07, 0x8F, 0x40, 0}},
        {.name = "4 bits, 0 levels: black", .bits = 4, .count = 0, .levels = {},
         .pixelBytes = {0, 0, 0, 0}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        Picture picture = MakePicture(5, 1, pixels);
        const Written w = WriteWith([&](const std::string& p) {
            return WriteBmpIndexed(picture, p, c.bits, c.count, true);
        });
        ASSERT_TRUE(w.ok);
        const int entries = 1 << c.bits;
        ASSERT_EQ(w.file.size(), HeaderSize + 4 * entries + c.pixelBytes.size());
        EXPECT_EQ(bmp::Get(w.file.data(), bmp::ColorsUsed), std::uint32_t(entries))
            << "biClrUsed is 2^bits whatever the count";
        std::vector<std::uint8_t> expectedPalette(4 * entries, 0);
        std::vector<int> levels = c.levels;
        if (c.bits == 8) {
            for (int i = 0; i < c.count; ++i) levels.push_back(i * 256 / c.count);
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            for (int k = 0; k < 3; ++k) expectedPalette[4 * i + k] = std::uint8_t(levels[i]);
        }
        EXPECT_EQ(PaletteOf(w.file, entries), expectedPalette);
        EXPECT_EQ(Bytes(w.file.end() - c.pixelBytes.size(), w.file.end()), c.pixelBytes);
        EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + pixels.size()), pixels)
            << "the picture itself stays in colour";
    }
}

TEST(WriteBmpIndexed, QuantizedColorIsStoredBlueGreenRed) {
    // Every pixel blue 10, green 20, red 30.
    Bytes pixels;
    for (int i = 0; i < 6; ++i) pixels.insert(pixels.end(), {10, 20, 30});
    Picture picture = MakePicture(3, 2, pixels);
    const Written w =
        WriteWith([&](const std::string& p) { return WriteBmpIndexed(picture, p, 4, 16, false); });
    ASSERT_TRUE(w.ok);
    EXPECT_THAT(w.texts, IsEmpty());
    ASSERT_EQ(w.file.size(), 54u + 64 + 8);
    EXPECT_THAT(PaletteOf(w.file, 2), ElementsAre(10, 20, 30, 0, 0, 0, 0, 0));
    EXPECT_EQ(Bytes(w.file.end() - 8, w.file.end()), Bytes(8, 0));
}

TEST(WriteBmp24, GrayscaleTurnsThePictureGrey) {
    Picture picture = MakePicture(1, 1, {10, 20, 200});
    const Written w = WriteWith([&](const std::string& p) { return WriteBmp24(picture, p, true); });
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(Bytes(picture.pixels.get(), picture.pixels.get() + 3), (Bytes{72, 72, 72}));
    EXPECT_EQ(Bytes(w.file.begin() + HeaderSize, w.file.end()), (Bytes{72, 72, 72, 0}));
}

// What each writer should have stored, as Pillow reports it (RGB, top row first).
struct RoundTrip {
    std::string name;
    std::string path;
    Bytes expected;
};

// Pillow reads each file of `trips` as the pixels meant.
void ExpectPillowReads(const std::vector<RoundTrip>& trips) {
    std::vector<std::string> paths;
    for (const auto& t : trips) paths.push_back(t.path);
    const auto decoded = test::DecodeAllWithPillow(paths);
    ASSERT_EQ(decoded.size(), trips.size());
    for (std::size_t i = 0; i < trips.size(); ++i) {
        SCOPED_TRACE(trips[i].name);
        ASSERT_TRUE(decoded[i]) << "Pillow could not read the file";
        EXPECT_EQ(decoded[i]->rgb, trips[i].expected);
    }
}

TEST(BmpWriter, PillowReadsThePixelsWeMeant) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (python3-pil)");
    test::ScratchDir dir;
    test::RecordingReporter reporter;
    std::vector<RoundTrip> trips;
    const std::int32_t height = 3;
    for (std::int32_t width = 1; width <= 9; ++width) {
        const Bytes source = SampleCanonical(width, height, static_cast<unsigned>(width));
        for (const bool grey : {false, true}) {
            const std::string w = std::to_string(width) + (grey ? " grey" : " colour");
            {
                Picture picture = MakePicture(width, height, source);
                const std::string path = dir.File("24-" + std::to_string(trips.size()) + ".bmp");
                ASSERT_TRUE(WriteBmp24(picture, path, grey));
                Bytes meant = source;
                if (grey) MakeGray(meant, width, height);
                trips.push_back({"24 bits, width " + w, path,
                                 test::CanonicalToRgb(meant.data(), width, height)});
            }
            const std::pair<int, int> Depths[] = {{8, 256}, {8, 37}, {4, 16}, {1, 2}, {1, 256}};
            for (const auto& [bits, count] : Depths) {
                const int levels = std::min(count, 1 << bits);
                // Grey: the picture's greys put on `levels` evenly spaced levels, level i being
                // i * 256 / levels. Colour: a picture that needs no more colours than the file
                // may hold, which must come back unchanged.
                const Bytes input = grey ? source : FewColors(width, height, levels);
                Picture picture = MakePicture(width, height, input);
                const std::string path = dir.File("ix-" + std::to_string(trips.size()) + ".bmp");
                ASSERT_TRUE(WriteBmpIndexed(picture, path, bits, count, grey));
                Bytes meant = input;
                if (grey) {
                    MakeGray(meant, width, height);
                    for (auto& byte : meant) byte = (byte * levels / 256) * 256 / levels;
                }
                trips.push_back({std::to_string(bits) + " bits, " + std::to_string(count) +
                                     " colours, width " + w,
                                 path, test::CanonicalToRgb(meant.data(), width, height)});
            }
        }
    }
    EXPECT_THAT(reporter.texts, IsEmpty());
    ExpectPillowReads(trips);
}

TEST(BmpWriter, FailuresAndTheirMessages) {
    test::ScratchDir scratch;
    const std::string missingDir = scratch.File("no/such/dir/out.bmp");
    const std::string aDirectory = scratch.path().string();
    const Bytes idx{1, 2, 3};
    const std::array<std::uint8_t, 64> palette{};
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
        std::vector<std::string> texts;
    } Cases[] = {
        // clang-format off
        {"24 bits, no picture",
         [](const std::string& p) {
             Picture none;
             return WriteBmp24(none, p, false);
         },
         {"No Image!"}},
        {"indexed, no picture",
         [](const std::string& p) {
             Picture none;
             return WriteBmpIndexed(none, p, 8, 256, true);
         },
         {"No Image!"}},
        {"indexed file writer asked for 24 bits",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx.data(), 3, 1, 24, 0, palette);
         },
         {"We don't do 24-bit files in here, sorry"}},
        {"3 bits overflow a byte at the third pixel",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx.data(), 3, 1, 3, 8, palette);
         },
         {"Error : nBits > 8????"}},
        {"16 bits",
         [&](const std::string& p) {
             return WriteBmpIndexedFile(p, idx.data(), 3, 1, 16, 0, palette);
         },
         {"Error : nBits > 8????"}},
        {"24 bits into a missing directory",
         [&](const std::string&) { return WriteBmp24File(missingDir, idx.data(), 1, 1); },
         {"Can't open file for writing"}},
        {"indexed into a missing directory",
         [&](const std::string&) {
             return WriteBmpIndexedFile(missingDir, idx.data(), 3, 1, 8, 16, palette);
         },
         {"Can't open file for writing"}},
        {"24 bits onto a directory",
         [&](const std::string&) { return WriteBmp24File(aDirectory, idx.data(), 1, 1); },
         {"Can't open file for writing"}},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const Written w = WriteWith(c.write);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.texts, c.texts);
        EXPECT_FALSE(w.exists) << "no file is left behind";
    }
    EXPECT_TRUE(fs::is_directory(aDirectory));
}

// A small file system of its own, so that a write can run out of space.
class SmallFileSystem {
public:
    SmallFileSystem() {
        mounted_ = test::RunCommand("mount -t tmpfs -o size=64k pixelbay-test " +
                                    test::ShellQuote(dir_.path().string()) + " 2>/dev/null") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) test::RunCommand("umount " + test::ShellQuote(dir_.path().string()));
    }
    bool mounted() const { return mounted_; }
    const test::ScratchDir& dir() const { return dir_; }

private:
    test::ScratchDir dir_;
    bool mounted_ = false;
};

TEST(BmpWriter, AFullDiskIsAWriteErrorAndTheTargetStays) {
    SmallFileSystem small;
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    const std::string target = small.dir().File("out.bmp");
    const Bytes old{'o', 'l', 'd'};
    test::WriteBytes(target, old);
    const Bytes big = SampleCanonical(300, 300, 7);  // 90 KB even at 8 bits, beyond 64 KB
    const struct {
        const char* name;
        std::function<bool()> write;
    } Cases[] = {
        // clang-format off
        {"24 bits", [&] { return WriteBmp24File(target, big.data(), 300, 300); }},
        {"8 bits grey",
         [&] {
             Picture picture = MakePicture(300, 300, big);
             return WriteBmpIndexed(picture, target, 8, 256, true);
         }},
        {"8 bits colour",
         [&] {
             Picture picture = MakePicture(300, 300, big);
             return WriteBmpIndexed(picture, target, 8, 256, false);
         }},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        test::RecordingReporter reporter;
        EXPECT_FALSE(c.write());
        EXPECT_THAT(reporter.texts, ElementsAre("Write error"));
        EXPECT_EQ(test::ReadBytes(target), old);
        EXPECT_EQ(test::Listing(small.dir().path()).size(), 1u) << "no sibling left behind";
    }
    // A picture that fits replaces the old file.
    test::RecordingReporter reporter;
    EXPECT_TRUE(WriteBmp24File(target, big.data(), 10, 10));
    EXPECT_EQ(test::ReadBytes(target).size(), 54u + 10 * 32);
}

// Runs `write` in a child process whose address space is held to `limit` bytes (not under
// AddressSanitizer, whose shadow memory such a limit would starve), so that a buffer sized by
// the picture's width fails there. True when the child's `write` returned true.
bool SucceedsWithinMemory(std::size_t limit, const std::function<bool()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
#ifndef __SANITIZE_ADDRESS__
        const rlimit held{limit, limit};
        ::setrlimit(RLIMIT_AS, &held);
#else
        (void)limit;
#endif
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A picture 2^31 - 1 pixels wide with no rows, or no pixel wide with 2^31 - 1 rows, is a header
// alone at every depth; the writers hold no buffer sized by the width (a row of the wide one
// would be up to 6.4 GB) and do not walk rows that hold no bytes.
TEST(BmpWriter, EmptyPicturesOfTheLargestSidesAreAHeaderAlone) {
    test::ScratchDir dir;
    const std::string target = dir.File("out.bmp");
    constexpr std::int32_t Largest = INT32_MAX;
    constexpr std::size_t Limit = std::size_t{1} << 30;
    for (const auto& [width, height] : {std::pair{Largest, 0}, std::pair{0, Largest}}) {
        const struct {
            const char* name;
            std::function<bool()> write;
            std::size_t size;
        } Cases[] = {
            // clang-format off
            {.name = "24 bits",
             .write = [&] { return WriteBmp24File(target, nullptr, width, height); },
             .size = 54},
            {.name = "1 bit, file writer",
             .write =
                 [&] {
                     const std::array<std::uint8_t, 8> palette{};
                     return WriteBmpIndexedFile(target, nullptr, width, height, 1, 2, palette);
                 },
             .size = 62},
            {.name = "8 bits colour",
             .write =
                 [&] {
                     Picture picture = MakePicture(width, height, Bytes(3));
                     return WriteBmpIndexed(picture, target, 8, 256, false);
                 },
             .size = 1078},
            {.name = "4 bits grey",
             .write =
                 [&] {
                     Picture picture = MakePicture(width, height, Bytes(3));
                     return WriteBmpIndexed(picture, target, 4, 16, true);
                 },
             .size = 118},
            {.name = "24 bits grey",
             .write =
                 [&] {
                     Picture picture = MakePicture(width, height, Bytes(3));
                     return WriteBmp24(picture, target, true);
                 },
             .size = 54},
            // clang-format on
        };
        for (const auto& c : Cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " +
                         std::to_string(height));
            fs::remove(target);
            EXPECT_TRUE(SucceedsWithinMemory(Limit, c.write));
            const Bytes file = test::ReadBytes(target);
            ASSERT_EQ(file.size(), c.size);
            EXPECT_EQ(bmp::Get(file.data(), bmp::Width), static_cast<std::uint32_t>(width));
            EXPECT_EQ(bmp::Get(file.data(), bmp::Height), static_cast<std::uint32_t>(height));
        }
    }
}

// ---- Pictures for displays: 5-6-5 files and given palettes ------------------------------------

// The rows of `rows` through the stage of 5-6-5 pixels into a 16-bit file.
bool WriteBmp16(RowSource& rows, const std::string& path, Dither dither) {
    PaletteRows pixels(rows, DitherOptions{dither});
    ReplacingFile out(path);
    return pixels.Start() && WriteBmp(pixels, out, {.bits = 16, .entries = 0, .palette = {}});
}

// The rows of `rows` through the stage of a given palette into a file of `bits` per pixel.
bool WriteBmpFixedPalette(RowSource& rows, const std::string& path, const FixedPalette& palette,
                          std::int32_t bits, Dither dither) {
    PaletteRows indices(rows, palette, DitherOptions{dither});
    ReplacingFile out(path);
    return indices.Start() &&
           WriteBmp(indices, out,
                    {.bits = bits, .entries = palette.count, .palette = palette.entries});
}

Written WriteRowsWith(const Bytes& canonical, std::size_t width, std::size_t height,
                      const std::function<bool(RowSource&, const std::string&)>& write) {
    Bytes pixels = canonical;
    return WriteWith([&](const std::string& path) {
        PictureRows rows(pixels.data(), width, height);
        return write(rows, path);
    });
}

TEST(WriteBmp16, ExactFileBytes) {
    // Bottom row: red, green, blue; top row: white, black, and (7, 3, 7), whose channels round
    // up to level 1 where cutting off the low bits would give 0.
    const Bytes canonical = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 7, 3, 7};
    const Written w = WriteRowsWith(canonical, 3, 2, [](RowSource& rows, const std::string& p) {
        return WriteBmp16(rows, p, Dither::None);
    });
    EXPECT_TRUE(w.ok);
    EXPECT_THAT(w.texts, IsEmpty());
    Bytes header = Header(82, 66, 3, 2, 16, 16, 0);
    bmp::Put(header.data(), bmp::Compression, 3);
    EXPECT_EQ(w.file, Concat({header,
                              {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0, 0},
                              {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0},
                              {0xFF, 0xFF, 0x00, 0x00, 0x21, 0x08, 0, 0}}));
}

// Ramps of each channel alone and of grey, 256 pixels wide, bottom row first.
Bytes ChannelRamps() {
    Bytes canonical;
    for (int row = 0; row < 4; ++row) {
        for (int v = 0; v < 256; ++v) {
            for (int k = 0; k < 3; ++k) {
                // rows: blue, green, red alone, then grey
                canonical.push_back(static_cast<std::uint8_t>(row == 3 || row == k ? v : 0));
            }
        }
    }
    return canonical;
}

// The mean of each channel (red, green, blue) of an RGB image.
std::array<double, 3> Means(const test::RgbImage& image) {
    std::array<double, 3> sums{};
    for (std::size_t i = 0; i < image.rgb.size(); ++i) sums[i % 3] += image.rgb[i];
    const double n = static_cast<double>(image.rgb.size() / 3);
    return {sums[0] / n, sums[1] / n, sums[2] / n};
}

TEST(WriteBmp16, ImageMagickAndPillowReadEveryChannelAtItsNearestLevel) {
    PIXELBAY_NEEDS(test::HavePillow() && test::HaveProgram("/usr/bin/convert"),
                   "Pillow and ImageMagick");
    test::ScratchDir dir;
    test::RecordingReporter reporter;
    Bytes ramps = ChannelRamps();
    PictureRows rampRows(ramps.data(), 256, 4);
    const std::string rampPath = dir.File("ramps.bmp");
    ASSERT_TRUE(WriteBmp16(rampRows, rampPath, Dither::None));
    // A flat colour between the first two levels of every channel: without dithering it is
    // black; dithered, its mean comes back.
    Bytes flat;
    for (int i = 0; i < 64 * 64; ++i) flat.insert(flat.end(), {4, 2, 4});
    const std::string flatPath = dir.File("flat.bmp");
    const std::string ditheredPath = dir.File("dithered.bmp");
    PictureRows flatRows(flat.data(), 64, 64);
    ASSERT_TRUE(WriteBmp16(flatRows, flatPath, Dither::None));
    PictureRows ditheredRows(flat.data(), 64, 64);
    ASSERT_TRUE(WriteBmp16(ditheredRows, ditheredPath, Dither::FloydSteinberg));
    EXPECT_THAT(reporter.texts, IsEmpty());

    const auto magick = [&](const std::string& path) {
        const std::string ppm = path + ".ppm";
        EXPECT_EQ(test::RunCommand("/usr/bin/convert " + test::ShellQuote(path) + " " +
                                   test::ShellQuote(ppm)),
                  0);
        return test::ReadPnm(ppm);
    };
    const auto pillow = test::DecodeAllWithPillow({rampPath, flatPath, ditheredPath});
    ASSERT_EQ(pillow.size(), 3u);
    const auto rampMagick = magick(rampPath);
    // Top row first: grey, red, green, blue. Each channel as either program reads it is within
    // half a level step (and the reader's own rounding) of the source: 5 for the 5-bit red and
    // blue, 3 for the 6-bit green; a channel that is 0 stays 0. Cutting the low bits off
    // instead of rounding would be up to 8 off.
    const int channelOfRow[4] = {-1, 0, 1, 2};
    for (const auto& [reader, image] :
         {std::pair{"ImageMagick", rampMagick}, std::pair{"Pillow", pillow[0]}}) {
        SCOPED_TRACE(reader);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 256);
        ASSERT_EQ(image->height, 4);
        int worst[3] = {0, 0, 0};
        for (int y = 0; y < 4; ++y) {
            for (int v = 0; v < 256; ++v) {
                for (int k = 0; k < 3; ++k) {
                    const int source = channelOfRow[y] < 0 || channelOfRow[y] == k ? v : 0;
                    const int read = image->rgb[(static_cast<std::size_t>(y) * 256 + v) * 3 + k];
                    worst[k] = std::max(worst[k], std::abs(read - source));
                    if (source == 0) {
                        EXPECT_EQ(read, 0) << "row " << y << ", channel " << k;
                    }
                }
            }
        }
        EXPECT_LE(worst[0], 5);
        EXPECT_LE(worst[1], 3);
        EXPECT_LE(worst[2], 5);
    }
    const auto flatMagick = magick(flatPath);
    const auto ditheredMagick = magick(ditheredPath);
    ASSERT_TRUE(flatMagick && ditheredMagick && pillow[1] && pillow[2]);
    EXPECT_EQ(Means(*pillow[1]), (std::array<double, 3>{0, 0, 0}));
    EXPECT_NEAR(Means(*pillow[2])[1], 2, 0.5);
    const auto plain = Means(*flatMagick);
    const auto dithered = Means(*ditheredMagick);
    EXPECT_EQ(plain, (std::array<double, 3>{0, 0, 0}));
    EXPECT_NEAR(dithered[0], 4, 0.5);
    EXPECT_NEAR(dithered[1], 2, 0.5);
    EXPECT_NEAR(dithered[2], 4, 0.5);
}

// A picture of palette colours only: entry (x × 7 + y × 3) % count at (x, y).
Bytes OfPaletteColors(const FixedPalette& palette, int width, int height) {
    Bytes canonical;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int j = (x * 7 + y * 3) % palette.count;
            canonical.insert(canonical.end(), {palette.entries[4 * j + 2],
                                               palette.entries[4 * j + 1], palette.entries[4 * j]});
        }
    }
    return canonical;
}

TEST(WriteBmpFixedPalette, TheTableInItsOrderAndPillowReadsThePicture) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (python3-pil)");
    test::ScratchDir dir;
    test::RecordingReporter reporter;
    const FixedPalette file =
        *ParsePaletteText("#123456\n#fedcba\n#00ff00\n", dir.File("three.txt")).palette;
    std::vector<FixedPalette> palettes = {file};
    // Matched as written: a panel's palette with measured looks (spectra6) maps its written
    // colours onto its looks instead (PaletteMapperTest), which is not what this checks.
    for (const auto name : BuiltInPaletteNames()) {
        palettes.push_back(*BuiltInPalette(name));
        palettes.back().appears = false;
    }
    std::vector<RoundTrip> trips;
    const int width = 13, height = 5;
    for (const FixedPalette& palette : palettes) {
        for (const Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::None}) {
            SCOPED_TRACE(palette.name + " " + std::string(DitherName(dither)));
            const std::int32_t bits = PaletteBits(palette.count);
            Bytes canonical = OfPaletteColors(palette, width, height);
            const std::string path = dir.File(std::to_string(trips.size()) + ".bmp");
            PictureRows rows(canonical.data(), width, height);
            ASSERT_TRUE(WriteBmpFixedPalette(rows, path, palette, bits, dither));
            const Bytes written = test::ReadBytes(path);
            // The header names the palette's own entries, and the table holds them in order.
            EXPECT_EQ(bmp::Get(written.data(), bmp::BitCount), static_cast<std::uint32_t>(bits));
            EXPECT_EQ(bmp::Get(written.data(), bmp::ColorsUsed),
                      static_cast<std::uint32_t>(palette.count));
            EXPECT_EQ(bmp::Get(written.data(), bmp::PixelOffset),
                      HeaderSize + 4u * static_cast<std::uint32_t>(palette.count));
            Bytes table;
            for (int j = 0; j < palette.count; ++j) {
                table.insert(table.end(), {palette.entries[4 * j + 2], palette.entries[4 * j + 1],
                                           palette.entries[4 * j], 0});
            }
            EXPECT_EQ(PaletteOf(written, palette.count), table);
            // A picture of the palette's colours maps to itself whatever the dithering.
            trips.push_back(
                {palette.name, path, test::CanonicalToRgb(canonical.data(), width, height)});
        }
    }
    EXPECT_THAT(reporter.texts, IsEmpty());
    ExpectPillowReads(trips);
}

TEST(WriteBmpFixedPalette, IndicesAreThePanelsColorCodes) {
    // epaper7 at 4 bits, no dithering: one pixel of each of its colours, left to right, and
    // then near-black and near-orange: the stored nibbles are the entries' positions.
    const FixedPalette epaper7 = *BuiltInPalette("epaper7");
    Bytes canonical;
    for (int j = 0; j < 7; ++j) {
        canonical.insert(canonical.end(), {epaper7.entries[4 * j + 2], epaper7.entries[4 * j + 1],
                                           epaper7.entries[4 * j]});
    }
    canonical.insert(canonical.end(), {10, 10, 10, 10, 120, 240});
    const Written w = WriteRowsWith(canonical, 9, 1, [&](RowSource& rows, const std::string& p) {
        return WriteBmpFixedPalette(rows, p, epaper7, 4, Dither::None);
    });
    ASSERT_TRUE(w.ok);
    const Bytes pixels(w.file.begin() + HeaderSize + 7 * 4, w.file.end());
    EXPECT_EQ(pixels, (Bytes{0x01, 0x23, 0x45, 0x60, 0x60, 0, 0, 0}));
}

}  // namespace
}  // namespace pixelbay
