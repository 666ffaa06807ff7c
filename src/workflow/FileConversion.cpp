// SPDX-License-Identifier: MIT
#include "workflow/FileConversion.h"

#include <utility>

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
    // A JPEG file is decoded no larger than the resize needs.
    opened.reduction.resize = settings.resize;
    if (OpenRows(opened, input, name) != 1) return false;
    PictureStages stages;
    RowSource& read = *opened.rows();
    RowSource& rows = stages.Build(opened, settings, kind);
    // The resize plans for the picture at full size, upright (a turn swaps its sides).
    FullSize full = opened.FullSizeRead();
    if (rows.Width() != read.Width()) std::swap(full.width, full.height);
    // The picture read, at its full size whatever the reader left out for a resize.
    size.known = true;
    size.width = static_cast<std::int32_t>(full.width);
    size.height = static_cast<std::int32_t>(full.height);
    const bool written = WriteRows(rows, output, kind, settings, existing, &stages.photo(), full);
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
