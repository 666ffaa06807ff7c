// SPDX-License-Identifier: MIT
// Pipeline.h: the road through the core, built once, for both programs:
//
//   open input -> reader's rows -> turn upright -> colours to sRGB -> [held whole] -> turn or
//   flip -> resize -> tone -> grey / fixed palette / adaptive quantizer -> writer -> output
//   object
//
// A Pipeline owns the open input, the reader's row source, every stage (see src/stages) and
// its writer's options. It is made from an input (FromInput: the file's kind told from its
// content, by its first bytes; its header read; a JPEG decoded reduced
// where the resize lets it; then the photo stages and the output stages) or from the window's
// picture (FromPicture: the picture's rows as they came when it was read, then the output stages;
// the picture is never changed). Each stage is made in its place in that fixed order, and each says
// what it changes of the photo's metadata (PhotoInfo); the Pipeline only chains them. A resize is
// planned once, here, for the picture as it is upright, before the first row is decoded.
//
// The output kind None builds no output stages: the picture as it is to be seen, read whole
// by ReadPicture (the window's open, the preview). Failures are reported through the Reporter,
// once, where they are found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bmp/BmpRowSource.h"
#include "bmp/BmpWriter.h"
#include "gif/GifRowSource.h"
#include "heif/HeifRowSource.h"
#include "image/Block.h"
#include "image/ColorProfile.h"
#include "image/PhotoInfo.h"
#include "image/Picture.h"
#include "image/ResizePlan.h"
#include "image/RowSource.h"
#include "io/InputFile.h"
#include "io/ReplacingFile.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegRowSource.h"
#include "panel/PanelLayout.h"
#include "png/PngRowSource.h"
#include "png/PngWriter.h"
#include "stages/GrayRows.h"
#include "stages/IndexedRows.h"
#include "stages/PaletteRows.h"
#include "stages/ResizeRows.h"
#include "stages/SrgbRows.h"
#include "stages/ToneRows.h"
#include "stages/TurnRows.h"
#include "stages/UprightRows.h"
#include "webp/WebpRowSource.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// The programs' inputs: the file at `path`, or standard input, opened as InputFile opens them,
// an input that cannot seek copied only as far as the readers can need it (StreamExtent.h).
// Not reported here: a Pipeline made from an input that is not open says why.
InputFile OpenInputFile(const std::string& path);
InputFile StandardInputFile();

// How an input is read, beyond what the settings ask.
struct Reading {
    static Reading Whole(bool whole) {
        Reading reading;
        reading.whole = whole;
        return reading;
    }
    static Reading Reduced(std::function<int(std::size_t, std::size_t)> eighths) {
        Reading reading;
        reading.eighths = std::move(eighths);
        return reading;
    }

    // How far a JPEG is decoded reduced, in eighths (see JpegRowSource::Reduce), from the
    // picture's size as the file has it: null = as far as the resize of the settings lets it
    // (none without one). 0 means the picture is not wanted at all: nothing more is read and
    // the road is not built (Opened() 0, without a word). Given, only a JPEG file is read:
    // a file of another kind is not wanted either.
    std::function<int(std::size_t width, std::size_t height)> eighths;
    // The picture is read whole, up to the end of its input, before the output stages are
    // built, as --strict needs (every warning of the input is given before anything is
    // written); a JPEG is then never decoded reduced.
    bool whole = false;
};

class Pipeline {
public:
    // Opens `input` as rows and builds the road to an output of `kind` with `settings`;
    // `name` is what the messages call the input. An input that is not open is "Can't open
    // file for reading".
    static Pipeline FromInput(const InputFile& input, const std::string& name,
                              const ConvertSettings& settings, FileKind kind,
                              const Reading& reading = {});
    // The road from the window's `picture` (which outlives the Pipeline and stays as it is)
    // to an output of `kind`: "Unknown operation" for None, "No Image!" without pixels, a
    // resize past the picture limit ResizeTooLargeText, all before anything is written.
    static Pipeline FromPicture(const Picture& picture, const ConvertSettings& settings,
                                FileKind kind);
    // The road from rows made elsewhere (a source the Pipeline does not open itself; tests'
    // sources), which outlive the Pipeline, with what travels with them, to an output of
    // `kind`: the output stages alone.
    static Pipeline FromRows(RowSource& rows, const PhotoInfo& photo,
                             const ConvertSettings& settings, FileKind kind);

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline();

    // How the input opened: 1 = opened and the road built; 0 = neither BMP nor JPEG (after the
    // JPEG side's messages and "File type is not supported!"), or a road that could not be
    // built (reported); negative = the status of a failed BMP read, already reported.
    std::int32_t Opened() const { return opened_; }
    // Whether the road was built: there are rows to write or read.
    bool Built() const { return last_ != nullptr; }

    // The kind the input was read as (Bmp, Png, Jpeg, Gif, Webp or Heic); None from a picture
    // or before.
    FileKind InputKind() const { return inputKind_; }
    // As Picture::sourceBitDepth: set by the BMP reader once the compression test has passed
    // (also when a later step failed); `keep` otherwise (see FromInput's callers).
    std::int32_t SourceBitDepth(std::int32_t keep) const {
        return sourceBitDepth_ != NoDepth ? sourceBitDepth_ : keep;
    }
    // The samples a pixel of the input has: 1 (grey), 3 (colour) or 4 (CMYK), once read.
    int Components() const { return components_; }

    // The size of the last stage: what is written (the resized size), or what ReadPicture
    // reads. The size of the reader's rows when the road stopped before its stages; 0 when no
    // reader got that far.
    std::size_t Width() const { return width_; }
    std::size_t Height() const { return height_; }

    // What travels with the picture: the reader's PhotoInfo as the stages changed it.
    const PhotoInfo& Photo() const { return photo_; }

    // The last stage, for a caller that takes the rows itself; null when not built.
    RowSource* Rows() { return last_; }

    // Starts the stages that read ahead (the adaptive quantizer's palette, a diffusion), then
    // writes the rows into `out` with the writer of the kind built for. True when written and
    // committed (an output opened with ExistingTarget::Keep never replaces a target; a target
    // that appeared meanwhile is left for the caller to report). False after a failure,
    // reported; a road that was not built writes nothing.
    bool Write(ReplacingFile& out);

    // Reads the last stage whole into `picture` (its size, pixels and what travels with it),
    // then ends the reading; the result as Opened and EndReading give it. The picture is
    // emptied first; its size is the reader's once known, also when a later step failed.
    std::int32_t ReadPicture(Picture& picture);

    // What became of the reading once the rows were used: 1 when the reader read without
    // failure; 0 when the JPEG reader failed, after its messages and "File type is not
    // supported!" (said here, once; not after a refusal by one of the reader's limits, whose one
    // message says it all); a negative BmpStatus when the BMP reader failed (said by it). From
    // a picture: 1.
    std::int32_t EndReading();

private:
    Pipeline(const InputFile& input, const std::string& name, const ConvertSettings& settings,
             FileKind kind, const Reading& reading);
    Pipeline(const Picture& picture, const ConvertSettings& settings, FileKind kind);
    Pipeline(RowSource& rows, const PhotoInfo& photo, const ConvertSettings& settings,
             FileKind kind);

    void Open(const InputFile& input, const std::string& name, const ConvertSettings& settings,
              FileKind kind, const Reading& reading);
    // The readers, each over file_ as its first bytes named it: its rows, or null after its
    // failure (said by it, opened_ set as EndReading gives it).
    RowSource* OpenBmp();
    RowSource* OpenPng(const ConvertSettings& settings);
    RowSource* OpenWebp(const ConvertSettings& settings, FileKind kind, const Reading& reading);
    RowSource* OpenJpeg(const ConvertSettings& settings, FileKind kind, const Reading& reading);
    // The turn upright and the colour conversion over the reader's rows.
    RowSource* BuildPhotoStages(RowSource& read, const ConvertSettings& settings, FileKind kind);
    // The turn asked for, the resize and the colour reduction of an output, and the writer's
    // options.
    RowSource* BuildOutputStages(RowSource& picture, const ConvertSettings& settings);
    // The resize the settings ask for, planned once for the picture upright at full size.
    bool PlanTheResize(std::size_t width, std::size_t height, const ConvertSettings& settings);
    void SetLast(RowSource* last);

    FileKind kind_ = FileKind::None;
    FileKind inputKind_ = FileKind::None;
    std::int32_t opened_ = 0;
    // No depth was set by a reader.
    static constexpr std::int32_t NoDepth = std::numeric_limits<std::int32_t>::min();
    std::int32_t sourceBitDepth_ = NoDepth;
    int components_ = 3;
    std::string name_;
    PhotoInfo photo_;
    RowSource* last_ = nullptr;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    bool notSupportedSaid_ = false;
    bool fromPicture_ = false;

    // The reader's side.
    FileHandle file_;
    std::optional<BmpRowSource> bmp_;
    std::optional<JpegRowSource> jpeg_;
    std::optional<PngRowSource> png_;
    std::optional<GifRowSource> gif_;
    std::optional<WebpRowSource> webp_;
    std::optional<HeifRowSource> heif_;
    // The photo stages.
    std::unique_ptr<SrgbTransform> transform_;
    std::optional<UprightRows> upright_;
    std::optional<SrgbRows> srgb_;
    // The picture held whole: the window's, or the input's read whole.
    Block held_;
    std::optional<PictureRows> picture_;
    // The output stages.
    std::optional<TurnRows> turn_;
    bool resizeTooLarge_ = false;
    std::optional<ResizePlan> plan_;
    std::optional<WholeRows> whole_;
    std::optional<ResizeRows> resize_;
    std::optional<ToneRows> tone_;
    std::optional<GrayRows> gray_;
    std::optional<IndexedRows> indexed_;
    std::optional<PaletteRows> palette_;
    JpegWriteOptions jpegOptions_;
    BmpWriteOptions bmpOptions_;
    PngWriteOptions pngOptions_;
    std::int32_t pngEntries_ = 0;  // the palette entries the indices use
    PanelWriteOptions panelOptions_;
};

}  // namespace pixelbay
