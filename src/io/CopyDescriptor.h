// SPDX-License-Identifier: MIT
// CopyDescriptor.h: copying between open descriptors, for pipes and standard streams.
#pragma once

#include <cstdint>

namespace pixelbay {

// Copies what is left to read of `from` to `to`, adding the bytes copied to `copied`; an
// interrupted read or write is resumed. False with errno set on failure.
bool CopyDescriptor(int from, int to, std::uint64_t& copied);

}  // namespace pixelbay
