// SPDX-License-Identifier: MIT
#include "cli/Converter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cli/Quoting.h"
#include "image/Picture.h"
#include "image/Reporter.h"
#include "io/CopyDescriptor.h"
#include "io/InputFile.h"
#include "io/ReplacingFile.h"
#include "io/UniqueDescriptor.h"
#include "io/UniqueFile.h"
#include "panel/PanelLayout.h"
#include "workflow/Pipeline.h"

namespace pixelbay {
namespace {

// Whether writing `path` would replace something: anything there but a FIFO or a character
// device, which are written in place (a link counts, even one that points nowhere).
bool WouldReplace(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode);
}

bool IsStandardStream(const std::string& name) { return name == StandardStream; }

// Copies the file open at `fd` to standard output from its start; false with errno on failure.
bool CopyToStandardOutput(int fd, std::uint64_t& copied) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && CopyDescriptor(fd, STDOUT_FILENO, copied);
}

constexpr std::string_view ExistsText = "%s exists (use --overwrite to replace it)";

// Decides from what is at the output's name whether to go on. False when the input is done
// with already: kept (Failed, said so) or skipped.
bool OutputAllowsWriting(const ConversionJob& job, const CommandLineOptions& options,
                         JobResult& result) {
    if (IsStandardStream(job.output)) {
        if (options.standardOutputClosed) {
            errno = EBADF;
            Reporter{}.Report("Can't open file for writing");
            return false;
        }
        if (::isatty(STDOUT_FILENO) == 1) {
            Reporter{}.Report("standard output is a terminal: send it to a file or a pipe");
            return false;
        }
        return true;
    }
    // Looked at first so that a kept output costs no decoding; looked at again, in one step
    // with the rename, when the new file is put in place.
    if (options.overwrite || !WouldReplace(job.output)) return true;
    if (options.skipExisting) {
        result.status = JobStatus::Skipped;
    } else {
        Reporter{}.Report(ExistsText, Arg(ShownName(job.output)));
    }
    return false;
}

// Opens the input once: a name, or standard input for "-" (none when standard input was
// closed). The road built on it says why it could not be opened.
InputFile OpenInput(const ConversionJob& job, const CommandLineOptions& options) {
    if (!IsStandardStream(job.input)) return OpenInputFile(job.input);
    if (options.standardInputClosed) return InputFile::Failed(EBADF);
    return StandardInputFile();
}

// Writes a whole output file into the output object it is given; true when written.
using WriteFunction = std::function<bool(ReplacingFile& out)>;

// Writes the output to a private temporary file and copies that to standard output, so that
// what goes out is a whole file or nothing (a failed conversion writes no byte). The file has
// no name, so nothing is left of it however the program ends.
bool WriteToStandardOutput(const WriteFunction& write, std::uint64_t& bytesWritten) {
    const UniqueDescriptor staging = CreateAnonymousFile();
    UniqueDescriptor written = staging.IsOpen() ? Duplicate(staging.get()) : UniqueDescriptor();
    if (!written.IsOpen()) {
        Reporter{}.Report("Can't open file for writing");
        return false;
    }
    ReplacingFile out(std::move(written));
    if (!write(out)) return false;
    errno = 0;
    if (!CopyToStandardOutput(staging.get(), bytesWritten)) {
        // A reader that stopped reading (`| head -c 10`) ends the output quietly, as other
        // filters end; the input still counts as failed.
        if (errno != EPIPE) Reporter{}.Report("Write error");
        return false;
    }
    return true;
}

// Writes the output at its name, opened only once the input was read as far as the writer
// needs it (`read`: otherwise nothing is opened, and the job fails as a failed write does).
// Without `overwrite` the writer never replaces what is there, not even what appeared while it
// wrote (with `skipExisting` that counts as done).
bool WriteOutput(const ConversionJob& job, const CommandLineOptions& options, bool read,
                 const WriteFunction& write, JobResult& result) {
    errno = 0;
    if (IsStandardStream(job.output)) {
        return read && WriteToStandardOutput(write, result.bytesWritten);
    }
    if (options.keepTree) {
        // The folders below the output directory; should that fail, the writer says why.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(job.output).parent_path(),
                                            ignored);
        errno = 0;
    }
    const ExistingTarget existing =
        options.overwrite ? ExistingTarget::Replace : ExistingTarget::Keep;
    const auto written = [&] {
        if (!read) return false;
        ReplacingFile out = OpenOutput(job.output, existing);
        return write(out);
    };
    if (!written()) {
        // The writer says nothing of an output that appeared while it wrote: that is said here.
        if (!options.overwrite && WouldReplace(job.output)) {
            if (options.skipExisting) {
                result.status = JobStatus::Skipped;
            } else {
                Reporter{}.Report(ExistsText, Arg(ShownName(job.output)));
            }
        }
        return false;
    }
    struct stat info {};
    if (::stat(job.output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        result.bytesWritten = static_cast<std::uint64_t>(info.st_size);
    }
    return true;
}

const char* StatusName(JobStatus status) {
    switch (status) {
        case JobStatus::Converted:
            return "ok";
        case JobStatus::Skipped:
            return "skipped";
        case JobStatus::Failed:
            break;
    }
    return "failed";
}

// The JSON lines of --report, one per input as each ends, each written whole and flushed so
// that an interrupted batch leaves a report of what it did.
class BatchReport {
public:
    explicit BatchReport(std::FILE* stream) : stream_(stream) {}
    void Add(const std::string& line) {
        if (stream_ == nullptr) return;
        const std::lock_guard lock(mutex_);
        if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
            std::fflush(stream_) != 0) {
            if (error_ == 0) error_ = errno != 0 ? errno : EIO;
        }
    }
    int error() const { return error_; }

private:
    std::mutex mutex_;
    std::FILE* stream_;
    int error_ = 0;
};

// What the running batch has done, for SayInterruptedBatch: only lock-free atomics, so that a
// signal handler may read them. The one batch of the process sets them up as it starts.
struct InterruptedBatchCounts {
    std::atomic<bool> armed{false};     // a batch runs, and its summary is wanted
    std::atomic<bool> terminal{false};  // standard error shows a progress line to clear first
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> done[3] = {0, 0, 0};  // by JobStatus
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
InterruptedBatchCounts BatchCounts;

// Appends the decimal digits of `value` at `out`; returns the end.
char* AppendNumber(char* out, std::size_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* AppendText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

struct SharedRun {
    const CommandLineOptions& options;
    Console& console;
    ConvertFunction convert;
    BatchReport report;
    std::atomic<std::size_t> next{0};
    std::vector<JobStatus> statuses;  // one slot per job, each written by one thread only
};

void Work(SharedRun& run) {
    const auto& conversions = run.options.conversions;
    for (;;) {
        const std::size_t i = run.next.fetch_add(1);
        if (i >= conversions.size()) return;
        const ConversionJob& job = conversions[i];
        run.console.Started(job.input);
        JobSink sink(run.console, job);
        const auto start = std::chrono::steady_clock::now();
        JobResult result;
        try {
            result = run.convert(job, run.options, sink);
        } catch (...) {
            // That input's failure; its files went with the unwinding.
            const ScopedReportSink scope(sink);
            ReportCaughtException();
            result = JobResult{};
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        run.statuses[i] = result.status;
        BatchCounts.done[static_cast<int>(result.status)].fetch_add(1);
        run.report.Add(ReportLine(job, result, sink.messages(), seconds.count()));
        run.console.Finished();
    }
}

void* WorkerMain(void* run) {
    Work(*static_cast<SharedRun*>(run));
    return nullptr;
}

// "5 inputs: 3 converted, 1 skipped (output exists), 1 failed", for a batch where anything
// but converting happened.
std::string Summary(const std::vector<JobStatus>& statuses) {
    std::size_t counts[3] = {0, 0, 0};
    for (const JobStatus status : statuses) ++counts[static_cast<int>(status)];
    std::string text = std::to_string(statuses.size());
    text += statuses.size() == 1 ? " input: " : " inputs: ";
    text += std::to_string(counts[static_cast<int>(JobStatus::Converted)]);
    text += " converted, ";
    text += std::to_string(counts[static_cast<int>(JobStatus::Skipped)]);
    text += " skipped (output exists), ";
    text += std::to_string(counts[static_cast<int>(JobStatus::Failed)]);
    text += " failed";
    return text;
}

// Where a name would really lead: the folders that exist resolved through their links, what
// does not exist yet kept as given. Looked up once per folder.
class RealPlaces {
public:
    std::string Of(const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path path(name);
        const std::string folder = path.parent_path().string();
        auto at = folders_.find(folder);
        if (at == folders_.end()) {
            std::error_code error;
            fs::path real =
                fs::weakly_canonical(fs::absolute(folder.empty() ? "." : folder), error);
            if (error) real = fs::absolute(folder.empty() ? "." : folder, error).lexically_normal();
            at = folders_.emplace(folder, real).first;
        }
        return (at->second / path.filename()).string();
    }

private:
    std::map<std::string, std::filesystem::path> folders_;
};

// The device and inode of the file a name leads to, when it exists.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

}  // namespace

std::string CheckPlannedFiles(const CommandLineOptions& options) {
    RealPlaces places;
    std::map<std::string, const ConversionJob*> byPlace;
    std::map<std::pair<dev_t, ino_t>, const ConversionJob*> byFile;
    for (const ConversionJob& job : options.conversions) {
        if (IsStandardStream(job.output)) continue;
        const std::string place = places.Of(job.output);
        const auto identity = FileIdentity(job.output);
        const ConversionJob* other = nullptr;
        if (const auto at = byPlace.find(place); at != byPlace.end()) other = at->second;
        if (identity) {
            if (const auto at = byFile.find(*identity); at != byFile.end()) other = at->second;
        }
        if (other != nullptr) {
            return QuotedName(other->input) + " and " + QuotedName(job.input) +
                   " would both be written to " + QuotedName(place) +
                   (!options.outDir.empty() && !options.keepTree
                        ? " (--keep-tree BASE keeps their folders apart)"
                        : "");
        }
        byPlace.emplace(place, &job);
        if (identity) byFile.emplace(*identity, &job);
    }

    const std::string& report = options.reportPath;
    if (report.empty() || IsStandardStream(report)) return {};
    const std::string reportPlace = places.Of(report);
    const auto reportFile = FileIdentity(report);
    const auto same = [&](const std::string& name) {
        if (IsStandardStream(name)) return false;
        if (places.Of(name) == reportPlace) return true;
        return reportFile && FileIdentity(name) == reportFile;
    };
    for (const ConversionJob& job : options.conversions) {
        if (same(job.input)) {
            return "--report " + QuotedName(report) + " would overwrite the input " +
                   QuotedName(job.input);
        }
        if (same(job.output)) {
            return "--report " + QuotedName(report) + " is also the output of " +
                   QuotedName(job.input);
        }
    }
    return {};
}

JobResult ConvertOne(const ConversionJob& job, const CommandLineOptions& options, JobSink& sink) {
    const ScopedReportSink scope(sink);
    JobResult result;
    if (!OutputAllowsWriting(job, options, result)) return result;
    const InputFile input = OpenInput(job, options);

    // With --strict the whole picture is read before a byte is written, so that a warning
    // anywhere in it stops the output; otherwise the rows go from the reader to the writer as
    // they are read.
    // A firmware file's C names come from its own name.
    ConvertSettings settings = options.settings;
    if (!IsStandardStream(job.output)) settings.panel.name = CIdentifier(job.output);
    Pipeline road = Pipeline::FromInput(input, job.input, settings, options.kind,
                                        Reading::Whole(options.strict));
    if (!input.IsOpen()) return result;
    if (options.strict) {
        if (road.Opened() != 1) return result;
        if (sink.complaints() > 0) {
            sink.Say("not converted: --strict makes every warning an error");
            return result;
        }
    }
    result.read = road.Opened() == 1;
    result.width = static_cast<std::int32_t>(road.Width());
    result.height = static_cast<std::int32_t>(road.Height());
    if (options.strict) sink.Writing();
    const WriteFunction write = [&road](ReplacingFile& out) {
        const bool written = road.Write(out);
        return road.EndReading() == 1 && written;
    };
    if (!WriteOutput(job, options, result.read, write, result)) return result;
    result.status = JobStatus::Converted;
    return result;
}

std::string ReportLine(const ConversionJob& job, const JobResult& result,
                       const std::vector<std::string>& messages, double seconds) {
    std::string line = "{\"input\":";
    line += JsonString(job.input);
    line += ",\"output\":";
    line += JsonString(job.output);
    line += ",\"status\":\"";
    line += StatusName(result.status);
    line += "\",\"messages\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) line += ',';
        line += JsonString(messages[i]);
    }
    line += "],\"width\":";
    line += result.read ? std::to_string(result.width) : "null";
    line += ",\"height\":";
    line += result.read ? std::to_string(result.height) : "null";
    line += ",\"bytes\":";
    line += std::to_string(result.bytesWritten);
    char time[32];
    std::snprintf(time, sizeof time, ",\"seconds\":%.3f}\n", seconds < 0 ? 0.0 : seconds);
    line += time;
    return line;
}

int RunConversions(const CommandLineOptions& options, Console& console, std::FILE* report,
                   ConvertFunction convert) {
    if (!options.outDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.outDir, error);
        std::error_code ignored;
        if (!std::filesystem::is_directory(options.outDir, ignored)) {
            std::string text = "cannot create the directory";
            if (error) {
                text += ": ";
                text += error.message();
            }
            console.Message(ShownName(options.outDir), text);
            return 1;
        }
    }

    BatchCounts.total.store(options.conversions.size());
    for (auto& count : BatchCounts.done) count.store(0);
    BatchCounts.terminal.store(::isatty(STDERR_FILENO) == 1);
    BatchCounts.armed.store(!options.quiet && options.conversions.size() > 1);
    SharedRun run{options, console,
                  convert, BatchReport(report),
                  {},      std::vector<JobStatus>(options.conversions.size(), JobStatus::Failed)};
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
    BatchCounts.armed.store(false);
    console.Close();

    int status = 0;
    bool anythingButConverted = false;
    for (const JobStatus done : run.statuses) {
        if (done == JobStatus::Failed) status = 1;
        if (done != JobStatus::Converted) anythingButConverted = true;
    }
    if (run.report.error() != 0) {
        console.Message(ShownName(options.reportPath),
                        std::string("Write error (") + std::strerror(run.report.error()) + ")");
        status = 1;
    }
    const bool skipped = std::find(run.statuses.begin(), run.statuses.end(), JobStatus::Skipped) !=
                         run.statuses.end();
    if (!options.quiet && anythingButConverted && (run.statuses.size() > 1 || skipped)) {
        console.Message("summary", Summary(run.statuses));
    }
    return status;
}

void SayInterruptedBatch(int) {
    if (!BatchCounts.armed.load()) return;
    const std::size_t converted = BatchCounts.done[static_cast<int>(JobStatus::Converted)].load();
    const std::size_t skipped = BatchCounts.done[static_cast<int>(JobStatus::Skipped)].load();
    const std::size_t failed = BatchCounts.done[static_cast<int>(JobStatus::Failed)].load();
    const std::size_t total = BatchCounts.total.load();
    const std::size_t finished = converted + skipped + failed;
    // As the summary of a whole batch says it, and what was left.
    char line[256];
    char* out = line;
    if (BatchCounts.terminal.load()) out = AppendText(out, "\r\033[K");
    out = AppendText(out, "pixelbay-convert: summary: ");
    out = AppendNumber(out, total);
    out = AppendText(out, " inputs: ");
    out = AppendNumber(out, converted);
    out = AppendText(out, " converted, ");
    out = AppendNumber(out, skipped);
    out = AppendText(out, " skipped (output exists), ");
    out = AppendNumber(out, failed);
    out = AppendText(out, " failed, ");
    out = AppendNumber(out, total > finished ? total - finished : 0);
    out = AppendText(out, " left (interrupted)\n");
    const char* at = line;
    while (at < out) {
        const ssize_t put = ::write(STDERR_FILENO, at, static_cast<std::size_t>(out - at));
        if (put <= 0) break;
        at += put;
    }
}

}  // namespace pixelbay
