// SPDX-License-Identifier: MIT
// CommandLine.h: the arguments of pixelbay-convert turned into a list of conversions and their
// settings, or into a usage error that names what is wrong. Pure: prints nothing and reads no
// file but through the name reader it is given (for --files-from) and the --palette file (read
// whole here, so that a bad palette is a usage error before anything is converted), so every
// usage error can be checked without running the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// "-" as an INPUT is standard input, as an OUTPUT standard output.
inline constexpr std::string_view StandardStream = "-";

// One input file and the file it becomes.
struct ConversionJob {
    std::string input;
    std::string output;
};

struct CommandLineOptions {
    FileKind kind = FileKind::None;  // Jpeg or Bmp once parsed
    ConvertSettings settings;        // only the fields of `kind` matter
    bool overwrite = false;
    bool skipExisting = false;  // an existing output counts as done
    bool strict = false;        // a warning while reading fails the input
    bool quiet = false;
    bool keepTree = false;   // outputs keep the inputs' folders below a base (make them)
    std::int32_t jobs = 1;   // conversions at once, at least 1
    std::string outDir;      // empty in the INPUT OUTPUT form
    std::string reportPath;  // where JSON lines go; empty: no report; "-": standard output
    std::vector<ConversionJob> conversions;  // in the order of the inputs; outputs all differ
    // Lines said once before converting (also with quiet): an option that has no effect here,
    // or a hint for a result that is as asked but seldom what is meant.
    std::vector<std::string> notes;
    // Set by the program, not the parser: standard input or output was closed at start, so
    // "-" has nothing to read from or write to.
    bool standardInputClosed = false;
    bool standardOutputClosed = false;
};

enum class CommandLineAction { Convert, Help, Version, UsageError };

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::UsageError;
    CommandLineOptions options;  // for Convert
    std::string error;           // for UsageError: one line, without the program's name
};

// Reads the names of a --files-from list ("-" for standard input), split at newlines or, with
// `nulSeparated`, at NUL bytes; empty names are dropped. Nothing with `error` set (a text
// naming the reason) when the list cannot be read.
using NameListReader = std::function<std::optional<std::vector<std::string>>(
    const std::string& list, bool nulSeparated, std::string& error)>;

// Parses the arguments after the program name. `processors` is the default for --jobs.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args, std::int32_t processors,
                                   const NameListReader& readNames = nullptr);

// The NameListReader of the program: reads the file, or standard input for "-".
std::optional<std::vector<std::string>> ReadNameList(const std::string& list, bool nulSeparated,
                                                     std::string& error);

// Every option's names ("--jobs", "-j"), in the order of the option table that drives both the
// parsing and --help.
std::vector<std::string> OptionNames();

// The text of --help, starting with "Usage:" and ending in a newline.
std::string HelpText(std::int32_t processors);

// The two usage lines shown after a usage error, ending in a newline.
std::string UsageLines();

// "pixelbay-convert 1.0.1.1"
std::string VersionText();

}  // namespace pixelbay
