#include "cli/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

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
    current_.assign(input);
    DrawProgressLocked();
    std::fflush(stream_);
}

void Console::Finished() {
    const std::lock_guard lock(mutex_);
    ++done_;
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
    std::string line = "\r\033[Kpixelbay-convert: " + std::to_string(done_) + "/" +
                       std::to_string(total_) + " " + current_;
    const std::size_t visible = TerminalColumns(stream_) - 1 + 4;  // "\r\033[K" takes no column
    if (line.size() > visible) line.resize(visible);
    std::fwrite(line.data(), 1, line.size(), stream_);
}

}  // namespace pixelbay
