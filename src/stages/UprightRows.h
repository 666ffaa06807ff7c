// SPDX-License-Identifier: MIT
// UprightRows.h: a picture turned upright as its EXIF Orientation says it was stored (see
// image/Orientation.h for the eight orientations and how each streams).
#pragma once

#include <cstddef>

#include "image/Block.h"
#include "image/Orientation.h"
#include "image/PhotoInfo.h"
#include "stages/Stage.h"

namespace pixelbay {

// A stage: the rows of `source` as the picture is shown upright. Orientations 2 to 4 stream:
// a band is read from the source and put in order (a mirror streams in the source's own order,
// a flip of the rows in the other one, so a JPEG read from the top gives its rows from the
// bottom). Orientations 5 to 8 need the whole picture: the first Read reads every band of the
// source in its order and places it, turned, into one block of the turned picture's size (the
// only whole copy; the source's band is all else); the stage is then seekable. Out of memory is
// reported as "Out of memory!".
class UprightRows final : public Stage {
public:
    UprightRows(RowSource& source, int orientation);

    // What the turn changes of the photo's metadata: the pixels are upright (the EXIF block
    // written from it says 1), and a turn of 90 degrees swaps the resolutions.
    void Describe(PhotoInfo& photo) const {
        photo.turned = true;
        if (turn_.transpose) SwapResolution(photo);
    }

    RowOrder Order() const override;
    bool Seekable() const override;
    Rows Read(std::size_t first, std::size_t count) override;
    // Passes to the source once: for a turn by 90 degrees, the source was finished as soon as
    // the turned picture was made (so that a reader's own buffers, a progressive JPEG file's
    // coefficients, are gone before a writer makes its own), and this gives what that said.
    bool Finish() override;
    bool Failed() const override { return failed_ || Stage::Failed(); }
    // For orientations 5 to 8 the turned block itself, not a copy of it.
    Block ReadAll() override;

private:
    // Stored rows read from the source at a time by a flip, at most (one row when larger).
    static constexpr std::size_t PieceBytes = std::size_t{1} << 20;

    bool TurnWhole();

    Turn turn_;
    Band band_{"Out of memory!"};
    Block whole_;
    bool turned_ = false;
    bool failed_ = false;
    bool sourceFinished_ = false;
    bool sourceRead_ = false;
};

}  // namespace pixelbay
