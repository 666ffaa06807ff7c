// SPDX-License-Identifier: MIT
#include "workflow/Conversion.h"

#include <algorithm>

#include "bmp/BmpReader.h"
#include "bmp/BmpWriter.h"
#include "image/Reporter.h"
#include "jpeg/JpegCodec.h"

namespace pixelbay {

std::int32_t OpenPicture(Picture& picture, const std::string& path, FileKind& kind) {
    kind = FileKind::None;
    const InputFile input = InputFile::Open(path);
    if (!input.IsOpen()) {
        // As the BMP reader, the first to open it, has always said it.
        picture.Release();
        picture.width = 0;
        picture.height = 0;
        Reporter{}.Report("Can't open file for reading");
        return static_cast<std::int32_t>(BmpStatus::CannotOpen);
    }
    return OpenPicture(picture, input, path, kind);
}

std::int32_t OpenPicture(Picture& picture, const InputFile& input, const std::string& name,
                         FileKind& kind) {
    kind = FileKind::None;
    // Only the content decides: BMP first, and only a file without the "BM" mark is tried as
    // JPEG, so a damaged BMP file brings its own message and nothing else. Both read the one
    // open file from its start.
    const std::string& path = input.path();
    const BmpStatus status = OpenBmp(picture, path);
    if (status == BmpStatus::Ok) {
        kind = FileKind::Bmp;
        return 1;
    }
    if (status != BmpStatus::NotBmp) return static_cast<std::int32_t>(status);
    if (!OpenJpeg(picture, path)) {
        Reporter{}.Report("File type is not supported!", Arg(name));
        return 0;
    }
    kind = FileKind::Jpeg;
    return 1;
}

bool WritePicture(Picture& picture, const std::string& path, FileKind kind,
                  const ConvertSettings& settings, ExistingTarget existing) {
    const bool grayscale = settings.grayscale != 0;
    switch (kind) {
        case FileKind::Jpeg:
            return WriteJpeg(picture, path, settings.quality, settings.progressive != 0, grayscale,
                             existing);
        case FileKind::Bmp:
            if (settings.bitsPerPixel == 24) return WriteBmp24(picture, path, grayscale, existing);
            if (settings.bitsPerPixel == 16 || settings.palette) {
                if (!picture.pixels) {
                    Reporter{}.Report("No Image!");
                    return false;
                }
                PictureRows rows(picture.pixels.get(),
                                 static_cast<std::size_t>(std::max(picture.width, 0)),
                                 static_cast<std::size_t>(std::max(picture.height, 0)));
                if (settings.bitsPerPixel == 16) {
                    return WriteBmp16(rows, path, settings.dither.value_or(Dither::None), grayscale,
                                      existing);
                }
                return WriteBmpFixedPalette(rows, path, *settings.palette, settings.bitsPerPixel,
                                            settings.dither.value_or(Dither::FloydSteinberg),
                                            grayscale, existing);
            }
            return WriteBmpIndexed(picture, path, settings.bitsPerPixel, settings.colorCount,
                                   grayscale, existing);
        case FileKind::None:
            break;
    }
    Reporter{}.Report("Unknown operation");
    return false;
}

}  // namespace pixelbay
