// SPDX-License-Identifier: MIT
// Conversion.h: opening a file by its content and writing the picture in a chosen kind, shared
// by the Document and the command-line converter. Failures are reported through the Reporter.
#pragma once

#include <cstdint>
#include <string>

#include "image/Picture.h"
#include "io/ReplacingFile.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"
#include "workflow/InputFile.h"

namespace pixelbay {

// Opens `path` into the picture, BMP first, then JPEG; the name plays no part. 1 = opened, with
// `kind` set; 0 = neither (after the JPEG side's messages, "File type is not supported!");
// negative = the status of a failed BMP read, already reported. `kind` is None unless opened.
// The file is opened once (see InputFile); when it cannot be opened, "Can't open file for
// reading" is reported and the result is the BMP reader's CannotOpen status.
std::int32_t OpenPicture(Picture& picture, const std::string& path, FileKind& kind);

// The same for an input already opened; `name` is what the messages call it.
std::int32_t OpenPicture(Picture& picture, const InputFile& input, const std::string& name,
                         FileKind& kind);

// Writes the picture to `path` as `kind` (Jpeg or Bmp) with the settings: JPEG quality,
// progressive and grayscale; BMP 24 bits or 8/4/1 bits with colorCount colours or grey levels.
// True when written. With ExistingTarget::Keep an existing target is never replaced, and a
// target that appeared while the file was written is left for the caller to report.
bool WritePicture(Picture& picture, const std::string& path, FileKind kind,
                  const ConvertSettings& settings,
                  ExistingTarget existing = ExistingTarget::Replace);

}  // namespace pixelbay
