// SPDX-License-Identifier: MIT
// BmpRowSource.h: the rows of a BMP file as a RowSource, decoded a band at a time by the BMP
// reader's row decoder. Bands come in the file's order; where the decoder can seek (stored rows
// of a fixed size in a regular file) they are read in any order, so that a bottom-up file gives
// its rows top row first, a band at a time from the end of the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bmp/BmpReader.h"
#include "image/RowSource.h"

namespace pixelbay {

class BmpRowSource final : public RowSource {
public:
    // `file` is at the layout's first row (as OpenBmpLayout leaves it) and outlives the source.
    BmpRowSource(std::FILE* file, const BmpLayout& layout);

    // Starts the decoder (see BmpRowDecoder::Start); its status, reported unless Ok.
    BmpStatus Start() { return status_ = decoder_.Start(); }

    RowOrder Order() const override { return topDown_ ? RowOrder::TopDown : RowOrder::BottomUp; }
    bool Seekable() const override { return decoder_.CanSeek(); }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Failed() const override { return status_ != BmpStatus::Ok; }
    // Decoded straight into the block, as OpenBmp reads a picture.
    Block ReadAll() override;

    // Ok, or the status of the step that failed (reported).
    BmpStatus status() const { return status_; }

private:
    BmpRowDecoder decoder_;
    BmpLayout layout_;
    bool topDown_;
    Band band_{"Memory alloc failed"};
    BmpStatus status_ = BmpStatus::Ok;
};

}  // namespace pixelbay
