// SPDX-License-Identifier: MIT
// How far a stream that cannot seek is copied: exactly as far as the readers can need it,
// whatever follows, and however the stream arrives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/BmpBytes.h"
#include "support/JpegFiles.h"
#include "support/PngBytes.h"
#include "workflow/StreamExtent.h"

namespace pixelbay {
namespace {

using test::BmpBytes;
using test::Bytes;

Bytes Then(Bytes file, std::size_t count, std::uint8_t filler) {
    file.insert(file.end(), count, filler);
    return file;
}

// The bytes taken from `stream`, given in pieces of `piece` bytes.
std::size_t Taken(const Bytes& stream, std::size_t piece) {
    StreamExtent extent;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < stream.size() && !extent.Done(); at += piece) {
        const std::size_t given = std::min(piece, stream.size() - at);
        taken += extent.Take(stream.data() + at, given);
    }
    return taken;
}

TEST(StreamExtent, TakesWhatTheReadersCanNeedAndNoMore) {
    const Bytes jpeg = test::MakeJpeg({.width = 40, .height = 24});
    const Bytes cut(jpeg.begin(), jpeg.end() - 2);  // no end-of-image marker
    const Bytes png = test::PngBytes(30, 20, 8, 2)
                          .Samples(std::vector<std::uint16_t>(1800, 9))
                          .Chunk("tEXt", Bytes(70000, 'x'))
                          .IdatBytes(100)
                          .Build();
    Bytes hugePng = test::PngBytes(1, 1, 8, 0).Samples({1}).Build();
    hugePng[16] = 0x7F;  // a width of 2^31 - 1 and more
    test::FixCrc(hugePng, 8);
    hugePng.resize(33);  // its IHDR, then no end
    const struct {
        const char* name;
        Bytes stream;
        std::size_t taken;
    } Cases[] = {
        {"neither BMP nor JPEG: the first two bytes", Then({'j', 'u', 'n', 'k'}, 100000, 0), 2},
        {"a JPEG file up to its end of image", Then(jpeg, 100000, 0), jpeg.size()},
        {"fill bytes and a restart marker in coded data are not its end",
         Then(Then(Then(cut, 1, 0xFF), 1, 0xD3), 3, 0x11), cut.size() + 5},
        {"a PNG file up to the end of IEND, a long chunk and many IDAT chunks skipped",
         Then(png, 100000, 0), png.size()},
        {"a PNG whose size the reader refuses: 64 KiB after IHDR's size", Then(hugePng, 200000, 0),
         24 + 65536},
        {"a small BMP file: 64 KiB", Then(BmpBytes(24, 3, 2), 100000, 7), 65536},
        {"rows with their filler", Then(BmpBytes(24, 1001, 100), 400000, 7), 54 + 3004 * 100},
        {"top-down rows", Then(BmpBytes(24, 1001, -100), 400000, 7), 54 + 3004 * 100},
        {"run-length: 2 bytes a pixel, 4 a row",
         Then(BmpBytes(8, 1000, 100).Compression(1), 400000, 7), 1078 + 2004 * 100 + 4},
        {"a picture the reader refuses: its headers", Then(BmpBytes(24, 100000, 100000), 100000, 7),
         65536},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(Taken(c.stream, piece), std::min(c.taken, c.stream.size()));
        }
    }
}

}  // namespace
}  // namespace pixelbay
