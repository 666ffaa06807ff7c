// SPDX-License-Identifier: MIT
// Console.h: the converter's standard error, shared by the worker threads. Prints each message
// as "pixelbay-convert: SUBJECT: MESSAGE" in one piece and, when asked to, keeps a progress line
// (done/total and the file started last) below the messages. Names with control characters
// are shown quoted (see Quoting.h). Also the report sink that a worker installs for the input
// it converts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "image/Reporter.h"

namespace pixelbay {

class Console {
public:
    Console(std::FILE* stream, bool showProgress, std::size_t total);

    // "pixelbay-convert: SUBJECT: TEXT" on a line of its own; the subject is printed as it is.
    void Message(std::string_view subject, std::string_view text);
    // Progress: a conversion of `input` starts, or one has ended.
    void Started(std::string_view input);
    void Finished();
    // Takes the progress line away; call once all conversions have ended.
    void Close();

private:
    void DrawProgressLocked();
    void ClearProgressLocked();

    std::mutex mutex_;
    std::FILE* stream_;
    bool showProgress_;
    std::size_t done_ = 0;
    std::size_t total_;
    std::string current_;
};

// The Reporter's texts for one conversion, sent to the console and kept for the report.
// Messages are about the input ("INPUT: TEXT"), but the writers' own texts and everything
// after Writing() is called are about the output ("INPUT -> OUTPUT: TEXT"): reading and
// writing interleave when rows go from the reader to the writer as they are read. A failure to open
// or write a file gets the system's reason added, "(Permission denied)", from errno as it stands
// when the failure is reported; the caller clears errno before each step. Questions are never asked
// of the user here: they are shown and answered with Cancel.
class JobSink final : public ReportSink {
public:
    JobSink(Console& console, const ConversionJob& job);

    void Writing() { writing_ = true; }
    // A message of the converter's own about this conversion.
    void Say(std::string_view text);

    void Show(const std::string& text) override;
    Answer Ask(const std::string& text) override;
    void ShowLibraryMessage(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    // The subject of every line names the input already.
    void ShowAbout(const std::string& title, const std::string& text) override;

    // Every text shown, in order, as printed after the subject.
    const std::vector<std::string>& messages() const { return messages_; }
    // Library messages and warnings so far: a reader that complained but went on.
    std::size_t complaints() const { return complaints_; }

private:
    void Print(std::string text, bool addReason);

    Console& console_;
    std::string input_;   // as shown
    std::string output_;  // as shown
    bool writing_ = false;
    bool writerSaid_ = false;  // a writer's text was printed for this input
    std::size_t complaints_ = 0;
    std::vector<std::string> messages_;
};

}  // namespace pixelbay
