// SPDX-License-Identifier: MIT
#include "image/Reporter.h"

#include <cstdio>
#include <exception>
#include <new>

namespace pixelbay {
namespace {

// Without a front end (a library user, a fuzzer) messages still reach someone.
class StandardErrorSink final : public ReportSink {
public:
    void Show(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    Answer Ask(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        return Answer::Cancel;
    }
    void ShowLibraryMessage(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
};

thread_local ReportSink* currentSink = nullptr;

ReportSink& CurrentSink() {
    static StandardErrorSink fallback;  // stateless
    return currentSink != nullptr ? *currentSink : fallback;
}

void AppendArg(std::string& out, const ReportArg& arg) {
    if (const auto* text = std::get_if<std::string_view>(&arg)) {
        out.append(*text);
    } else if (const auto* number = std::get_if<std::int64_t>(&arg)) {
        out.append(std::to_string(*number));
    }
}

}  // namespace

ScopedReportSink::ScopedReportSink(ReportSink& sink) : previous_(currentSink) {
    currentSink = &sink;
}

ScopedReportSink::~ScopedReportSink() { currentSink = previous_; }

std::string FormatMessageText(std::string_view format, ReportArg first, ReportArg second) {
    std::string out;
    out.reserve(format.size() + 32);
    const ReportArg* args[] = {&first, &second};
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        const char conversion = format[i + 1];
        if (conversion == '%') {
            out.push_back('%');
            ++i;
        } else if (conversion == 's' || conversion == 'd') {
            if (next < 2) AppendArg(out, *args[next]);
            ++next;
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Reporter::Report(std::string_view format, ReportArg first, ReportArg second) const {
    CurrentSink().Show(FormatMessageText(format, first, second));
}

Answer Reporter::Ask(std::string_view format, ReportArg first, ReportArg second) const {
    return CurrentSink().Ask(FormatMessageText(format, first, second));
}

void Reporter::LibraryMessage(const std::string& text) const {
    CurrentSink().ShowLibraryMessage(text);
}

void Reporter::Warning(std::string_view text) const {
    CurrentSink().ShowWarning(std::string(text));
}

void Reporter::ReportAbout(std::string_view path, std::string_view text) const {
    const std::size_t slash = path.rfind('/');
    const std::string_view title = slash == std::string_view::npos ? path : path.substr(slash + 1);
    CurrentSink().ShowAbout(std::string(title), std::string(text));
}

void ReportCaughtException() noexcept {
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            Reporter{}.Report("Out of memory!");
        } catch (const std::exception& error) {
            Reporter{}.Report("Internal error: %s", Arg(error.what()));
        } catch (...) {
            Reporter{}.Report("Internal error");
        }
    } catch (...) {
    }
}

}  // namespace pixelbay
