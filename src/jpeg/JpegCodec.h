// SPDX-License-Identifier: MIT
// JpegCodec.h: reads and writes JPEG files through libjpeg. Each call owns its file, its
// library object and error manager; the library's fatal errors come back as a false or null
// result after its message was shown through the Reporter's library channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/Block.h"
#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/ReplacingFile.h"

namespace pixelbay {

// A new block of width × height × 3 bytes, red, green, blue, top row first; or null after the
// failure was reported. width and height are 0 until the size is known.
Block ReadJpegFile(const std::string& path, std::int32_t& width, std::int32_t& height);

// Releases the picture's pixels and reads the file into it in canonical layout.
bool OpenJpeg(Picture& picture, const std::string& path);

enum class JpegRowsResult { Written, ReadFailed, WriteFailed };

// Opens the JPEG file at `path` and hands it to `write` as a source of canonical rows that
// come top row first, decoded as they are asked for (not seekable). ReadFailed when the file
// could not be opened or read, with the messages OpenJpeg gives; WriteFailed when `write`
// failed for a reason of its own.
JpegRowsResult ReadJpegRows(const std::string& path, const std::function<bool(RowSource&)>& write);

// Encodes the rows of `source`, blue-green-red as they are; `color` false writes one grey
// component. Takes the rows top row first: from a source that can give them so, or else all at
// once. False without a message for an empty picture. The file goes to its target as
// io/ReplacingFile.h says; with ExistingTarget::Keep, a target that exists when the file is
// complete stays, and that failure is left to the caller to report.
bool WriteJpegFile(const std::string& path, RowSource& source, std::int32_t quality,
                   bool progressive, bool color, ExistingTarget existing = ExistingTarget::Replace);

// Writes the rows of `source` as WriteJpeg writes a picture; "Write Error" follows any failure
// but one of the source itself.
bool WriteJpeg(RowSource& source, const std::string& path, std::int32_t quality, bool progressive,
               bool grayscale, ExistingTarget existing = ExistingTarget::Replace);

// Writes the picture. The picture is not changed, whatever the outcome.
bool WriteJpeg(Picture& picture, const std::string& path, std::int32_t quality, bool progressive,
               bool grayscale, ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
