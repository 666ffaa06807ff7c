// SPDX-License-Identifier: MIT
// TurnRows.h: the upright picture turned and mirrored as it is asked to be (--rotate, --flip,
// the window's Rotate and Flip), before it is resized.
#pragma once

#include <cstdint>

#include "image/Block.h"
#include "image/Orientation.h"
#include "image/PhotoInfo.h"
#include "stages/Stage.h"
#include "stages/UprightRows.h"

namespace pixelbay {

// A stage: the rows of `source` turned `rotate` degrees clockwise (0, 90, 180 or 270), then
// mirrored as `flip` says. The turn is the one of the orientation that shows a picture so
// (TurnOrientation), made as UprightRows makes it: a flip or a half turn streams, a quarter
// turn holds the whole picture (see UprightRows.h).
class TurnRows final : public Stage {
public:
    TurnRows(RowSource& source, std::int32_t rotate, Flip flip);

    // Whether the stage changes anything: a turn of 0 degrees with no flip does not.
    static bool Turns(std::int32_t rotate, Flip flip) { return TurnOrientation(rotate, flip) != 1; }

    // What the turn changes of the photo's metadata: a quarter turn swaps the resolutions; the
    // orientation stays what it says of the upright picture (the EXIF block written says 1).
    void Describe(PhotoInfo& photo) const {
        if (SwapsSides(orientation_)) SwapResolution(photo);
    }

    RowOrder Order() const override { return turned_.Order(); }
    bool Seekable() const override { return turned_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override { return turned_.Read(first, count); }
    bool Finish() override { return turned_.Finish(); }
    bool Failed() const override { return turned_.Failed(); }
    Block ReadAll() override { return turned_.ReadAll(); }

private:
    int orientation_;
    UprightRows turned_;
};

inline TurnRows::TurnRows(RowSource& source, std::int32_t rotate, Flip flip)
    : Stage(source), orientation_(TurnOrientation(rotate, flip)), turned_(source, orientation_) {
    SetSize(turned_.Width(), turned_.Height(), turned_.PixelBytes());
}

}  // namespace pixelbay
