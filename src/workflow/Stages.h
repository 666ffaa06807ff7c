// SPDX-License-Identifier: MIT
// Stages.h: where the chain of stages between a reader and a writer is assembled, the one
// place. The road's order is fixed:
//
//   read -> turn upright -> colours to sRGB -> resize -> grey / fixed palette / adaptive
//   quantizer -> write
//
// Each stage is one class, a RowSource wrapping the one before it (see image/RowSource.h for
// what a stage may assume), held here in a std::optional and made in its place in that order:
// the stages every picture takes once read in PictureStages::Build, the stages of an output in
// OutputStages::Build. A stage that needs the whole picture says so in its header and is
// listed in the README's memory section.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "bmp/BmpWriter.h"
#include "image/ColorProfile.h"
#include "image/GrayStages.h"
#include "image/Orientation.h"
#include "image/PhotoInfo.h"
#include "image/Resize.h"
#include "image/RowSource.h"
#include "jpeg/JpegCodec.h"
#include "png/PngWriter.h"
#include "quantize/PaletteRows.h"
#include "quantize/QuantizedRows.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

class JpegRowSource;
class OpenedRows;

// How far a JPEG file is decoded reduced in the library's DCT for the resize `settings` ask for
// (see ShrinkEighths), planned for the picture as it will be turned upright; 8 (none) without
// a resize. For the file road only: the window keeps its picture whole.
int ResizeEighths(const JpegRowSource& jpeg, const ConvertSettings& settings);

// The plan of the resize `settings` ask for over `picture` (planned for the picture of
// photo->fullWidth x fullHeight when they are given: rows decoded reduced); nothing without a
// resize, for a picture with no pixels, and for a resize past the picture limit.
std::optional<ResizePlan> PlanOutputResize(const RowSource& picture, const PhotoInfo* photo,
                                           const ConvertSettings& settings);

// The stages of every picture once read, the window's as the converter's: the picture as it
// is to be seen.
class PictureStages {
public:
    // The last stage over the rows `opened` read (those rows themselves while there is none):
    // turned upright by the EXIF Orientation (unless settings.autoOrient is off), then converted
    // to sRGB by the ICC profile (unless settings.ignoreProfile). An RGB profile is kept, the
    // pixels unconverted, when `output` can carry it: a colour JPEG file, or a 24-bit colour PNG
    // file (None, the window's display, converts).
    RowSource& Build(OpenedRows& opened, const ConvertSettings& settings, FileKind output);

    // What travels with the picture to its writer: the reader's PhotoInfo, marked turned and
    // converted as it was (sides and resolution swapped by a turn of 90 degrees), with the
    // profile only while it still describes the pixels.
    const PhotoInfo& photo() const { return photo_; }

private:
    PhotoInfo photo_;
    std::unique_ptr<SrgbTransform> transform_;
    std::optional<UprightRows> upright_;
    std::optional<SrgbRows> srgb_;
};

// The stages of one output, and the options of its writer.
class OutputStages {
public:
    // The last stage over `picture` for writing it as `kind` with `settings`: resizing (planned
    // for the picture of photo->fullWidth x fullHeight when they are given), then
    // grey levels, a given palette or the adaptive quantizer for an indexed BMP, 5-6-5 pixels
    // for a 16-bit one, grey for a 24-bit one (and before a given palette or 16 bits). Null
    // after a failure, reported once the source was finished (a resize beyond the picture
    // limit as ResizeTooLargeText).
    // `photo` (when given) is what the writer carries into the file: resolution, and for JPEG
    // the EXIF block, XMP, profile and comments; it outlives the writing.
    RowSource* Build(RowSource& picture, FileKind kind, const ConvertSettings& settings,
                     const PhotoInfo* photo = nullptr);

    // The options of the writer of the kind built for, with the palette of the stages.
    const JpegWriteOptions& jpeg() const { return jpeg_; }
    const BmpWriteOptions& bmp() const { return bmp_; }
    const PngWriteOptions& png() const { return png_; }

private:
    // Grey, a given palette, the quantizer or 5-6-5 pixels over `source`, as settings ask, with
    // the writers' palette.
    RowSource* BuildIndexed(RowSource& source, const ConvertSettings& settings);

    std::optional<WholeRows> whole_;
    std::optional<ResizeRows> resize_;
    std::optional<GrayRows> gray_;
    std::optional<GrayLevelRows> grayLevels_;
    std::optional<QuantizedRows> quantized_;
    std::optional<PaletteRows> palette_;
    Palette grayPalette_{};
    JpegWriteOptions jpeg_;
    BmpWriteOptions bmp_;
    PngWriteOptions png_;
    std::int32_t pngEntries_ = 0;  // the palette entries the indices use
};

}  // namespace pixelbay
