// SPDX-License-Identifier: MIT
// fuzz_convert.cpp: the whole conversion. The first four bytes of the input choose the
// settings, the rest is the file: it is opened by its content as the programs open it, then
// written by every writer, JPEG, BMP and one firmware output, with those settings, on both
// roads: the whole picture
// (Pipeline::FromPicture) and the rows as they are read (Pipeline::FromInput, a JPEG decoded
// reduced for a resize). Outputs go to /dev/null, which the writers write in place, so nothing is
// left behind. Messages are dropped.
//
//   byte 0: bits 0-1 BMP depth (24, 8, 4, 1); bit 2 grey; bit 3 progressive;
//           bits 4-5 colour count / 256; bit 6 colour count negative
//   byte 1: colour count % 256          byte 2: JPEG quality, signed (-128 .. 127)
//   byte 3: bit 0 no auto-orient; bit 1 ignore the profile; bits 2-3 the fit (inside, cover,
//           pad, stretch); bits 4-6 the resize box (none, 1x1, 7x, x5, 3x200, 40x30, 800x480,
//           1x333); bit 7 a black background instead of white
// The firmware output: byte 1 % 5 its kind (C header, XBM, raw, LVGL C, LVGL binary), byte 1 / 5
// % 11 its layout (the 1-bit ones onto bw, planes onto bwr, 2, 4 and 8 quantized or grey; one
// LVGL has not is rgb565 there); byte 0 bit 7 a threshold of 128 and inversion; byte 2 bits 0-1
// its turn (0, 90, 180, 270), bits 2-3 its flip.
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
#include "image/ResizePlan.h"
#include "panel/LvglWriter.h"
#include "workflow/Pipeline.h"

namespace {

constexpr std::uint64_t MaxWrittenPixels = 1 << 20;
constexpr std::array<std::int32_t, 4> Depths = {24, 8, 4, 1};
constexpr std::array<pixelbay::ResizeFit, 4> Fits = {
    pixelbay::ResizeFit::Inside, pixelbay::ResizeFit::Cover, pixelbay::ResizeFit::Pad,
    pixelbay::ResizeFit::Stretch};
// Boxes that reduce, enlarge, give one side, and meet a picture's aspect ratio far off.
constexpr std::array<std::array<std::int64_t, 2>, 8> Boxes = {
    {{0, 0}, {1, 1}, {7, 0}, {0, 5}, {3, 200}, {40, 30}, {800, 480}, {1, 333}}};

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
    if (const auto box = Boxes[(data[3] >> 4) & 7]; box[0] != 0 || box[1] != 0) {
        settings.resize = ResizeRequest{.width = box[0],
                                        .height = box[1],
                                        .fit = Fits[(data[3] >> 2) & 3],
                                        .background = (data[3] & 0x80) ? 0x000000u : 0xFFFFFFu};
    }

    const InputFile input = fuzz::MemoryInput(file, fileSize);
    fuzz::SilentSink sink;
    ScopedReportSink scope(sink);
    constexpr std::array<FileKind, 5> Firmware = {FileKind::CHeader, FileKind::Xbm, FileKind::Raw,
                                                  FileKind::LvglC, FileKind::LvglBin};
    const FileKind firmware = Firmware[data[1] % 5];
    ConvertSettings panel = settings;
    {
        PanelLayout layout = static_cast<PanelLayout>(data[1] / 5 % 11);
        if (firmware == FileKind::Xbm) layout = PanelLayout::MonoHLsb;
        if ((firmware == FileKind::LvglC || firmware == FileKind::LvglBin) && !LvglTakes(layout)) {
            layout = PanelLayout::Rgb565;
        }
        panel.panel.layout = layout;
        panel.panel.lsb = layout == PanelLayout::Bits2 || layout == PanelLayout::Bits4;
        panel.panel.luma = layout == PanelLayout::Bits8 && settings.grayscale != 0;
        if (IsMono(layout)) panel.palette = *BuiltInPalette("bw");
        if (layout == PanelLayout::Planes) panel.palette = *BuiltInPalette("bwr");
        if (IsMono(layout) && (data[0] & 0x80)) {
            panel.threshold = 128;
            panel.invert = true;
        }
        panel.turn = TurnRequest{90 * (data[2] & 3), static_cast<Flip>((data[2] >> 2) & 3)};
    }
    for (const FileKind to : {FileKind::Jpeg, FileKind::Bmp, firmware}) {
        const ConvertSettings& used = IsPanelKind(to) ? panel : settings;
        Picture picture;
        {
            Pipeline road = Pipeline::FromInput(input, "input", ConvertSettings{}, FileKind::None);
            if (road.ReadPicture(picture) != 1) return 0;
        }
        if (!picture.pixels || picture.width < 0 || picture.height < 0) std::abort();
        // Work grows with the rows even where they hold no pixels (a picture 0 wide and 2^28
        // high takes the writers seconds), so each side is capped as well as the area.
        if (static_cast<std::uint64_t>(picture.width) * picture.height > MaxWrittenPixels ||
            static_cast<std::uint64_t>(picture.width) > MaxWrittenPixels ||
            static_cast<std::uint64_t>(picture.height) > MaxWrittenPixels) {
            return 0;
        }
        for (const bool whole : {false, true}) {
            // The window's picture, the rows as they are read, and the picture read whole.
            Pipeline fromPicture = Pipeline::FromPicture(picture, used, to);
            ReplacingFile first = OpenOutput("/dev/null", ExistingTarget::Replace);
            fromPicture.Write(first);
            Pipeline road = Pipeline::FromInput(input, "input", used, to, Reading::Whole(whole));
            if (road.Opened() != 1) continue;
            ReplacingFile out = OpenOutput("/dev/null", ExistingTarget::Replace);
            road.Write(out);
            road.EndReading();
        }
    }
    return 0;
}
