// SPDX-License-Identifier: MIT
// ReaderFiles.h: small GIF and HEIF files made in the test that needs them (through giflib's
// encoder and libheif's), so that the odd field shows in one line, and a reader's rows as an
// independent decoder gives them (RGB, top row first) to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/RowSource.h"
#include "support/TestFiles.h"

namespace pixelbay::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// One frame of a GIF file: its place on the screen, its colour indices (top row first), its
// own colour table (none when empty) and transparent index (none when negative).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> indices;
    std::vector<Rgb> colours;
    int transparent = -1;
};

// A GIF file of a logical screen of `width` x `height` with the global colour table `colours`
// (none when empty) and the frames in order.
Bytes MakeGif(int width, int height, const std::vector<Rgb>& colours,
              const std::vector<GifFrame>& frames);

// A frame covering a screen of width x height, indices from (x * 7 + y * 3) % colours.
GifFrame PatternFrame(int width, int height, int colours);
// `count` distinct colours.
std::vector<Rgb> Colours(int count);

// A HEIC file of width x height pixels (HEVC through libheif's encoder), lossless when asked,
// with an alpha plane, an ICC profile ("prof"), an nclx description of the given colour
// primaries (H.273's numbers, with sRGB's curve) and the orientation libheif writes as irot and
// imir (1 to 8, as EXIF numbers them) when given. Empty when it cannot be made here.
struct HeicSpec {
    int width = 32, height = 24;
    bool lossless = true;
    bool alpha = false;
    int orientation = 1;
    Bytes icc{};
    int primaries = 0;
};
Bytes MakeHeic(const HeicSpec& spec);

// Every row of `source` read in bands of `bandRows` rows, as RGB top row first (bands asked in
// the source's order); empty after a failure.
Bytes RowsAsRgb(RowSource& source, std::size_t bandRows);

}  // namespace pixelbay::test
