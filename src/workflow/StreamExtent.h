// SPDX-License-Identifier: MIT
// StreamExtent.h: how much of an input that cannot seek (a pipe, a FIFO, a device) the readers
// can ever need, told from its bytes as they come, so that copying it stops there instead of
// filling the disk with an endless stream. Knows the first bytes of each format read and the
// block structure of a few, and nothing of their pixels:
//
//   starts with     | the copy takes
//   ----------------+---------------------------------------------------------------------------
//   none of these   | the first 512 bytes: enough for FileSignature to name what it is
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
//   "GIF8"          | up to the end of the first frame's data, the one frame read: blocks by
//                   | their lengths, at most 64 MiB of them before the frame and 2 bytes a
//                   | pixel of the frame (and 64 KiB) in it; a block the reader would refuse
//                   | ends the copy
//   "RIFF" "WEBP"   | the RIFF chunk's size, at most 2^31 - 1 bytes
//   size "ftyp"     | all of it, at most 2^31 - 1 bytes (HEIF is read whole)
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
    enum class Kind { Unknown, Bmp, Jpeg, Png, Gif, Other };
    enum class JpegState { Marker, Code, Length1, Length2, Segment, Entropy, EntropyMarker };
    enum class GifState { Header, Skip, Introducer, Label, Descriptor, CodeSize, Length };

    void Decide();
    void DecideLater();
    void MeasureBmp();
    void JpegByte(std::uint8_t byte);
    void FrameHeader();
    std::size_t TakePng(const std::uint8_t* data, std::size_t size);
    // Takes GIF bytes from `data`; how many.
    std::size_t GifBytes(const std::uint8_t* data, std::size_t size);
    void GifByte(std::uint8_t byte);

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
    // GIF blocks: where in them, the bytes left to skip, the image descriptor, whether the
    // sub-blocks are the frame's data.
    GifState gifState_ = GifState::Header;
    GifState afterSkip_ = GifState::Introducer;
    std::uint64_t gifSkip_ = 0;
    std::array<std::uint8_t, 13> gifHeader_{};
    std::array<std::uint8_t, 9> descriptor_{};
    std::size_t gifSeen_ = 0;
    bool inFrame_ = false;
};

}  // namespace pixelbay
