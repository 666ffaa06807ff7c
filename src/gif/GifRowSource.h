// SPDX-License-Identifier: MIT
// GifRowSource.h: the first frame of a GIF file (an animation's first picture) on its logical
// screen, as a RowSource, decoded by giflib a row at a time into canonical rows (blue, green,
// red). The screen outside the frame and the frame's transparent colour show the background
// (white unless another is given), as viewers show a GIF on a page; the file's own background
// colour index is not used, as browsers do not use it. A frame that reaches past the screen
// widens the screen to hold it. Bands come top row first, one after another (not seekable).
//
// Memory: a row of the frame, and for an interlaced frame (stored in four passes) the frame's
// colour indices, one byte a pixel, read whole before its first row is given.
//
// A file that ends, or whose coded data breaks off, inside the frame gives what it holds and
// the background for the rest, after a warning; one that fails before the frame's first row
// is refused with "Damaged GIF file: " and giflib's reason. Owns the library's file object and
// its buffers; the stream is the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "image/Block.h"
#include "image/RowSource.h"

namespace pixelbay {

class GifRowSource final : public RowSource {
public:
    // `file` is at the start of the GIF data and outlives the source; `background` is
    // 0xRRGGBB.
    explicit GifRowSource(std::FILE* file, std::uint32_t background = 0xFFFFFF);
    ~GifRowSource() override;
    GifRowSource(const GifRowSource&) = delete;
    GifRowSource& operator=(const GifRowSource&) = delete;

    // Reads the screen, the colour tables and the extensions up to the first frame; the size
    // is known after it. False after the failure was reported: not a GIF, damaged before the
    // frame, no frame at all, or a picture block beyond 2^31 - 1 bytes ("Out of memory!").
    bool Start();

    // The logical screen and the first frame's place on it, once started.
    std::size_t ScreenWidth() const { return screenWidth_; }
    std::size_t ScreenHeight() const { return screenHeight_; }
    bool Interlaced() const { return interlaced_; }

    RowOrder Order() const override { return RowOrder::TopDown; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override;
    // Reads the frame's rows that nobody asked for (the frames after it are left unread).
    bool Finish() override;
    bool Failed() const override { return failed_; }

private:
    struct GifCloser {
        void operator()(void* gif) const;
    };

    bool Fail() {
        failed_ = true;
        return false;
    }
    // The frame's row `y` (0 = its top) as colour indices; null once the data ended.
    const std::uint8_t* FrameRow(std::size_t y);
    bool ReadInterlaced();
    void MakeRow(std::size_t top, std::uint8_t* out);
    void BrokeOff();

    std::FILE* file_;
    std::unique_ptr<void, GifCloser> gif_;  // GifFileType, kept in GifRowSource.cpp
    std::array<std::uint8_t, 3> background_{};
    // Each colour index as blue, green, red; the transparent index and the indices beyond the
    // table as the file gives them (the background; black).
    std::array<std::uint8_t, 256 * 3> colours_{};
    std::size_t screenWidth_ = 0;
    std::size_t screenHeight_ = 0;
    std::size_t left_ = 0;
    std::size_t top_ = 0;
    std::size_t frameWidth_ = 0;
    std::size_t frameHeight_ = 0;
    bool interlaced_ = false;
    Block frame_;                     // an interlaced frame's indices
    std::vector<bool> frameRowRead_;  // which of them the file held
    std::vector<std::uint8_t> line_;  // a row of a frame stored in order
    std::size_t linesRead_ = 0;       // frame rows read from the file so far
    bool brokeOff_ = false;           // the frame's data ended early (warned)
    Band band_{"Out of memory!"};
    std::size_t given_ = 0;  // canvas rows given so far, from the top
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace pixelbay
