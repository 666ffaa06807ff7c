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

namespace pixelbay {

struct GridCanvas {
    // Whether the primary image is a grid, and when it is, whether its description was read.
    enum class Kind { NotGrid, Grid, Unreadable } kind = Kind::NotGrid;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The canvas of the primary image of the HEIF file that is `size` bytes long in `file` (from
// its start). NotGrid when that image is not a grid, or when the boxes that would say so cannot
// be read (libheif then reports what is wrong with them); Unreadable when it is a grid whose
// description (its location, or the description itself) cannot be read here, which the reader
// refuses rather than let libheif make a canvas of a size it could not check.
GridCanvas PrimaryGridCanvas(std::FILE* file, std::uint64_t size);

}  // namespace pixelbay
