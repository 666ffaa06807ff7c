// QtReportSink.h: the window program's messages. Reports are warning boxes titled "Pixelbay"
// with OK, questions the same with Yes, No and Cancel, and the JPEG library's messages critical
// boxes titled "JPEG Library Error". Each box is owned by the window that has the keyboard focus
// (the active window when nothing has it) and returns when the user has closed it.
#pragma once

#include <QString>

#include "image/Reporter.h"

namespace pixelbay {

// A message text as a box shows it: a '\r' (alone or before '\n') is a line break.
QString MessageBoxText(const std::string& text);

class QtReportSink final : public ReportSink {
public:
    void Show(const std::string& text) override;
    Answer Ask(const std::string& text) override;
    void ShowLibraryMessage(const std::string& text) override;
};

}  // namespace pixelbay
