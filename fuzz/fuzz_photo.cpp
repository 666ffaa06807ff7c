// SPDX-License-Identifier: MIT
// fuzz_photo.cpp: the readers of what a photo carries beside its pixels. The input is taken as
// an EXIF block (the APP1 payload: read, then copied upright and without its thumbnail, and the
// copy read again) and as an ICC profile (a transform to sRGB made for RGB, grey and CMYK
// pixels, and run over a row of every level). Seeds: the corpus photos' EXIF blocks and
// profiles, and blocks damaged by hand (offsets beyond the block, links that loop, huge counts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/Exif.h"
#include "stages/SrgbRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixelbay;
    const std::span<const std::uint8_t> input(data, size);

    ExifFields fields;
    const ExifStatus status = ReadExif(input, fields);
    if (fields.orientation < 0 || fields.orientation > 8) std::abort();
    const std::vector<std::uint8_t> copy = RewriteExif(input, {true, true, 640, 480});
    if (copy.size() > size) std::abort();
    ExifFields again;
    if (ReadExif(copy, again) != status) std::abort();
    if (status == ExifStatus::Read && fields.orientation != 0 && again.orientation != 1) {
        std::abort();
    }

    std::vector<std::uint8_t> row(256 * 4);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint8_t> out(256 * 3);
    for (const PixelLayout layout :
         {PixelLayout::Bgr, PixelLayout::Gray, PixelLayout::CmykInverted}) {
        const auto transform = SrgbTransform::Make(input, layout);
        if (transform) transform->Convert(row.data(), out.data(), 256);
    }
    return 0;
}
