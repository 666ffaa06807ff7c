// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "cli/Quoting.h"
#include "image/ResizePlan.h"
#include "io/UniqueDescriptor.h"
#include "panel/LvglWriter.h"
#include "panel/PanelLayout.h"
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"
#include "stages/TurnRows.h"
#include "workflow/PaletteImage.h"

namespace pixelbay {
namespace {

constexpr std::string_view ProgramName = "pixelbay-convert";

// A whole decimal number, nothing before or after it; nothing when it is not one or does not
// fit.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string Quoted(std::string_view text) { return QuotedName(text); }

bool IsStandardStream(std::string_view name) { return name == StandardStream; }

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The kind that a file name's extension names, any case; None for any other name.
FileKind KindFromExtension(const std::string& path) {
    const std::string extension = LowerCase(std::filesystem::path(path).extension().string());
    if (extension == ".jpg" || extension == ".jpeg") return FileKind::Jpeg;
    if (extension == ".bmp") return FileKind::Bmp;
    if (extension == ".png") return FileKind::Png;
    if (extension == ".h") return FileKind::CHeader;
    if (extension == ".xbm") return FileKind::Xbm;
    if (extension == ".raw") return FileKind::Raw;
    return FileKind::None;
}

// What the options said, before they are checked against each other.
struct Given {
    std::optional<FileKind> to;
    std::optional<std::int64_t> quality;
    std::optional<std::int64_t> bits;
    std::optional<std::int64_t> colors;
    std::optional<std::int64_t> jobs;
    std::optional<std::string> outDir;
    std::optional<std::string> filesFrom;
    std::optional<std::string> keepTree;
    std::optional<std::string> report;
    std::optional<std::string> palette;  // a name or a file, read once the options are known
    std::optional<Dither> dither;
    std::optional<double> strength;
    std::optional<bool> linear;
    std::optional<bool> matchWritten;
    std::optional<double> saturation;
    std::optional<double> contrast;
    std::optional<double> brightness;
    bool refine = false;
    std::optional<ResizeRequest> resize;
    std::optional<ResizeFit> fit;
    std::optional<std::uint32_t> background;
    bool lvgl = false;  // --to lvgl: the C form or the binary one by OUTPUT's extension
    std::optional<PanelLayout> layout;
    std::optional<std::string> cAttribute;
    std::optional<std::int64_t> threshold;
    std::optional<int> rotate;
    std::optional<Flip> flip;
    bool lsb = false;
    bool invert = false;
    bool progressive = false;
    bool grayscale = false;
    bool overwrite = false;
    bool skipExisting = false;
    bool strict = false;
    bool nulSeparated = false;
    bool quiet = false;
    bool noAutoOrient = false;
    bool ignoreProfile = false;
    std::optional<CommandLineAction> early;  // --help or --version
    // The spelling the user gave to each option with a value, for messages.
    std::string qualityName = "--quality", bitsName = "--bits", colorsName = "--colors";
    std::string paletteName = "--palette", ditherName = "--dither";
    std::string strengthName = "--dither-strength", linearName = "--linear", matchName = "--match";
    std::string resizeName = "--resize", fitName = "--fit", backgroundName = "--background";
    std::string layoutName = "--layout", thresholdName = "--threshold";
    std::vector<std::string> operands;
};

ParsedCommandLine Usage(std::string error) {
    ParsedCommandLine parsed;
    parsed.action = CommandLineAction::UsageError;
    parsed.error = std::move(error);
    return parsed;
}

// The colour names --background takes, apart by commas.
std::string ColorNameList() {
    std::string list;
    for (const std::string_view name : ResizeColorNames()) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// A value the option takes, or what is wrong with it.
using OptionResult = std::optional<std::string>;

struct OptionCall;

// How one option is read into `given`.
using OptionParse = OptionResult (*)(const OptionCall& call, Given& given);

enum class HelpSection { Output, Size, Tone, Jpeg, Bmp, Firmware, Photos, Inputs, General };

// One option: how --help shows it and how it is read. A name that stands in several sections
// of --help (--grayscale) has one row each; the first reads it.
struct OptionRow {
    std::string_view shortName;  // "-j", or empty
    std::string_view longName;   // "--jobs"
    std::string_view valueName;  // as --help shows the value ("N"); empty: takes no value
    std::string_view needs;      // what the value must be, for "needs a value (...)"
    HelpSection section;
    std::string_view help;  // --help's text, its lines apart by '\n'; {processors} is the number
    OptionParse parse;      // null on a second row of a name
};

// One option as given: `name` as the user typed it, `value` its value (empty for an option
// without one).
struct OptionCall {
    const OptionRow& row;
    const std::string& name;
    const std::string& value;

    std::string NeedsValue() const {
        return name + " needs a value (" + std::string(row.needs) + ")";
    }
};

template <bool Given::*Field>
OptionResult SetFlag(const OptionCall&, Given& given) {
    given.*Field = true;
    return std::nullopt;
}

// A name of a file or directory, which cannot be empty.
template <std::optional<std::string> Given::*Field>
OptionResult SetName(const OptionCall& call, Given& given) {
    if (call.value.empty()) return call.NeedsValue();
    given.*Field = call.value;
    return std::nullopt;
}

OptionResult SetHelp(const OptionCall&, Given& given) {
    given.early = CommandLineAction::Help;
    return std::nullopt;
}

OptionResult SetVersion(const OptionCall&, Given& given) {
    given.early = CommandLineAction::Version;
    return std::nullopt;
}

OptionResult SetKind(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    const std::string kind = LowerCase(value);
    given.lvgl = false;
    if (kind == "jpeg" || kind == "jpg") {
        given.to = FileKind::Jpeg;
    } else if (kind == "bmp") {
        given.to = FileKind::Bmp;
    } else if (kind == "png") {
        given.to = FileKind::Png;
    } else if (kind == "c" || kind == "h") {
        given.to = FileKind::CHeader;
    } else if (kind == "xbm") {
        given.to = FileKind::Xbm;
    } else if (kind == "raw") {
        given.to = FileKind::Raw;
    } else if (kind == "lvgl") {
        given.to = FileKind::LvglBin;
        given.lvgl = true;
    } else {
        return name + ": " + Quoted(value) + " is not jpeg, bmp, png, c, xbm, raw or lvgl";
    }
    return std::nullopt;
}

OptionResult SetQuality(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    given.quality = ParseWholeNumber(value);
    given.qualityName = name;
    if (!given.quality || *given.quality < 0 || *given.quality > 100) {
        return name + ": " + Quoted(value) + " is not a whole number from 0 to 100";
    }
    return std::nullopt;
}

OptionResult SetBits(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    given.bits = ParseWholeNumber(value);
    given.bitsName = name;
    if (!given.bits || (*given.bits != 24 && *given.bits != 16 && *given.bits != 8 &&
                        *given.bits != 4 && *given.bits != 1)) {
        return name + ": " + Quoted(value) + " is not 24, 16, 8, 4 or 1";
    }
    return std::nullopt;
}

OptionResult SetPalette(const OptionCall& call, Given& given) {
    if (call.value.empty()) return call.NeedsValue();
    given.palette = call.value;
    given.paletteName = call.name;
    return std::nullopt;
}

OptionResult SetDither(const OptionCall& call, Given& given) {
    given.dither = DitherFromName(call.value);
    given.ditherName = call.name;
    if (!given.dither) return call.name + ": " + Quoted(call.value) + " is not " + DitherNameList();
    return std::nullopt;
}

// A number with a decimal point or not, nothing before or after it; nothing for another text
// (or "inf" and "nan", which are no amount).
std::optional<double> ParseReal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A real number from `low` to `high` into `field`.
OptionResult SetReal(const OptionCall& call, std::optional<double>& field, double low, double high,
                     const char* range) {
    field = ParseReal(call.value);
    if (!field || *field < low || *field > high) {
        return call.name + ": " + Quoted(call.value) + " is not a number from " + range;
    }
    return std::nullopt;
}

OptionResult SetStrength(const OptionCall& call, Given& given) {
    given.strengthName = call.name;
    return SetReal(call, given.strength, 0, 1, "0 to 1");
}

template <std::optional<double> Given::*Field>
OptionResult SetTone(const OptionCall& call, Given& given) {
    return SetReal(call, given.*Field, 0, MaxToneFactor, "0 to 4 (1 leaves it as it is)");
}

template <bool Linear>
OptionResult SetLinear(const OptionCall& call, Given& given) {
    given.linear = Linear;
    given.linearName = call.name;
    return std::nullopt;
}

OptionResult SetMatch(const OptionCall& call, Given& given) {
    given.matchName = call.name;
    const std::string word = LowerCase(call.value);
    if (word == "written") {
        given.matchWritten = true;
    } else if (word == "appearance") {
        given.matchWritten = false;
    } else {
        return call.name + ": " + Quoted(call.value) + " is not appearance or written";
    }
    return std::nullopt;
}

OptionResult SetResize(const OptionCall& call, Given& given) {
    ResizeRequest request;
    std::string reason;
    given.resizeName = call.name;
    if (!ParseResizeSize(call.value, request, reason)) {
        return call.name + ": " + Quoted(call.value) + ": " + reason;
    }
    given.resize = request;
    return std::nullopt;
}

OptionResult SetFit(const OptionCall& call, Given& given) {
    ResizeFit fit = ResizeFit::Inside;
    given.fitName = call.name;
    if (!ParseResizeFit(call.value, fit)) {
        return call.name + ": " + Quoted(call.value) + " is not inside, cover, pad or stretch";
    }
    given.fit = fit;
    return std::nullopt;
}

OptionResult SetBackground(const OptionCall& call, Given& given) {
    std::uint32_t color = 0;
    given.backgroundName = call.name;
    if (!ParseBackgroundColor(call.value, color)) {
        return call.name + ": " + Quoted(call.value) + " is not #rrggbb or a colour name (" +
               ColorNameList() + ")";
    }
    given.background = color;
    return std::nullopt;
}

OptionResult SetLayout(const OptionCall& call, Given& given) {
    given.layout = PanelLayoutFromName(call.value);
    given.layoutName = call.name;
    if (!given.layout) {
        return call.name + ": " + Quoted(call.value) + " is not a layout (" + PanelLayoutList() +
               ")";
    }
    return std::nullopt;
}

OptionResult SetCAttribute(const OptionCall& call, Given& given) {
    // The text goes into the header as it is: only what cannot end the declaration it ends.
    if (!IsSafeCAttribute(call.value) || call.value.empty()) {
        return call.name + ": " + Quoted(call.value) +
               " is not an attribute (letters, digits, _, spaces, commas, dots, balanced "
               "parentheses and \"strings\" of those)";
    }
    given.cAttribute = call.value;
    return std::nullopt;
}

OptionResult SetThreshold(const OptionCall& call, Given& given) {
    given.threshold = ParseWholeNumber(call.value);
    given.thresholdName = call.name;
    if (!given.threshold || *given.threshold < 0 || *given.threshold > 255) {
        return call.name + ": " + Quoted(call.value) + " is not a whole number from 0 to 255";
    }
    return std::nullopt;
}

OptionResult SetRotate(const OptionCall& call, Given& given) {
    const auto degrees = ParseWholeNumber(call.value);
    if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270)) {
        return call.name + ": " + Quoted(call.value) + " is not 90, 180 or 270";
    }
    given.rotate = static_cast<int>(*degrees);
    return std::nullopt;
}

OptionResult SetFlip(const OptionCall& call, Given& given) {
    given.flip = FlipFromName(call.value);
    if (!given.flip) {
        return call.name + ": " + Quoted(call.value) + " is not horizontal, vertical or both";
    }
    return std::nullopt;
}

OptionResult SetColors(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    given.colors = ParseWholeNumber(value);
    given.colorsName = name;
    // No colour at all would make a picture of one colour, never what is meant.
    if (!given.colors || *given.colors < 1) {
        return name + ": " + Quoted(value) + " is not a whole number of 1 or more";
    }
    return std::nullopt;
}

OptionResult SetJobs(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    given.jobs = ParseWholeNumber(value);
    if (!given.jobs || *given.jobs < 1) {
        return name + ": " + Quoted(value) + " is not a whole number of at least 1";
    }
    return std::nullopt;
}

// Every option, in the order --help lists them. A new option is one row here.
// clang-format off
constexpr OptionRow Options[] = {
    {"", "--to", "jpeg|bmp|png|c|xbm|raw|lvgl", "jpeg, bmp, png, c, xbm, raw or lvgl",
     HelpSection::Output,
     "format of the outputs; without it, taken from OUTPUT's\n"
     "extension (.jpg, .jpeg, .bmp, .png, .h, .xbm or .raw, any\n"
     "case); c is a C header, lvgl an LVGL image: its C form for\n"
     "an OUTPUT named .c, else its binary form (.bin)", SetKind},
    {"", "--out-dir", "DIR", "a directory", HelpSection::Output,
     "write each INPUT to DIR/NAME.jpg, .bmp or .png (.h, .xbm,\n"
     ".raw, .bin for the firmware outputs), NAME being the\n"
     "input's file name without its extension (needs --to);\n"
     "DIR is created when it does not exist", SetName<&Given::outDir>},
    {"", "--keep-tree", "BASE", "a directory", HelpSection::Output,
     "with --out-dir: keep each input's folders below BASE, so\n"
     "that a/x.jpg and b/x.jpg become DIR/a/x.bmp and DIR/b/x.bmp", SetName<&Given::keepTree>},
    {"", "--overwrite", "", "", HelpSection::Output,
     "replace outputs that exist; without it an existing output is\n"
     "kept and that input fails", SetFlag<&Given::overwrite>},
    {"", "--skip-existing", "", "", HelpSection::Output,
     "an output that exists counts as done: that input is skipped\n"
     "and does not fail, so an interrupted batch can be run again", SetFlag<&Given::skipExisting>},
    {"", "--resize", "WxH", "WxH, Wx or xH", HelpSection::Size,
     "resize into the box WxH; Wx or xH gives one side and the\n"
     "other follows the picture; after turning upright and\n"
     "before colours are reduced; small pictures are enlarged", SetResize},
    {"", "--fit", "inside|cover|pad|stretch", "inside, cover, pad or stretch", HelpSection::Size,
     "how the picture meets the box: inside (the default, the\n"
     "largest picture inside it), cover (fills it, the overflow\n"
     "cropped, centred), pad (inside, centred on a WxH canvas of\n"
     "--background) or stretch (exactly WxH)", SetFit},
    {"", "--background", "COLOR", "#rrggbb or a colour name", HelpSection::Size,
     "canvas of --fit pad, and what transparent pixels of a PNG\n"
     "input are laid over (default white): #rrggbb or a basic\n"
     "colour name (white, black, gray, red, navy, ...)", SetBackground},
    {"", "--rotate", "90|180|270", "90, 180 or 270", HelpSection::Size,
     "turn the picture clockwise, for a panel mounted turned;\n"
     "after turning upright, before --resize", SetRotate},
    {"", "--flip", "horizontal|vertical|both", "horizontal, vertical or both", HelpSection::Size,
     "mirror the picture left to right (horizontal), top to\n"
     "bottom (vertical) or both, after --rotate", SetFlip},
    {"", "--quality", "N", "a whole number from 0 to 100", HelpSection::Jpeg,
     "quality from 0 to 100 (default 70)", SetQuality},
    {"", "--progressive", "", "", HelpSection::Jpeg,
     "progressive instead of baseline", SetFlag<&Given::progressive>},
    {"", "--grayscale", "", "", HelpSection::Jpeg,
     "one grey component instead of colour", SetFlag<&Given::grayscale>},
    {"", "--bits", "24|16|8|4|1", "24, 16, 8, 4 or 1", HelpSection::Bmp,
     "bits per pixel (default 24; with --palette the fewest of 1,\n"
     "4 and 8 that hold it); 16: red 5, green 6, blue 5 bits", SetBits},
    {"", "--colors", "N", "a whole number from 1 to 2 to the power of --bits", HelpSection::Bmp,
     "colours (or grey levels) of an 8-, 4- or 1-bit file, from 1\n"
     "to 2 to the power of --bits (the default)", SetColors},
    {"", "--grayscale", "", "", HelpSection::Bmp,
     "grey levels instead of quantized colours; at 24 bits, a grey\n"
     "picture", nullptr},
    {"", "--palette", "NAME|FILE", "a palette name or file", HelpSection::Bmp,
     "a given palette, written in its order (index i is its\n"
     "i-th colour): bw, gray4, gray16, vga16, web216, epaper7,\n"
     "bwr, bwry, spectra6 (code 4 unused); or a GIMP palette\n"
     "(.gpl), a file of #rrggbb or rrggbb lines (Lospec .hex),\n"
     "where a line 'unused' keeps an index free; or a BMP or\n"
     "PNG picture whose colours, in reading order, are the palette", SetPalette},
    {"", "--dither", "NAME",
     "fs, atkinson, jjn, stucki, burkes, sierra, sierra-lite, bayer, blue-noise or none",
     HelpSection::Bmp,
     "dithering onto --palette (default fs: Floyd-Steinberg) or\n"
     "at --bits 16 (default none): the diffusions fs, atkinson\n"
     "(passes on 3/4 of the error), jjn (Jarvis-Judice-Ninke),\n"
     "stucki, burkes, sierra, sierra-lite; the ordered bayer (8x8)\n"
     "and blue-noise; or none; the adaptive palette keeps its own", SetDither},
    {"", "--dither-strength", "F", "a number from 0 to 1", HelpSection::Bmp,
     "the share of each error diffused, or of the ordered\n"
     "pattern's amplitude, from 0 (none) to 1 (the default)", SetStrength},
    {"", "--linear", "", "", HelpSection::Bmp,
     "count the error in linear light, as dots of ink mix (the\n"
     "default with a palette's measured appearances)", SetLinear<true>},
    {"", "--no-linear", "", "", HelpSection::Bmp,
     "count the error in sRGB values (the default without\n"
     "appearances)", SetLinear<false>},
    {"", "--match", "appearance|written", "appearance or written", HelpSection::Bmp,
     "match against the palette's measured appearances (the\n"
     "default: the picture mapped into the panel's black and\n"
     "white first) or the colours written", SetMatch},
    {"", "--refine", "", "", HelpSection::Bmp,
     "a few k-means passes over the adaptive palette, so that\n"
     "small vivid areas keep a colour of their own", SetFlag<&Given::refine>},
    {"", "--threshold", "N", "a whole number from 0 to 255", HelpSection::Bmp,
     "black and white without dithering: white from N up (what\n"
     "--dither none does at 128), onto a palette of two colours", SetThreshold},
    {"", "--saturation", "F", "a number from 0 to 4", HelpSection::Tone,
     "colour saturation (1 unchanged, 0 grey), in OKLab", SetTone<&Given::saturation>},
    {"", "--contrast", "F", "a number from 0 to 4", HelpSection::Tone,
     "contrast of the lightness about its middle (1 unchanged)", SetTone<&Given::contrast>},
    {"", "--brightness", "F", "a number from 0 to 4", HelpSection::Tone,
     "lightness times F (1 unchanged); the three before any\n"
     "palette, for every output", SetTone<&Given::brightness>},
    {"", "--layout", "NAME", "a layout name", HelpSection::Firmware,
     "how pixels become bits (default rgb565; XBM mono-h-lsb):\n"
     "mono-h, mono-h-lsb (1 bit, rows, most/least significant\n"
     "bit first), mono-v, mono-v-msb (pages of 8 rows, a byte a\n"
     "column, the top row in bit 0/bit 7), 2, 4, 8 (palette\n"
     "indices or grey levels), rgb565, rgb565-be, rgb888,\n"
     "planes (a black plane, then a colour plane, 0 = ink);\n"
     "1-bit layouts take --palette bw, planes --palette bwr,\n"
     "unless given another of 2 (or 3) colours", SetLayout},
    {"", "--lsb", "", "", HelpSection::Firmware,
     "layouts 2 and 4: the leftmost pixel in the lowest bits", SetFlag<&Given::lsb>},
    {"", "--invert", "", "", HelpSection::Firmware,
     "1-bit layouts: ink and paper change places", SetFlag<&Given::invert>},
    {"", "--c-attribute", "TEXT", "an attribute", HelpSection::Firmware,
     "C header: written after the array's name (PROGMEM)", SetCAttribute},
    {"", "--no-auto-orient", "", "", HelpSection::Photos,
     "keep the pixels as stored instead of turning the picture\n"
     "upright by its EXIF Orientation", SetFlag<&Given::noAutoOrient>},
    {"", "--ignore-profile", "", "", HelpSection::Photos,
     "take the colours as sRGB instead of converting them by the\n"
     "embedded ICC profile", SetFlag<&Given::ignoreProfile>},
    {"", "--files-from", "FILE", "a file of names, or -", HelpSection::Inputs,
     "read more INPUT names from FILE (- for standard input), one\n"
     "per line; needs --out-dir", SetName<&Given::filesFrom>},
    {"", "--null", "", "", HelpSection::Inputs,
     "names in the --files-from list end with a NUL byte, as\n"
     "find -print0 writes them, instead of a newline", SetFlag<&Given::nulSeparated>},
    {"", "--strict", "", "", HelpSection::Inputs,
     "a warning while reading (a cut or damaged file) fails that\n"
     "input instead of converting what could be read", SetFlag<&Given::strict>},
    {"-j", "--jobs", "N", "a whole number of at least 1", HelpSection::General,
     "conversions at once (default: the processors this process\n"
     "may use, here {processors})", SetJobs},
    {"", "--report", "FILE", "a file, or -", HelpSection::General,
     "write one JSON line per input to FILE (- for standard\n"
     "output): input, output, status (ok, failed or skipped),\n"
     "messages, width, height, bytes written and seconds", SetName<&Given::report>},
    {"-q", "--quiet", "", "", HelpSection::General,
     "no progress line (shown when standard error is a terminal\n"
     "and there are several inputs) and no summary", SetFlag<&Given::quiet>},
    {"-h", "--help", "", "", HelpSection::General, "show this help", SetHelp},
    {"", "--version", "", "", HelpSection::General, "show the version", SetVersion},
};
// clang-format on

// The row that reads the option `name` ("--jobs" or "-j"); null for no option.
const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : Options) {
        if (row.parse != nullptr && (name == row.longName || name == row.shortName)) return &row;
    }
    return nullptr;
}

// Reads the options in order. Returns an error text, or nothing when every argument was
// understood; --help and --version end the reading at once.
std::optional<std::string> ReadArguments(std::span<const std::string> args, Given& given) {
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (operandsOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            given.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        // The option's name as typed and its value, from "--name=value", "-xVALUE" (a short
        // option that takes a value) or the next argument.
        std::string name = arg;
        std::optional<std::string> attached;
        if (arg.rfind("--", 0) == 0) {
            const auto equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                attached = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            const OptionRow* shortRow = FindOption(std::string_view(arg).substr(0, 2));
            if (shortRow != nullptr && !shortRow->valueName.empty()) {
                name = arg.substr(0, 2);
                attached = arg.substr(2);
            }
        }
        const OptionRow* row = FindOption(name);
        if (row == nullptr) return "unknown option " + Quoted(name);

        std::string value;
        const OptionCall call{*row, name, value};
        if (row->valueName.empty()) {
            if (attached) return name + " takes no value";
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // The next argument is the value, unless there is none or it is another option.
            value = args[++i];
        } else {
            return call.NeedsValue();
        }
        if (auto error = row->parse(call, given)) return error;
        if (given.early) return std::nullopt;
    }
    return std::nullopt;
}

// Where `input` lies below `base`, as a relative path without "..", or nothing when it does
// not. Only the names are compared (links are not followed); a relative name is taken from the
// current directory.
std::optional<std::filesystem::path> PathBelow(const std::string& input, const std::string& base) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path from = fs::absolute(fs::path(base), error).lexically_normal();
    if (error) return std::nullopt;
    const fs::path to = fs::absolute(fs::path(input), error).lexically_normal();
    if (error) return std::nullopt;
    const fs::path relative = to.lexically_relative(from);
    if (relative.empty() || relative == ".") return std::nullopt;
    for (const fs::path& part : relative) {
        if (part == "..") return std::nullopt;
    }
    return relative;
}

// The outputs of the --out-dir form: DIR/NAME.jpg, .bmp or .png, NAME being the input's name
// without its extension, under the input's folders below BASE with --keep-tree; each different.
std::optional<std::string> PlanOutDir(const Given& given, FileKind kind,
                                      std::vector<ConversionJob>& conversions) {
    if (given.operands.empty()) return std::string("no INPUT given");
    const std::filesystem::path dir(*given.outDir);
    // Put together a piece at a time: gcc 12 at -O3 warns of an overlap in "." + name.
    std::string extension(1, '.');
    extension += KindName(kind);
    std::map<std::string, const std::string*> firstInputOf;
    conversions.reserve(given.operands.size());
    for (const std::string& input : given.operands) {
        if (IsStandardStream(input)) {
            return std::string(
                "standard input ('-') has no name to write under --out-dir; "
                "give INPUT OUTPUT instead");
        }
        std::filesystem::path name = std::filesystem::path(input).filename().stem();
        if (name.empty()) return Quoted(input) + " has no file name";
        if (given.keepTree) {
            const auto below = PathBelow(input, *given.keepTree);
            if (!below)
                return Quoted(input) + " is not below --keep-tree " + Quoted(*given.keepTree);
            name = below->parent_path() / name;
        }
        std::string output = (dir / name).string();
        output += extension;
        const auto [at, added] = firstInputOf.emplace(output, &input);
        if (!added) {
            return Quoted(*at->second) + " and " + Quoted(input) + " would both be written to " +
                   Quoted(output) +
                   (given.keepTree ? "" : " (--keep-tree BASE keeps their folders apart)");
        }
        conversions.push_back({input, std::move(output)});
    }
    return std::nullopt;
}

// Options that only make sense together, or not at all together.
std::optional<std::string> CheckCombinations(const Given& given) {
    if (given.overwrite && given.skipExisting) {
        return std::string("--overwrite and --skip-existing exclude each other");
    }
    if (given.keepTree && !given.outDir) return std::string("--keep-tree needs --out-dir");
    if (given.filesFrom && !given.outDir) return std::string("--files-from needs --out-dir");
    if (given.nulSeparated && !given.filesFrom) return std::string("--null needs --files-from");
    if (given.fit && !given.resize) return given.fitName + " needs " + given.resizeName;
    // Without a resize, the background is what transparent pixels are laid over.
    if (given.background && given.resize &&
        given.fit.value_or(ResizeFit::Inside) != ResizeFit::Pad) {
        return given.backgroundName + " needs --fit pad (only a padded picture has a canvas)";
    }
    return std::nullopt;
}

// Adds the names of the --files-from list to the operands.
std::optional<std::string> AddListedNames(Given& given, const NameListReader& readNames) {
    if (!given.filesFrom) return std::nullopt;
    for (const std::string& operand : given.operands) {
        if (IsStandardStream(operand) && IsStandardStream(*given.filesFrom)) {
            return std::string(
                "standard input ('-') cannot be both the list of names and an INPUT");
        }
    }
    std::string error;
    const auto names =
        readNames ? readNames(*given.filesFrom, given.nulSeparated, error) : std::nullopt;
    if (!names) {
        return "--files-from " + Quoted(*given.filesFrom) + ": " +
               (error.empty() ? std::string("cannot be read") : error);
    }
    given.operands.insert(given.operands.end(), names->begin(), names->end());
    return std::nullopt;
}

// Reads the --palette and chooses the depth that holds it. Nothing, or what is wrong.
std::optional<std::string> UsePalette(const Given& given, ConvertSettings& settings) {
    const std::string named = given.paletteName + " " + Quoted(*given.palette);
    if (given.colors) {
        return given.colorsName + " and " + given.paletteName +
               " exclude each other (a palette has its own colours)";
    }
    if (given.bits && (*given.bits == 24 || *given.bits == 16)) {
        return given.paletteName + " needs " + given.bitsName + " 8, 4 or 1 (or no " +
               given.bitsName + "): a " + std::to_string(*given.bits) + "-bit file has no palette";
    }
    PaletteResult found = FindPaletteOrImage(*given.palette);
    if (!found.palette) return named + ": " + found.error;
    const std::int32_t count = found.palette->count;
    const auto bits = static_cast<std::int32_t>(given.bits.value_or(PaletteBits(count)));
    if (given.threshold && count != 2) {
        return given.thresholdName + " needs a palette of two colours (" + named + " has " +
               std::to_string(count) + ")";
    }
    if (count > (1 << bits)) {
        return named + " has " + std::to_string(count) + " colours, more than " + given.bitsName +
               " " + std::to_string(bits) + " holds (" + std::to_string(1 << bits) + ")";
    }
    settings.bitsPerPixel = bits;
    settings.colorCount = count;
    settings.palette = std::move(*found.palette);
    settings.dither = given.dither;
    return std::nullopt;
}

// The dithering options beyond the kernel's name against the output they would act on: a given
// or implied palette and 16 bits are dithered by the mapper; the adaptive quantizer keeps its
// own diffusion, grey levels have none, and a threshold does not dither. Nothing, or what is
// wrong.
std::optional<std::string> CheckDithering(const Given& given, FileKind kind,
                                          ConvertSettings& settings) {
    const bool panel = IsPanelKind(kind);
    const bool fixed = settings.palette.count > 0;
    const bool sixteen = !fixed && !panel && settings.bitsPerPixel == 16;
    const bool indexed = panel ? IndexBits(settings.panel.layout) != 0 : settings.bitsPerPixel <= 8;
    const bool adaptive = !fixed && indexed && !given.grayscale;
    if (given.matchWritten && !fixed) {
        return given.matchName +
               (panel ? " needs a palette (--palette, or a 1-bit layout's)" : " needs --palette");
    }
    if (given.refine && !adaptive) {
        return std::string(
            panel ? "--refine is for the adaptive palette (--layout 2, 4 or 8 without --palette "
                    "or --grayscale)"
                  : "--refine is for the adaptive palette (--bits 8, 4 or 1 without --palette or "
                    "--grayscale)");
    }
    if (given.threshold) {
        for (const auto& [set, name] : {std::pair{given.strength.has_value(), given.strengthName},
                                        {given.linear.has_value(), given.linearName},
                                        {given.matchWritten.has_value(), given.matchName}}) {
            if (set) {
                return given.thresholdName + " and " + name +
                       " exclude each other (a threshold does not dither)";
            }
        }
    }
    if (!fixed && !sixteen) {
        const char* why = adaptive ? ": the adaptive palette keeps its own diffusion"
                          : panel  ? " needs a palette (--palette, or a 1-bit layout's)"
                                   : " needs --palette or --bits 16";
        if (given.dither && IsOrdered(*given.dither)) {
            return given.ditherName + " " + std::string(DitherName(*given.dither)) + why;
        }
        if (given.strength) return given.strengthName + why;
        if (given.linear) return given.linearName + why;
    }
    settings.ditherStrength = given.strength.value_or(1);
    settings.linear = given.linear;
    settings.matchWritten = given.matchWritten.value_or(false);
    settings.refine = given.refine;
    return std::nullopt;
}

// The layout's word in messages: "--layout rgb565".
std::string LayoutNamed(const Given& given, PanelLayout layout) {
    return given.layoutName + " " + std::string(PanelLayoutName(layout));
}

// The settings of a firmware output of `kind`: its layout, and for an index layout the palette
// (given, or the one a 1-bit layout or planes implies), the quantizer's colours or grey levels.
// Nothing, or what is wrong.
std::optional<std::string> UsePanel(const Given& given, FileKind kind, ConvertSettings& settings) {
    const bool lvgl = kind == FileKind::LvglC || kind == FileKind::LvglBin;
    const PanelLayout layout =
        given.layout.value_or(kind == FileKind::Xbm ? PanelLayout::MonoHLsb : PanelLayout::Rgb565);
    const std::string named = LayoutNamed(given, layout);
    if (kind == FileKind::Xbm && layout != PanelLayout::MonoHLsb) {
        return named + ": an XBM file is always mono-h-lsb";
    }
    if (lvgl && !LvglTakes(layout)) {
        return named + ": LVGL images take mono-h, 2, 4, 8, rgb565, rgb565-be or rgb888";
    }
    if (given.lsb && (lvgl || (layout != PanelLayout::Bits2 && layout != PanelLayout::Bits4))) {
        return std::string("--lsb is for the layouts 2 and 4 of a C header or a raw file") +
               " (mono-h-lsb is mono-h's)";
    }
    if (given.cAttribute && kind != FileKind::CHeader) {
        return std::string("--c-attribute is for a C header (--to c, .h)");
    }
    const bool mono = IsMono(layout);
    if (given.invert && !mono) {
        return "--invert needs a 1-bit layout (mono-h, mono-h-lsb, mono-v, mono-v-msb), not " +
               named;
    }
    if (given.threshold && !mono) {
        return given.thresholdName +
               " needs a 1-bit layout (mono-h, mono-h-lsb, mono-v, mono-v-msb), not " + named;
    }
    if (given.threshold && given.dither.value_or(Dither::None) != Dither::None) {
        return given.thresholdName + " and " + given.ditherName + " " +
               std::string(DitherName(*given.dither)) +
               " exclude each other (a threshold does not "
               "dither)";
    }
    PanelWriteOptions& panel = settings.panel;
    panel.layout = layout;
    panel.lsb = given.lsb;
    panel.attribute = given.cAttribute.value_or(std::string());
    settings.grayscale = given.grayscale ? 1 : 0;
    settings.threshold =
        given.threshold ? std::optional<std::int32_t>(*given.threshold) : std::nullopt;
    settings.dither = given.threshold ? std::optional<Dither>(Dither::None) : given.dither;
    settings.invert = given.invert;
    if (IndexBits(layout) == 0) {
        for (const auto& [set, name] : {std::pair{given.palette.has_value(), given.paletteName},
                                        {given.colors.has_value(), given.colorsName},
                                        {given.dither.has_value(), given.ditherName}}) {
            if (set) return name + " needs an index layout (mono-h, 2, 4, 8, planes), not " + named;
        }
        return std::nullopt;
    }
    const std::int32_t holds = LayoutEntries(layout);
    const bool implied = mono || layout == PanelLayout::Planes;
    if (given.colors && (implied || given.palette)) {
        return given.colorsName + (given.palette ? " and " + given.paletteName +
                                                       " exclude each other (a palette has its own "
                                                       "colours)"
                                                 : " is for the layouts 2, 4 and 8, not " + named);
    }
    if (given.palette) {
        const std::string palette = given.paletteName + " " + Quoted(*given.palette);
        PaletteResult found = FindPaletteOrImage(*given.palette);
        if (!found.palette) return palette + ": " + found.error;
        const std::int32_t count = found.palette->count;
        if (layout == PanelLayout::Planes && count != 3) {
            return palette + " has " + std::to_string(count) + " colours; " + named +
                   " takes 3 (black, white, the colour)";
        }
        if (count > holds) {
            return palette + " has " + std::to_string(count) + " colours, more than " + named +
                   " holds (" + std::to_string(holds) + ")";
        }
        settings.palette = std::move(*found.palette);
    } else if (implied) {
        settings.palette = *BuiltInPalette(mono ? "bw" : "bwr");
    } else {
        if (given.colors && *given.colors > holds) {
            return given.colorsName + ": " + std::to_string(*given.colors) + " is more than " +
                   named + " holds (0 to " + std::to_string(holds) + ")";
        }
        settings.colorCount = static_cast<std::int32_t>(given.colors.value_or(holds));
        // LVGL's grey is L8, its converter's own.
        panel.luma = lvgl && layout == PanelLayout::Bits8 && given.grayscale;
    }
    settings.colorCount = settings.palette.count > 0 ? settings.palette.count : settings.colorCount;
    return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args, std::int32_t processors,
                                   const NameListReader& readNames) {
    Given given;
    if (auto error = ReadArguments(args, given)) return Usage(std::move(*error));
    if (given.early) {
        ParsedCommandLine parsed;
        parsed.action = *given.early;
        return parsed;
    }
    if (auto error = CheckCombinations(given)) return Usage(std::move(*error));
    if (auto error = AddListedNames(given, readNames)) return Usage(std::move(*error));

    CommandLineOptions options;
    if (given.outDir) {
        if (!given.to) return Usage("--out-dir needs --to (jpeg, bmp, png, c, xbm, raw or lvgl)");
        options.kind = *given.to;
        options.outDir = *given.outDir;
        if (auto error = PlanOutDir(given, options.kind, options.conversions)) {
            return Usage(std::move(*error));
        }
    } else {
        if (given.operands.empty()) return Usage("missing INPUT and OUTPUT");
        if (given.operands.size() == 1)
            return Usage("missing OUTPUT after " + Quoted(given.operands[0]));
        if (given.operands.size() > 2) {
            return Usage("too many files (to convert several, use --out-dir DIR): " +
                         Quoted(given.operands[2]));
        }
        const std::string& output = given.operands[1];
        options.kind = given.to ? *given.to : KindFromExtension(output);
        if (options.kind == FileKind::None && IsStandardStream(output)) {
            return Usage("standard output ('-') needs --to (jpeg, bmp, png, c, xbm, raw or lvgl)");
        }
        if (options.kind == FileKind::None) {
            return Usage("cannot tell the output format from " + Quoted(output) +
                         " (name it .jpg, .jpeg, .bmp, .png, .h, .xbm or .raw, or give --to)");
        }
        if (given.lvgl && !IsStandardStream(output)) {
            const FileKind form =
                LowerCase(std::filesystem::path(output).extension().string()) == ".c"
                    ? FileKind::LvglC
                    : FileKind::LvglBin;
            if (form == FileKind::LvglBin &&
                LowerCase(std::filesystem::path(output).extension().string()) != ".bin") {
                return Usage("--to lvgl writes an OUTPUT named .c (C) or .bin (binary), not " +
                             Quoted(output));
            }
            options.kind = form;
        }
        options.conversions.push_back({given.operands[0], output});
    }

    // Options of the other format would be silently ignored: refuse them instead.
    const bool panel = IsPanelKind(options.kind);
    if (options.kind != FileKind::Jpeg) {
        if (given.quality) return Usage(given.qualityName + " is for JPEG output only");
        if (given.progressive) return Usage("--progressive is for JPEG output only");
    }
    if (options.kind == FileKind::Jpeg || panel) {
        const std::string only = panel ? " is for BMP and PNG output only (" + given.layoutName +
                                             " says a firmware output's bits)"
                                       : " is for BMP and PNG output only";
        if (given.bits) return Usage(given.bitsName + only);
    }
    if (options.kind == FileKind::Jpeg) {
        const char* only = " is for BMP, PNG and firmware output only";
        if (given.colors) return Usage(given.colorsName + only);
        if (given.palette) return Usage(given.paletteName + only);
        if (given.dither) return Usage(given.ditherName + only);
        if (given.threshold) return Usage(given.thresholdName + only);
        if (given.strength) return Usage(given.strengthName + only);
        if (given.linear) return Usage(given.linearName + only);
        if (given.matchWritten) return Usage(given.matchName + only);
        if (given.refine) return Usage(std::string("--refine") + only);
    }
    if (options.kind == FileKind::Png && given.bits && *given.bits == 16) {
        return Usage(given.bitsName + " 16 is for BMP output only (PNG has no 5-6-5 pixels)");
    }
    if (!panel) {
        const char* only = " is for firmware output only (--to c, xbm, raw or lvgl)";
        if (given.layout) return Usage(given.layoutName + only);
        if (given.lsb) return Usage(std::string("--lsb") + only);
        if (given.invert) return Usage(std::string("--invert") + only);
        if (given.cAttribute) return Usage(std::string("--c-attribute") + only);
    }

    ConvertSettings& settings = options.settings;
    settings.grayscale = given.grayscale ? 1 : 0;
    settings.autoOrient = !given.noAutoOrient;
    settings.ignoreProfile = given.ignoreProfile;
    settings.background = given.background.value_or(0xFFFFFF);
    settings.turn = TurnRequest{given.rotate.value_or(0), given.flip.value_or(Flip::None)};
    if (given.resize) {
        settings.resize = *given.resize;
        settings.resize->fit = given.fit.value_or(ResizeFit::Inside);
        settings.resize->background = given.background.value_or(0xFFFFFF);
    }
    if (options.kind == FileKind::Jpeg) {
        settings.quality = static_cast<std::int32_t>(given.quality.value_or(70));
        settings.progressive = given.progressive ? 1 : 0;
    } else if (panel) {
        if (auto error = UsePanel(given, options.kind, settings)) return Usage(std::move(*error));
    } else if (given.palette) {
        if (auto error = UsePalette(given, settings)) return Usage(std::move(*error));
        if (given.threshold) {
            if (given.dither.value_or(Dither::None) != Dither::None) {
                return Usage(given.thresholdName + " and " + given.ditherName + " " +
                             std::string(DitherName(*given.dither)) +
                             " exclude each other (a threshold does not dither)");
            }
            settings.threshold = static_cast<std::int32_t>(*given.threshold);
            settings.dither = Dither::None;
        }
    } else if (given.threshold) {
        return Usage(given.thresholdName + " needs --palette with two colours (bw)");
    } else {
        settings.bitsPerPixel = static_cast<std::int32_t>(given.bits.value_or(24));
        settings.dither = given.dither;
        if (settings.bitsPerPixel == 24 || settings.bitsPerPixel == 16) {
            if (given.colors) {
                return Usage(given.colorsName + " needs " + given.bitsName +
                             (settings.bitsPerPixel == 24
                                  ? " 8, 4 or 1 (a 24-bit file keeps every colour)"
                                  : " 8, 4 or 1 (a 16-bit file has no palette)"));
            }
            settings.colorCount = settings.bitsPerPixel == 24 ? 16777216 : 65536;
        } else {
            const std::int64_t most = std::int64_t{1} << settings.bitsPerPixel;
            if (given.colors && *given.colors > most) {
                return Usage(given.colorsName + ": " + std::to_string(*given.colors) +
                             " is more than " + std::to_string(settings.bitsPerPixel) +
                             " bits hold (1 to " + std::to_string(most) + ")");
            }
            settings.colorCount = static_cast<std::int32_t>(given.colors.value_or(most));
            const std::int32_t levels = settings.colorCount;
            if (given.grayscale && (levels == 2 || levels == 4 || levels == 16)) {
                const char* palette = levels == 2 ? "bw" : levels == 4 ? "gray4" : "gray16";
                const char* lightest = levels == 2   ? "#808080"
                                       : levels == 4 ? "#C0C0C0"
                                                     : "#F0F0F0";
                options.notes.push_back("hint: --grayscale with " + std::to_string(levels) +
                                        " levels gives black to " + lightest +
                                        ", undithered; --palette " + palette +
                                        " gives black to white, dithered");
            }
        }
        // Only a given palette and 16 bits diffuse errors; the adaptive palette and grey
        // levels keep their own way, and 24 bits have nothing to diffuse.
        if (given.dither && settings.bitsPerPixel != 16) {
            options.notes.push_back("warning: " + given.ditherName +
                                    " is ignored without --palette or " + given.bitsName +
                                    " 16 (the adaptive palette dithers in its own way)");
        }
    }

    if (options.kind != FileKind::Jpeg) {
        if (auto error = CheckDithering(given, options.kind, settings)) {
            return Usage(std::move(*error));
        }
    }
    settings.tone.saturation = given.saturation.value_or(1);
    settings.tone.contrast = given.contrast.value_or(1);
    settings.tone.brightness = given.brightness.value_or(1);

    const bool toStandardOutput =
        std::any_of(options.conversions.begin(), options.conversions.end(),
                    [](const ConversionJob& job) { return IsStandardStream(job.output); });
    if (given.report && IsStandardStream(*given.report) && toStandardOutput) {
        return Usage("--report - and the OUTPUT - would both be written to standard output");
    }

    options.overwrite = given.overwrite;
    options.skipExisting = given.skipExisting;
    options.strict = given.strict;
    options.quiet = given.quiet;
    options.keepTree = given.keepTree.has_value();
    options.reportPath = given.report.value_or(std::string());
    const std::int64_t jobs = given.jobs.value_or(processors < 1 ? 1 : processors);
    options.jobs = static_cast<std::int32_t>(jobs > INT32_MAX ? INT32_MAX : jobs);

    ParsedCommandLine parsed;
    parsed.action = CommandLineAction::Convert;
    parsed.options = std::move(options);
    return parsed;
}

std::optional<std::vector<std::string>> ReadNameList(const std::string& list, bool nulSeparated,
                                                     std::string& error) {
    const bool standardInput = IsStandardStream(list);
    const UniqueDescriptor file(standardInput ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = standardInput ? STDIN_FILENO : file.get();
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::string pending;  // a name not yet ended by its separator
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        std::size_t from = 0;
        for (std::size_t end; (end = chunk.find(separator, from)) != std::string_view::npos;
             from = end + 1) {
            pending.append(chunk.substr(from, end - from));
            if (!pending.empty()) names.push_back(std::move(pending));
            pending.clear();
        }
        pending.append(chunk.substr(from));
    }
    if (!pending.empty()) names.push_back(std::move(pending));
    return names;
}

std::string UsageLines() {
    return "Usage: pixelbay-convert [OPTIONS] INPUT OUTPUT\n"
           "  or:  pixelbay-convert [OPTIONS] --to FORMAT --out-dir DIR INPUT...\n";
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const OptionRow& row : Options) {
        if (row.parse == nullptr) continue;
        if (!row.shortName.empty()) names.emplace_back(row.shortName);
        names.emplace_back(row.longName);
    }
    return names;
}

std::string HelpText(std::int32_t processors) {
    // Names and values take 19 columns after two spaces; the text follows at column 21.
    constexpr std::size_t TextColumn = 21;
    const std::pair<HelpSection, const char*> Sections[] = {
        {HelpSection::Output, "Output:"},
        {HelpSection::Size, "Size:"},
        {HelpSection::Tone, "Tone:"},
        {HelpSection::Jpeg, "JPEG output:"},
        {HelpSection::Bmp, "BMP and PNG output (and the palettes of firmware outputs):"},
        {HelpSection::Firmware, "Firmware output (C header, XBM, raw, LVGL):"},
        {HelpSection::Photos, "Photos (JPEG inputs):"},
        {HelpSection::Inputs, "Inputs:"},
        {HelpSection::General, "General:"},
    };
    std::string text = UsageLines();
    text += R"(
Converts JPEG, PNG and BMP files, as the Pixelbay window does. Each input is
recognised by its content (BMP, PNG, then JPEG), never by its name. Outputs are written beside
their final name and renamed into place only when complete. An INPUT of - reads
standard input (a pipe is read once); an OUTPUT of - writes standard output and
needs --to.
)";
    for (const auto& [section, heading] : Sections) {
        text += "\n";
        text += heading;
        text += "\n";
        for (const OptionRow& row : Options) {
            if (row.section != section) continue;
            std::string line = "  ";
            // Appended a piece at a time: gcc 12 at -O3 warns of an overlap in " " + name.
            if (!row.shortName.empty()) {
                line += row.shortName;
                line += ", ";
            }
            line += row.longName;
            if (!row.valueName.empty()) {
                line += ' ';
                line += row.valueName;
            }
            // A name and value too long for their columns stand on a line of their own.
            if (line.size() + 2 > TextColumn) line += "\n";
            line.resize(line.back() == '\n' ? line.size() + TextColumn : TextColumn, ' ');
            std::string help(row.help);
            const std::string_view mark = "{processors}";
            if (const auto at = help.find(mark); at != std::string::npos) {
                help.replace(at, mark.size(), std::to_string(processors < 1 ? 1 : processors));
            }
            for (std::size_t from = 0;;) {
                const std::size_t end = help.find('\n', from);
                line += help.substr(from, end - from);
                line += "\n";
                if (end == std::string::npos) break;
                line += std::string(TextColumn, ' ');
                from = end + 1;
            }
            text += line;
        }
    }
    text += R"(
Each failure is shown as "pixelbay-convert: INPUT: MESSAGE" (with "INPUT -> OUTPUT"
when writing failed) and does not stop the other inputs; names with control
characters are shown quoted as a shell would read them. Exit status: 0 when
every input was converted or skipped, 1 when any failed, 2 for a usage error
(nothing converted).

Examples:
  pixelbay-convert photo.jpg photo.bmp
  pixelbay-convert --bits 8 --colors 256 scan.bmp scan-256.bmp
  pixelbay-convert --palette epaper7 --dither atkinson photo.jpg panel.bmp
  pixelbay-convert --resize 800x480 --fit pad --palette epaper7 photo.jpg panel.bmp
  pixelbay-convert --resize 320x240 --fit cover --bits 16 photo.jpg lcd.bmp
  pixelbay-convert --resize 128x64 --layout mono-v --threshold 128 logo.bmp logo.h
  pixelbay-convert --to lvgl --resize 240x240 --fit cover photo.jpg photo.c
  pixelbay-convert --resize 1600x --to jpeg --quality 85 --out-dir web *.jpg
  pixelbay-convert --to jpeg --quality 85 --progressive --out-dir web *.bmp
  curl -s https://example.org/a.jpg | pixelbay-convert --to bmp - - > a.bmp
  find photos -name '*.jpg' -print0 | pixelbay-convert --files-from - --null \
      --to bmp --out-dir bmp --keep-tree photos --skip-existing --report log.json
)";
    return text;
}

std::string VersionText() { return std::string(ProgramName) + " " + PIXELBAY_VERSION; }

}  // namespace pixelbay
