// SPDX-License-Identifier: MIT
// Orientation.h: a picture turned upright as its EXIF Orientation says it was stored. The eight
// orientations are numbered as the tag numbers them; each is a mirror (flipX), a flip of the
// rows (flipY) and whether the sides swap (transpose), as the stored picture is read to show it:
//
//   orientation  shown as              transpose  flipX  flipY   streams
//   1            stored                no         no     no      (no stage)
//   2            mirrored              no         yes    no      in any order
//   3            turned 180 degrees    no         yes    yes     in the other order
//   4            flipped upside down   no         no     yes     in the other order
//   5            transposed            yes        no     no      whole picture
//   6            turned 90 clockwise   yes        no     yes     whole picture
//   7            transversed           yes        yes    yes     whole picture
//   8            turned 90 anticlock.  yes        yes    no      whole picture
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Block.h"
#include "image/RowSource.h"

namespace pixelbay {

struct Turn {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;
};

// The turn that shows a picture stored as `orientation` upright; none outside 2..8.
Turn TurnFor(int orientation);

// Whether `orientation` swaps width and height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// A stage: the rows of `source` as the picture is shown upright. Orientations 2 to 4 stream:
// a band is read from the source and put in order (a mirror streams in the source's own order,
// a flip of the rows in the other one, so a JPEG read from the top gives its rows from the
// bottom). Orientations 5 to 8 need the whole picture: the first Read reads every band of the
// source in its order and places it, turned, into one block of the turned picture's size (the
// only whole copy; the source's band is all else); the stage is then seekable. Out of memory is
// reported as "Out of memory!".
class UprightRows final : public RowSource {
public:
    UprightRows(RowSource& source, int orientation);

    RowOrder Order() const override;
    bool Seekable() const override;
    Rows Read(std::size_t first, std::size_t count) override;
    // Passes to the source once: for a turn by 90 degrees, the source was finished as soon as
    // the turned picture was made (so that a reader's own buffers, a progressive JPEG file's
    // coefficients, are gone before a writer makes its own), and this gives what that said.
    bool Finish() override;
    bool Failed() const override { return failed_ || source_.Failed(); }
    // For orientations 5 to 8 the turned block itself, not a copy of it.
    Block ReadAll() override;

private:
    // Stored rows read from the source at a time by a flip, at most (one row when larger).
    static constexpr std::size_t PieceBytes = std::size_t{1} << 20;

    bool TurnWhole();

    RowSource& source_;
    Turn turn_;
    Band band_{"Out of memory!"};
    Block whole_;
    bool turned_ = false;
    bool failed_ = false;
    bool sourceFinished_ = false;
    bool sourceRead_ = false;
};

}  // namespace pixelbay
