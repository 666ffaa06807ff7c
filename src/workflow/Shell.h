// SPDX-License-Identifier: MIT
// Shell.h: what the workflow needs from the front end. The window program implements it with
// Qt; tests implement it with scripted answers. Messages do not go through here but through the
// Reporter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/ResizePlan.h"
#include "workflow/FileKind.h"

namespace pixelbay {

struct ConvertSettings;

// What a piece of file work does. Writers run under the wait cursor; a copy does not need it.
enum class FileWork { Read, Write, Copy };

class Shell {
public:
    virtual ~Shell() = default;

    // The Open chooser, starting from `current` (the open file, empty when none). The path the
    // user chose, or nothing on cancel.
    virtual std::optional<std::string> ChooseOpenPath(const std::string& current) = 0;

    // The Save As chooser for a file of `kind` (None: either), proposing `proposal`. The path
    // the user chose, or nothing on cancel.
    virtual std::optional<std::string> ChooseSavePath(FileKind kind,
                                                      const std::string& proposal) = 0;

    // The option dialogs. True on OK, after the dialog stored its values in `settings`;
    // false on Cancel with the settings unchanged.
    virtual bool AskJpegOptions(ConvertSettings& settings) = 0;
    virtual bool AskBmpOptions(ConvertSettings& settings) = 0;
    // The Resize dialog, for a picture of `width` x `height`: the box, fit and background the
    // user chose, or nothing on Cancel.
    virtual std::optional<ResizeRequest> AskResize(std::int32_t width, std::int32_t height) = 0;
    // A PNG file's: the depths and palettes of the BMP options but 16 bits.
    virtual bool AskPngOptions(ConvertSettings& settings) = 0;
    // The firmware output's dialog for a file of `kind` (a C header, XBM, raw or LVGL): its
    // layout and how the picture becomes it (palette, threshold, inversion, turn, C attribute),
    // in the firmware fields of `settings` (panel, palette, colorCount, dither, threshold,
    // invert, grayscale, turn); the same contract.
    virtual bool AskFirmwareOptions(FileKind kind, ConvertSettings& settings) = 0;

    // Sets the window caption from the document's source title and kind and the picture.
    virtual void UpdateTitle() = 0;

    // Runs one piece of file work that may take long, of `kind` (reading the picture from
    // `path`, writing it there, copying a file there), and returns its result: the one sign of
    // long work, which a front end shows as it sees fit (the wait cursor while a writer runs at
    // the least). Never called inside another. The work touches only the Picture, the settings
    // and files, never the Shell or the Document, so a front end may run it on another thread
    // while it keeps its window painted; its messages go through the Reporter of the thread it
    // runs on. By default it runs here and now.
    virtual std::int32_t RunFileWork(FileWork kind, const std::string& path,
                                     const std::function<std::int32_t()>& work) {
        (void)kind;
        (void)path;
        return work();
    }
};

}  // namespace pixelbay
