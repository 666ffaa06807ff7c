// SPDX-License-Identifier: MIT
// fuzz_stream.cpp: how much of a stream that cannot seek is copied (StreamExtent). The first
// byte chooses how the stream arrives: in one piece, or in pieces of 1 to 255 bytes; the rest
// is the stream. However it arrives, the same bytes are taken, never more than were given, and
// nothing more once the extent says it is done.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workflow/StreamExtent.h"

namespace {

std::size_t Taken(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    pixelbay::StreamExtent extent;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < size && !extent.Done();) {
        const std::size_t given = piece == 0 || size - at < piece ? size - at : piece;
        const std::size_t used = extent.Take(data + at, given);
        if (used > given || (used < given && !extent.Done())) std::abort();
        taken += used;
        at += given;
    }
    if (extent.Done() && extent.Take(data, size) != 0) std::abort();
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::size_t piece = data[0];
    const std::size_t whole = Taken(data + 1, size - 1, 0);
    if (Taken(data + 1, size - 1, piece) != whole) std::abort();
    return 0;
}
