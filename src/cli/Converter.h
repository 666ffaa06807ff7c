// Converter.h: runs the conversions of a parsed command line, several at once. Each conversion
// owns its reader, its writer and their rows, and reports through a sink of its own; the
// threads share only the console and the counter of the next job.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace pixelbay {

// Converts every job of `options`, `options.jobs` at a time, creating the output directory
// first when there is one. Returns the exit status: 0 when every input was converted, 1
// otherwise.
int RunConversions(const CommandLineOptions& options, Console& console);

// Opens one input and writes its output, reporting failures through the Reporter of the
// calling thread. Without `overwrite` an existing output is never replaced, not even one that
// appears while the conversion runs. True when the output was written.
bool ConvertOne(const ConversionJob& job, const CommandLineOptions& options);

enum class PlaceResult { Placed, TargetExists, Failed };

// Renames the finished file `from` to `to` unless `to` exists, in one step where the file
// system allows it. `from` is gone afterwards, whatever the result; errno tells why it Failed.
PlaceResult PlaceWithoutReplacing(const std::string& from, const std::string& to);

// The number of processors this process may run on.
std::int32_t ProcessorCount();

}  // namespace pixelbay
