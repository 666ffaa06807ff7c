// SPDX-License-Identifier: MIT
// pixelbay-convert: converts JPEG and BMP files from the command line with the window
// program's readers and writers. See HelpText in CommandLine.cpp for the interface.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Converter.h"
#include "cli/Quoting.h"
#include "image/Reporter.h"
#include "io/Processors.h"
#include "io/SignalCleanup.h"
#include "io/StandardDescriptors.h"
#include "io/UniqueDescriptor.h"

namespace {

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// The stream of --report: standard output for "-", else the file, made anew.
std::unique_ptr<std::FILE, StreamCloser> OpenReport(const std::string& path,
                                                    bool standardOutputClosed) {
    if (path == pixelbay::StandardStream) {
        if (standardOutputClosed) {
            errno = EBADF;
            return nullptr;
        }
    }
    pixelbay::UniqueDescriptor fd =
        path == pixelbay::StandardStream
            ? pixelbay::Duplicate(STDOUT_FILENO)
            : pixelbay::UniqueDescriptor(
                  ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) return nullptr;
    std::unique_ptr<std::FILE, StreamCloser> stream(::fdopen(fd.get(), "w"));
    if (stream) fd.Release();  // the stream closes it now
    return stream;
}

int Run(int argc, char** argv, const pixelbay::ClosedStandardDescriptors& closed) {
    using namespace pixelbay;
    // A reader of standard output that goes away is a write error of that input, reported,
    // not a silent end of the whole batch.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::int32_t processors = ProcessorCount();
    ParsedCommandLine parsed = ParseCommandLine(args, processors, ReadNameList);
    switch (parsed.action) {
        case CommandLineAction::Help:
            std::fputs(HelpText(processors).c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineAction::Version:
            std::printf("%s\n", VersionText().c_str());
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineAction::UsageError:
            std::fprintf(stderr,
                         "pixelbay-convert: %s\n%sTry 'pixelbay-convert --help' for more.\n",
                         parsed.error.c_str(), UsageLines().c_str());
            return 2;
        case CommandLineAction::Convert:
            break;
    }
    parsed.options.standardInputClosed = closed.input();
    parsed.options.standardOutputClosed = closed.output();
    const CommandLineOptions& options = parsed.options;
    // Before anything is opened for writing, the report included.
    if (const std::string error = CheckPlannedFiles(options); !error.empty()) {
        std::fprintf(stderr, "pixelbay-convert: %s\n%sTry 'pixelbay-convert --help' for more.\n",
                     error.c_str(), UsageLines().c_str());
        return 2;
    }
    for (const std::string& note : options.notes) {
        std::fprintf(stderr, "pixelbay-convert: %s\n", note.c_str());
    }
    std::unique_ptr<std::FILE, StreamCloser> report;
    if (!options.reportPath.empty()) {
        report = OpenReport(options.reportPath, options.standardOutputClosed);
        if (!report) {
            std::fprintf(stderr, "pixelbay-convert: %s: Can't open file for writing (%s)\n",
                         ShownName(options.reportPath).c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (options.conversions.size() > 1) {
        // A batch allocates picture blocks of the same few sizes over and over: keep them in
        // the heap for the next picture instead of mapping and faulting in fresh pages each time.
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    }
    const bool progress =
        !options.quiet && options.conversions.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    Console console(stderr, progress, options.conversions.size());
    int status = RunConversions(options, console, report.get());
    if (report && std::fclose(report.release()) != 0) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: no file may take the number of a closed standard stream.
    const pixelbay::ClosedStandardDescriptors closed = pixelbay::GuardStandardDescriptors();
    // Half-written outputs go with the program when it is interrupted.
    pixelbay::InstallSignalCleanup(pixelbay::SayInterruptedBatch);
    try {
        return Run(argc, argv, closed);
    } catch (...) {
        // Nothing should get here (each conversion catches its own); if anything does, it is
        // said, and the files made so far went with the unwinding.
        std::fputs("pixelbay-convert: ", stderr);
        pixelbay::ReportCaughtException();
    }
    return 1;
}
