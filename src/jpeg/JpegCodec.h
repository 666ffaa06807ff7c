// JpegCodec.h: reads and writes JPEG files through libjpeg. Each call owns its file, its
// library object and error manager; the library's fatal errors come back as a false or null
// result after its message was shown through the Reporter's library channel.
#pragma once

#include <cstdint>
#include <string>

#include "image/Block.h"
#include "image/Picture.h"
#include "io/ReplacingFile.h"

namespace pixelbay {

// A new block of width × height × 3 bytes, red, green, blue, top row first; or null after the
// failure was reported. width and height are 0 until the size is known.
Block ReadJpegFile(const std::string& path, std::int32_t& width, std::int32_t& height);

// Releases the picture's pixels, reads the file and brings it into canonical layout.
bool OpenJpeg(Picture& picture, const std::string& path);

// Encodes a red-green-blue top-down block. `color` false writes one grey component. The file
// goes to its target as io/ReplacingFile.h says; with ExistingTarget::Keep, a target that
// exists when the file is complete stays, and that failure is left to the caller to report.
bool WriteJpegFile(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t quality, bool progressive, bool color,
                   ExistingTarget existing = ExistingTarget::Replace);

// Writes the picture; on failure the picture is in canonical layout exactly as before.
bool WriteJpeg(Picture& picture, const std::string& path, std::int32_t quality, bool progressive,
               bool grayscale, ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
