// SPDX-License-Identifier: MIT
#include "image/Orientation.h"

namespace pixelbay {

Turn TurnFor(int orientation) {
    switch (orientation) {
        case 2:
            return {false, true, false};
        case 3:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 5:
            return {true, false, false};
        case 6:
            return {true, false, true};
        case 7:
            return {true, true, true};
        case 8:
            return {true, true, false};
        default:
            return {};
    }
}

int TurnOrientation(std::int32_t rotate, Flip flip) {
    const std::int32_t quarters = ((rotate / 90) % 4 + 4) % 4;
    // Turned, then mirrored: a vertical flip is a horizontal one after half a turn more.
    static constexpr int Turned[4] = {1, 6, 3, 8};
    static constexpr int Mirrored[4] = {2, 5, 4, 7};
    switch (flip) {
        case Flip::None:
            return Turned[quarters];
        case Flip::Horizontal:
            return Mirrored[quarters];
        case Flip::Vertical:
            return Mirrored[(quarters + 2) % 4];
    }
    return 1;
}

}  // namespace pixelbay
