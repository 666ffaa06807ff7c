// SPDX-License-Identifier: MIT
// ResizeRows.h: the resize stage (see image/ResizePlan.h for what a resize makes), and how far
// a JPEG may be decoded reduced ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ResizePlan.h"
#include "stages/Stage.h"

namespace pixelbay {

// The JPEG reduction, in eighths, that the library's DCT may make of a picture planned as
// `plan` (the sides of the picture as planned, upright): the smaller of 2/8 and 4/8 that keeps
// the part that is resampled at least 1.5 times the size it is resampled to on both sides; 8
// (none) when neither does. Measured on two photos against Pillow's LANCZOS of the full decode
// (bench/README.md): 2/8 and 4/8 keep 49 dB and more from 1.5 times on, and are the library's
// fast scalings; 1/8 (the DC alone, a box) stays below 48 dB even at 4 times, and 3/8, 5/8 and
// 6/8 decode no faster than the next power of two (5/8 and 6/8 slower than no reduction) and no
// sharper.
int ShrinkEighths(const ResizePlan& plan);

// A stage: `source`'s rows resized as `plan` says. `plan` may have been made for a larger
// picture of the same aspect ratio (a JPEG decoded reduced): the crop is then taken in
// proportion. Streams: reads its source once, in its source's order, keeps a box sum row and
// the filter's window of a few rows, and gives its own rows in the same order (not seekable).
// Rows are 3-byte canonical rows in and out. A picture with no pixels is not resized (the
// stage then gives the background). Reports "Out of memory!" when its buffers cannot be had,
// "The picture could not be resized" when the resampler refuses the sizes.
class ResizeRows final : public Stage {
public:
    ResizeRows(RowSource& source, const ResizePlan& plan, std::uint32_t background);
    ~ResizeRows() override;
    ResizeRows(const ResizeRows&) = delete;
    ResizeRows& operator=(const ResizeRows&) = delete;

    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override;
    bool Failed() const override { return failed_ || Stage::Failed(); }

private:
    struct Resampler;

    bool Fail();
    bool Begin();
    bool NextScaledRow(std::uint8_t* into);
    const std::uint8_t* NextFilterInput();
    bool ScaleNext();
    bool ScaleNextSlice();
    bool FeedSourceBand();
    void PlaceRow(const std::uint8_t* scaled, std::uint8_t* canvas) const;

    ResizePlan plan_;
    std::uint8_t background_[3];  // blue, green, red
    std::unique_ptr<Resampler> resampler_;
    Band band_{"Out of memory!"};
    std::size_t given_ = 0;  // canvas rows given so far, in the source's order
    bool begun_ = false;
    bool failed_ = false;
};

}  // namespace pixelbay
