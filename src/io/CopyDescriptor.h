// SPDX-License-Identifier: MIT
// CopyDescriptor.h: copying between open descriptors, for pipes and standard streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixelbay {

// Copies what is left to read of `from` to `to`, adding the bytes copied to `copied`; an
// interrupted read or write is resumed. False with errno set on failure.
bool CopyDescriptor(int from, int to, std::uint64_t& copied);

// Writes all `size` bytes to `fd`, resuming an interrupted or short write. False with errno set
// on failure.
bool WriteToDescriptor(int fd, const void* data, std::size_t size);

}  // namespace pixelbay
