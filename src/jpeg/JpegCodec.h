// SPDX-License-Identifier: MIT
// JpegCodec.h: reads and writes JPEG files through libjpeg (the reader's rows: JpegRowSource.h).
// Each call owns its library object and error manager; the library's fatal errors come back as
// a false or null result after its message was shown through the Reporter's library channel.
#pragma once

#include <cstdint>
#include <string>

#include "image/Block.h"
#include "image/PhotoInfo.h"
#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/ReplacingFile.h"

namespace pixelbay {

struct JpegWriteOptions {
    std::int32_t quality = 70;  // the library holds it to 1..100
    bool progressive = false;
    bool grayscale = false;  // one grey component, each pixel's Luminance
    // What the file carries beside the pixels (see image/PhotoInfo.h and JpegMetadata.h): the
    // EXIF block (upright once turned, without its thumbnail), XMP, the profile while it
    // describes the pixels, comments and the JFIF density. None when null.
    const PhotoInfo* photo = nullptr;
};

// Encodes the canonical rows of `rows` (blue, green, red, never changed) to `out` and commits
// it. Takes the rows top row first: from a source that can give them so, or else all at once.
// An output that is not open is "Could not open the file!", with the reason out.error()
// keeps. "Write Error" follows any failure but one of the source itself (also for an empty
// picture, after no other message). The file goes to its target as io/ReplacingFile.h says;
// with ExistingTarget::Keep, a target that exists when the file is complete stays, and that
// failure is left to the caller to report.
bool WriteJpeg(RowSource& rows, ReplacingFile& out, const JpegWriteOptions& options);

// ---- Whole pictures: the codec's specified forms, for tests and fuzzers -----------------------

// A new block of width × height × 3 bytes, red, green, blue, top row first; or null after the
// failure was reported. width and height are 0 until the size is known.
Block ReadJpegFile(const std::string& path, std::int32_t& width, std::int32_t& height);

// Releases the picture's pixels and reads the file into it in canonical layout; sets
// picture.info's readOrder and components (the rest of info stays as it was).
bool OpenJpeg(Picture& picture, const std::string& path);

// Writes the picture as WriteJpeg writes rows. The picture is not changed, whatever the outcome.
bool WriteJpeg(const Picture& picture, const std::string& path, std::int32_t quality,
               bool progressive, bool grayscale, ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
