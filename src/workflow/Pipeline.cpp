// SPDX-License-Identifier: MIT
#include "workflow/Pipeline.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "bmp/BmpReader.h"
#include "image/Orientation.h"
#include "image/Reporter.h"
#include "panel/CHeaderWriter.h"
#include "panel/LvglWriter.h"
#include "panel/RawWriter.h"
#include "panel/XbmWriter.h"
#include "workflow/FileSignature.h"
#include "workflow/StreamExtent.h"

namespace pixelbay {
namespace {

// The k-means passes of --refine (see bench/README.md for passes against gain).
constexpr int RefinePasses = 4;

// `source` itself when it can give its rows top row first; else `whole`, made over it.
RowSource& TopRowFirst(RowSource& source, std::optional<WholeRows>& whole) {
    if (source.Order() == RowOrder::TopDown) return source;
    return Seekable(source, whole);
}

}  // namespace

InputFile OpenInputFile(const std::string& path) {
    StreamExtent extent;
    return InputFile::Open(path, extent);
}

InputFile StandardInputFile() {
    StreamExtent extent;
    return InputFile::StandardInput(extent);
}

Pipeline Pipeline::FromInput(const InputFile& input, const std::string& name,
                             const ConvertSettings& settings, FileKind kind,
                             const Reading& reading) {
    return Pipeline(input, name, settings, kind, reading);
}

Pipeline::Pipeline(const InputFile& input, const std::string& name, const ConvertSettings& settings,
                   FileKind kind, const Reading& reading) {
    Open(input, name, settings, kind, reading);
}

Pipeline::~Pipeline() = default;

void Pipeline::Open(const InputFile& input, const std::string& name,
                    const ConvertSettings& settings, FileKind kind, const Reading& reading) {
    kind_ = kind;
    name_ = name;
    // Only the content decides, by its first bytes (see FileSignature.h): a damaged file of a
    // kind that is read brings its reader's own message and nothing else, and a file of a kind
    // that is not read one line that names it. Every reader reads the one open input from its
    // start.
    errno = 0;
    file_ = input.IsOpen() ? input.Stream() : FileHandle{};
    if (!file_) {
        // With the reason the input was not opened, when it knows one.
        if (!input.IsOpen() && input.error() != 0) errno = input.error();
        Reporter{}.Report("Can't open file for reading");
        opened_ = static_cast<std::int32_t>(BmpStatus::CannotOpen);
        return;
    }
    std::array<std::uint8_t, SignatureBytes> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file_.get());
    if (std::ferror(file_.get())) {
        Reporter{}.Report("Read error");
        opened_ = static_cast<std::int32_t>(BmpStatus::ReadError);
        return;
    }
    const Signature signature = Identify({head.data(), got});
    // A reduction chosen from the header is a JPEG's (the preview): no other kind is wanted,
    // and none is decoded only to be dropped.
    if (reading.eighths && signature != Signature::Jpeg) return;
    if (!IsRead(signature)) {
        notSupportedSaid_ = true;
        Reporter{}.ReportAbout(name, NotReadText(signature));
        return;
    }
    file_ = input.Stream();
    if (!file_) {
        Reporter{}.Report("Could not open the file!");
        opened_ = EndReading();
        return;
    }
    RowSource* read = nullptr;
    switch (signature) {
        case Signature::Bmp:
            read = OpenBmp();
            break;
        case Signature::Png:
            read = OpenPng(settings);
            break;
        case Signature::Gif:
            if (gif_.emplace(file_.get(), settings.background).Start()) read = &*gif_;
            inputKind_ = FileKind::Gif;
            break;
        case Signature::Webp:
            read = OpenWebp(settings, kind, reading);
            break;
        case Signature::Heif:
            if (heif_.emplace(file_.get(), settings.background).Start()) {
                photo_ = heif_->photo();
                read = &*heif_;
            }
            inputKind_ = FileKind::Heic;
            break;
        default:
            read = OpenJpeg(settings, kind, reading);
            break;
    }
    if (read == nullptr) {
        // The reader said why (the BMP reader's status kept, the JPEG reader's failure ended).
        inputKind_ = FileKind::None;
        return;
    }

    RowSource* rows = BuildPhotoStages(*read, settings, kind);
    width_ = rows->Width();
    height_ = rows->Height();
    if (reading.whole) {
        // Read up to the end of the input, every message given, before anything is written.
        held_ = rows->ReadAll();
        opened_ = EndReading();
        if (!held_ || opened_ != 1) {
            held_.reset();
            if (opened_ == 1) opened_ = 0;
            return;
        }
        rows = &picture_.emplace(held_.get(), width_, height_, rows->PixelBytes(), rows->Order());
    }
    opened_ = 1;
    if (kind == FileKind::None) {
        SetLast(rows);
        return;
    }
    SetLast(BuildOutputStages(*rows, settings));
}

RowSource* Pipeline::OpenBmp() {
    BmpLayout layout;
    const BmpStatus status = OpenBmpLayout(file_.get(), layout, sourceBitDepth_);
    if (status != BmpStatus::Ok) {
        opened_ = static_cast<std::int32_t>(status);
        return nullptr;
    }
    photo_.densityFrom = DensityFrom::Bmp;
    photo_.bmpX = layout.xPelsPerMeter;
    photo_.bmpY = layout.yPelsPerMeter;
    BmpRowSource& rows = bmp_.emplace(file_.get(), layout);
    const BmpStatus started = rows.Start();
    width_ = rows.Width();
    height_ = rows.Height();
    if (started != BmpStatus::Ok) {
        opened_ = static_cast<std::int32_t>(rows.status());
        return nullptr;
    }
    inputKind_ = FileKind::Bmp;
    return &rows;
}

RowSource* Pipeline::OpenPng(const ConvertSettings& settings) {
    PngRowSource& png = png_.emplace(file_.get());
    png.Background(settings.background);
    const bool started = png.Start();
    width_ = png.Width();
    height_ = png.Height();
    // A PNG file's failure is said by its reader, in one message.
    if (!started) return nullptr;
    photo_ = png.photo();
    components_ = png.ColorType() == 0 || png.ColorType() == 4 ? 1 : 3;
    inputKind_ = FileKind::Png;
    return &png;
}

RowSource* Pipeline::OpenWebp(const ConvertSettings& settings, FileKind kind,
                              const Reading& reading) {
    WebpRowSource& webp = webp_.emplace(file_.get(), settings.background);
    if (!webp.Start()) return nullptr;
    // libwebp's own scaling, as far as the JPEG reduction would go.
    const bool turns = kind != FileKind::None && settings.turn.SwapsSides();
    if (!reading.whole && kind != FileKind::None && settings.resize &&
        PlanTheResize(turns ? webp.FullHeight() : webp.FullWidth(),
                      turns ? webp.FullWidth() : webp.FullHeight(), settings) &&
        plan_) {
        webp.Reduce(ShrinkEighths(*plan_));
    }
    if (webp.Width() != webp.FullWidth() || webp.Height() != webp.FullHeight()) {
        photo_.fullWidth = turns ? webp.FullHeight() : webp.FullWidth();
        photo_.fullHeight = turns ? webp.FullWidth() : webp.FullHeight();
    }
    inputKind_ = FileKind::Webp;
    return &webp;
}

RowSource* Pipeline::OpenJpeg(const ConvertSettings& settings, FileKind kind,
                              const Reading& reading) {
    JpegRowSource& jpeg = jpeg_.emplace(file_.get());
    // What a BMP file cannot hold is not read (the window's picture, None, keeps it all).
    jpeg.KeepMetadata(kind != FileKind::Bmp);
    if (!jpeg.ReadHeader()) {
        opened_ = EndReading();
        return nullptr;
    }
    photo_ = jpeg.TakePhoto();
    components_ = jpeg.Components();
    // A photo resized much smaller is decoded reduced in the library's DCT: the resize is
    // planned here, once, for the picture as it will be turned upright.
    std::size_t width = jpeg.FullWidth();
    std::size_t height = jpeg.FullHeight();
    if (settings.autoOrient && SwapsSides(photo_.orientation)) std::swap(width, height);
    // The output's own turn comes before its resize too.
    if (kind != FileKind::None && settings.turn.SwapsSides()) std::swap(width, height);
    int eighths = 8;
    if (reading.eighths) {
        eighths = reading.eighths(jpeg.FullWidth(), jpeg.FullHeight());
        if (eighths == 0) return nullptr;
    } else if (!reading.whole && kind != FileKind::None && settings.resize) {
        PlanTheResize(width, height, settings);
        if (plan_) eighths = ShrinkEighths(*plan_);
    }
    jpeg.Reduce(eighths);
    const bool started = jpeg.Start();
    width_ = jpeg.Width();
    height_ = jpeg.Height();
    if (!started) {
        opened_ = EndReading();
        return nullptr;
    }
    if (jpeg.Width() != jpeg.FullWidth() || jpeg.Height() != jpeg.FullHeight()) {
        photo_.fullWidth = width;
        photo_.fullHeight = height;
    }
    inputKind_ = FileKind::Jpeg;
    return &jpeg;
}

Pipeline Pipeline::FromPicture(const Picture& picture, const ConvertSettings& settings,
                               FileKind kind) {
    return Pipeline(picture, settings, kind);
}

Pipeline::Pipeline(const Picture& picture, const ConvertSettings& settings, FileKind kind)
    : kind_(kind), photo_(picture.info), fromPicture_(true) {
    if (kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return;
    }
    if (!picture.pixels) {
        Reporter{}.Report("No Image!");
        return;
    }
    width_ = static_cast<std::size_t>(std::max(picture.width, 0));
    height_ = static_cast<std::size_t>(std::max(picture.height, 0));
    // The picture's rows in the order they came when it was read, as the converter feeds a
    // file's rows: a resize of the whole picture is the converter's to the byte.
    RowSource& rows = picture_.emplace(picture.pixels.get(), width_, height_, std::size_t{3},
                                       picture.info.readOrder);
    opened_ = 1;
    SetLast(BuildOutputStages(rows, settings));
}

Pipeline Pipeline::FromRows(RowSource& rows, const PhotoInfo& photo,
                            const ConvertSettings& settings, FileKind kind) {
    return Pipeline(rows, photo, settings, kind);
}

Pipeline::Pipeline(RowSource& rows, const PhotoInfo& photo, const ConvertSettings& settings,
                   FileKind kind)
    : kind_(kind), photo_(photo), fromPicture_(true) {
    width_ = rows.Width();
    height_ = rows.Height();
    opened_ = 1;
    SetLast(kind == FileKind::None ? &rows : BuildOutputStages(rows, settings));
}

RowSource* Pipeline::BuildPhotoStages(RowSource& read, const ConvertSettings& settings,
                                      FileKind kind) {
    RowSource* rows = &read;
    if (!photo_.icc.empty()) {
        // A colour profile is kept, the pixels unconverted, where the output can carry it: a
        // colour JPEG file or a 24-bit colour PNG file made from a colour picture. A grey or
        // CMYK file's profile describes samples the output does not have: those are converted.
        const bool color = components_ == 3 && settings.grayscale == 0;
        const bool keepsProfile =
            color &&
            (kind == FileKind::Jpeg ||
             (kind == FileKind::Png && settings.bitsPerPixel == 24 && settings.palette.count == 0));
        if (!settings.ignoreProfile && !keepsProfile) {
            // The reader hands the samples over before a row is read; the turn takes them as
            // they are, a pixel being a pixel whatever its bytes.
            if (jpeg_) {
                transform_ = jpeg_->ProfileTransform(photo_.icc);
                if (transform_) jpeg_->SamplesOnly();
            } else if (png_) {
                transform_ = png_->ProfileTransform();
                if (transform_) png_->SamplesOnly();
            } else if (heif_) {
                // Rows of colour, upright as decoded.
                transform_ = SrgbTransform::Make(photo_.icc, PixelLayout::Bgr);
                if (!transform_) {
                    Reporter{}.Warning(
                        "Damaged or unsuitable ICC profile: the colours are taken as they are");
                }
            }
        }
    }
    if (settings.autoOrient && photo_.orientation != 1) {
        UprightRows& upright = upright_.emplace(*rows, photo_.orientation);
        upright.Describe(photo_);
        rows = &upright;
    }
    if (transform_) {
        SrgbRows& srgb = srgb_.emplace(*rows, *transform_);
        srgb.Describe(photo_);
        rows = &srgb;
    }
    // The colour rows made from a grey or CMYK file are not what its profile describes.
    if (components_ != 3) photo_.icc.clear();
    return rows;
}

bool Pipeline::PlanTheResize(std::size_t width, std::size_t height,
                             const ConvertSettings& settings) {
    resizeTooLarge_ = false;
    plan_.reset();
    if (!settings.resize || width == 0 || height == 0) return true;
    plan_ = PlanResize(width, height, *settings.resize);
    resizeTooLarge_ = !plan_;
    return plan_.has_value();
}

RowSource* Pipeline::BuildOutputStages(RowSource& picture, const ConvertSettings& settings) {
    RowSource* rows = &picture;
    jpegOptions_.photo = &photo_;
    const auto [x, y] = BmpPixelsPerMetre(photo_);
    bmpOptions_.xPelsPerMeter = x;
    bmpOptions_.yPelsPerMeter = y;
    if (settings.turn.Any()) {
        TurnRows& turned = turn_.emplace(*rows, settings.turn);
        turned.Describe(photo_);
        rows = &turned;
    }
    // Resizing, before colours are reduced. A picture with no pixels has nothing to resize.
    if (settings.resize && rows->Width() > 0 && rows->Height() > 0) {
        if (!plan_ && !resizeTooLarge_) {
            // Planned for the picture itself (rows decoded reduced were planned before).
            const bool reduced = photo_.fullWidth > 0 && photo_.fullHeight > 0;
            PlanTheResize(reduced ? photo_.fullWidth : rows->Width(),
                          reduced ? photo_.fullHeight : rows->Height(), settings);
        }
        if (!plan_) {
            SourceEnd(*rows).Fail(ResizeTooLargeText);
            return nullptr;
        }
        width_ = plan_->canvasWidth;
        height_ = plan_->canvasHeight;
        // Rows decoded reduced are resized even to the picture's own size.
        if (plan_->sourceWidth != rows->Width() || plan_->sourceHeight != rows->Height() ||
            !plan_->Unchanged()) {
            rows = &resize_.emplace(*rows, *plan_, settings.resize->background);
        }
    }
    // Tone, for every output, before colours are reduced.
    if (!settings.tone.Unchanged()) rows = &tone_.emplace(*rows, settings.tone);
    const bool panel = IsPanelKind(kind_);
    // LVGL's own grey is made by its writer from the colours.
    const bool grayscale = settings.grayscale != 0 && !(panel && settings.panel.luma);
    if (kind_ == FileKind::Jpeg) {
        // Grey JPEG output is one grey component, which the writer makes.
        jpegOptions_.quality = settings.quality;
        jpegOptions_.progressive = settings.progressive != 0;
        jpegOptions_.grayscale = grayscale;
        return rows;
    }
    if (kind_ != FileKind::Bmp && kind_ != FileKind::Png && !panel) return rows;
    // A PNG file takes the rows a BMP file of the same settings would; its writer chooses the
    // depth the palette needs.
    pngOptions_.photo = &photo_;
    pngOptions_.grayscale = grayscale && settings.bitsPerPixel == 24;
    pngOptions_.xPelsPerMeter = x;
    pngOptions_.yPelsPerMeter = y;
    // A firmware layout says its own bits: its indices' (two for the three colours of planes),
    // or none for colour rows, which its writer packs from the top row as they come.
    std::int32_t bits = settings.bitsPerPixel;
    if (panel) {
        panelOptions_ = settings.panel;
        const PanelLayout layout = settings.panel.layout;
        bits = layout == PanelLayout::Planes ? 2 : IndexBits(layout);
        if (bits == 0 || settings.panel.luma) bits = 24;
    }
    bmpOptions_.bits = bits;
    // A given palette maps a grey picture by its own rule when it is all greys.
    const bool fixed = settings.palette.count > 0;
    if (grayscale && (bits == 24 || bits == 16 || (fixed && !settings.palette.grey))) {
        rows = &gray_.emplace(*rows);
    }
    if (bits == 24) return rows;
    if (bits == 16) {
        return &palette_.emplace(TopRowFirst(*rows, whole_),
                                 DitherOptions{settings.dither.value_or(Dither::None),
                                               settings.ditherStrength, settings.linear});
    }
    // A depth the writer cannot write is refused by it before a pixel is read.
    if (bits < 1 || bits > 8) return rows;
    if (fixed) {
        // The palette's own entries in its order, and no others.
        const FixedPalette& palette = settings.palette;
        if (palette.count > (1 << bits)) {
            SourceEnd(*rows).Fail(PaletteTooLargeText);
            return nullptr;
        }
        bmpOptions_.entries = palette.count;
        bmpOptions_.palette = palette.entries;
        pngEntries_ = palette.count;
        return &palette_.emplace(
            TopRowFirst(*rows, whole_), palette,
            DitherOptions{settings.dither.value_or(Dither::FloydSteinberg), settings.ditherStrength,
                          settings.linear, settings.matchWritten},
            settings.threshold, settings.invert);
    }

    // Colours reduced to a palette of 2^bits entries; the entries beyond `colors` stay 0.
    bmpOptions_.entries = 1 << bits;
    const std::int32_t colors = std::clamp(settings.colorCount, 0, bmpOptions_.entries);
    pngEntries_ = colors;
    return grayscale ? &indexed_.emplace(*rows, Indexing::GrayLevels, colors)
                     : &indexed_.emplace(Seekable(*rows, whole_), Indexing::Quantized, colors,
                                         settings.refine ? RefinePasses : 0);
}

void Pipeline::SetLast(RowSource* last) {
    last_ = last;
    if (last_ != nullptr) {
        width_ = last_->Width();
        height_ = last_->Height();
    }
}

bool Pipeline::Write(ReplacingFile& out) {
    if (last_ == nullptr) return false;
    // The stages that read ahead (the quantizer's first pass, the diffusion's first rows) start
    // here, under the writer's work, not when the road is built.
    if (palette_ && !palette_->Start()) return false;
    if (indexed_) {
        if (!indexed_->MakePalette()) return false;
        bmpOptions_.palette = indexed_->palette();
    }
    switch (kind_) {
        case FileKind::Jpeg:
            return WriteJpeg(*last_, out, jpegOptions_);
        case FileKind::Bmp:
            return WriteBmp(*last_, out, bmpOptions_);
        case FileKind::Png:
            pngOptions_.bits = bmpOptions_.bits;
            pngOptions_.palette = bmpOptions_.palette;
            pngOptions_.entries = pngEntries_;
            return WritePng(*last_, out, pngOptions_);
        case FileKind::CHeader:
        case FileKind::Xbm:
        case FileKind::Raw:
        case FileKind::LvglC:
        case FileKind::LvglBin: {
            // Index rows come with the palette their stage made or was given.
            PanelWriteOptions options = panelOptions_;
            options.entries = bmpOptions_.entries;
            options.palette = bmpOptions_.palette;
            if (kind_ == FileKind::CHeader) return WriteCHeader(*last_, out, options);
            if (kind_ == FileKind::Xbm) return WriteXbm(*last_, out, options);
            if (kind_ == FileKind::Raw) return WriteRaw(*last_, out, options);
            if (kind_ == FileKind::LvglC) return WriteLvglC(*last_, out, options);
            return WriteLvglBin(*last_, out, options);
        }
        case FileKind::Gif:  // read only: never a target
        case FileKind::Webp:
        case FileKind::Heic:
        case FileKind::None:
            break;
    }
    return SourceEnd(*last_).Fail("Unknown operation");
}

std::int32_t Pipeline::ReadPicture(Picture& picture) {
    picture.info = PhotoInfo{};
    picture.Release();
    picture.sourceBitDepth = SourceBitDepth(picture.sourceBitDepth);
    picture.width = static_cast<std::int32_t>(width_);
    picture.height = static_cast<std::int32_t>(height_);
    if (opened_ != 1 || last_ == nullptr) return opened_;
    picture.pixels = last_->ReadAll();
    const std::int32_t result = EndReading();
    if (!picture.pixels || result != 1) {
        picture.pixels.reset();
        return result;
    }
    picture.width = static_cast<std::int32_t>(last_->Width());
    picture.height = static_cast<std::int32_t>(last_->Height());
    picture.info = std::move(photo_);  // held once: the road needs it no more
    picture.info.readOrder = last_->Order();
    return 1;
}

std::int32_t Pipeline::EndReading() {
    if (bmp_) return bmp_->Failed() ? static_cast<std::int32_t>(bmp_->status()) : 1;
    if (jpeg_ && !jpeg_->Failed()) return 1;
    // These readers say what is wrong themselves, in full.
    if (png_) return png_->Failed() ? 0 : 1;
    if (gif_) return gif_->Failed() ? 0 : 1;
    if (webp_) return webp_->Failed() ? 0 : 1;
    if (heif_) return heif_->Failed() ? 0 : 1;
    if (fromPicture_) return 1;
    // A file refused by one of the reader's limits was said to be so in full.
    if (!notSupportedSaid_ && !(jpeg_ && jpeg_->Refused())) {
        notSupportedSaid_ = true;
        Reporter{}.Report("File type is not supported!", Arg(name_));
    }
    return 0;
}

}  // namespace pixelbay
