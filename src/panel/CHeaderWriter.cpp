// SPDX-License-Identifier: MIT
#include "panel/CHeaderWriter.h"

#include <string>

#include "panel/PanelBytes.h"

namespace pixelbay {
namespace {

// What the layout's bits are, for the header's first line.
std::string_view Described(PanelLayout layout, bool lsb) {
    switch (layout) {
        case PanelLayout::MonoH:
            return "1 bit a pixel, rows left to right, most significant bit first, each row "
                   "padded to a byte; bit = palette index";
        case PanelLayout::MonoHLsb:
            return "1 bit a pixel, rows left to right, least significant bit first, each row "
                   "padded to a byte; bit = palette index";
        case PanelLayout::MonoV:
            return "pages of 8 rows, one byte a column, bit 0 the page's top row; bit = palette "
                   "index";
        case PanelLayout::MonoVMsb:
            return "pages of 8 rows, one byte a column, bit 7 the page's top row; bit = palette "
                   "index";
        case PanelLayout::Bits2:
        case PanelLayout::Bits4:
        case PanelLayout::Bits8:
            return lsb ? "palette indices packed least significant first, each row padded to a "
                         "byte"
                       : "palette indices packed most significant first, each row padded to a "
                         "byte";
        case PanelLayout::Rgb565:
            return "16-bit values, red 5, green 6, blue 5 bits";
        case PanelLayout::Rgb565Be:
            return "16-bit values, red 5, green 6, blue 5 bits, bytes swapped (big-endian in "
                   "memory)";
        case PanelLayout::Rgb888:
            return "3 bytes a pixel, red, green, blue";
        case PanelLayout::Planes:
            return "a black plane, then a colour plane, each 1 bit a pixel, most significant "
                   "bit first, each row padded to a byte; 0 = ink";
    }
    return {};
}

std::string Upper(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

bool WriteCHeader(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options) {
    SourceEnd end(rows);
    const PanelLayout layout = options.layout;
    const auto bytes = LayoutBytes(layout, rows.Width(), rows.Height());
    if (!bytes || *bytes == 0) return end.Fail(NoPixelsForCText);
    if (!out.IsOpen()) return PanelCannotOpen(end, out);
    const bool words = layout == PanelLayout::Rgb565 || layout == PanelLayout::Rgb565Be;
    const std::string& name = options.name;
    const std::string macro = Upper(name);
    std::string head = "// " + name + ": " + std::to_string(rows.Width()) + " x " +
                       std::to_string(rows.Height()) + " pixels, layout " +
                       std::string(PanelLayoutName(layout)) + (options.lsb ? " --lsb" : "") + " (" +
                       std::string(Described(layout, options.lsb)) + "). Made by Pixelbay.\n";
    head += "#ifndef " + macro + "_H\n#define " + macro + "_H\n\n#include <stdint.h>\n\n";
    head += "#define " + macro + "_WIDTH " + std::to_string(rows.Width()) + "\n";
    head += "#define " + macro + "_HEIGHT " + std::to_string(rows.Height()) + "\n";
    if (layout == PanelLayout::Planes) {
        head += "#define " + macro + "_PLANE_BYTES " + std::to_string(*bytes / 2) + "\n";
    }
    head += "\nstatic const " + std::string(words ? "uint16_t " : "uint8_t ") + name + "[" +
            std::to_string(words ? *bytes / 2 : *bytes) + "]";
    if (!options.attribute.empty()) head += " " + options.attribute;
    head += " = {\n";
    PanelOutput output(out);
    output.Text(head);
    HexText text(output, words ? 8 : 12, "    ", words);
    PackOutcome outcome = PackRows(rows, end, {layout, options.lsb, false}, text);
    if (outcome == PackOutcome::Done && !output.Text("\n};\n\n#endif\n")) {
        outcome = PackOutcome::SinkFailed;
    }
    return EndPanelWrite(outcome, output, end, out);
}

}  // namespace pixelbay
