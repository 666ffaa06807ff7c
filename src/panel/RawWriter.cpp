// SPDX-License-Identifier: MIT
#include "panel/RawWriter.h"

#include "panel/PanelBytes.h"

namespace pixelbay {

bool WriteRaw(RowSource& rows, ReplacingFile& out, const PanelWriteOptions& options) {
    SourceEnd end(rows);
    if (!out.IsOpen()) return PanelCannotOpen(end, out);
    PanelOutput output(out);
    const PackOutcome outcome = PackRows(rows, end, {options.layout, options.lsb, false}, output);
    return EndPanelWrite(outcome, output, end, out);
}

}  // namespace pixelbay
