// SPDX-License-Identifier: MIT
// JpegFiles.h: JPEG files made in the test that needs them, through libjpeg itself, so that the
// reader's defences are tested in a clone of this repository alone: any size, colour or grey,
// baseline or progressive with a scan script of any length (cjpeg and jpegtran stop at 100
// scans), and the header patches that make a file hostile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pixelbay::test {

using Bytes = std::vector<std::uint8_t>;

struct JpegSpec {
    int width = 16;
    int height = 16;
    int components = 3;  // 3: colour (YCbCr), 1: grey
    int quality = 90;
    bool progressive = false;  // the library's standard progression
    bool fullChroma = false;   // 1x1 sampling of every component (4:4:4) instead of 4:2:0
    bool smooth = false;       // a plain gradient across and down, without the noise
    int scans = 0;             // > 0: a valid progressive script of exactly this many scans
                               // (grey files only, 64 to 704)
};

// The file, coding a smooth picture with some noise in it.
Bytes MakeJpeg(const JpegSpec& spec);

// Offset of the n-th (from 0) marker 0xFF `code` in the file, or the file's size.
std::size_t FindMarker(const Bytes& file, std::uint8_t code, int n = 0);

// The frame header (SOF0 or SOF2) set to declare another size, or another sample precision.
Bytes WithFrameSize(Bytes file, std::uint16_t width, std::uint16_t height);
Bytes WithPrecision(Bytes file, std::uint8_t bits);

// The file with segments (marker, payload) put in right after its first segment (the JFIF
// APP0, when it has one).
Bytes WithSegments(const Bytes& jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments);

}  // namespace pixelbay::test
