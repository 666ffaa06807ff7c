// BmpReader.h: reads uncompressed BMP files (1, 4, 8, 16, 24 and 32 bits; rows bottom-up or,
// with a negative height, top-down) into the Picture. Owns the open file and the colour table
// of one call; returns a new pixel block that the caller owns. Every failure but NotBmp is
// reported through the Reporter where it is detected. Nothing is allocated that the file
// cannot back, except for 24-bit files without row filler, whose missing pixels read as black.
#pragma once

#include <cstdint>
#include <string>

#include "image/Block.h"
#include "image/Picture.h"

namespace pixelbay {

enum class BmpStatus : std::int32_t {
    Ok = 1,
    OutOfMemory = -1,
    CannotOpen = -22,
    ReadError = -24,
    NotBmp = -31,  // nothing shown; the caller may try JPEG
    Compressed = -41,
    CorruptPalette = -43,
    Unsupported = -50,  // a layout we refuse: "Unsupported BMP format"
};

// Reads the file at `path`. Returns a block of width × height × 3 bytes in loader layout
// (red, green, blue; top row first; no padding) or null. Sets width and height to 0 first and
// to the header's values once the palette is read; sets sourceBitDepth once the compression
// test passed.
Block ReadBmpFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                  BmpStatus& status, std::int32_t& sourceBitDepth);

// Releases the picture's pixels and reads the file into it in canonical layout (blue, green,
// red; bottom row first). The picture's width and height are the read's out-parameters, so
// after a failure they hold 0 or the header's size while the pixels stay null.
BmpStatus OpenBmp(Picture& picture, const std::string& path);

}  // namespace pixelbay
