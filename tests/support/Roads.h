// SPDX-License-Identifier: MIT
// Roads.h: the conversions the suites make again and again, each one Pipeline (see
// workflow/Pipeline.h) built and used as the programs use it: a file read as the window shows
// it, the window's picture written, rows of a test's own source written, a file converted
// as its rows are read (pixelbay-convert) or read whole first (--strict).
#pragma once

#include <cstdint>
#include <string>

#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/InputFile.h"
#include "io/ReplacingFile.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"
#include "workflow/Pipeline.h"

namespace pixelbay::test {

// The file opened as the window opens it (or with `settings`: --ignore-profile, a background);
// the result as Pipeline::ReadPicture gives it.
inline std::int32_t OpenPicture(Picture& picture, const InputFile& input, const std::string& name,
                                FileKind& kind, const ConvertSettings& settings = {}) {
    Pipeline road = Pipeline::FromInput(input, name, settings, FileKind::None);
    const std::int32_t result = road.ReadPicture(picture);
    kind = result == 1 ? road.InputKind() : FileKind::None;
    return result;
}

inline std::int32_t OpenPicture(Picture& picture, const std::string& path, FileKind& kind,
                                const ConvertSettings& settings = {}) {
    return OpenPicture(picture, OpenInputFile(path), path, kind, settings);
}

// The window's picture written into the file at `path`, opened once the road is built.
inline bool WritePicture(const Picture& picture, const std::string& path, FileKind kind,
                         const ConvertSettings& settings,
                         ExistingTarget existing = ExistingTarget::Replace) {
    Pipeline road = Pipeline::FromPicture(picture, settings, kind);
    if (!road.Built()) return false;
    ReplacingFile out = OpenOutput(path, existing);
    return road.Write(out);
}

// A test's own rows written through the output stages.
inline bool WriteRows(RowSource& rows, const std::string& path, FileKind kind,
                      const ConvertSettings& settings, const PhotoInfo& photo = {}) {
    Pipeline road = Pipeline::FromRows(rows, photo, settings, kind);
    ReplacingFile out = OpenOutput(path, ExistingTarget::Replace);
    return road.Write(out);
}

// The converter's road: `input` converted as its rows are read (or, `whole`, read whole
// first), the output opened once the input was read as rows.
inline bool ConvertFile(const InputFile& input, const std::string& name, const std::string& output,
                        FileKind kind, const ConvertSettings& settings,
                        ExistingTarget existing = ExistingTarget::Replace, bool whole = false) {
    Pipeline road = Pipeline::FromInput(input, name, settings, kind, Reading::Whole(whole));
    if (road.Opened() != 1) return false;
    ReplacingFile out = OpenOutput(output, existing);
    const bool written = road.Write(out);
    return road.EndReading() == 1 && written;
}

inline bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                        const ConvertSettings& settings,
                        ExistingTarget existing = ExistingTarget::Replace) {
    return ConvertFile(OpenInputFile(input), input, output, kind, settings, existing);
}

// The whole picture read before a byte is written, as --strict converts.
inline bool ConvertWhole(const std::string& input, const std::string& output, FileKind kind,
                         const ConvertSettings& settings) {
    return ConvertFile(OpenInputFile(input), input, output, kind, settings, ExistingTarget::Replace,
                       true);
}

}  // namespace pixelbay::test
