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

// A mirror after a turn: of the columns (horizontal) or of the rows (vertical).
enum class Flip { None, Horizontal, Vertical };

// The orientation, numbered as above, that shows a picture turned `rotate` degrees clockwise
// (0, 90, 180 or 270; any other multiple of 90 as its remainder) and then mirrored as `flip`
// says: rotate 90 is orientation 6, a horizontal flip alone 2, rotate 90 with a horizontal flip
// the transpose, 5.
int TurnOrientation(std::int32_t rotate, Flip flip);

}  // namespace pixelbay
