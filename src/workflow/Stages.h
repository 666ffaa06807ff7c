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
#include <optional>

#include "bmp/BmpWriter.h"
#include "image/GrayStages.h"
#include "image/RowSource.h"
#include "jpeg/JpegCodec.h"
#include "quantize/QuantizedRows.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// The stages of every picture once read, the window's as the converter's: the picture as it
// is to be seen.
class PictureStages {
public:
    // The last stage over `read` (`read` itself while there is none).
    RowSource& Build(RowSource& read);

private:
    // Turning upright and converting colours to sRGB go here, in that order.
};

// The stages of one output, and the options of its writer.
class OutputStages {
public:
    // The last stage over `picture` for writing it as `kind` with `settings`: resizing, then
    // grey levels or the adaptive quantizer for an indexed BMP, grey for a 24-bit one. Null
    // after a failure, reported once the source was finished.
    RowSource* Build(RowSource& picture, FileKind kind, const ConvertSettings& settings);

    // The options of the writer of the kind built for, with the palette of the stages.
    const JpegWriteOptions& jpeg() const { return jpeg_; }
    const BmpWriteOptions& bmp() const { return bmp_; }

private:
    std::optional<WholeRows> whole_;
    std::optional<GrayRows> gray_;
    std::optional<GrayLevelRows> grayLevels_;
    std::optional<QuantizedRows> quantized_;
    Palette grayPalette_{};
    JpegWriteOptions jpeg_;
    BmpWriteOptions bmp_;
};

}  // namespace pixelbay
