// ColorQuantizer.h: reduces a picture of 3-byte pixels to a palette of at most 256 colours and
// one index per pixel, with a six-level colour tree and serpentine error diffusion. All state
// (tree, heap, tables, palette) lives in one object per call, so conversions may run at once
// on different threads. Shows no message.
#pragma once

#include <cstdint>
#include <span>

namespace pixelbay {

// Quantizes width × height pixels (channels 0, 1, 2 as they lie in memory, rows one after
// another) to `colorCount` colours (clamped to 0..256). Writes one index per pixel and the
// palette as three planes of 256 bytes (channel k of entry j at 256 × k + j, zero beyond the
// colours made). A width or height of 0 or less gives true with no index written and the
// palette all zero. False when memory is lacking; nothing is written then.
bool Quantize(const std::uint8_t* pixels, std::uint8_t* indices, std::int32_t width,
              std::int32_t height, std::int32_t colorCount, std::span<std::uint8_t, 768> palette);

}  // namespace pixelbay
