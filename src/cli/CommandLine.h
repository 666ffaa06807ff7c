// CommandLine.h: the arguments of pixelbay-convert turned into a list of conversions and their
// settings, or into a usage error that names what is wrong. Pure: reads no file and prints
// nothing, so every usage error can be checked without running the program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

// One input file and the file it becomes.
struct ConversionJob {
    std::string input;
    std::string output;
};

struct CommandLineOptions {
    FileKind kind = FileKind::None;  // Jpeg or Bmp once parsed
    ConvertSettings settings;        // only the fields of `kind` matter
    bool overwrite = false;
    bool quiet = false;
    std::int32_t jobs = 1;   // conversions at once, at least 1
    std::string outDir;      // empty in the INPUT OUTPUT form
    std::vector<ConversionJob> conversions;  // in the order of the inputs; outputs all differ
};

enum class CommandLineAction { Convert, Help, Version, UsageError };

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::UsageError;
    CommandLineOptions options;  // for Convert
    std::string error;           // for UsageError: one line, without the program's name
};

// Parses the arguments after the program name. `processors` is the default for --jobs.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args, std::int32_t processors);

// The text of --help, ending in a newline.
std::string HelpText(std::int32_t processors);

// The two usage lines shown after a usage error, ending in a newline.
std::string UsageLines();

// "pixelbay-convert 1.0.1.1"
std::string VersionText();

}  // namespace pixelbay
