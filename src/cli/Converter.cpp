#include "cli/Converter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "image/Reporter.h"
#include "image/UniqueFile.h"
#include "workflow/FileConversion.h"

namespace pixelbay {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;  // a link counts, even one that points nowhere
}

// A new empty file in the directory of `output` under a name nobody else uses, created
// exclusively with the mode a new file gets. `reserved` is false when it could not be made
// (the directory is missing or closed to us); the name is returned anyway, so that the writer
// meets the same obstacle and reports it in its own words.
std::string ReserveStagingFile(const std::string& output, bool& reserved) {
    std::string name;
    const int fd =
        CreateUniqueFile(DirectoryOf(output), ".pixelbay-convert-", ".tmp", 0666, 12, name);
    reserved = fd >= 0;
    if (reserved) ::close(fd);
    return name;
}

void RemoveKeepingErrno(const std::string& path) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

struct SharedRun {
    const CommandLineOptions& options;
    Console& console;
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
            run.converted[i] = ConvertOne(job, run.options) ? 1 : 0;
        }
        run.console.Finished();
    }
}

void* WorkerMain(void* run) {
    Work(*static_cast<SharedRun*>(run));
    return nullptr;
}

}  // namespace

PlaceResult PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return PlaceResult::Placed;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without that rename: a hard link refuses an existing name just as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return PlaceResult::Placed;
        }
        if (errno == EPERM || errno == EOPNOTSUPP) {
            // Nor hard links (FAT and the like): look, then rename; the best that is left.
            if (Exists(to)) {
                errno = EEXIST;
            } else if (::rename(from.c_str(), to.c_str()) == 0) {
                return PlaceResult::Placed;
            }
        }
    }
    const bool exists = errno == EEXIST;
    RemoveKeepingErrno(from);
    return exists ? PlaceResult::TargetExists : PlaceResult::Failed;
}

bool ConvertOne(const ConversionJob& job, const CommandLineOptions& options) {
    const Reporter reporter;
    constexpr std::string_view ExistsText = "%s exists (use --overwrite to replace it)";
    // Looked at first so that a kept output costs no decoding; looked at again, in one step
    // with the rename, when the new file is put in place.
    if (!options.overwrite && Exists(job.output)) {
        reporter.Report(ExistsText, Arg(job.output));
        return false;
    }
    // The rows go from the reader to the writer as they are read (see ConvertFile).
    if (options.overwrite) {
        return ConvertFile(job.input, job.output, options.kind, options.settings);
    }

    bool reserved = false;
    const std::string staging = ReserveStagingFile(job.output, reserved);
    if (!ConvertFile(job.input, staging, options.kind, options.settings)) {
        if (reserved) ::unlink(staging.c_str());
        return false;
    }
    switch (PlaceWithoutReplacing(staging, job.output)) {
        case PlaceResult::Placed:
            return true;
        case PlaceResult::TargetExists:
            reporter.Report(ExistsText, Arg(job.output));
            return false;
        case PlaceResult::Failed:
            break;
    }
    reporter.Report("%s: %s", Arg(job.output), Arg(std::strerror(errno)));
    return false;
}

int RunConversions(const CommandLineOptions& options, Console& console) {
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

    SharedRun run{options, console, {}, std::vector<std::uint8_t>(options.conversions.size(), 0)};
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
