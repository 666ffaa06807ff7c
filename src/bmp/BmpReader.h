// SPDX-License-Identifier: MIT
// BmpReader.h: reads BMP files as other programs write them into the Picture: 1, 2, 4 and 8 bits
// with a colour table, RLE8 and RLE4, 16 and 32 bits (plain or with bit-field masks of any
// contiguous widths, alpha composited over white), 24 bits; Windows headers of every version and
// OS/2 1.x and 2.x headers; rows bottom-up or, with a negative height, top-down.
//
// Reading is two steps, so that a caller may take the rows one band at a time:
//   1. OpenBmpLayout reads and checks everything before the pixel rows into a BmpLayout, a plain
//      description of the file, and leaves the file at its first row.
//   2. A BmpRowDecoder turns the stored rows into canonical rows (blue, green, red; 3 bytes per
//      pixel; no padding) in the order the file stores them: bottom row first unless the layout
//      says top-down. Pixels the file does not give are black.
// OpenBmp does both for the whole picture. Every failure but NotBmp is reported through the
// Reporter where it is detected. Nothing is allocated that the file cannot back, except the
// picture of a run-length file or of a 24-bit file without row filler, whose missing pixels are
// black, and whose size is bounded like every picture's.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    Unsupported = -50,  // a layout we refuse: "Unsupported BMP format" or a text naming it
};

// How the stored pixels are coded.
enum class BmpPixelKind {
    Indexed,    // 1, 2, 4 or 8 bits: indices into the colour table
    Rgb24,      // 3 bytes per pixel: blue, green, red
    BitFields,  // 16 or 32 bits: channels picked out by masks (plain files get the fixed masks)
    Rle8,       // run-length coded 8-bit indices
    Rle4,       // run-length coded 4-bit indices
};

// One channel of a bit-field pixel: `bits` contiguous bits from bit `shift` (mask 0: the channel
// is absent and reads 0). A channel of n bits is widened to 8 bits as v × 255 / (2^n − 1),
// rounded down: exact for 8 bits, the replicated-looking values for narrower widths, a cut for
// wider ones.
struct BmpChannel {
    std::uint32_t mask = 0;
    std::uint32_t shift = 0;
    std::uint32_t bits = 0;
};

// Everything that decoding the rows needs, read from the headers and the colour table.
struct BmpLayout {
    std::int32_t width = 0;   // pixels per row, >= 0
    std::int32_t height = 0;  // rows, >= 0; width × height × 3 < 2^31
    bool topDown = false;     // rows stored top row first (never for RLE)
    // Resolution in pixels per metre, as the header holds it (0 when it holds none).
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint16_t bitCount = 0;
    BmpPixelKind kind = BmpPixelKind::Rgb24;
    // BitFields: red, green, blue, alpha. An alpha channel is composited over white, unless
    // every alpha value in the file is 0 (then it is ignored; see BmpRowDecoder::Start).
    std::array<BmpChannel, 4> channels{};
    // Indexed and RLE: the colour table as blue, green, red; indices beyond the entries the file
    // gives are black.
    std::array<std::uint8_t, 256 * 3> colors{};
    std::uint64_t pixelOffset = 0;  // bfOffBits: where the first stored row starts
    std::uint64_t stride = 0;       // bytes of one stored row, filler included (not for RLE)

    bool IsRunLength() const { return kind == BmpPixelKind::Rle8 || kind == BmpPixelKind::Rle4; }
    // Whether the file may end before its rows do, what is missing being black: run-length
    // data, and 24-bit rows without filler (a cut file then still holds whole pixels).
    bool MayEndEarly() const {
        return IsRunLength() || (kind == BmpPixelKind::Rgb24 && stride == RowBytes());
    }
    bool HasAlpha() const { return channels[3].bits != 0; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * 3; }
    // The picture row (0 = top) that stored row `fileRow` holds.
    std::size_t ImageRow(std::size_t fileRow) const {
        return topDown ? fileRow : static_cast<std::size_t>(height) - 1 - fileRow;
    }
};

// Reads everything of `file` (at its start) up to the first pixel row into `layout`; on Ok the
// file is at that row. Reports every failure but NotBmp. Sets `sourceBitDepth` to the bit count
// once the compression test has passed (also when a later step fails); `layout` is complete
// only on Ok.
BmpStatus OpenBmpLayout(std::FILE* file, BmpLayout& layout, std::int32_t& sourceBitDepth);

// Decodes the stored rows of a file whose layout OpenBmpLayout gave. Rows come in file order, as
// canonical rows of layout.RowBytes() bytes. A file that ends early gives ReadError, except
// where the format lets it end early (RLE, 24-bit rows without filler): what is missing is then
// black and the status stays Ok.
class BmpRowDecoder {
public:
    // `file` is at the layout's first row and outlives the decoder.
    BmpRowDecoder(std::FILE* file, const BmpLayout& layout);
    BmpRowDecoder(const BmpRowDecoder&) = delete;
    BmpRowDecoder& operator=(const BmpRowDecoder&) = delete;

    // Call once before the rows. Fails, reported, with ReadError when a regular file is too short
    // for the rows it declares (which would fail at the first missing byte anyway), and with
    // OutOfMemory ("Memory alloc failed") when the scratch of at most a few MB cannot be had.
    // For a layout with alpha in a seekable file, it looks through the pixels once for an alpha
    // value other than 0 and ignores alpha when there is none.
    BmpStatus Start();

    // Decodes the next `count` stored rows into `out`, back to back. Ok, or ReadError (reported
    // once; later calls give it again without a message). Rows past the last are black. With
    // `outIsZero` (the rows come zeroed, from AllocateZeroedBlock) black is not written again,
    // so the rows after the end of the data are never touched.
    BmpStatus ReadRows(std::uint8_t* out, std::size_t count, bool outIsZero = false);
    // Whether the data has ended before the rows did (a file cut short, or the end of run-length
    // data): every later row is black.
    bool DataEnded() const { return dataEnded_; }
    // How many of the rows the last ReadRows gave, from the first on, may hold data from the
    // file; the rest are black.
    std::size_t FilledRows() const { return filledRows_; }

    // Stored rows handed out or skipped so far; the next ReadRows starts with this one.
    std::size_t NextRow() const { return row_; }
    // Whether SeekRow works: uncompressed rows in a regular file (or a stream in memory).
    bool CanSeek() const { return canSeek_; }
    // Makes stored row `fileRow` the next one ReadRows decodes; false (and nothing changed) when
    // the decoder cannot seek or the row is beyond the picture. A row past the end of the data
    // reads as it does when read in order, from a file or a stream in memory alike.
    bool SeekRow(std::size_t fileRow);

private:
    BmpStatus Fail(BmpStatus status, const char* text);
    bool FileCannotHoldRows() const;
    bool AlphaIsAllZero();
    BmpStatus ReadUncompressedRow(std::uint8_t* out);
    void DecodePixels(const std::uint8_t* in, std::uint8_t* out, std::size_t firstPixel,
                      std::size_t count) const;
    void DecodeRleRow(std::uint8_t* out, bool outIsZero);
    int NextRleByte();
    // The file ended before its pixels: said once, as a warning, and what is missing is black.
    void WarnShort();

    std::FILE* file_;
    BmpLayout layout_;
    bool started_ = false;
    bool canSeek_ = false;
    bool failed_ = false;
    bool warnedShort_ = false;
    bool useAlpha_ = false;
    std::size_t row_ = 0;
    std::size_t filledRows_ = 0;
    // Uncompressed rows are read through this scratch, a whole row or a piece of one.
    Block scratch_;
    std::size_t scratchBytes_ = 0;
    // Bit fields: each channel's widening table for widths up to 16 bits.
    std::array<std::vector<std::uint8_t>, 4> widen_;
    // RLE: buffered input, where the next row starts, and how far the data reached.
    std::vector<std::uint8_t> input_;
    std::size_t inputPos_ = 0;
    std::size_t inputEnd_ = 0;
    bool inputEnded_ = false;
    std::uint64_t rleX_ = 0;          // column where the next row's pixels start
    std::uint64_t rleBlankRows_ = 0;  // rows a delta skipped, still to hand out black
    bool rleDone_ = false;            // end of bitmap, or of the data
    bool dataEnded_ = false;
};

// Releases the picture's pixels and reads the file into it in canonical layout (bottom row
// first). The picture's width and height are 0 after a failure up to the colour table and the
// header's size after a later one, while the pixels stay null; sourceBitDepth as OpenBmpLayout.
BmpStatus OpenBmp(Picture& picture, const std::string& path);

// The same from a stream at the start of the file (which the caller closes).
BmpStatus ReadBmp(Picture& picture, std::FILE* file);

// The reader's older interface: the file as a new block in loader layout (red, green, blue; top
// row first), which is OpenBmp's block with red and blue swapped and the rows flipped. Sets width
// and height as OpenBmp sets the picture's, and sourceBitDepth as OpenBmpLayout.
Block ReadBmpFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                  BmpStatus& status, std::int32_t& sourceBitDepth);

}  // namespace pixelbay
