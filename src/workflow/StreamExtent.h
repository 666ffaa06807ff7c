// SPDX-License-Identifier: MIT
// StreamExtent.h: how much of an input that cannot seek (a pipe, a FIFO, a device) the readers
// can ever need, told from its bytes as they come, so that copying it stops there instead of
// filling the disk with an endless stream. Knows the first bytes of both formats and nothing
// of their pixels:
//
//   starts with     | the copy takes
//   ----------------+---------------------------------------------------------------------------
//   neither "BM"    | the first two bytes: the readers refuse them with their usual messages
//   nor FF D8       | (a BMP that is not one, "Not a JPEG file: starts with ...")
//   "BM"            | the pixel data's offset (at most 64 MiB of headers and table) plus the
//                   | most pixel data the header's size and depth can use: rows with their
//                   | filler, or for run-length data 2 bytes a pixel and 4 a row; only the
//                   | headers when the reader will refuse the picture's size. At least 64 KiB.
//                   | bfSize is not used: writers often get it wrong.
//   FF D8 (JPEG)    | up to the end-of-image marker; before the frame header at most 64 MiB of
//                   | segments; after it at most 8 bytes a sample more (no coding needs more
//                   | for all its scans together), only 64 KiB when the reader will refuse the
//                   | picture's size
//   89 50 (PNG)     | chunk by chunk up to the end of the IEND chunk; at most 128 MiB of chunks
//                   | and, once IHDR gave the size, twice the largest filtered image data it
//                   | can have (rows of 8 bytes a pixel and a filter byte: deflate adds far
//                   | less); only 64 KiB when the reader will refuse the picture's size
//
// Owns nothing; a plain value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "io/InputFile.h"

namespace pixelbay {

class StreamExtent final : public CopyExtent {
public:
    // Looks at the next `size` bytes of the stream and returns how many of them the readers can
    // need: all, or fewer once the stream's file ends within them (Done() is true from then on).
    std::size_t Take(const std::uint8_t* data, std::size_t size) override;
    bool Done() const override { return done_; }

private:
    enum class Kind { Unknown, Bmp, Jpeg, Png, Other };
    enum class JpegState { Marker, Code, Length1, Length2, Segment, Entropy, EntropyMarker };

    void Decide();
    void MeasureBmp();
    void JpegByte(std::uint8_t byte);
    void FrameHeader();
    std::size_t TakePng(const std::uint8_t* data, std::size_t size);

    Kind kind_ = Kind::Unknown;
    bool done_ = false;
    std::uint64_t taken_ = 0;              // bytes of the stream taken so far
    std::uint64_t limit_ = 0;              // no more than this many bytes are taken
    std::array<std::uint8_t, 64> head_{};  // the first bytes (BMP headers)
    std::size_t headSize_ = 0;
    bool bmpMeasured_ = false;
    // JPEG segments: the marker, its length left to skip, the first bytes of a frame header.
    JpegState state_ = JpegState::Marker;
    std::uint8_t code_ = 0;
    std::uint32_t segmentLeft_ = 0;
    std::array<std::uint8_t, 6> frame_{};
    std::size_t frameSize_ = 0;
    // PNG chunks: the signature's and each chunk's first bytes, the rest of a chunk to skip.
    std::array<std::uint8_t, 16> pngHead_{};  // length, type, and IHDR's width and height
    std::size_t pngHeadSize_ = 0;
    std::uint64_t pngSkip_ = 6;  // the signature's bytes after the first two
    bool pngLast_ = false;       // the chunk skipped is IEND
};

}  // namespace pixelbay
