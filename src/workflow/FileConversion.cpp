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
            return WriteBmpIndexed(rows, path, settings.bitsPerPixel, settings.colorCount,
                                   grayscale, existing);
        case FileKind::None:
            break;
    }
    return SourceEnd(rows).Fail("Unknown operation");
}

}  // namespace

bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings, ExistingTarget existing) {
    {
        FileHandle file;
        BmpLayout layout;
        std::int32_t depth = 0;
        const BmpStatus status = OpenBmpLayout(input, file, layout, depth);
        if (status == BmpStatus::Ok) {
            BmpRowSource rows(file.get(), layout);
            return rows.Start() == BmpStatus::Ok && WriteRows(rows, output, kind, settings, existing);
        }
        if (status != BmpStatus::NotBmp) return false;
    }
    const JpegRowsResult result = ReadJpegRows(
        input, [&](RowSource& rows) { return WriteRows(rows, output, kind, settings, existing); });
    if (result == JpegRowsResult::ReadFailed) {
        Reporter{}.Report("File type is not supported!", Arg(input));
        return false;
    }
    return result == JpegRowsResult::Written;
}

}  // namespace pixelbay
