// SPDX-License-Identifier: MIT
// PngRowSource.h: the rows of a PNG file as a RowSource, decoded by libspng into canonical rows
// (blue, green, red). Every colour type and depth is taken: grey 1/2/4/8/16, RGB 8/16, palette
// 1/2/4/8, grey with alpha and RGBA. Transparency (an alpha channel or a tRNS chunk) is
// composited over a background colour, white unless another is given; 16-bit samples become 8
// bits rounded (v × 255 / 65535). gAMA, cHRM and sRGB chunks are not applied: the samples are
// taken as stored, as the common tools take them. An iCCP profile, an eXIf block and a pHYs
// resolution are read into photo().
//
// Bands come top row first, one after another (not seekable). A file that is not interlaced is
// decoded a row at a time, on a thread of its own a few rows ahead of the reader (which turns
// them into canonical rows meanwhile), in at most 4 MiB of rows; an interlaced (Adam7) file
// needs every pass before its first row is whole, so it is decoded whole into memory on the
// first Read. Owns the library's context, the
// band and, for an interlaced file, the decoded picture. Every failure is reported once with a
// text that says what is wrong with the file.
#pragma once

#include <sys/types.h>
#include <cstdint>

#include <cstdio>
#include <memory>
#include <span>

#include "image/ColorProfile.h"
#include "image/PhotoInfo.h"
#include "image/RowSource.h"

namespace pixelbay {

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether `head` starts with the PNG signature (it holds at least 8 bytes then).
bool IsPngSignature(std::span<const std::uint8_t> head);

class PngRowSource final : public RowSource {
public:
    // `file` is at the start of the PNG data and outlives the source.
    explicit PngRowSource(std::FILE* file);
    ~PngRowSource() override;
    PngRowSource(const PngRowSource&) = delete;
    PngRowSource& operator=(const PngRowSource&) = delete;

    // The colour transparent pixels are composited over, 0xRRGGBB. Before Start.
    void Background(std::uint32_t rgb) { background_ = rgb; }

    // Checks the chunks' layout (in a file that can be read again from here), reads the header
    // and the chunks before the image data; the size and photo() are known after it. False
    // after the failure was reported (a picture beyond 2^31 - 1 bytes as "Out of memory!").
    bool Start();

    // What the file says beside its pixels, once started: the profile, the EXIF block (with
    // "Exif\0\0" before it, as a JPEG file's APP1 holds it) and its orientation, and pHYs in
    // pixels per metre (as a BMP file's).
    const PhotoInfo& photo() const { return photo_; }

    // The header's bit depth and colour type, and whether the file is interlaced; once started.
    int BitDepth() const { return bitDepth_; }
    int ColorType() const { return colorType_; }
    bool Interlaced() const { return interlaced_; }

    // The transform of the file's ICC profile to sRGB for the rows as they are given after
    // SamplesOnly (one byte a pixel for a grey file, blue-green-red for colour); null after a
    // warning when the profile is damaged or not for pixels of this kind, and null without a word
    // when there is none.
    std::unique_ptr<SrgbTransform> ProfileTransform() const;

    // A grey file's rows hold one grey byte a pixel from then on (transparency composited over
    // the background's grey), for a grey profile's transform to take. A colour file's rows stay
    // as they are. Before the first Read.
    void SamplesOnly();

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override;
    bool Failed() const override { return failed_; }
    Block ReadAll() override;

private:
    bool Fail() {
        failed_ = true;
        return false;
    }
    // Reports what the library's `code` says is wrong with the file; false.
    bool FailWith(int code);
    bool CheckChunks();
    bool DecodeInto(std::uint8_t* rows, std::size_t count);
    bool DecodeWhole();
    void ConvertRow(const std::uint8_t* in, std::uint8_t* out) const;

    struct Context;
    struct ContextEnd {
        void operator()(Context* context) const;
    };
    // The thread that decodes rows ahead, and the rows it decoded (PngRowSource.cpp).
    class Ahead;
    struct AheadEnd {
        void operator()(Ahead* ahead) const;
    };
    // The decoded row `row` (from the top), once the thread has it; null after the failure
    // was reported.
    const std::uint8_t* AheadRow(std::size_t row);

    std::FILE* file_;
    off_t start_ = -1;  // where the file's PNG data starts, when it can be read again
    std::unique_ptr<Context, ContextEnd> context_;
    std::unique_ptr<Ahead, AheadEnd> ahead_;  // declared after the context: it goes first
    Band band_{"Out of memory!"};
    Block whole_;  // an interlaced file's picture as the library gives it
    std::size_t decodedBytesPerPixel_ = 0;
    int format_ = 0;  // the library's output format
    std::size_t decoded_ = 0;
    std::uint32_t background_ = 0xFFFFFF;
    int bitDepth_ = 0;
    int colorType_ = 0;
    bool interlaced_ = false;
    bool samples_ = false;
    bool started_ = false;
    bool failed_ = false;
    bool finished_ = false;
    PhotoInfo photo_;
};

}  // namespace pixelbay
