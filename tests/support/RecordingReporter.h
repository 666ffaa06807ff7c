// SPDX-License-Identifier: MIT
// RecordingReporter.h: a report sink for tests. Installed for the current thread while it
// lives; records every text in order and answers questions from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "image/Reporter.h"

namespace pixelbay::test {

class RecordingReporter final : public ReportSink {
public:
    RecordingReporter() : scope_(*this) {}

    void Show(const std::string& text) override { texts.push_back(text); }
    Answer Ask(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return Answer::Cancel;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowLibraryMessage(const std::string& text) override { libraryTexts.push_back(text); }
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }

    std::vector<std::string> texts;         // Reporter::Report
    std::vector<std::string> questions;     // Reporter::Ask
    std::vector<std::string> libraryTexts;  // the JPEG library's messages
    std::vector<std::string> warnings;      // Reporter::Warning
    std::deque<Answer> answers;             // given to Ask in order; Cancel when empty

private:
    ScopedReportSink scope_;
};

}  // namespace pixelbay::test
