// SPDX-License-Identifier: MIT
// Document.h: what is open and what it is to become. Holds the source and target paths and
// kinds, the last file written and the temporary file of the current conversion, and runs
// opening, reload and the save engine. Works on the Picture and ConvertSettings it is given and
// reaches the user only through the Shell and the Reporter. Deletes its temporary file when it
// is destroyed.
//
// A resize is a setting of the document rather than a step of its own: once Resize has made
// it, every write (the resize's own, a conversion, Save, Save As) is made from the picture the
// front end gave it, as that was read from its file, through the resize and the settings, as
// the converter does it in one go. No decoded temporary file comes between: a resize followed
// by To Bmp writes what the converter's --resize with --to bmp writes from the file (where the
// converter decodes a JPEG reduced for a large reduction, the window resizes the whole picture
// instead). It holds until a save writes it into a file (that file is the document's picture
// from then on), another file is opened, or Revert drops it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/Reporter.h"
#include "image/ResizePlan.h"
#include "io/SignalCleanup.h"
#include "workflow/FileKind.h"

namespace pixelbay {

struct ConvertSettings;
struct Picture;
class Shell;

// Reads the file at a path into the picture, as Pipeline::ReadPicture does and with its results.
using PictureReader = std::function<std::int32_t(Picture&, const std::string&, FileKind&)>;

// Which of the document's paths the save engine writes: the open file (the Save command), the
// Save As choice, or the temporary file of a conversion.
enum class SaveTarget { Source, Target, Temp };

class Document {
public:
    // Nothing open, both kinds None, no temporary file. The three objects must outlive it.
    Document(Picture& picture, ConvertSettings& settings, Shell& shell);
    // Deletes the temporary file that is still recorded.
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Opens `path`, or asks the Shell for one when there is none. 1 = opened; 0 = nothing
    // opened (cancelled, or neither BMP nor JPEG, reported); negative = the status of a failed
    // BMP read (reported). A cancelled chooser changes nothing, the source kind included.
    // `read`, when given, reads the file in the Pipeline's place (a file read ahead of time).
    std::int32_t Open(const std::optional<std::string>& path, const PictureReader& read = {});
    // Reads lastWrittenPath again as targetKind says. 0 when a JPEG reload failed, else 1.
    // Changes no field of the document.
    std::int32_t Reload();
    // True when a source is open; otherwise reports "No file open yet!".
    bool RequireOpen() const;
    // Creates a new empty file, mode 0600, in the system's temporary directory (TMPDIR is
    // honoured) named `prefix`, a hexadecimal number and ".tmp", and records it in tempPath and
    // lastTempPath; a signal that ends the program removes it. Not reported: when it cannot be
    // made, the writer that later tries the name reports the failure. False in that case.
    bool MakeTempFile(std::string_view prefix);
    // Deletes the file named by lastTempPath, if it still exists, and forgets it.
    void DeleteTempFile();
    // Drops the conversion: deletes its temporary file, as at exit, and sets the target kind
    // back to None, as opening the source left it. The source stays as it is; the front end
    // shows its picture again.
    void Revert();

    // Resizes the document's picture: writes `from` (the picture the conversion shown was made
    // from, or the picture shown when there is none) resized as `request` asks, as the kind
    // saving produces (the target kind, or the source's own kind, which then becomes the target
    // kind), with the settings as they are and no options dialog, into a new temporary file
    // that Reload then shows. From then on every write is made from `from` with the resize (see
    // above), its rows fed in the order they came when it was read, as the converter feeds
    // them; `from` must stay as it is until the resize is dropped.
    // Nonzero when written; a resize whose picture would pass the picture limit is refused
    // first ("The resized picture is too large"). On a failure (reported) the document is as
    // it was: the resize made before, if any, still holds, with its temporary file and the
    // target kind. The caption is not refreshed: the front end does that once it shows the
    // picture of the new size.
    std::int32_t Resize(const ResizeRequest& request, const Picture& from);
    // The resize every write applies; none: the picture shown is written as it is.
    const std::optional<ResizeRequest>& resize() const { return resize_; }

    // The save engine: writes the path `which` names (sourcePath, targetPath or tempPath) as
    // the target kind, the path's ending and the source kind decide: encode, copy the source
    // file, or offer the name with the other extension. After an accepted rename that path
    // holds the offered name. Nonzero when a file was written or copied; lastWrittenPath then
    // names it.
    std::int32_t Save(SaveTarget which, bool askOptions);
    // Asks the Shell for a path (it proposes one first, see ProposeSaveTarget) and saves there.
    // A path named as a firmware file (.h, .xbm, .raw, LVGL's .c and .bin) is exported instead
    // (see ExportFirmware); the document stays as it was, its Save As proposal included.
    std::int32_t SaveAs();
    // Writes the picture shown (or the resize's picture resized) into the firmware file `path`
    // of `kind`, after the Shell's firmware dialog (Cancel: 0, nothing written), under the wait
    // cursor, as pixelbay-convert writes it with the same options: its C names from the file's
    // name. The dialog's choices are kept for the next export, apart from the settings of the
    // JPEG and BMP dialogs. Nonzero when written (lastWrittenPath then names it); failures are
    // reported. Nothing else of the document changes: a firmware file is not a picture the
    // window opens.
    std::int32_t ExportFirmware(const std::string& path, FileKind kind);
    // Deletes the previous temporary file, sets the target kind (kept even when the options
    // dialog is then cancelled), makes a new temporary file and writes it with options asked.
    // While a resize holds, the previous temporary file (the resize's, not saved) is deleted
    // only once the new one is written; when nothing is written the target kind and that file
    // stay as they were, so that Save still writes the resize, and the new file goes.
    std::int32_t ConvertTo(FileKind kind);

    // The writers of the engine: set targetKind first (kept on failure), write the picture with
    // the settings under the Shell's wait cursor. True when written; failures are reported.
    bool SaveJpeg(const std::string& path);
    bool SaveBmp(const std::string& path);
    // Puts `path` with its last three characters replaced by `kindName` into `offered` and asks
    // the user whether to save under that name instead.
    Answer AskRename(const std::string& path, std::string& offered, std::string_view kindName);

    // The Save As proposal: sourcePath with the extension of the target kind (the dot is looked
    // for in the file name only; a name without one gets the extension appended); unchanged
    // when the target kind is None. Written into targetPath.
    void ProposeSaveTarget();

    // File titles of sourcePath (the caption shows it) and targetPath.
    std::string SourceTitle() const;
    std::string TargetTitle() const;

    std::string tempPath;         // the temporary file the current conversion writes
    std::string lastTempPath;     // the temporary file made last; deleted at the next and at exit
    std::string targetPath;       // the last Save As choice or proposal, or accepted rename
    std::string sourcePath;       // the file opened, or the file a save made the new source
    std::string lastWrittenPath;  // the file the last successful save or conversion wrote
    FileKind sourceKind = FileKind::None;  // detected from the content
    FileKind targetKind = FileKind::None;  // what saving produces; None after each Open

private:
    // Encodes into `path` as `kind` under the wait cursor: the picture shown, or the resize's
    // picture resized.
    bool WriteAs(const std::string& path, FileKind kind);
    // Makes a new temporary file for `kind` and runs `write`, which writes it. The temporary
    // file before it is deleted when `write` succeeds; otherwise the new one is deleted and
    // tempPath, lastTempPath and targetKind are as they were. Returns what `write` returned.
    std::int32_t WriteKeepingTemp(FileKind kind, const std::function<std::int32_t()>& write);
    void DropResize();
    // The field that `which` names.
    std::string& PathOf(SaveTarget which);

    Picture& picture_;
    ConvertSettings& settings_;
    Shell& shell_;
    RemoveOnSignal tempOnSignal_;  // lastTempPath, as MakeTempFile recorded it
    std::optional<ResizeRequest> resize_;
    const Picture* resizeFrom_ = nullptr;  // the picture the resize is made from, while it holds
    std::unique_ptr<ConvertSettings> firmware_;  // the firmware dialog's last choices
};

// The file title of a path: the text after its last '/', or the whole path when there is none.
std::string FileTitle(const std::string& path);

// Whether the last three characters of `path` are exactly `kindName` (case-sensitive).
bool EndsInKindName(std::string_view path, std::string_view kindName);

}  // namespace pixelbay
