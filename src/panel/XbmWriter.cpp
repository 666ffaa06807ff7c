// SPDX-License-Identifier: MIT
#include "panel/XbmWriter.h"

#include <string>

#include "panel/PanelBytes.h"

namespace pixelbay {

bool WriteXbm(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options) {
    SourceEnd end(rows);
    if (!out.IsOpen()) return PanelCannotOpen(end, out);
    PanelOutput output(out);
    const std::string& name = options.name;
    const std::string head = "#define " + name + "_width " + std::to_string(rows.Width()) +
                             "\n#define " + name + "_height " + std::to_string(rows.Height()) +
                             "\nstatic unsigned char " + name + "_bits[] = {\n";
    output.Text(head);
    HexText text(output, 12, "   ", false);
    PackOutcome outcome = PackRows(rows, end, {PanelLayout::MonoHLsb, false, true}, text);
    if (outcome == PackOutcome::Done && !output.Text("};\n")) outcome = PackOutcome::SinkFailed;
    return EndPanelWrite(outcome, output, end, out);
}

}  // namespace pixelbay
