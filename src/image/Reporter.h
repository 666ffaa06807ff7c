// SPDX-License-Identifier: MIT
// Reporter.h: the one way the program's own code speaks to the user. A Reporter holds no state;
// code makes one wherever it needs it. The texts go to the sink that the front end installed for
// the current thread: a message box in the window program, standard error in the converter, a
// recorder in tests. With no sink installed they go to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace pixelbay {

// The answers of Ask, with the values the program has always used.
enum class Answer : std::int32_t { Yes = 6, No = 7, Cancel = 2 };

// Where messages go. The front end implements it; one is installed per thread.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    // A warning with one OK button; returns when the user has closed it.
    virtual void Show(const std::string& text) = 0;
    // A question with Yes, No and Cancel.
    virtual Answer Ask(const std::string& text) = 0;
    // A message of the JPEG library, shown in a box of its own ("JPEG Library Error").
    virtual void ShowLibraryMessage(const std::string& text) = 0;
    // A fault that reading worked around (a file that ends early; what is missing is black).
    // The window says nothing of these; the converter prints them, and fails the input when
    // asked to be strict.
    virtual void ShowWarning(const std::string& text) { static_cast<void>(text); }
    // A report about the file named `title` (the file's name without its folders): shown as
    // "TITLE: TEXT", unless the sink names the file itself (the converter's lines do).
    virtual void ShowAbout(const std::string& title, const std::string& text) {
        Show(title + ": " + text);
    }
};

// Installs a sink for the current thread while it lives, then puts the previous one back.
class ScopedReportSink {
public:
    explicit ScopedReportSink(ReportSink& sink);
    ~ScopedReportSink();
    ScopedReportSink(const ScopedReportSink&) = delete;
    ScopedReportSink& operator=(const ScopedReportSink&) = delete;

private:
    ReportSink* previous_;
};

// One argument of a message: a text or a number.
using ReportArg = std::variant<std::monostate, std::string_view, std::int64_t>;

// Formats printf-style %s and %d (and %%) with up to two arguments; arguments that the format
// does not use are ignored, a placeholder without an argument stays empty.
std::string FormatMessageText(std::string_view format, ReportArg first = {}, ReportArg second = {});

struct Reporter {
    void Report(std::string_view format, ReportArg first = {}, ReportArg second = {}) const;
    Answer Ask(std::string_view format, ReportArg first = {}, ReportArg second = {}) const;
    void LibraryMessage(const std::string& text) const;
    void Warning(std::string_view text) const;
    // A report about the file at `path`, named by its title (see ReportSink::ShowAbout).
    void ReportAbout(std::string_view path, std::string_view text) const;
};

// For the front ends' outermost handlers only (the core throws nothing): reports the exception
// being handled, "Out of memory!" for a failed allocation, else "Internal error: " and what it
// says. Call it inside a catch block; should even the message fail, it is dropped.
void ReportCaughtException() noexcept;

// Helpers so that call sites can pass plain ints and strings.
inline ReportArg Arg(std::string_view text) { return ReportArg(text); }
inline ReportArg Arg(const std::string& text) { return ReportArg(std::string_view(text)); }
inline ReportArg Arg(const char* text) { return ReportArg(std::string_view(text)); }
inline ReportArg Arg(std::int64_t number) { return ReportArg(number); }
inline ReportArg Arg(int number) { return ReportArg(static_cast<std::int64_t>(number)); }

}  // namespace pixelbay
