// SPDX-License-Identifier: MIT
#include "stages/TurnRows.h"

#include <string>

namespace pixelbay {

std::optional<Flip> FlipFromName(std::string_view name) {
    std::string word(name);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "horizontal") return Flip::Horizontal;
    if (word == "vertical") return Flip::Vertical;
    if (word == "both") return Flip::Both;
    return std::nullopt;
}

int OrientationOf(const TurnRequest& request) {
    // Rows: 0, 90, 180, 270 degrees; columns: no flip, horizontal, vertical, both. A turn of 90
    // degrees then a horizontal flip is the transpose (5), then a vertical one the transverse
    // (7); a flip of both ways is a turn of 180 degrees.
    constexpr int Table[4][4] = {{1, 2, 4, 3}, {6, 5, 7, 8}, {3, 4, 2, 1}, {8, 7, 5, 6}};
    const int turn = (request.degrees / 90) % 4;
    const int flip = static_cast<int>(request.flip);
    return Table[turn < 0 ? 0 : turn][flip];
}

TurnRows::TurnRows(RowSource& source, const TurnRequest& request)
    : Stage(source), request_(request), turned_(source, OrientationOf(request)) {
    SetSize(turned_.Width(), turned_.Height(), turned_.PixelBytes());
}

}  // namespace pixelbay
