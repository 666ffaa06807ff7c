// SPDX-License-Identifier: MIT
#include "cli/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "cli/Quoting.h"

namespace pixelbay {
namespace {

// Columns of the terminal behind the stream; a long progress line would wrap, and a wrapped
// line cannot be redrawn in place.
std::size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// The readers' and writers' texts for a file that could not be opened, read or written, where
// the system's reason says what went wrong.
bool HasSystemReason(std::string_view text) {
    static constexpr std::array<std::string_view, 6> Texts = {
        "Can't open file for reading",
        "Read error",
        "Can't open file for writing",
        "Could not open the file!",
        "Write error",
        "Output file write error --- out of disk space?",
    };
    return std::find(Texts.begin(), Texts.end(), text) != Texts.end();
}

// The writers' texts: a message about the output, even while rows are still being read.
bool IsWriterText(std::string_view text) {
    static constexpr std::array<std::string_view, 6> Texts = {
        "Can't open file for writing",
        "Could not open the file!",
        "Write error",
        "Write Error",
        "Output file write error --- out of disk space?",
        "byteswritten != filesize",
    };
    for (const std::string_view known : Texts) {
        if (text.substr(0, known.size()) == known) return true;
    }
    return false;
}

}  // namespace

Console::Console(std::FILE* stream, bool showProgress, std::size_t total)
    : stream_(stream), showProgress_(showProgress), total_(total) {}

void Console::Message(std::string_view subject, std::string_view text) {
    std::string line = "pixelbay-convert: ";
    line.append(subject).append(": ").append(text).push_back('\n');
    const std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fwrite(line.data(), 1, line.size(), stream_);
    DrawProgressLocked();
    std::fflush(stream_);
}

void Console::Started(std::string_view input) {
    const std::lock_guard lock(mutex_);
    if (!showProgress_) return;
    current_ = ShownName(input);
    DrawProgressLocked();
    std::fflush(stream_);
}

void Console::Finished() {
    const std::lock_guard lock(mutex_);
    ++done_;
    if (!showProgress_) return;
    DrawProgressLocked();
    std::fflush(stream_);
}

void Console::Close() {
    const std::lock_guard lock(mutex_);
    ClearProgressLocked();
    showProgress_ = false;
    std::fflush(stream_);
}

void Console::ClearProgressLocked() {
    if (showProgress_) std::fputs("\r\033[K", stream_);
}

void Console::DrawProgressLocked() {
    if (!showProgress_) return;
    std::string line = "\r\033[Kpixelbay-convert: ";
    line += std::to_string(done_);
    line += '/';
    line += std::to_string(total_);
    line += ' ';
    line += current_;
    const std::size_t visible = TerminalColumns(stream_) - 1 + 4;  // "\r\033[K" takes no column
    if (line.size() > visible) line.resize(visible);
    std::fwrite(line.data(), 1, line.size(), stream_);
}

JobSink::JobSink(Console& console, const ConversionJob& job)
    : console_(console), input_(ShownName(job.input)), output_(ShownName(job.output)) {}

void JobSink::Print(std::string text, bool addReason) {
    const int reason = errno;
    if (addReason && reason != 0 && HasSystemReason(text)) {
        text += " (";
        text += std::strerror(reason);
        text += ')';
        errno = 0;  // said once: the lines that follow the first are not about it
    }
    // The writer's closing "Write Error" adds nothing to the writer's own reason said before.
    const bool said = text == "Write Error" && writerSaid_;
    if (IsWriterText(text)) writerSaid_ = true;
    if (said) {
        messages_.push_back(std::move(text));
        return;
    }
    if (writing_ || IsWriterText(text)) {
        std::string subject = input_;
        subject += " -> ";
        subject += output_;
        console_.Message(subject, text);
    } else {
        console_.Message(input_, text);
    }
    messages_.push_back(std::move(text));
}

void JobSink::Say(std::string_view text) { Print(std::string(text), false); }

void JobSink::Show(const std::string& text) { Print(text, true); }

Answer JobSink::Ask(const std::string& text) {
    Print(text, false);
    return Answer::Cancel;
}

void JobSink::ShowLibraryMessage(const std::string& text) {
    ++complaints_;
    Print(text, true);
}

void JobSink::ShowAbout(const std::string&, const std::string& text) { Print(text, false); }

void JobSink::ShowWarning(const std::string& text) {
    ++complaints_;
    Print(text, false);
}

}  // namespace pixelbay
