// SPDX-License-Identifier: MIT
// HeifGrid.h: the canvas size a HEIF file's primary image declares in its grid description,
// when that image is a grid of tiles, read from the file's boxes (meta: pitm, iinf, iloc, idat)
// before libheif decodes anything. libheif 1.15 makes the canvas at that size without comparing
// it with the size the file declares for the image (its ispe), so a small file could make it
// allocate gigabytes; the reader refuses a canvas other than the declared size.
//
// Reads only the boxes it needs, each within its parent and the file; every count and offset
// from the file is checked against the bytes that hold it. Owns nothing; the stream is the
// caller's and is left anywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace pixelbay {

struct GridCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The canvas of the primary image of the HEIF file that is `size` bytes long in `file` (from
// its start), when that image is a grid; nothing when it is not one, or when the boxes that would
// say so cannot be read (libheif then reports what is wrong with them).
std::optional<GridCanvas> PrimaryGridCanvas(std::FILE* file, std::uint64_t size);

}  // namespace pixelbay
