// SPDX-License-Identifier: MIT
// How far a stream that cannot seek is copied: exactly as far as the readers can need it,
// whatever follows, and however the stream arrives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/BmpBytes.h"
#include "support/JpegFiles.h"
#include "support/PngBytes.h"
#include "support/ReaderFiles.h"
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
    const Bytes gif = test::MakeGif(5, 3, test::Colours(3), {test::PatternFrame(5, 3, 3)});
    const Bytes animation = test::MakeGif(
        40, 30, test::Colours(64), {test::PatternFrame(40, 30, 64), test::PatternFrame(40, 30, 7)});
    // The first frame ends where the second one's image descriptor (or its control block)
    // would begin: the first frame alone, without its trailer, less the trailer byte.
    const std::size_t firstFrame =
        test::MakeGif(40, 30, test::Colours(64), {test::PatternFrame(40, 30, 64)}).size() - 1;
    const Bytes webp = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P'};
    const Bytes heif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'};
    const struct {
        const char* name;
        Bytes stream;
        std::size_t taken;
    } Cases[] = {
        {"no kind that is read: the first 512 bytes", Then({'j', 'u', 'n', 'k'}, 100000, 0), 512},
        {"a GIF file to the end of its frame", Then(gif, 100000, 0), gif.size() - 1},
        {"an animation: its first frame only", animation, firstFrame},
        {"a GIF frame's data: 2 bytes a pixel and 64 KiB at most",
         Then(Bytes{'G', 'I',  'F', '8', '9', 'a', 4,   0, 4,   0, 0, 0,
                    0,   0x2C, 0,   0,   0,   0,   100, 0, 100, 0, 0, 8},
              400000, 0xFF),
         24 + 20000 + 65536},
        {"a WebP file: its RIFF size", Then(webp, 100000, 0), 8 + 30},
        {"a HEIF file: whole", Then(heif, 100000, 0), heif.size() + 100000},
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
