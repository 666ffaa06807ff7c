// SPDX-License-Identifier: MIT
// WebpRowSource.h: a WebP file (lossy or lossless, with or without alpha) as a RowSource,
// decoded by libwebp's incremental decoder as the file is read, into canonical rows (blue,
// green, red). Alpha is composited over the background (white unless another is given). Bands
// come top row first, one after another (not seekable); a band is given as soon as the
// decoder has made its rows.
//
// Memory: the picture as decoded, 3 bytes a pixel (4 with alpha): libwebp decodes into one
// buffer of the whole picture, which is ours (rows in canonical order, so a band is a view
// into it and ReadAll hands it over), and the file is read 64 KiB at a time. Reduce decodes it
// smaller through libwebp's own scaling, for a picture resized much smaller.
//
// An animated WebP file is refused. A file that ends inside the picture gives what it holds
// and the background for the rest, after a warning; a damaged one is refused with "Damaged
// WebP file: " and the reason. Owns the decoder and the picture buffer; the stream is the
// caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "image/Block.h"
#include "image/RowSource.h"

namespace pixelbay {

class WebpRowSource final : public RowSource {
public:
    // `file` is at the start of the WebP data and outlives the source; `background` is
    // 0xRRGGBB.
    explicit WebpRowSource(std::FILE* file, std::uint32_t background = 0xFFFFFF);
    ~WebpRowSource() override;
    WebpRowSource(const WebpRowSource&) = delete;
    WebpRowSource& operator=(const WebpRowSource&) = delete;

    // Reads the headers up to the picture's data; the size is known after it. False after the
    // failure was reported (not a WebP file, an animation, damaged headers, a picture block
    // beyond 2^31 - 1 bytes as "Out of memory!").
    bool Start();

    // Decodes the picture at `eighths` / 8 of its size (1 to 8; others are taken as 8, no
    // reduction), each side side × eighths / 8 rounded up, as JpegRowSource::Reduce does. After
    // Start, before the first Read.
    void Reduce(int eighths);

    // The picture's size as the file has it, before any reduction; once started.
    std::size_t FullWidth() const { return fullWidth_; }
    std::size_t FullHeight() const { return fullHeight_; }
    bool HasAlpha() const { return alpha_; }
    bool Lossless() const { return lossless_; }

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override;
    bool Failed() const override { return failed_; }
    // The picture decoded straight into the block that is handed over.
    Block ReadAll() override;

private:
    struct Decoder;
    struct DecoderEnd {
        void operator()(Decoder* decoder) const;
    };

    bool Fail() {
        failed_ = true;
        return false;
    }
    bool Begin();
    // Decodes until the top `rows` rows are there (or the file ended: the rest is background).
    bool DecodeTo(std::size_t rows);
    void Composite(std::size_t first, std::size_t count, std::uint8_t* out) const;

    std::FILE* file_;
    std::uint8_t background_[3];
    std::vector<std::uint8_t> head_;  // the bytes read for the headers, fed to the decoder first
    std::unique_ptr<Decoder, DecoderEnd> decoder_;
    Block pixels_;             // the whole picture, canonical row order, 3 or 4 bytes a pixel
    std::size_t decoded_ = 0;  // rows decoded so far, from the top
    std::size_t given_ = 0;    // rows given so far, from the top
    std::size_t fullWidth_ = 0;
    std::size_t fullHeight_ = 0;
    int eighths_ = 8;
    bool alpha_ = false;
    bool lossless_ = false;
    bool ended_ = false;  // the file ended before the picture did (warned)
    Band band_{"Out of memory!"};
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace pixelbay
