// SPDX-License-Identifier: MIT
// ResizeRows.h: the resize stage. Scales the part of its source that a ResizePlan crops to the
// plan's placed size with a Lanczos-3 filter (libswscale, in the stored values, as Pillow and
// libvips do by default) and puts it on the plan's canvas, whose margins take the background.
// A large reduction first averages boxes (of equal size, not necessarily whole pixels, so that
// the geometry stays exact), so that the filter never reduces by more than about four and its
// window stays a few dozen rows.
//
// Streams: the source is read once, in its Order, a band at a time, and the stage gives its
// rows in the same Order (not seekable). What it holds is the filter's window of rows, one box
// row, and the canvas rows made but not yet handed on; handed-on rows are given back to the
// system as the next band is asked for, so the memory does not grow with the picture (it does
// with an enlargement, by the rows one source row makes). Rows of the source after the crop are
// left to Finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ResizeGeometry.h"
#include "image/RowSource.h"

struct SwsContext;

namespace pixelbay {

class ResizeRows final : public RowSource {
public:
    // `plan` is for a source of exactly source.Width() × source.Height() (see ScaleCrop); the
    // source outlives the stage.
    ResizeRows(RowSource& source, const ResizePlan& plan, Colour background);
    ~ResizeRows() override;
    ResizeRows(const ResizeRows&) = delete;
    ResizeRows& operator=(const ResizeRows&) = delete;

    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return false; }
    // A failure of its own (no memory for the filter or the canvas) is "Memory alloc failed".
    Rows Read(std::size_t first, std::size_t count) override;
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return failed_ || source_.Failed(); }

private:
    struct ScalerEnd {
        void operator()(SwsContext* context) const;
    };
    // Address space for the whole canvas, taken from the system as rows are written and given
    // back once handed on.
    struct Canvas {
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        ~Canvas();
    };

    bool Start();
    bool StartBoxes();
    Rows Fail();
    // Reads source rows until the filter has made `rows` placed rows (in stream order).
    bool MakePlacedRows(std::size_t rows);
    // Takes the next band of source rows (stream order) and keeps its cropped rows pending.
    bool TakeSourceBand();
    // Passes pending rows to the filter, through the box average when there is one: all of
    // them, or one at a time while the filter enlarges (a row then makes several).
    bool PassPending();
    void AddToBoxes(const std::uint8_t* row);
    bool AverageBoxes();
    bool Scale(const std::uint8_t* first, std::ptrdiff_t step, std::size_t count);
    // Fills the margins of canvas rows up to `end` (stream order) with the background.
    void Paint(std::size_t end);
    void GiveBack(std::size_t end);
    // The canvas row that is `streamRow` rows from where the stream starts.
    std::size_t CanvasRow(std::size_t streamRow) const;
    // Canvas rows (stream order) before the placed ones.
    std::size_t Margin() const;

    RowSource& source_;
    ResizePlan plan_;
    Colour background_;
    bool topDown_;

    std::unique_ptr<SwsContext, ScalerEnd> scaler_;
    Canvas canvas_;
    bool started_ = false;
    bool failed_ = false;

    // The crop in stream rows, how far the source was read, and the cropped rows of the last
    // band not yet passed on (the band stays valid until the source is read again).
    std::size_t cropFirst_ = 0;
    std::size_t read_ = 0;
    const std::uint8_t* pending_ = nullptr;
    std::ptrdiff_t pendingStep_ = 0;
    std::size_t pendingRows_ = 0;
    std::size_t filterRows_ = 0;  // rows the filter reads: crop rows, or box rows

    // The box average: the crop cut into boxes across × down of equal size, which need not be
    // whole pixels; a pixel at a box's edge counts by the part of it inside (in 256ths). Each
    // box keeps at least twice the size the filter then makes.
    std::size_t across_ = 0;
    std::size_t down_ = 0;
    std::unique_ptr<std::size_t[]> boxFirst_;     // first pixel of each box across
    std::unique_ptr<std::size_t[]> boxWeights_;   // where its pixels' weights start
    std::unique_ptr<std::uint16_t[]> weights_;    // every box's pixels' weights, in a row
    std::unique_ptr<std::uint32_t[]> boxWeight_;  // the sum of each box's weights
    std::unique_ptr<std::uint32_t[]> sums_;       // crop.width × 3 weighted column sums
    std::unique_ptr<std::uint8_t[]> boxRow_;      // across_ × 3: the averaged row
    std::uint32_t groupWeight_ = 0;               // weight of the rows summed into sums_
    std::size_t group_ = 0;                       // the box row being summed
    std::size_t cropRow_ = 0;                     // crop rows summed so far
    const std::uint8_t* carry_ = nullptr;         // a row across the end of a box row
    std::uint32_t carryShare_ = 0;                // and its part in the next one

    std::size_t fed_ = 0;      // rows given to the filter
    std::size_t made_ = 0;     // placed rows the filter made
    std::size_t painted_ = 0;  // canvas rows (stream order) whose margins are filled
    std::size_t handed_ = 0;   // canvas rows (stream order) handed on
    std::size_t given_ = 0;    // bytes from the stream's start given back to the system
};

}  // namespace pixelbay
