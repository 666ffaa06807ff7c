// SPDX-License-Identifier: MIT
#include "workflow/Conversion.h"

#include <algorithm>
#include <array>

#include "bmp/BmpReader.h"
#include "bmp/BmpWriter.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "jpeg/JpegCodec.h"
#include "workflow/FileSignature.h"
#include "workflow/Stages.h"
#include "workflow/StreamExtent.h"

namespace pixelbay {

// Turns an input into rows of pixels and rows back into a BMP or JPEG file, either streamed or by
// way of a whole picture in memory. OpenRows fills an OpenedRows, which keeps the stream and the
// reader alive while OpenPicture pulls the rows through its stages. Writing runs the other way:
// WritePicture presents its pixels as rows, and WriteRows sends them through the output stages to
// one writer. Reading can still fail after a successful start, so EndReading is asked once the
// rows have been used.
InputFile OpenInputFile(const std::string& path) {
    StreamExtent extent;
    return InputFile::Open(path, extent);
}

InputFile StandardInputFile() {
    StreamExtent extent;
    return InputFile::StandardInput(extent);
}

RowSource* OpenedRows::rows() {
    if (bmp_) return &*bmp_;
    if (jpeg_) return &*jpeg_;
    if (gif_) return &*gif_;
    if (webp_) return &*webp_;
    if (heif_) return &*heif_;
    return nullptr;
}

std::int32_t OpenedRows::EndReading() {
    if (bmp_) return bmp_->Failed() ? static_cast<std::int32_t>(bmp_->status()) : 1;
    if (jpeg_ && !jpeg_->Failed()) return 1;
    // These readers say what is wrong themselves, in full.
    if (!jpeg_ && (gif_ || webp_ || heif_)) return rows()->Failed() ? 0 : 1;
    if (!notSupportedSaid_) {
        notSupportedSaid_ = true;
        Reporter{}.Report("File type is not supported!", Arg(name_));
    }
    return 0;
}

std::int32_t OpenRows(OpenedRows& opened, const InputFile& input, const std::string& name,
                      int jpegEighths, const JpegRowSource::ReductionChoice& chooseEighths) {
    opened.kind = FileKind::None;
    opened.name_ = name;
    // Only the content decides, by the first bytes: a damaged file of a kind that is read brings
    // its reader's own message and nothing else. Every reader reads the one open input from its
    // start.
    opened.file_ = input.Stream();
    if (!opened.file_) {
        // As the BMP reader, the first to open it, has always said it.
        Reporter{}.Report("Can't open file for reading");
        return static_cast<std::int32_t>(BmpStatus::CannotOpen);
    }
    std::array<std::uint8_t, SignatureBytes> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), opened.file_.get());
    if (std::ferror(opened.file_.get())) {
        Reporter{}.Report("Read error");
        return static_cast<std::int32_t>(BmpStatus::ReadError);
    }
    const Signature signature = Identify({head.data(), got});
    if (!IsRead(signature)) {
        opened.notSupportedSaid_ = true;
        Reporter{}.ReportAbout(name, NotReadText(signature));
        return 0;
    }
    opened.file_ = input.Stream();
    if (!opened.file_) {
        Reporter{}.Report("Could not open the file!");
        return opened.EndReading();
    }
    std::FILE* file = opened.file_.get();
    opened.photo = PhotoInfo{};
    switch (signature) {
        case Signature::Bmp: {
            BmpLayout layout;
            const BmpStatus status = OpenBmpLayout(file, layout, opened.sourceBitDepth);
            if (status != BmpStatus::Ok) return static_cast<std::int32_t>(status);
            opened.photo.densityFrom = DensityFrom::Bmp;
            opened.photo.bmpX = layout.xPelsPerMeter;
            opened.photo.bmpY = layout.yPelsPerMeter;
            BmpRowSource& rows = opened.bmp_.emplace(file, layout);
            if (rows.Start() != BmpStatus::Ok) return static_cast<std::int32_t>(rows.status());
            opened.kind = FileKind::Bmp;
            return 1;
        }
        case Signature::Gif:
            if (!opened.gif_.emplace(file, opened.background).Start()) return 0;
            opened.kind = FileKind::Gif;
            return 1;
        case Signature::Webp:
            if (!opened.webp_.emplace(file, opened.background).Start()) return 0;
            opened.kind = FileKind::Webp;
            return 1;
        case Signature::Heif: {
            HeifRowSource& heif = opened.heif_.emplace(file, opened.background);
            if (!heif.Start()) return 0;
            opened.photo = heif.photo();
            opened.kind = FileKind::Heic;
            return 1;
        }
        default:
            break;
    }
    JpegRowSource& jpeg = opened.jpeg_.emplace(file);
    jpeg.Reduce(jpegEighths);
    if (!jpeg.Start(chooseEighths)) return opened.EndReading();
    opened.photo = opened.jpeg_->photo();
    opened.kind = FileKind::Jpeg;
    return 1;
}

bool WriteRows(RowSource& rows, ReplacingFile& out, FileKind kind, const ConvertSettings& settings,
               const PhotoInfo* photo) {
    OutputStages stages;
    RowSource* last = stages.Build(rows, kind, settings, photo);
    if (last == nullptr) return false;
    switch (kind) {
        case FileKind::Jpeg:
            return WriteJpeg(*last, out, stages.jpeg());
        case FileKind::Bmp:
            return WriteBmp(*last, out, stages.bmp());
        case FileKind::Gif:
        case FileKind::Webp:
        case FileKind::Heic:
        case FileKind::None:
            break;
    }
    return SourceEnd(*last).Fail("Unknown operation");
}

bool WriteRows(RowSource& rows, const std::string& path, FileKind kind,
               const ConvertSettings& settings, ExistingTarget existing, const PhotoInfo* photo) {
    ReplacingFile out = OpenOutput(path, existing);
    return WriteRows(rows, out, kind, settings, photo);
}

std::int32_t OpenPicture(Picture& picture, const std::string& path, FileKind& kind,
                         const ConvertSettings* settings, FileKind output) {
    kind = FileKind::None;
    const InputFile input = OpenInputFile(path);
    // The other overload, which clears the picture, is not reached on this path, so the old pixels
    // and size are dropped here.
    if (!input.IsOpen()) {
        // As the BMP reader, the first to open it, has always said it.
        picture.Release();
        picture.width = 0;
        picture.height = 0;
        Reporter{}.Report("Can't open file for reading");
        return static_cast<std::int32_t>(BmpStatus::CannotOpen);
    }
    return OpenPicture(picture, input, path, kind, settings, output);
}

std::int32_t OpenPicture(Picture& picture, const InputFile& input, const std::string& name,
                         FileKind& kind, const ConvertSettings* settings, FileKind output) {
    kind = FileKind::None;
    picture.info = PhotoInfo{};
    picture.Release();
    picture.width = 0;
    picture.height = 0;
    OpenedRows opened;
    opened.sourceBitDepth = picture.sourceBitDepth;
    std::int32_t result = OpenRows(opened, input, name);
    picture.sourceBitDepth = opened.sourceBitDepth;
    if (RowSource* read = opened.rows()) {
        picture.width = static_cast<std::int32_t>(read->Width());
        picture.height = static_cast<std::int32_t>(read->Height());
    }
    if (result != 1) return result;

    PictureStages stages;
    RowSource& rows =
        stages.Build(opened, settings != nullptr ? *settings : ConvertSettings{}, output);
    picture.pixels = rows.ReadAll();
    result = opened.EndReading();
    if (!picture.pixels || result != 1) {
        picture.pixels.reset();
        return result;
    }
    picture.width = static_cast<std::int32_t>(rows.Width());
    picture.height = static_cast<std::int32_t>(rows.Height());
    picture.info = stages.photo();
    picture.info.readOrder = rows.Order();
    kind = opened.kind;
    return 1;
}

namespace {

// Says what keeps the picture from being written: "Unknown operation", "No Image!".
bool PictureCanBeWritten(const Picture& picture, FileKind kind) {
    if (kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return false;
    }
    if (!picture.pixels) {
        Reporter{}.Report("No Image!");
        return false;
    }
    return true;
}

// A picture's rows given in the order in which they came when it was read (see
// PhotoInfo::readOrder). The resize stage's rounding follows the order it is fed in, and the
// converter feeds it the file's rows in that order: so fed, a resize of the whole picture is the
// converter's to the byte.
class PictureRowsAsRead final : public RowSource {
public:
    explicit PictureRowsAsRead(const Picture& picture)
        : rows_(picture.pixels.get(), static_cast<std::size_t>(std::max(picture.width, 0)),
                static_cast<std::size_t>(std::max(picture.height, 0))),
          order_(picture.info.readOrder) {
        SetSize(rows_.Width(), rows_.Height(), rows_.PixelBytes());
    }
    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return true; }
    Rows Read(std::size_t first, std::size_t count) override { return rows_.Read(first, count); }

private:
    PictureRows rows_;
    RowOrder order_;
};

}  // namespace

bool WritePicture(Picture& picture, ReplacingFile& out, FileKind kind,
                  const ConvertSettings& settings) {
    if (!PictureCanBeWritten(picture, kind)) return false;
    ConvertSettings rowSettings = settings;
    if (kind == FileKind::Bmp && settings.bitsPerPixel == 24 && settings.grayscale != 0 &&
        !settings.resize) {
        // A grey 24-bit file is made from the picture turned grey itself. A resized one is
        // made grey after the resize, by the stages, as the rows of a file are.
        MakeGray(picture.View(), picture.width, picture.height);
        rowSettings.grayscale = 0;
    }
    if (settings.resize) {
        // Resized in the order its rows were read, as the converter resizes the file's rows.
        PictureRowsAsRead rows(picture);
        return WriteRows(rows, out, kind, settings, &picture.info);
    }
    PictureRows rows(picture.pixels.get(), static_cast<std::size_t>(std::max(picture.width, 0)),
                     static_cast<std::size_t>(std::max(picture.height, 0)));
    return WriteRows(rows, out, kind, rowSettings, &picture.info);
}

bool WritePicture(Picture& picture, const std::string& path, FileKind kind,
                  const ConvertSettings& settings, ExistingTarget existing) {
    // Checked before the output is opened, so a missing picture never touches the target.
    if (!PictureCanBeWritten(picture, kind)) return false;
    ReplacingFile out = OpenOutput(path, existing);
    return WritePicture(picture, out, kind, settings);
}

bool WritePictureAsRead(const Picture& picture, const std::string& path, FileKind kind,
                        const ConvertSettings& settings) {
    if (!PictureCanBeWritten(picture, kind)) return false;
    PictureRowsAsRead rows(picture);
    return WriteRows(rows, path, kind, settings, ExistingTarget::Replace, &picture.info);
}

}  // namespace pixelbay
