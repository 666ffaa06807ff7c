// SPDX-License-Identifier: MIT
#include "workflow/FileConversion.h"

#include "image/Reporter.h"
#include "image/RowSource.h"
#include "workflow/Conversion.h"
#include "workflow/Stages.h"

namespace pixelbay {

bool ConvertFile(const InputFile& input, const std::string& name, const std::string& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size,
                 ExistingTarget existing) {
    size = ConvertedSize{};
    OpenedRows opened;
    if (OpenRows(opened, input, name) != 1) return false;
    PictureStages stages;
    RowSource& rows = stages.Build(opened, settings, kind);
    size.known = true;
    size.width = static_cast<std::int32_t>(rows.Width());
    size.height = static_cast<std::int32_t>(rows.Height());
    const bool written = WriteRows(rows, output, kind, settings, existing, &stages.photo());
    return opened.EndReading() == 1 && written;
}

bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings, ExistingTarget existing) {
    const InputFile file = OpenInputFile(input);
    if (!file.IsOpen()) {
        // As the BMP reader, the first to open it, has always said it.
        Reporter{}.Report("Can't open file for reading");
        return false;
    }
    ConvertedSize size;
    return ConvertFile(file, input, output, kind, settings, size, existing);
}

}  // namespace pixelbay
