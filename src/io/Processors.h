// SPDX-License-Identifier: MIT
// Processors.h: how many processors this process may run on: those of its affinity mask (as
// taskset, a container's CPU set or a CI runner leave it), not all the machine has.
#pragma once

#include <cstdint>

namespace pixelbay {

// The processors the calling thread may run on; the online processors when the mask cannot be
// read; at least 1.
std::int32_t ProcessorCount();

}  // namespace pixelbay
