// SPDX-License-Identifier: MIT
// The converter interrupted or failing in ways it did not foresee: a signal removes the files it
// was writing and still ends it; an exception from one conversion is that input's failure,
// reported, with its files gone, and the batch goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/Converter.h"
#include "io/ReplacingFile.h"
#include "support/BmpBytes.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

bool HasPartFile(const fs::path& dir) {
    for (const auto& name : test::Listing(dir)) {
        if (name.find(".part") != std::string::npos) return true;
    }
    return false;
}

// A batch of BatchSize copies of one large picture, written as progressive JPEG files into
// `out`: long enough for a signal to find a half-written output. Once the first output is
// complete the next one is being written, and `signal` is sent. Standard error goes to
// `errors` when it is named.
constexpr int BatchSize = 40;

struct SignalledBatch {
    bool outputSeen = false;  // whether the first output was ever complete
    int status = -1;          // from waitpid; -1 when the program could not be started
};

SignalledBatch RunBatchUntilSignal(const ScratchDir& in, const fs::path& out, int signal,
                                   const std::string& errors = {}) {
    const std::string picture = in.File("big.bmp");
    if (!fs::exists(picture)) {
        const int size = 1200;
        test::Bytes rgb(static_cast<std::size_t>(size) * size * 3);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
        test::WriteBytes(picture, test::Plain24(size, size, rgb));
    }
    std::vector<std::string> args = {
        PIXELBAY_CONVERT_PROGRAM, "-j",        "1",         "--to", "jpeg", "--quality", "100",
        "--progressive",          "--out-dir", out.string()};
    if (errors.empty()) args.insert(args.begin() + 1, "--quiet");
    for (int i = 0; i < BatchSize; ++i) {
        const std::string name = in.File("in" + std::to_string(i) + ".bmp");
        if (!fs::exists(name)) fs::create_hard_link(picture, name);
        args.push_back(name);
    }
    SignalledBatch batch;
    const pid_t child = ::fork();
    if (child < 0) return batch;
    if (child == 0) {
        if (!errors.empty() && std::freopen(errors.c_str(), "w", stderr) == nullptr) ::_exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    for (int i = 0; i < 30000 && !batch.outputSeen; ++i) {
        batch.outputSeen = fs::exists(out / "in0.jpg");
        if (!batch.outputSeen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, signal);
    if (::waitpid(child, &batch.status, 0) != child) batch.status = -1;
    return batch;
}

TEST(Interrupt, ASignalRemovesTheHalfWrittenOutputAndEndsTheProgram) {
    ScratchDir in;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        ScratchDir out;
        const SignalledBatch batch = RunBatchUntilSignal(in, out.path(), signal);
        ASSERT_NE(batch.status, -1) << "the converter did not run";
        EXPECT_TRUE(batch.outputSeen) << "no output was ever being written";
        ASSERT_TRUE(WIFSIGNALED(batch.status)) << "ended by the signal, status " << batch.status;
        EXPECT_EQ(WTERMSIG(batch.status), signal);
        EXPECT_FALSE(HasPartFile(out.path())) << "a half-written output was left";
    }
}

// Ctrl-C in the middle of a batch: the program still ends by the signal, after a summary line
// that says what was done and what was left.
TEST(Interrupt, ABatchEndedBySignalSaysWhatWasDoneAndWhatWasLeft) {
    ScratchDir in;
    ScratchDir out;
    const std::string errors = in.File("stderr.txt");
    const SignalledBatch batch = RunBatchUntilSignal(in, out.path(), SIGINT, errors);
    ASSERT_NE(batch.status, -1) << "the converter did not run";
    EXPECT_TRUE(batch.outputSeen) << "no output was ever written";
    ASSERT_TRUE(WIFSIGNALED(batch.status)) << "ended by the signal, status " << batch.status;
    EXPECT_EQ(WTERMSIG(batch.status), SIGINT);

    const test::Bytes bytes = test::ReadBytes(errors);
    const std::string text(bytes.begin(), bytes.end());
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match,
                                  std::regex("pixelbay-convert: summary: 40 inputs: ([0-9]+) "
                                             "converted, 0 skipped \\(output exists\\), 0 failed, "
                                             "([0-9]+) left \\(interrupted\\)\n$")))
        << text;
    const int converted = std::stoi(match[1]);
    EXPECT_EQ(converted + std::stoi(match[2]), BatchSize);
    // One output may have been put in place just as the signal came, before it was counted (the
    // first one, too: the signal goes as soon as it appears).
    const auto outputs = static_cast<int>(test::Listing(out.path()).size());
    EXPECT_GE(outputs, 1);
    EXPECT_GE(outputs, converted) << "every output counted as converted is there";
    EXPECT_LE(outputs, converted + 1);
}

// Killed outright (SIGKILL: no handler runs) while it copies its output to standard output,
// the converter leaves no staging file in the temporary folder: the staging file has no name.
TEST(Interrupt, AKilledConverterLeavesNoStagingFile) {
    ScratchDir in;
    ScratchDir temporary;
    const int size = 600;
    test::WriteBytes(
        in.File("big.bmp"),
        test::Plain24(size, size, test::Bytes(static_cast<std::size_t>(size) * size * 3, 5)));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        const std::string input = in.File("big.bmp");
        ::execl(PIXELBAY_CONVERT_PROGRAM, PIXELBAY_CONVERT_PROGRAM, "--to", "bmp", input.c_str(),
                "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    // Nobody reads the pipe: once it is full, the converter waits in the middle of the copy.
    int queued = 0;
    for (int i = 0; i < 30000 && queued < 65536; ++i) {
        ASSERT_EQ(::ioctl(ends[0], FIONREAD, &queued), 0);
        if (queued < 65536) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ends[0]);
    EXPECT_GE(queued, 65536) << "the converter never filled the pipe";
    EXPECT_THAT(test::Listing(temporary.path()), IsEmpty());
}

// The folder where the throwing conversion below leaves its half-written file.
std::string Scratch;

JobResult ConvertOrThrow(const ConversionJob& job, const CommandLineOptions&, JobSink&) {
    JobResult result;
    ReplacingFile half(Scratch + "/" + job.output);
    if (!half.IsOpen()) return result;
    std::fputs("half", half.get());
    if (job.input == "no-memory") throw std::bad_alloc();
    if (job.input == "broken") throw std::runtime_error("broken invariant");
    if (job.input == "odd") throw 7;
    if (half.Commit()) result.status = JobStatus::Converted;
    return result;
}

TEST(RunConversions, WhatAConversionThrowsIsThatInputsFailure) {
    ScratchDir dir;
    Scratch = dir.path().string();
    CommandLineOptions options;
    options.jobs = 1;
    options.conversions = {
        {"no-memory", "a.jpg"}, {"broken", "b.jpg"}, {"odd", "c.jpg"}, {"fine", "d.jpg"}};
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    int status = -1;
    {
        Console console(stream, false, options.conversions.size());
        status = RunConversions(options, console, nullptr, ConvertOrThrow);
    }
    std::rewind(stream);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, stream) != nullptr) lines.emplace_back(line);
    std::fclose(stream);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(lines, ElementsAre("pixelbay-convert: no-memory: Out of memory!\n",
                                   "pixelbay-convert: broken: Internal error: broken invariant\n",
                                   "pixelbay-convert: odd: Internal error\n",
                                   "pixelbay-convert: summary: 4 inputs: 1 converted, 0 skipped "
                                   "(output exists), 3 failed\n"));
    EXPECT_THAT(test::Listing(dir.path()), ElementsAre("d.jpg"))
        << "the half-written files went with the unwinding, and the batch went on";
}

}  // namespace
}  // namespace pixelbay
