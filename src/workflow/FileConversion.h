// SPDX-License-Identifier: MIT
// FileConversion.h: one file converted into another without holding the whole picture where
// the conversion does not need it. The rows go from the reader to the writer a band at a time;
// the writers and readers are the ones the window uses, so the files are the same byte for
// byte, and so are the messages. Failures are reported through the Reporter.
#pragma once

#include <cstdint>
#include <string>

#include "io/InputFile.h"
#include "io/ReplacingFile.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// Converts the file at `input`, opened by its content as OpenPicture opens it, into `output`
// as `kind` with the settings, as WritePicture writes (`existing` as there). True when written.
//
// What is held: a band of rows and the readers' and the JPEG library's own buffers, except where
// the order the writer needs cannot be had from the input: a JPEG to a colour palette BMP (the
// palette needs every pixel before the first row can be mapped, and a JPEG cannot be read
// twice), a run-length BMP to JPEG or to a colour palette BMP, and rows that come top row first
// for a BMP output that cannot seek. Those read the whole picture.
bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings,
                 ExistingTarget existing = ExistingTarget::Replace);

// The size of the picture a conversion read (upright), or the size it was resized to; not
// known when no reader got that far.
struct ConvertedSize {
    bool known = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The same for an input already opened (see InputFile); `name` is what messages call it. The
// output is opened once the input was opened as rows.
bool ConvertFile(const InputFile& input, const std::string& name, const std::string& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size,
                 ExistingTarget existing = ExistingTarget::Replace);

// The same into an output object (see io/ReplacingFile.h), committed when written.
bool ConvertFile(const InputFile& input, const std::string& name, ReplacingFile& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size);

}  // namespace pixelbay
