// SPDX-License-Identifier: MIT
// PanelBytes.h: what every firmware writer shares: the rows of a picture packed into the bytes
// of a layout (PanelLayout.h), in order, and an output written through one chunk of fixed size.
// Nothing here grows with the picture: a row (a page of 8 rows for mono-v) is packed at a time;
// the one exception is a source that gives its rows bottom row first and cannot seek, which is
// read whole (WholeRows) to be read from the top. The second plane of `planes` waits in an
// unnamed temporary file, not in memory. Reports nothing; the writers say what failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "image/RowSource.h"
#include "io/ReplacingFile.h"
#include "panel/PanelLayout.h"

namespace pixelbay {

// Where packed bytes go, in order, a piece at a time.
class PanelSink {
public:
    virtual ~PanelSink() = default;
    // False when they could not be taken (a write failed).
    virtual bool Take(std::span<const std::uint8_t> bytes) = 0;
};

struct PanelPacking {
    PanelLayout layout = PanelLayout::Rgb565;
    bool lsb = false;       // 2 and 4 bits: the leftmost pixel in the lowest bits
    bool inkIsOne = false;  // one-plane 1-bit layouts: index 0 (the ink) is bit 1, as XBM has it
};

enum class PackOutcome { Done, SourceFailed, NoMemory, SinkFailed };

// Reads the rows of `rows` top row first and hands `sink` their bytes in the layout: `rows` are
// index rows (one byte a pixel) for the layouts with IndexBits > 0, colour rows (blue, green,
// red) for the others. Indices are cut to the layout's bits; planes take index 0 as black ink
// and index 2 as colour ink. Padding bits are 0. The source is finished through `end` once
// every row was read (a failure of the sink leaves that to the caller's end).
PackOutcome PackRows(RowSource& rows, SourceEnd& end, const PanelPacking& packing, PanelSink& sink);

// Reads the rows of `rows` top row first, a row at a time: `use(row)` gets the row's bytes and
// returns false to stop (UseFailed). A source that gives its rows bottom row first and cannot
// seek is read whole first.
template <typename Use>
BandResult ForEachRowFromTop(RowSource& rows, Use&& use) {
    std::optional<WholeRows> whole;
    RowSource& from =
        rows.Order() == RowOrder::TopDown || rows.Seekable() ? rows : whole.emplace(rows);
    const std::size_t rowBytes = from.RowBytes();
    // A band's rows lie lowest first: its top row is its last.
    return ForEachBand(from, RowOrder::TopDown, BandRows(from),
                       [&](std::size_t, std::size_t count, Rows band) {
                           for (std::size_t k = count; k-- > 0;) {
                               if (!use(band.data() + k * rowBytes)) return false;
                           }
                           return true;
                       });
}

// A ReplacingFile written through one chunk; a PanelSink of raw bytes.
class PanelOutput final : public PanelSink {
public:
    explicit PanelOutput(ReplacingFile& out) : out_(out) {}
    bool Take(std::span<const std::uint8_t> bytes) override;
    bool Text(std::string_view text) {
        return Take({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // Writes what the chunk holds. False after any failed write.
    bool Flush();

private:
    ReplacingFile& out_;
    std::array<std::uint8_t, 1 << 16> chunk_;
    std::size_t filled_ = 0;
    bool failed_ = false;
};

// Bytes as C hex literals, apart by ", ", `perLine` to a line, each line after `indent`; the
// last has no comma after it. With `words`, byte pairs (low byte first) are one 16-bit value.
class HexText final : public PanelSink {
public:
    HexText(PanelOutput& out, std::size_t perLine, std::string_view indent, bool words)
        : out_(out), perLine_(perLine), indent_(indent), words_(words) {}
    bool Take(std::span<const std::uint8_t> bytes) override;
    // How many values were written.
    std::uint64_t Count() const { return count_; }

private:
    PanelOutput& out_;
    std::size_t perLine_;
    std::string_view indent_;
    bool words_;
    std::uint64_t count_ = 0;
    int low_ = -1;  // the first byte of a word not yet written
};

// How a firmware writer ends: the source is finished, a failure reported with its text ("Out of
// memory!", "Write error"), else the output flushed and committed ("Write error" when that
// fails; a target that appeared meanwhile is left for the caller to report).
bool EndPanelWrite(PackOutcome outcome, PanelOutput& output, SourceEnd& end, ReplacingFile& out);

// An output that could not be opened: "Can't open file for writing" with its reason, once the
// source is finished.
bool PanelCannotOpen(SourceEnd& end, const ReplacingFile& out);

}  // namespace pixelbay
