// SPDX-License-Identifier: MIT
// Converter.h: runs the conversions of a parsed command line, several at once. Each conversion
// owns its reader, its writer and their rows, and reports through a sink of its own; the
// threads share only the console, the report and the counter of the next job.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace pixelbay {

enum class JobStatus { Converted, Skipped, Failed };

// What became of one input.
struct JobResult {
    JobStatus status = JobStatus::Failed;
    bool read = false;  // the input was read: width and height are its size
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t bytesWritten = 0;
};

// Opens one input and writes its output, reporting through `sink`, which it installs for the
// calling thread while it runs. Without `overwrite` an existing output is never replaced, not
// even one that appears while the conversion runs (a FIFO or a character device replaces
// nothing and is written in place); with `skipExisting` such an output means the input is
// Skipped.
JobResult ConvertOne(const ConversionJob& job, const CommandLineOptions& options, JobSink& sink);

using ConvertFunction = JobResult (*)(const ConversionJob& job, const CommandLineOptions& options,
                                      JobSink& sink);

// Converts every job of `options` with `convert`, `options.jobs` at a time, creating the output
// directory first when there is one, and writes a JSON line per input to `report` when there is
// one. Anything a conversion throws is that input's failure, reported as its message, after
// its files went with the unwinding. Returns the exit status: 0 when every input was converted
// or skipped, 1 otherwise.
int RunConversions(const CommandLineOptions& options, Console& console, std::FILE* report = nullptr,
                   ConvertFunction convert = ConvertOne);

// Looks at the files a run plans, on the disk as they are, before anything is opened for
// writing: outputs are compared by the file they would really land in (folders reached through
// links, names of one existing file), and the report must be neither an input nor an output,
// by name or as the same file. Empty when all is well, else the one-line reason to refuse the
// run as a usage error.
std::string CheckPlannedFiles(const CommandLineOptions& options);

// One line of the report: a JSON object with the input, output, status ("ok", "failed" or
// "skipped"), messages, width and height (null when the input was not read), bytes written
// and seconds taken. Ends in a newline.
std::string ReportLine(const ConversionJob& job, const JobResult& result,
                       const std::vector<std::string>& messages, double seconds);

// Writes the summary line of the batch that RunConversions is running, when a signal ends the
// program in the middle of it: what was converted, skipped and failed, and how many inputs were
// left. Nothing outside a batch, or with --quiet. Async-signal-safe: for InstallSignalCleanup.
void SayInterruptedBatch(int signal);

}  // namespace pixelbay
