// SPDX-License-Identifier: MIT
// Picture.h: the one in-memory image. Owns its pixel block, which is always in the canonical
// layout: 3 bytes per pixel blue, green, red; bottom row first; no row padding. Readers hand
// over new blocks; the open operations (OpenBmp, OpenJpeg) release the old block first.
#pragma once

#include <cstdint>
#include <span>

#include "image/Block.h"
#include "image/PhotoInfo.h"

namespace pixelbay {

struct Picture {
    // Bit depth of the last BMP file that passed the reader's compression test; shown in the
    // caption while the source is a BMP file. JPEG reads leave it alone.
    std::int32_t sourceBitDepth = 0;
    Block pixels;  // null when there is no image; every operation tests this, not the size
    std::int32_t width = 0;
    std::int32_t height = 0;
    // What the file said beside its pixels and what became of it (turned upright, colours
    // converted), for the file the picture is written to and the window's status bar.
    PhotoInfo info;

    // The pixel block as a view of its width × height × 3 bytes; empty when either side is 0 or
    // less, and with a null start when there is no block. Only a picture that may change gives
    // bytes that may be changed.
    std::span<const std::uint8_t> View() const { return {pixels.get(), ViewBytes()}; }
    std::span<std::uint8_t> View() { return {pixels.get(), ViewBytes()}; }

    // Frees the pixel block; the other fields keep their values.
    void Release() { pixels.reset(); }

private:
    std::size_t ViewBytes() const {
        if (!pixels || width <= 0 || height <= 0) return 0;
        return CanonicalBytes(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    }
};

}  // namespace pixelbay
