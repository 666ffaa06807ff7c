// SPDX-License-Identifier: MIT
// ScriptedShell.h: a Shell for tests. The choosers and option dialogs answer from scripts, as a
// user would; every call is recorded in order. An unexpected chooser or dialog fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/Shell.h"

namespace pixelbay::test {

class ScriptedShell final : public Shell {
public:
    // Paths the Open chooser picks, in turn; nullopt cancels.
    std::deque<std::optional<std::string>> openChoices;
    // Paths the Save As chooser picks after it proposed one as the window does; nullopt cancels.
    std::deque<std::optional<std::string>> saveChoices;
    // The option dialogs: the settings stored on OK, or nullopt for Cancel. Only the fields the
    // dialog owns are taken (JPEG: quality, progressive, grayscale; BMP: grayscale,
    // bitsPerPixel, colorCount).
    std::deque<std::optional<ConvertSettings>> jpegAnswers;
    std::deque<std::optional<ConvertSettings>> bmpAnswers;
    // The Resize dialog: the request chosen, or nullopt for Cancel; the sizes it was given.
    std::deque<std::optional<ResizeRequest>> resizeAnswers;
    std::vector<std::pair<std::int32_t, std::int32_t>> resizeSizes;
    // The firmware dialog: its fields of the answer are taken (see Shell::AskFirmwareOptions);
    // the kind it was asked for is kept.
    std::deque<std::optional<ConvertSettings>> firmwareAnswers;
    std::vector<FileKind> firmwareKinds;
    std::vector<ConvertSettings> firmwareGiven;  // what the firmware dialog was opened with
    // Runs inside each option dialog, to look at the world while the user would be deciding.
    std::function<void()> whileDialogOpen;

    std::vector<std::string> calls;      // "ChooseOpenPath", "AskJpegOptions", "Write", ...
    std::vector<std::string> proposals;  // what the Save As chooser was given to propose
    int workDepth = 0;                   // file work running

    // Space-separated calls, for comparing with one line of a table.
    std::string CallLine() const {
        std::string line;
        for (const auto& call : calls) line += (line.empty() ? "" : " ") + call;
        return line;
    }

    std::optional<std::string> ChooseOpenPath(const std::string&) override {
        calls.push_back("ChooseOpenPath");
        return Next(openChoices, "Open chooser");
    }

    std::optional<std::string> ChooseSavePath(FileKind, const std::string& proposal) override {
        calls.push_back("ChooseSavePath");
        proposals.push_back(proposal);
        return Next(saveChoices, "Save As chooser");
    }

    bool AskJpegOptions(ConvertSettings& settings) override {
        calls.push_back("AskJpegOptions");
        if (whileDialogOpen) whileDialogOpen();
        const auto answer = Next(jpegAnswers, "JPEG options dialog");
        if (!answer) return false;
        settings.quality = answer->quality;
        settings.progressive = answer->progressive;
        settings.grayscale = answer->grayscale;
        return true;
    }

    bool AskBmpOptions(ConvertSettings& settings) override {
        calls.push_back("AskBmpOptions");
        if (whileDialogOpen) whileDialogOpen();
        const auto answer = Next(bmpAnswers, "BMP options dialog");
        if (!answer) return false;
        settings.grayscale = answer->grayscale;
        settings.bitsPerPixel = answer->bitsPerPixel;
        settings.colorCount = answer->colorCount;
        return true;
    }

    std::optional<ResizeRequest> AskResize(std::int32_t width, std::int32_t height) override {
        calls.push_back("AskResize");
        resizeSizes.emplace_back(width, height);
        return Next(resizeAnswers, "Resize dialog");
    }
    // The PNG dialog takes the BMP dialog's answers: the same controls, 16 bits aside.
    bool AskPngOptions(ConvertSettings& settings) override {
        calls.push_back("AskPngOptions");
        if (whileDialogOpen) whileDialogOpen();
        const auto answer = Next(bmpAnswers, "PNG options dialog");
        if (!answer) return false;
        settings.grayscale = answer->grayscale;
        settings.bitsPerPixel = answer->bitsPerPixel;
        settings.colorCount = answer->colorCount;
        return true;
    }
    bool AskFirmwareOptions(FileKind kind, ConvertSettings& settings) override {
        calls.push_back("AskFirmwareOptions");
        firmwareKinds.push_back(kind);
        firmwareGiven.push_back(settings);
        const auto answer = Next(firmwareAnswers, "firmware dialog");
        if (!answer) return false;
        settings.panel = answer->panel;
        settings.palette = answer->palette;
        settings.colorCount = answer->colorCount;
        settings.dither = answer->dither;
        settings.threshold = answer->threshold;
        settings.invert = answer->invert;
        settings.grayscale = answer->grayscale;
        settings.turn = answer->turn;
        return true;
    }

    void UpdateTitle() override { calls.push_back("UpdateTitle"); }

    std::int32_t RunFileWork(FileWork kind, const std::string& path,
                             const std::function<std::int32_t()>& work) override {
        (void)path;
        calls.push_back(kind == FileWork::Read    ? "Read"
                        : kind == FileWork::Write ? "Write"
                                                  : "Copy");
        if (++workDepth > 1) ADD_FAILURE() << "file work inside file work";
        const std::int32_t result = work();
        --workDepth;
        return result;
    }

private:
    template <typename T>
    static std::optional<T> Next(std::deque<std::optional<T>>& script, const char* what) {
        if (script.empty()) {
            ADD_FAILURE() << "unexpected " << what;
            return std::nullopt;
        }
        auto next = script.front();
        script.pop_front();
        return next;
    }
};

}  // namespace pixelbay::test
