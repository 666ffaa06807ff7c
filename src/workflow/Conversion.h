// SPDX-License-Identifier: MIT
// Conversion.h: the road through the core, shared by the Document and the command-line
// converter. An open input becomes rows (OpenRows: the reader its first bytes name, see
// FileSignature.h), the rows pass the stages the settings ask for, and one writer per kind takes
// them (WriteRows). The window's picture is read whole from the same rows (OpenPicture) and written
// through the same stages and writers (WritePicture). Failures are reported through the Reporter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bmp/BmpRowSource.h"
#include "gif/GifRowSource.h"
#include "heif/HeifRowSource.h"
#include "image/Block.h"
#include "image/Picture.h"
#include "image/RowSource.h"
#include "io/InputFile.h"
#include "io/ReplacingFile.h"
#include "jpeg/JpegRowSource.h"
#include "webp/WebpRowSource.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// The programs' inputs: the file at `path`, or standard input, opened as InputFile opens them,
// an input that cannot seek copied only as far as the readers can need it (StreamExtent.h).
InputFile OpenInputFile(const std::string& path);
InputFile StandardInputFile();

// An input opened as rows by its reader. Owns the open stream and the reader's row source.
class OpenedRows {
public:
    OpenedRows() = default;
    OpenedRows(const OpenedRows&) = delete;
    OpenedRows& operator=(const OpenedRows&) = delete;

    // Bmp, Jpeg, Gif, Webp or Heic once opened; None before and after a failure.
    FileKind kind = FileKind::None;
    // What transparent pixels (GIF, WebP, HEIF) are shown over, 0xRRGGBB; set before OpenRows.
    std::uint32_t background = 0xFFFFFF;
    // As Picture::sourceBitDepth: set by the BMP reader once the compression test has passed
    // (also when a later step fails); untouched otherwise.
    std::int32_t sourceBitDepth = 0;

    // The reader's rows once a reader has taken the file (their size once it is known, also
    // when a later step failed); null before.
    RowSource* rows();
    // The JPEG reader, when it took the file; null otherwise.
    JpegRowSource* jpeg() { return jpeg_ ? &*jpeg_ : nullptr; }
    // The WebP reader, when it took the file (for Reduce before the first row); null otherwise.
    WebpRowSource* webp() { return webp_ ? &*webp_ : nullptr; }
    // The HEIF reader, when it took the file; null otherwise.
    HeifRowSource* heif() { return heif_ ? &*heif_ : nullptr; }

    // What the file says beside its pixels, once opened: a JPEG file's EXIF block, XMP,
    // profile, comments and density, or a BMP file's pixels per metre.
    PhotoInfo photo;

    // What became of the reading once the rows were used: 1 when the reader read without
    // failure; 0 when the JPEG reader failed, after its messages and "File type is not
    // supported!" (said here, once); 0 when the GIF, WebP or HEIF reader failed (said by it) or
    // no reader reads the file (said by OpenRows, in one line); a negative BmpStatus when the
    // BMP reader failed (said by it).
    std::int32_t EndReading();

private:
    friend std::int32_t OpenRows(OpenedRows& opened, const InputFile& input,
                                 const std::string& name, int jpegEighths,
                                 const JpegRowSource::ReductionChoice& chooseEighths);

    std::string name_;
    FileHandle file_;
    std::optional<BmpRowSource> bmp_;
    std::optional<JpegRowSource> jpeg_;
    std::optional<GifRowSource> gif_;
    std::optional<WebpRowSource> webp_;
    std::optional<HeifRowSource> heif_;
    bool notSupportedSaid_ = false;
};

// Opens `input` as rows into `opened` by the reader its first bytes name (see FileSignature.h);
// the name plays no part but in messages (`name`). 1 = opened, with its kind; 0 = not read
// (after the JPEG side's messages, "File type is not supported!"; after the GIF, WebP or HEIF
// reader's message; or, for a file no reader takes, the one line that names what it is:
// "NAME: a TIFF file; Pixelbay reads ..."); negative = the status of a failed BMP read,
// already reported. Every reader reads the one input from its start (see InputFile). A JPEG
// file is
// decoded reduced to `jpegEighths` / 8 (see JpegRowSource::Reduce), or as `chooseEighths` says
// once its header was read; a BMP file never is.
std::int32_t OpenRows(OpenedRows& opened, const InputFile& input, const std::string& name,
                      int jpegEighths = 8,
                      const JpegRowSource::ReductionChoice& chooseEighths = {});

// Writes the rows of `rows` to the output `out` as `kind` (Jpeg or Bmp) through the stages the
// settings ask for: JPEG quality, progressive and grayscale; BMP 24 bits (grey with grayscale)
// or 8/4/1 bits with colorCount colours or grey levels. True when written and committed. An
// output opened with ExistingTarget::Keep never replaces an existing target, and a target that
// appeared while the file was written is left for the caller to report.
// `photo` (when given) is what the file carries beside the pixels (see PictureStages::photo).
bool WriteRows(RowSource& rows, ReplacingFile& out, FileKind kind, const ConvertSettings& settings,
               const PhotoInfo* photo = nullptr);

// The same into the file at `path` (see OpenOutput).
bool WriteRows(RowSource& rows, const std::string& path, FileKind kind,
               const ConvertSettings& settings, ExistingTarget existing = ExistingTarget::Replace,
               const PhotoInfo* photo = nullptr);

// Opens `path` into the picture: OpenRows, then the rows read whole. The result and `kind` as
// OpenRows gives them. The file is opened once (see InputFile); when it cannot be opened, "Can't
// open file for reading" is reported and the result is the BMP reader's CannotOpen status. The
// picture's size is the reader's once known, also when a later step failed.
std::int32_t OpenPicture(Picture& picture, const std::string& path, FileKind& kind,
                         const ConvertSettings* settings = nullptr,
                         FileKind output = FileKind::None);

// The same for an input already opened; `name` is what the messages call it. The picture is
// turned upright and its colours converted to sRGB (see PictureStages) as `settings` say
// (default settings when null) for an `output` of that kind (None: the window's display, which
// always converts); picture.info keeps what travels with it.
std::int32_t OpenPicture(Picture& picture, const InputFile& input, const std::string& name,
                         FileKind& kind, const ConvertSettings* settings = nullptr,
                         FileKind output = FileKind::None);

// Writes the picture to `out` as WriteRows writes its rows, with what picture.info keeps; a
// 24-bit grey BMP turns the picture itself grey first (unless it is resized: the resize comes
// before the grey). "No Image!" without a picture.
bool WritePicture(Picture& picture, ReplacingFile& out, FileKind kind,
                  const ConvertSettings& settings);

// The same into the file at `path`, opened once the picture is known to be there.
bool WritePicture(Picture& picture, const std::string& path, FileKind kind,
                  const ConvertSettings& settings,
                  ExistingTarget existing = ExistingTarget::Replace);

// Writes the picture, which stays as it is, through the stages `settings` ask for (a resize,
// then grey, a palette or the quantizer) into the file at `path`, its rows fed in the order
// they came when it was read (PhotoInfo::readOrder), as the converter feeds a file's rows: a
// resize of the whole picture is the converter's to the byte. "No Image!" without a picture.
bool WritePictureAsRead(const Picture& picture, const std::string& path, FileKind kind,
                        const ConvertSettings& settings);

}  // namespace pixelbay
