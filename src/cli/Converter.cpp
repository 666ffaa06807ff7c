#include "cli/Converter.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "image/Reporter.h"
#include "workflow/FileConversion.h"

namespace pixelbay {
namespace {

// Whether writing `path` would replace something: anything there but a FIFO or a character
// device, which are written in place (a link counts, even one that points nowhere).
bool WouldReplace(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode);
}

struct SharedRun {
    const CommandLineOptions& options;
    Console& console;
    ConvertFunction convert;
    std::atomic<std::size_t> next{0};
    std::vector<std::uint8_t> converted;  // one slot per job, each written by one thread only
};

void Work(SharedRun& run) {
    const auto& conversions = run.options.conversions;
    for (;;) {
        const std::size_t i = run.next.fetch_add(1);
        if (i >= conversions.size()) return;
        const ConversionJob& job = conversions[i];
        run.console.Started(job.input);
        {
            ConsoleSink sink(run.console, job.input);
            const ScopedReportSink scope(sink);
            bool converted = false;
            try {
                converted = run.convert(job, run.options);
            } catch (...) {
                ReportCaughtException();
            }
            run.converted[i] = converted ? 1 : 0;
        }
        run.console.Finished();
    }
}

void* WorkerMain(void* run) {
    Work(*static_cast<SharedRun*>(run));
    return nullptr;
}

}  // namespace

bool ConvertOne(const ConversionJob& job, const CommandLineOptions& options) {
    const Reporter reporter;
    constexpr std::string_view ExistsText = "%s exists (use --overwrite to replace it)";
    // Looked at first so that a kept output costs no decoding; the writer looks again, in one
    // step with putting the new file in place.
    if (!options.overwrite && WouldReplace(job.output)) {
        reporter.Report(ExistsText, Arg(job.output));
        return false;
    }
    // The rows go from the reader to the writer as they are read (see ConvertFile).
    const ExistingTarget existing =
        options.overwrite ? ExistingTarget::Replace : ExistingTarget::Keep;
    if (ConvertFile(job.input, job.output, options.kind, options.settings, existing)) return true;
    // The writer says nothing of an output that appeared while it wrote: that is said here.
    if (!options.overwrite && WouldReplace(job.output)) reporter.Report(ExistsText, Arg(job.output));
    return false;
}

int RunConversions(const CommandLineOptions& options, Console& console, ConvertFunction convert) {
    if (!options.outDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.outDir, error);
        std::error_code ignored;
        if (!std::filesystem::is_directory(options.outDir, ignored)) {
            console.Message(options.outDir, "cannot create the directory" +
                                                (error ? ": " + error.message() : std::string()));
            return 1;
        }
    }

    SharedRun run{options, console, convert, {},
                  std::vector<std::uint8_t>(options.conversions.size(), 0)};
    std::size_t workers = options.conversions.size();
    if (options.jobs >= 1 && static_cast<std::size_t>(options.jobs) < workers) {
        workers = static_cast<std::size_t>(options.jobs);
    }
    // This thread is one of the workers. A thread that cannot be started leaves its share to
    // the others.
    std::vector<pthread_t> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, &WorkerMain, &run) != 0) break;
        threads.push_back(thread);
    }
    Work(run);
    for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
    console.Close();

    for (const std::uint8_t done : run.converted) {
        if (done == 0) return 1;
    }
    return 0;
}

std::int32_t ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::int32_t>(online) : 1;
}

}  // namespace pixelbay
