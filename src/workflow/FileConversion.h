// FileConversion.h: one file converted into another without holding the whole picture where
// the conversion does not need it. The rows go from the reader to the writer a band at a time;
// the writers and readers are the ones the window uses, so the files are the same byte for
// byte, and so are the messages. Failures are reported through the Reporter.
#pragma once

#include <string>

#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// Converts the file at `input`, opened by its content as OpenPicture opens it, into `output`
// as `kind` with the settings, as WritePicture writes. True when written.
//
// What is held: JPEG to a 24-bit or grey BMP, and to JPEG, a band of rows and the library's
// own buffers. JPEG to a colour palette BMP reads the whole picture, since the palette needs
// every pixel before the first row can be mapped. BMP files are read whole.
bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings);

}  // namespace pixelbay
