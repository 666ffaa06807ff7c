// SPDX-License-Identifier: MIT
// TurnRows.h: the picture turned and flipped as the user asks (--rotate, --flip), for a panel
// mounted turned or a picture wanted mirrored: after the EXIF turn, before the resize.
#pragma once

#include <optional>
#include <string_view>

#include "image/PhotoInfo.h"
#include "stages/Stage.h"
#include "stages/UprightRows.h"

namespace pixelbay {

enum class Flip { None, Horizontal, Vertical, Both };

// "horizontal" (left and right change places), "vertical" (top and bottom do), "both", any
// case; nothing for another word.
std::optional<Flip> FlipFromName(std::string_view name);

// What the user asks for: a clockwise turn of 0, 90, 180 or 270 degrees, then a flip.
struct TurnRequest {
    int degrees = 0;
    Flip flip = Flip::None;

    bool Any() const { return degrees != 0 || flip != Flip::None; }
    // Whether width and height change places (90 and 270 degrees).
    bool SwapsSides() const { return degrees == 90 || degrees == 270; }
};

// The EXIF orientation whose turn upright is this turn, then this flip: the eight of them are
// every way a rectangle can be turned and flipped. 1 for none.
int OrientationOf(const TurnRequest& request);

// A stage: the rows of `source` turned clockwise by the request's degrees, then flipped. Turns
// of 180 degrees and flips stream, holding one band (a flip of the rows reads the source in the
// other order, as UprightRows does); turns of 90 and 270 degrees hold the whole picture, turned,
// in one block (its source's bands are all else), and are then seekable. Out of memory is
// reported as "Out of memory!".
class TurnRows final : public Stage {
public:
    TurnRows(RowSource& source, const TurnRequest& request);

    // What the turn changes of the metadata: a turn of 90 degrees swaps the resolutions.
    void Describe(PhotoInfo& photo) const {
        if (request_.SwapsSides()) SwapResolution(photo);
    }

    RowOrder Order() const override { return turned_.Order(); }
    bool Seekable() const override { return turned_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override { return turned_.Read(first, count); }
    bool Finish() override { return turned_.Finish(); }
    bool Failed() const override { return turned_.Failed(); }
    Block ReadAll() override { return turned_.ReadAll(); }

private:
    TurnRequest request_;
    // Every turn and flip is one of the eight orientations, which UprightRows knows how to
    // undo: the work is its.
    UprightRows turned_;
};

}  // namespace pixelbay
