// SPDX-License-Identifier: MIT
// JpegRowSource.h: the rows of a JPEG file as a RowSource, decoded a band at a time by libjpeg
// into canonical rows (blue, green, red; gray and CMYK files turned into them). Bands come top
// row first, one after another (not seekable). Owns the library object, its error manager and
// the band; the library's fatal errors come back as a failed Read after its message was shown
// through the Reporter's library channel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "image/ColorProfile.h"
#include "image/PhotoInfo.h"
#include "image/RowSource.h"

namespace pixelbay {

class JpegRowSource final : public RowSource {
public:
    // `file` is at the start of the JPEG data and outlives the source.
    explicit JpegRowSource(std::FILE* file);
    ~JpegRowSource() override = default;
    JpegRowSource(const JpegRowSource&) = delete;
    JpegRowSource& operator=(const JpegRowSource&) = delete;

    // Reads the header: the picture's full size, its components and what the file says beside
    // its pixels (photo()) are known after it. False after the failure was reported.
    bool ReadHeader();

    // Decodes the picture reduced to `eighths` / 8 of its size (1 to 8; others are taken as 8,
    // no reduction) in the library's DCT, each side side × eighths / 8 rounded up: a quick
    // preview of a large photo, or a photo resized much smaller. Before Start; after
    // ReadHeader, when the choice depends on the picture.
    void Reduce(int eighths);

    // Reads the header when that was not done, then begins decoding up to the first row; the
    // size is known after it. False after the failure was reported: a picture block beyond
    // 2^31 - 1 bytes at the size decoded, or a frame header past the first 64 MiB, each in one
    // message that names the limit (Refused is then true).
    bool Start();

    // The samples a pixel has as the library gives them, once the header was read: 1 for grey,
    // 3 for colour, 4 for CMYK and YCCK files (whose rows are still blue-green-red: PixelBytes
    // is 3).
    int Components() const { return components_; }

    // Whether ReadHeader or Start refused the file by one of our limits, said in full in its one
    // message: no other message need follow.
    bool Refused() const { return refused_; }

    // Whether comments and XMP are kept (the default), for an output that can hold them; without,
    // only what the picture needs is read into photo(): the EXIF Orientation and resolution
    // (not the block), the ICC profile. Before ReadHeader.
    void KeepMetadata(bool keep) { keepBlocks_ = keep; }

    // The picture's size as the file has it, before any reduction; once started.
    std::size_t FullWidth() const { return fullWidth_; }
    std::size_t FullHeight() const { return fullHeight_; }

    // The EXIF block, XMP, profile, comments and density, once started.
    const PhotoInfo& photo() const { return photo_; }
    // The same moved out, so that it is held once: photo() keeps its plain fields (orientation,
    // density) but no longer its blocks.
    PhotoInfo TakePhoto() {
        PhotoInfo taken = std::move(photo_);
        photo_.orientation = taken.orientation;
        photo_.densityFrom = taken.densityFrom;
        photo_.jfif = taken.jfif;
        photo_.exifX = taken.exifX;
        photo_.exifY = taken.exifY;
        photo_.exifUnit = taken.exifUnit;
        return taken;
    }

    // The transform of `icc` (the file's ICC profile, as photo() or TakePhoto gave it) to
    // sRGB, for its pixels as SamplesOnly gives them; null, after a warning, when the profile
    // is damaged or is not for pixels of this kind, and null without a word when there is none.
    // Once started.
    std::unique_ptr<SrgbTransform> ProfileTransform(std::span<const std::uint8_t> icc) const;

    // Rows hold the samples as the library gives them from then on, for the transform to take:
    // one byte a pixel for grey, blue-green-red for colour, four bytes of CMYK (255 = no ink)
    // for CMYK and YCCK files. Before the first Read.
    void SamplesOnly();

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override;
    bool Failed() const override { return failed_; }
    // Decoded straight into the block; a block that cannot be had is "Out of memory!".
    Block ReadAll() override;

private:
    bool Fail() {
        failed_ = true;
        return false;
    }

    // The library object, its error manager and progress hook, and a scratch row: kept in
    // JpegRowSource.cpp, so that only jpeg/ sees the library's header.
    struct Decoder;
    struct DecoderEnd {
        void operator()(Decoder* decoder) const;
    };

    std::FILE* file_;
    std::unique_ptr<Decoder, DecoderEnd> decoder_;  // null when it could not be had
    Band band_{"Out of memory!"};
    std::size_t decoded_ = 0;  // rows decoded so far, from the top
    int eighths_ = 8;
    int components_ = 0;
    bool headerRead_ = false;
    std::size_t fullWidth_ = 0;
    std::size_t fullHeight_ = 0;
    PhotoInfo photo_;
    bool samples_ = false;
    bool keepBlocks_ = true;
    bool refused_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace pixelbay
