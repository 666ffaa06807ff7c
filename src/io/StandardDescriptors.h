// SPDX-License-Identifier: MIT
// StandardDescriptors.h: descriptors 0, 1 and 2 kept from ever being reused. A program started
// with one of them closed would otherwise hand that number to the first file it opens, and
// whatever it then "prints" or "reads" would go into that file (a converter whose standard
// output was closed would write its output into its own input's copy). Called once at start,
// before anything is opened.
#pragma once

#include <array>

namespace pixelbay {

// Which of standard input, output and error were closed when the program started.
struct ClosedStandardDescriptors {
    std::array<bool, 3> closed{};
    bool input() const { return closed[0]; }
    bool output() const { return closed[1]; }
};

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no file ever gets those
// numbers, and says which were. A descriptor that cannot be filled stays closed.
ClosedStandardDescriptors GuardStandardDescriptors();

}  // namespace pixelbay
