// SPDX-License-Identifier: MIT
// QtReportSink.h: the window program's messages. Reports are warning boxes titled "Pixelbay"
// with OK, questions the same with Yes, No and Cancel, and the JPEG library's messages critical
// boxes titled "JPEG Library Error". Each box is owned by the window that has the keyboard focus
// (the active window when nothing has it) and returns when the user has closed it. A report or
// library message about a file names that file and the system's reason below the text.
#pragma once

#include <string>

#include <QString>

#include "image/Reporter.h"

namespace pixelbay {

// A message text as a box shows it: a '\r' (alone or before '\n') is a line break.
QString MessageBoxText(const std::string& text);

// The informative text of a box about a file: its path, and below it the system's reason for
// `error` (an errno value) unless that is 0.
QString FileProblemText(const std::string& path, int error);

// While it lives, the reports and library messages that this thread's QtReportSink shows
// concern `path`, which failed for the reason `error` (an errno value, 0 for none). Scopes nest.
class ScopedMessageFile {
public:
    ScopedMessageFile(const std::string& path, int error);
    ~ScopedMessageFile();
    ScopedMessageFile(const ScopedMessageFile&) = delete;
    ScopedMessageFile& operator=(const ScopedMessageFile&) = delete;

    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_;
    const ScopedMessageFile* previous_;
};

class QtReportSink final : public ReportSink {
public:
    void Show(const std::string& text) override;
    Answer Ask(const std::string& text) override;
    void ShowLibraryMessage(const std::string& text) override;
};

}  // namespace pixelbay
