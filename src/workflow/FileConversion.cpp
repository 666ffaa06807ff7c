// SPDX-License-Identifier: MIT
#include "workflow/FileConversion.h"

#include "bmp/BmpReader.h"
#include "bmp/BmpRowSource.h"
#include "bmp/BmpWriter.h"
#include "image/Reporter.h"
#include "image/RowSource.h"
#include "jpeg/JpegCodec.h"

namespace pixelbay {
namespace {

bool WriteRows(RowSource& rows, const std::string& path, FileKind kind,
               const ConvertSettings& settings, ExistingTarget existing) {
    const bool grayscale = settings.grayscale != 0;
    switch (kind) {
        case FileKind::Jpeg:
            return WriteJpeg(rows, path, settings.quality, settings.progressive != 0, grayscale,
                             existing);
        case FileKind::Bmp:
            if (settings.bitsPerPixel == 24) {
                return WriteBmp24Rows(path, rows, grayscale, existing);
            }
            if (settings.bitsPerPixel == 16) {
                return WriteBmp16(rows, path, settings.dither.value_or(Dither::None), grayscale,
                                  existing);
            }
            if (settings.palette) {
                return WriteBmpFixedPalette(rows, path, *settings.palette, settings.bitsPerPixel,
                                            settings.dither.value_or(Dither::FloydSteinberg),
                                            grayscale, existing);
            }
            return WriteBmpIndexed(rows, path, settings.bitsPerPixel, settings.colorCount,
                                   grayscale, existing);
        case FileKind::None:
            break;
    }
    return SourceEnd(rows).Fail("Unknown operation");
}

}  // namespace

bool ConvertFile(const InputFile& input, const std::string& name, const std::string& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size,
                 ExistingTarget existing) {
    size = ConvertedSize{};
    const auto write = [&](RowSource& rows) {
        size.known = true;
        size.width = static_cast<std::int32_t>(rows.Width());
        size.height = static_cast<std::int32_t>(rows.Height());
        return WriteRows(rows, output, kind, settings, existing);
    };
    // Both readers open the one input from its start (see InputFile).
    const std::string& path = input.path();
    {
        FileHandle file;
        BmpLayout layout;
        std::int32_t depth = 0;
        const BmpStatus status = OpenBmpLayout(path, file, layout, depth);
        if (status == BmpStatus::Ok) {
            BmpRowSource rows(file.get(), layout);
            return rows.Start() == BmpStatus::Ok && write(rows);
        }
        if (status != BmpStatus::NotBmp) return false;
    }
    const JpegRowsResult result = ReadJpegRows(path, write);
    if (result == JpegRowsResult::ReadFailed) {
        Reporter{}.Report("File type is not supported!", Arg(name));
        return false;
    }
    return result == JpegRowsResult::Written;
}

bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings, ExistingTarget existing) {
    const InputFile file = InputFile::Open(input);
    if (!file.IsOpen()) {
        // As the BMP reader, the first to open it, has always said it.
        Reporter{}.Report("Can't open file for reading");
        return false;
    }
    ConvertedSize size;
    return ConvertFile(file, input, output, kind, settings, size, existing);
}

}  // namespace pixelbay
