// SPDX-License-Identifier: MIT
// HeifRowSource.h: the primary image of a HEIF file (HEIC, and AVIF where libheif has an AV1
// decoder) as a RowSource, decoded whole by libheif into canonical rows (blue, green, red),
// alpha composited over the background (white unless another is given).
//
// Memory: the whole picture, as libheif decodes it (its interleaved RGB image, 3 bytes a pixel,
// 4 with alpha), plus libheif's own planes while it decodes; checked from the declared size
// against the picture limit (2^31 - 1 bytes, "Out of memory!") before anything is decoded, and
// libheif makes no image (a grid's canvas included, whose size may differ from the one
// declared) of a side beyond 26754 pixels. The file is read by libheif through the stream, not
// copied.
//
// Orientation: libheif applies the file's rotation, mirroring and crop (irot, imir, clap) as
// it decodes, as a HEIF file requires of every reader: the rows come upright, and photo() says
// orientation 1. An EXIF block in the file is handed over marked as turned (its Orientation,
// which repeats irot and imir, says 1 once written). The colour description is handed over as
// a JPEG file's is: an ICC profile as it is, an nclx description other than sRGB's primaries
// as an ICC profile made from it (photo().icc), converted to sRGB by the stages.
//
// Once decoded, bands are views of the picture in any order (seekable). Owns libheif's
// context, handle and image; the stream is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/Block.h"
#include "image/PhotoInfo.h"
#include "image/RowSource.h"

namespace pixelbay {

class HeifRowSource final : public RowSource {
public:
    // `file` is at the start of the HEIF data and outlives the source; `background` is
    // 0xRRGGBB.
    explicit HeifRowSource(std::FILE* file, std::uint32_t background = 0xFFFFFF);
    ~HeifRowSource() override;
    HeifRowSource(const HeifRowSource&) = delete;
    HeifRowSource& operator=(const HeifRowSource&) = delete;

    // Reads the file's boxes and the primary image's header: its size (checked against the
    // picture limit), alpha, colour description and EXIF block. False after the failure was
    // reported.
    bool Start();

    // What the file says beside its pixels, once started: the EXIF block and the profile.
    const PhotoInfo& photo() const { return photo_; }
    bool HasAlpha() const { return alpha_; }

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return true; }
    // The first Read decodes the whole picture.
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override;
    bool Failed() const override { return failed_; }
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
    bool Decode();
    void CopyRows(std::size_t first, std::size_t count, std::uint8_t* out) const;

    std::FILE* file_;
    std::uint8_t background_[3];
    std::unique_ptr<Decoder, DecoderEnd> decoder_;
    const std::uint8_t* plane_ = nullptr;  // the decoded picture, top row first
    std::size_t stride_ = 0;
    PhotoInfo photo_;
    Band band_{"Out of memory!"};
    bool alpha_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

// What the first bytes of a file say of it as a HEIF file: not one; one that libheif reads
// here; an AVIF file without an AV1 decoder; one of another kind of ISO media file (a video)
// or a HEIF file of a coding libheif cannot decode here.
enum class HeifProbe { NotHeif, Readable, UnreadableAvif, Unreadable };
HeifProbe ProbeHeif(const std::uint8_t* data, std::size_t size);

}  // namespace pixelbay
