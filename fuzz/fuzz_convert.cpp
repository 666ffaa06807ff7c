// SPDX-License-Identifier: MIT
// fuzz_convert.cpp: the whole conversion. The first four bytes of the input choose the
// settings, the rest is the file: it is opened by its content as the programs open it, then
// written by every writer, JPEG and BMP, with those settings. Outputs go to /dev/null, which the
// writers write in place, so nothing is left behind. Messages are dropped.
//
//   byte 0: bits 0-1 BMP depth (24, 8, 4, 1); bit 2 grey; bit 3 progressive;
//           bits 4-5 colour count / 256; bit 6 colour count negative
//   byte 1: colour count % 256          byte 2: JPEG quality, signed (-128 .. 127)
//   byte 3: reserved
//
// Pictures beyond a megapixel are opened but not written: the writers' time grows with the
// picture, and what is sought is faults behind what the readers accept, such as a picture of
// no rows and the greatest width. JPEG inputs declaring more than 16 megapixels are skipped as
// in fuzz_jpeg.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "workflow/Conversion.h"

namespace {

constexpr std::uint64_t MaxWrittenPixels = 1 << 20;
constexpr std::array<std::int32_t, 4> Depths = {24, 8, 4, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixelbay;
    if (size < 4) return -1;
    const std::uint8_t* file = data + 4;
    const std::size_t fileSize = size - 4;
    if (fuzz::DeclaresHugeFrame(file, fileSize)) return -1;  // not added to the corpus

    ConvertSettings settings;
    settings.bitsPerPixel = Depths[data[0] & 3];
    settings.grayscale = (data[0] >> 2) & 1;
    settings.progressive = (data[0] >> 3) & 1;
    settings.colorCount = data[1] | ((data[0] & 0x30) << 4);
    if (data[0] & 0x40) settings.colorCount = -settings.colorCount;
    settings.quality = static_cast<std::int8_t>(data[2]);
    settings.autoOrient = (data[3] & 1) == 0;
    settings.ignoreProfile = (data[3] & 2) != 0;

    const InputFile input = fuzz::MemoryInput(file, fileSize);
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    for (const FileKind to : {FileKind::Jpeg, FileKind::Bmp}) {
        Picture picture;
        FileKind kind = FileKind::None;
        if (OpenPicture(picture, input, "input", kind, &settings, to) != 1) return 0;
        if (!picture.pixels || picture.width < 0 || picture.height < 0) std::abort();
        // Work grows with the rows even where they hold no pixels (a picture 0 wide and 2^28
        // high takes the writers seconds), so each side is capped as well as the area.
        if (static_cast<std::uint64_t>(picture.width) * picture.height > MaxWrittenPixels ||
            static_cast<std::uint64_t>(picture.width) > MaxWrittenPixels ||
            static_cast<std::uint64_t>(picture.height) > MaxWrittenPixels) {
            return 0;
        }
        WritePicture(picture, "/dev/null", to, settings);
    }
    return 0;
}
