// Converter.h: runs the conversions of a parsed command line, several at once. Each conversion
// owns its reader, its writer and their rows, and reports through a sink of its own; the
// threads share only the console and the counter of the next job.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace pixelbay {

// Opens one input and writes its output, reporting failures through the Reporter of the
// calling thread. Without `overwrite` an existing output is never replaced, not even one that
// appears while the conversion runs (a FIFO or a character device replaces nothing and is
// written in place). True when the output was written.
bool ConvertOne(const ConversionJob& job, const CommandLineOptions& options);

using ConvertFunction = bool (*)(const ConversionJob& job, const CommandLineOptions& options);

// Converts every job of `options` with `convert`, `options.jobs` at a time, creating the
// output directory first when there is one. Anything a conversion throws is that input's
// failure, reported as its message, after its files went with the unwinding. Returns the exit
// status: 0 when every input was converted, 1 otherwise.
int RunConversions(const CommandLineOptions& options, Console& console,
                   ConvertFunction convert = ConvertOne);

// The number of processors this process may run on.
std::int32_t ProcessorCount();

}  // namespace pixelbay
