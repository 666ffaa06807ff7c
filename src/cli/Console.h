// Console.h: the converter's standard error, shared by the worker threads. Prints each message
// as "pixelbay-convert: INPUT: MESSAGE" in one piece and, when asked to, keeps a progress line
// (done/total and the file started last) below the messages. Also the report sink that a
// worker installs for the input it converts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "image/Reporter.h"

namespace pixelbay {

class Console {
public:
    Console(std::FILE* stream, bool showProgress, std::size_t total);

    // "pixelbay-convert: SUBJECT: TEXT" on a line of its own.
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

// Sends the Reporter's texts for one input to the console. Questions are never asked of the
// user here: they are shown and answered with Cancel.
class ConsoleSink final : public ReportSink {
public:
    ConsoleSink(Console& console, std::string_view input) : console_(console), input_(input) {}
    void Show(const std::string& text) override { console_.Message(input_, text); }
    Answer Ask(const std::string& text) override {
        console_.Message(input_, text);
        return Answer::Cancel;
    }
    void ShowLibraryMessage(const std::string& text) override { console_.Message(input_, text); }

private:
    Console& console_;
    std::string_view input_;
};

}  // namespace pixelbay
