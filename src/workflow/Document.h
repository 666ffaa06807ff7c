// Document.h: what is open and what it is to become. Holds the source and target paths and
// kinds, the last file written and the temporary file of the current conversion, and runs
// opening, reload and the save engine. Works on the Picture and ConvertSettings it is given and
// reaches the user only through the Shell and the Reporter. Deletes its temporary file when it
// is destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workflow/FileKind.h"

namespace pixelbay {

struct ConvertSettings;
struct Picture;
class Shell;

class Document {
public:
    Document(Picture& picture, ConvertSettings& settings, Shell& shell);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Opens `path`, or asks the Shell for one when there is none. 1 = opened; 0 = nothing
    // opened (cancelled, or neither BMP nor JPEG); negative = the status of a failed BMP read.
    std::int32_t Open(const std::optional<std::string>& path);
    // Reads lastWrittenPath again as targetKind says. 0 when a JPEG reload failed, else 1.
    std::int32_t Reload();
    // True when a source is open; otherwise reports "No file open yet!".
    bool RequireOpen() const;
    void MakeTempFile(std::string_view prefix);
    void DeleteTempFile();

    // The save engine: writes `path` (sourcePath for Save, targetPath for Save As, tempPath
    // for a conversion). Nonzero when a file was written or copied.
    std::int32_t Save(std::string& path, bool askOptions);
    std::int32_t SaveAs();
    std::int32_t ConvertTo(FileKind kind);

    std::string tempPath;
    std::string lastTempPath;
    std::string targetPath;
    std::string targetTitle;
    std::string sourcePath;
    std::string sourceTitle;
    std::string lastWrittenPath;
    FileKind sourceKind = FileKind::None;
    FileKind targetKind = FileKind::None;

private:
    Picture& picture_;
    ConvertSettings& settings_;
    Shell& shell_;
};

// The file title of a path: the text after its last '/', or the whole path when there is none.
std::string FileTitle(const std::string& path);

}  // namespace pixelbay
