// SPDX-License-Identifier: MIT
#include "panel/LvglWriter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "image/Block.h"
#include "panel/CHeaderWriter.h"
#include "panel/PanelBytes.h"

namespace pixelbay {
namespace {

struct Format {
    std::uint8_t code;
    const char* name;  // LV_COLOR_FORMAT_...
    int bits;          // a pixel
    bool indexed;
};

Format FormatOf(PanelLayout layout, bool luma) {
    switch (layout) {
        case PanelLayout::MonoH:
            return {0x07, "I1", 1, true};
        case PanelLayout::Bits2:
            return {0x08, "I2", 2, true};
        case PanelLayout::Bits4:
            return {0x09, "I4", 4, true};
        case PanelLayout::Bits8:
            return luma ? Format{0x06, "L8", 8, false} : Format{0x0A, "I8", 8, true};
        case PanelLayout::Rgb565:
            return {0x12, "RGB565", 16, false};
        case PanelLayout::Rgb565Be:
            return {0x1B, "RGB565_SWAPPED", 16, false};
        case PanelLayout::Rgb888:
            return {0x0F, "RGB888", 24, false};
        default:
            break;
    }
    return {0, "", 0, false};
}

// An opaque pixel blended over black as LVGL's converter blends it: (v × 255) >> 8.
constexpr std::array<std::uint8_t, 256> BlendTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v * 255 >> 8);
    return table;
}
constexpr auto Blended = BlendTable();

double ToLinear(double x) { return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

double ToSrgb(double y) {
    return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
}

// LVGL's L8 grey of a canonical pixel, computed as its converter computes it.
class LumaOf {
public:
    LumaOf() {
        for (std::size_t v = 0; v < 256; ++v) linear_[v] = ToLinear(Blended[v] / 255.0);
    }
    std::uint8_t operator()(const std::uint8_t* p) const {
        const double luma =
            0.2126 * linear_[p[2]] + 0.7152 * linear_[p[1]] + 0.0722 * linear_[p[0]];
        return static_cast<std::uint8_t>(static_cast<int>(ToSrgb(luma) * 255));
    }

private:
    std::array<double, 256> linear_{};
};

// The data of a colour format from colour rows, a row at a time.
PackOutcome PackColourRows(RowSource& rows, SourceEnd& end, const Format& format, PanelSink& sink) {
    const std::size_t width = rows.Width();
    const auto room = CheckedMul(width, std::size_t{3});
    Block packed = room ? AllocateBlock(*room + 1) : nullptr;
    if (!packed) return PackOutcome::NoMemory;
    const LumaOf luma;
    const auto use = [&](const std::uint8_t* row) {
        std::uint8_t* to = packed.get();
        for (std::size_t x = 0; x < width; ++x, row += 3) {
            if (format.code == 0x06) {
                *to++ = luma(row);
                continue;
            }
            const std::uint8_t b = Blended[row[0]];
            const std::uint8_t g = Blended[row[1]];
            const std::uint8_t r = Blended[row[2]];
            if (format.bits == 24) {
                *to++ = b;
                *to++ = g;
                *to++ = r;
                continue;
            }
            const unsigned v = static_cast<unsigned>(r >> 3) << 11 |
                               static_cast<unsigned>(g >> 2) << 5 | static_cast<unsigned>(b >> 3);
            const bool swapped = format.code == 0x1B;
            *to++ = static_cast<std::uint8_t>(swapped ? v >> 8 : v);
            *to++ = static_cast<std::uint8_t>(swapped ? v : v >> 8);
        }
        return sink.Take({packed.get(), static_cast<std::size_t>(to - packed.get())});
    };
    const BandResult bands = ForEachRowFromTop(rows, use);
    if (bands == BandResult::SourceFailed) return PackOutcome::SourceFailed;
    if (bands == BandResult::UseFailed) return PackOutcome::SinkFailed;
    return end.Finish() ? PackOutcome::Done : PackOutcome::SourceFailed;
}

// The palette of an indexed format: 2^bits entries, blue, green, red, alpha.
bool PutPalette(const Format& format, const PanelWriteOptions& options, PanelSink& sink) {
    const std::size_t entries = std::size_t{1} << format.bits;
    const std::size_t given = static_cast<std::size_t>(options.entries < 0 ? 0 : options.entries);
    for (std::size_t i = 0; i < entries; ++i) {
        std::array<std::uint8_t, 4> entry = {0xFF, 0xFF, 0xFF, 0x00};
        if (i < given && 4 * i + 2 < options.palette.size()) {
            entry = {options.palette[4 * i + 2], options.palette[4 * i + 1], options.palette[4 * i],
                     0xFF};
        }
        if (!sink.Take(entry)) return false;
    }
    return true;
}

// The data after the palette: index rows packed, or colour rows converted.
PackOutcome PutPixels(RowSource& rows, SourceEnd& end, const Format& format,
                      const PanelWriteOptions& options, PanelSink& sink) {
    if (format.indexed) {
        const PanelLayout layout = format.bits == 1 ? PanelLayout::MonoH : options.layout;
        return PackRows(rows, end, {layout, false, false}, sink);
    }
    return PackColourRows(rows, end, format, sink);
}

std::uint64_t Stride(const Format& format, std::size_t width) {
    return (static_cast<std::uint64_t>(width) * static_cast<unsigned>(format.bits) + 7) / 8;
}

bool FitsTheHeader(const Format& format, const RowSource& rows) {
    return rows.Width() <= 0xFFFF && rows.Height() <= 0xFFFF &&
           Stride(format, rows.Width()) <= 0xFFFF;
}

// The values of a C array, LVGL's way: each line "\n    ", then "0x.." and a comma for each
// byte, a new line every `perLine` bytes.
class LvglText final : public PanelSink {
public:
    LvglText(PanelOutput& out, std::uint64_t perLine) : out_(out), perLine_(perLine) {}
    bool Take(std::span<const std::uint8_t> bytes) override {
        char text[8];
        for (const std::uint8_t byte : bytes) {
            if (count_ % perLine_ == 0 && !out_.Text("\n    ")) return false;
            std::snprintf(text, sizeof text, "0x%02x,", byte);
            if (!out_.Text({text, 5})) return false;
            ++count_;
        }
        return true;
    }
    bool End() { return out_.Text("\n"); }

private:
    PanelOutput& out_;
    std::uint64_t perLine_;
    std::uint64_t count_ = 0;
};

}  // namespace

bool LvglTakes(PanelLayout layout) { return FormatOf(layout, false).bits != 0; }

bool WriteLvglBin(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options) {
    SourceEnd end(rows);
    const Format format = FormatOf(options.layout, options.luma);
    if (format.bits == 0 || !FitsTheHeader(format, rows)) return end.Fail(LvglTooLargeText);
    if (!out.IsOpen()) return PanelCannotOpen(end, out);
    const auto w = static_cast<unsigned>(rows.Width());
    const auto h = static_cast<unsigned>(rows.Height());
    const auto stride = static_cast<unsigned>(Stride(format, rows.Width()));
    const std::array<std::uint8_t, 12> header = {
        0x19,
        format.code,
        0,
        0,
        static_cast<std::uint8_t>(w),
        static_cast<std::uint8_t>(w >> 8),
        static_cast<std::uint8_t>(h),
        static_cast<std::uint8_t>(h >> 8),
        static_cast<std::uint8_t>(stride),
        static_cast<std::uint8_t>(stride >> 8),
        0,
        0,
    };
    PanelOutput output(out);
    PackOutcome outcome = PackOutcome::Done;
    if (!output.Take(header) || (format.indexed && !PutPalette(format, options, output))) {
        outcome = PackOutcome::SinkFailed;
    }
    if (outcome == PackOutcome::Done) outcome = PutPixels(rows, end, format, options, output);
    return EndPanelWrite(outcome, output, end, out);
}

bool WriteLvglC(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options) {
    SourceEnd end(rows);
    const Format format = FormatOf(options.layout, options.luma);
    if (format.bits == 0 || !FitsTheHeader(format, rows)) return end.Fail(LvglTooLargeText);
    const std::uint64_t stride = Stride(format, rows.Width());
    if (stride == 0 || rows.Height() == 0) return end.Fail(NoPixelsForCText);
    if (!out.IsOpen()) return PanelCannotOpen(end, out);
    const std::string& name = options.name;
    std::string macro = "LV_ATTRIBUTE_";
    for (const char c : name) macro += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    PanelOutput output(out);
    output.Text(
        "\n#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n"
        "#elif defined(LV_LVGL_H_INCLUDE_SYSTEM)\n#include <lvgl.h>\n"
        "#elif defined(LV_BUILD_TEST)\n#include \"../lvgl.h\"\n#else\n#include \"lvgl/lvgl.h\"\n"
        "#endif\n\n#ifndef LV_ATTRIBUTE_MEM_ALIGN\n#define LV_ATTRIBUTE_MEM_ALIGN\n#endif\n\n");
    output.Text("#ifndef " + macro + "\n#define " + macro + "\n#endif\n\n");
    output.Text("static const\nLV_ATTRIBUTE_MEM_ALIGN LV_ATTRIBUTE_LARGE_CONST " + macro +
                "\nuint8_t " + name + "_map[] = {\n");
    PackOutcome outcome = PackOutcome::Done;
    if (format.indexed) {
        LvglText palette(output, 16);
        if (!PutPalette(format, options, palette) || !palette.End()) {
            outcome = PackOutcome::SinkFailed;
        }
    }
    LvglText pixels(output, stride);
    if (outcome == PackOutcome::Done) outcome = PutPixels(rows, end, format, options, pixels);
    if (outcome == PackOutcome::Done) {
        const std::string ending =
            "\n};\n\nconst lv_image_dsc_t " + name +
            " = {\n  .header = {\n    .magic = LV_IMAGE_HEADER_MAGIC,\n"
            "    .cf = LV_COLOR_FORMAT_" +
            format.name + ",\n    .flags = 0,\n    .w = " + std::to_string(rows.Width()) +
            ",\n    .h = " + std::to_string(rows.Height()) +
            ",\n    .stride = " + std::to_string(stride) +
            ",\n    .reserved_2 = 0,\n  },\n  .data_size = sizeof(" + name +
            "_map),\n  .data = " + name + "_map,\n  .reserved = NULL,\n};\n\n";
        if (!pixels.End() || !output.Text(ending)) outcome = PackOutcome::SinkFailed;
    }
    return EndPanelWrite(outcome, output, end, out);
}

}  // namespace pixelbay
