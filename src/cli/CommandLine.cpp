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
#include "quantize/FixedPalette.h"
#include "quantize/PaletteMapper.h"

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

enum class HelpSection { Output, Size, Tone, Jpeg, Bmp, Photos, Inputs, General };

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
    if (kind == "jpeg" || kind == "jpg") {
        given.to = FileKind::Jpeg;
    } else if (kind == "bmp") {
        given.to = FileKind::Bmp;
    } else {
        return name + ": " + Quoted(value) + " is not jpeg or bmp";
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

OptionResult SetColors(const OptionCall& call, Given& given) {
    const std::string& name = call.name;
    const std::string& value = call.value;
    given.colors = ParseWholeNumber(value);
    given.colorsName = name;
    if (!given.colors || *given.colors < 0) {
        return name + ": " + Quoted(value) + " is not a whole number of 0 or more";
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
    {"", "--to", "jpeg|bmp", "jpeg or bmp", HelpSection::Output,
     "format of the outputs; without it, taken from OUTPUT's\n"
     "extension (.jpg, .jpeg or .bmp, any case)", SetKind},
    {"", "--out-dir", "DIR", "a directory", HelpSection::Output,
     "write each INPUT to DIR/NAME.jpg or DIR/NAME.bmp, NAME being\n"
     "the input's file name without its extension (needs --to);\n"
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
     "canvas of --fit pad (default white): #rrggbb or a basic\n"
     "colour name (white, black, gray, red, navy, ...)", SetBackground},
    {"", "--quality", "N", "a whole number from 0 to 100", HelpSection::Jpeg,
     "quality from 0 to 100 (default 70)", SetQuality},
    {"", "--progressive", "", "", HelpSection::Jpeg,
     "progressive instead of baseline", SetFlag<&Given::progressive>},
    {"", "--grayscale", "", "", HelpSection::Jpeg,
     "one grey component instead of colour", SetFlag<&Given::grayscale>},
    {"", "--bits", "24|16|8|4|1", "24, 16, 8, 4 or 1", HelpSection::Bmp,
     "bits per pixel (default 24; with --palette the fewest of 1,\n"
     "4 and 8 that hold it); 16: red 5, green 6, blue 5 bits", SetBits},
    {"", "--colors", "N", "a whole number from 0 to 2 to the power of --bits", HelpSection::Bmp,
     "colours (or grey levels) of an 8-, 4- or 1-bit file, from 0\n"
     "to 2 to the power of --bits (the default)", SetColors},
    {"", "--grayscale", "", "", HelpSection::Bmp,
     "grey levels instead of quantized colours; at 24 bits, a grey\n"
     "picture", nullptr},
    {"", "--palette", "NAME|FILE", "a palette name or file", HelpSection::Bmp,
     "a given palette, written in its order (index i is its\n"
     "i-th colour): bw, gray4, gray16, vga16, web216, epaper7,\n"
     "or a GIMP palette file (.gpl), or a file of #rrggbb lines", SetPalette},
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
    {"", "--saturation", "F", "a number from 0 to 4", HelpSection::Tone,
     "colour saturation (1 unchanged, 0 grey), in OKLab", SetTone<&Given::saturation>},
    {"", "--contrast", "F", "a number from 0 to 4", HelpSection::Tone,
     "contrast of the lightness about its middle (1 unchanged)", SetTone<&Given::contrast>},
    {"", "--brightness", "F", "a number from 0 to 4", HelpSection::Tone,
     "lightness times F (1 unchanged); the three before any\n"
     "palette, for every output", SetTone<&Given::brightness>},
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

// The outputs of the --out-dir form: DIR/NAME.jpg or DIR/NAME.bmp, NAME being the input's name
// without its extension, under the input's folders below BASE with --keep-tree; each different.
std::optional<std::string> PlanOutDir(const Given& given, FileKind kind,
                                      std::vector<ConversionJob>& conversions) {
    if (given.operands.empty()) return std::string("no INPUT given");
    const std::filesystem::path dir(*given.outDir);
    const char* extension = kind == FileKind::Jpeg ? ".jpg" : ".bmp";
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
                   Quoted(output);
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
    if (given.background && !given.resize) {
        return given.backgroundName + " needs " + given.resizeName + " and --fit pad";
    }
    if (given.background && given.fit.value_or(ResizeFit::Inside) != ResizeFit::Pad) {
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
    PaletteResult found = FindPalette(*given.palette);
    if (!found.palette) return named + ": " + found.error;
    const std::int32_t count = found.palette->count;
    const auto bits = static_cast<std::int32_t>(given.bits.value_or(PaletteBits(count)));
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
// palette and 16 bits are dithered by the mapper; the adaptive quantizer keeps its own
// diffusion and grey levels have none. Nothing, or what is wrong.
std::optional<std::string> CheckDithering(const Given& given, ConvertSettings& settings) {
    const bool fixed = given.palette.has_value();
    const bool sixteen = !fixed && settings.bitsPerPixel == 16;
    const bool adaptive = !fixed && settings.bitsPerPixel <= 8 && !given.grayscale;
    if (given.matchWritten && !fixed) return given.matchName + " needs --palette";
    if (given.refine && !adaptive) {
        return std::string(
            "--refine is for the adaptive palette (--bits 8, 4 or 1 without --palette or "
            "--grayscale)");
    }
    if (!fixed && !sixteen) {
        const char* why = adaptive ? ": the adaptive palette keeps its own diffusion"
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
        if (!given.to) return Usage("--out-dir needs --to jpeg or --to bmp");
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
            return Usage("standard output ('-') needs --to jpeg or --to bmp");
        }
        if (options.kind == FileKind::None) {
            return Usage("cannot tell the output format from " + Quoted(output) +
                         " (name it .jpg, .jpeg or .bmp, or give --to)");
        }
        options.conversions.push_back({given.operands[0], output});
    }

    // Options of the other format would be silently ignored: refuse them instead.
    if (options.kind == FileKind::Bmp) {
        if (given.quality) return Usage(given.qualityName + " is for JPEG output only");
        if (given.progressive) return Usage("--progressive is for JPEG output only");
    } else {
        if (given.bits) return Usage(given.bitsName + " is for BMP output only");
        if (given.colors) return Usage(given.colorsName + " is for BMP output only");
        if (given.palette) return Usage(given.paletteName + " is for BMP output only");
        if (given.dither) return Usage(given.ditherName + " is for BMP output only");
        if (given.strength) return Usage(given.strengthName + " is for BMP output only");
        if (given.linear) return Usage(given.linearName + " is for BMP output only");
        if (given.matchWritten) return Usage(given.matchName + " is for BMP output only");
        if (given.refine) return Usage("--refine is for BMP output only");
    }

    ConvertSettings& settings = options.settings;
    settings.grayscale = given.grayscale ? 1 : 0;
    settings.autoOrient = !given.noAutoOrient;
    settings.ignoreProfile = given.ignoreProfile;
    if (given.resize) {
        settings.resize = *given.resize;
        settings.resize->fit = given.fit.value_or(ResizeFit::Inside);
        settings.resize->background = given.background.value_or(0xFFFFFF);
    }
    if (options.kind == FileKind::Jpeg) {
        settings.quality = static_cast<std::int32_t>(given.quality.value_or(70));
        settings.progressive = given.progressive ? 1 : 0;
    } else if (given.palette) {
        if (auto error = UsePalette(given, settings)) return Usage(std::move(*error));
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
                             " bits hold (0 to " + std::to_string(most) + ")");
            }
            settings.colorCount = static_cast<std::int32_t>(given.colors.value_or(most));
        }
    }

    if (options.kind == FileKind::Bmp) {
        if (auto error = CheckDithering(given, settings)) return Usage(std::move(*error));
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
           "  or:  pixelbay-convert [OPTIONS] --to jpeg|bmp --out-dir DIR INPUT...\n";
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
        {HelpSection::Output, "Output:"},  {HelpSection::Size, "Size:"},
        {HelpSection::Tone, "Tone:"},      {HelpSection::Jpeg, "JPEG output:"},
        {HelpSection::Bmp, "BMP output:"}, {HelpSection::Photos, "Photos (JPEG inputs):"},
        {HelpSection::Inputs, "Inputs:"},  {HelpSection::General, "General:"},
    };
    std::string text = UsageLines();
    text += R"(
Converts JPEG and BMP files, as the Pixelbay window does. Each input is recognised
by its content (BMP, then JPEG), never by its name. Outputs are written beside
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
            if (!row.shortName.empty()) line += std::string(row.shortName) + ", ";
            line += row.longName;
            if (!row.valueName.empty()) line += " " + std::string(row.valueName);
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
