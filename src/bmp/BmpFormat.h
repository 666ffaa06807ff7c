// SPDX-License-Identifier: MIT
// BmpFormat.h: the BMP file layout, field by field, and the little-endian helpers that read and
// write it. The reader, the writers, the fuzz target and the tests name fields from here instead
// of spelling offsets. Every offset counts from the start of the file; every multi-byte field is
// little-endian.
//
// A file is a 14-byte file header, then an info header whose first 4 bytes give its own size,
// then (for some layouts) colour masks and a colour table, then the pixel data at bfOffBits.
// The info header comes in these sizes:
//   12        OS/2 1.x BITMAPCOREHEADER: 16-bit width and height, 3-byte colour table entries.
//   16 .. 64  OS/2 2.x BITMAPINFOHEADER2: the Windows fields below, as many as fit; missing ones
//             are 0. 40 bytes cannot be told from a Windows header, and need not be.
//   40        Windows BITMAPINFOHEADER. With bit fields, the masks follow the header.
//   52, 56    BITMAPV2INFOHEADER, BITMAPV3INFOHEADER: 40 plus the red, green, blue (and alpha)
//             masks.
//   108, 124  BITMAPV4HEADER, BITMAPV5HEADER: masks, colour space, and for V5 a profile.
#pragma once

#include <cstdint>

namespace pixelbay::bmp {

// A field of a header: where it starts in the file and how many bytes it takes.
struct Field {
    std::uint32_t offset;
    std::uint32_t width;  // 2 or 4
};

// ---- BITMAPFILEHEADER, 14 bytes ---------------------------------------------------------------
inline constexpr std::uint32_t FileHeaderSize = 14;
inline constexpr Field FileType{0, 2};       // bfType: "BM" (0x42, 0x4D)
inline constexpr Field FileSize{2, 4};       // bfSize: the whole file; often wrong, never used
inline constexpr Field FileReserved1{6, 2};  // bfReserved1: 0 (OS/2 cursors: hotspot x)
inline constexpr Field FileReserved2{8, 2};  // bfReserved2: 0 (OS/2 cursors: hotspot y)
inline constexpr Field PixelOffset{10, 4};   // bfOffBits: where the pixel data starts; also the
                                             // origin of the 4-byte row alignment

// ---- Info header: the size field every variant starts with -------------------------------------
inline constexpr Field InfoSize{14, 4};  // biSize: bytes of the info header, this field included

// ---- OS/2 1.x BITMAPCOREHEADER, 12 bytes --------------------------------------------------------
inline constexpr Field CoreWidth{18, 2};     // bcWidth: unsigned
inline constexpr Field CoreHeight{20, 2};    // bcHeight: unsigned; rows are always bottom-up
inline constexpr Field CorePlanes{22, 2};    // bcPlanes: 1
inline constexpr Field CoreBitCount{24, 2};  // bcBitCount: 1, 4, 8 or 24
inline constexpr std::uint32_t CoreColorEntrySize = 3;  // blue, green, red

// ---- Windows BITMAPINFOHEADER (40 bytes) and the OS/2 2.x header that shares its fields --------
inline constexpr Field Width{18, 4};            // biWidth: signed; negative widths are refused
inline constexpr Field Height{22, 4};           // biHeight: signed; negative = rows stored top-down
inline constexpr Field Planes{26, 2};           // biPlanes: 1
inline constexpr Field BitCount{28, 2};         // biBitCount: bits per pixel
inline constexpr Field Compression{30, 4};      // biCompression: a CompressionMethod below
inline constexpr Field ImageSize{34, 4};        // biSizeImage: bytes of pixel data; may be 0
inline constexpr Field XPelsPerMeter{38, 4};    // biXPelsPerMeter: horizontal resolution
inline constexpr Field YPelsPerMeter{42, 4};    // biYPelsPerMeter: vertical resolution
inline constexpr Field ColorsUsed{46, 4};       // biClrUsed: colour table entries; 0 = 2^bits
inline constexpr Field ColorsImportant{50, 4};  // biClrImportant: not used
inline constexpr std::uint32_t ColorEntrySize = 4;  // blue, green, red, reserved

// ---- Colour masks: in V2 and later headers, or right after a 40-byte header ---------------------
// Each mask selects the bits of one channel in a pixel read as a little-endian 16- or 32-bit
// value; a channel's bits are contiguous. With a 40-byte header the masks follow it at the same
// offsets: three with BitFields, four with AlphaBitFields.
inline constexpr Field RedMask{54, 4};
inline constexpr Field GreenMask{58, 4};
inline constexpr Field BlueMask{62, 4};
inline constexpr Field AlphaMask{66, 4};  // V3 and later, or AlphaBitFields after 40 bytes

// Info header sizes that decide where things are.
inline constexpr std::uint32_t CoreHeaderSize = 12;      // OS/2 1.x
inline constexpr std::uint32_t Os2v2MinHeaderSize = 16;  // OS/2 2.x, shortest form
inline constexpr std::uint32_t InfoHeaderSize = 40;      // Windows 3
inline constexpr std::uint32_t V2HeaderSize = 52;        // + red, green, blue masks
inline constexpr std::uint32_t V3HeaderSize = 56;        // + alpha mask
inline constexpr std::uint32_t Os2v2MaxHeaderSize = 64;  // OS/2 2.x, full form

// biCompression values. OS/2 2.x files use 3 and 4 for other methods (Huffman 1D for 1-bit
// pictures, RLE24 for 24-bit ones).
enum class CompressionMethod : std::uint32_t {
    Rgb = 0,             // uncompressed
    Rle8 = 1,            // run-length, 8 bits per pixel
    Rle4 = 2,            // run-length, 4 bits per pixel
    BitFields = 3,       // 16 or 32 bits with colour masks; OS/2 2.x: Huffman 1D
    Jpeg = 4,            // a JPEG file as pixel data; OS/2 2.x: RLE24
    Png = 5,             // a PNG file as pixel data
    AlphaBitFields = 6,  // bit fields with an alpha mask
};

// The second byte of an RLE escape (a first byte of 0): anything from 3 on is a literal run of
// that many pixels, padded to an even number of bytes.
inline constexpr std::uint8_t RleEndOfLine = 0;
inline constexpr std::uint8_t RleEndOfBitmap = 1;
inline constexpr std::uint8_t RleDelta = 2;  // then two bytes: pixels right, rows further

// ---- Little-endian helpers ----------------------------------------------------------------------
constexpr std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The field read from a buffer that holds the file from its first byte.
constexpr std::uint32_t Get(const std::uint8_t* file, Field f) {
    return f.width == 2 ? Le16(file + f.offset) : Le32(file + f.offset);
}
// The field written into a buffer that holds the file from its first byte.
constexpr void Put(std::uint8_t* file, Field f, std::uint32_t v) {
    if (f.width == 2) {
        PutLe16(file + f.offset, v);
    } else {
        PutLe32(file + f.offset, v);
    }
}

}  // namespace pixelbay::bmp
