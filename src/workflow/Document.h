// SPDX-License-Identifier: MIT
// Document.h: what is open and what it is to become. Holds the source and target paths and
// kinds, the last file written and the temporary file of the current conversion, and runs
// opening, reload and the save engine. It is also the one record of what is shown: the file
// the picture shown was read from, the conversion or resize it is (and whether it was saved),
// and the picture that conversion was made from; the front end asks it what to show and what
// to offer. Works on the Picture and ConvertSettings it is given and reaches the user only
// through the Shell and the Reporter. Deletes its temporary file when it is destroyed.
//
// A conversion is written from the picture it is made from, never from the picture shown
// after it: once a conversion or resize is shown, every write (the next conversion, a resize,
// Save, Save As) is made from the picture as it was read from its file, through the settings
// (and the resize), as the converter does it in one go. No decoded temporary file comes
// between: a file saved after To Bmp is the bytes pixelbay-convert writes from the open file
// with the same options, and a resize followed by To Bmp writes what the converter's --resize
// with --to bmp writes (where the converter decodes a JPEG reduced for a large reduction, the
// window resizes the whole picture instead). This holds until a save writes the conversion
// into a file (that file is the document's picture from then on), another file is opened, or
// Revert drops it.
//
// What is shown is a row of steps (EditStep), each kept as its settings: conversions, resizes,
// turns and flips. Every write folds the steps done into one command (FoldSteps) and makes it
// from the picture as opened; Undo and Redo move along the row and write again. A save ends the
// row: the file saved is the document's picture from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "image/Reporter.h"
#include "image/ResizePlan.h"
#include "io/SignalCleanup.h"
#include "io/UniqueDescriptor.h"
#include "workflow/ConvertSettings.h"
#include "workflow/FileKind.h"

namespace pixelbay {

class Pipeline;
class Shell;

// Reads the file at a path into the picture, as Pipeline::ReadPicture does and with its results.
using PictureReader = std::function<std::int32_t(Picture&, const std::string&, FileKind&)>;

// Which of the document's paths the save engine writes: the open file (the Save command), the
// Save As choice, or the temporary file of a conversion.
enum class SaveTarget { Source, Target, Temp };

// The conversion (or resize) the picture shown is made of, as the document wrote it.
struct ShownConversion {
    FileKind kind = FileKind::None;  // what was written
    ConvertSettings settings;        // as it was written, the resize in settings.resize
    std::uintmax_t sourceBytes = 0;  // the source file's size when it was made
    std::uintmax_t bytes = 0;        // the file written: the temporary one, then the one saved
    bool saved = false;              // Save or Save As wrote it into a file of the user's
};

// A turn or flip of the picture shown, as Edit offers them.
enum class TurnStep { RotateRight, RotateLeft, FlipHorizontal, FlipVertical };

// One step of the work shown, kept as the settings it was made with, never as a picture: a
// conversion (the kind and the options chosen), a resize (the box) or a turn or flip.
struct EditStep {
    enum class What { Convert, Resize, Turn };
    What what = What::Convert;
    FileKind kind = FileKind::None;  // Convert
    ConvertSettings settings;        // Convert: the options as chosen, no resize and no turn
    ResizeRequest resize;            // Resize: the box, as asked of the picture then shown
    TurnStep turn = TurnStep::RotateRight;
};

// What a row of steps makes of a picture of its own kind, as the converter makes it in one
// command: the kind and the settings, the resize and the turn among them.
struct StepsMade {
    FileKind kind = FileKind::None;
    ConvertSettings settings;
    bool converted = false;  // a conversion is among the steps; else the picture's own options
};

// The options that write a picture again as it is: as a BMP of its own depth (24 bits for a
// 32-bit file), as a JPEG of its own components at the quality and progression of `current`,
// the last JPEG options chosen, or as a PNG with the converter's defaults. No resize, no turn.
ConvertSettings OwnSettings(const Picture& picture, FileKind kind, const ConvertSettings& current);

// The steps folded into one command, from a picture of `kind` whose own options are `own`: the
// last conversion's kind and options (the picture's own without one), the last resize, every
// turn and flip in order. A quarter turn after a resize turns its box with the picture, so that
// the resize still gives what it gave before the turn, turned.
StepsMade FoldSteps(const std::vector<EditStep>& steps, std::size_t count, FileKind kind,
                    const ConvertSettings& own);

// The picture a conversion shown was made from, as it was read from its file.
struct OriginalPicture {
    Picture picture;  // no pixels while no conversion keeps one
    std::string path;
    FileKind kind = FileKind::None;
    std::optional<std::uintmax_t> bytes;  // its file's size when it was kept
};
// Removes the temporary files of conversions that windows killed before they could delete
// them (see RemoveStaleTemporaryFiles: ours by name, owner, mode and content, and locked by no
// live window). Called once by the window program at start.
void RemoveStaleWindowTemporaryFiles();

class Document {
public:
    // Nothing open, both kinds None, no temporary file. The three objects must outlive it; the
    // picture is the one shown, which opening, Reload and Revert replace.
    Document(Picture& picture, ConvertSettings& settings, Shell& shell);
    // Deletes the temporary file that is still recorded.
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Opens `path`, or asks the Shell for one when there is none. 1 = opened; 0 = nothing
    // opened (cancelled, or neither BMP nor JPEG, reported); negative = the status of a failed
    // BMP read (reported). A cancelled chooser changes nothing, the source kind included; any
    // read drops the conversion shown and the picture it was made from.
    // `read`, when given, reads the file in the Pipeline's place (a file read ahead of time).
    std::int32_t Open(const std::optional<std::string>& path, const PictureReader& read = {});
    // Reads lastWrittenPath again as targetKind says. 0 when a JPEG or PNG reload failed, else
    // 1. Changes no field of the record; when the read leaves no picture, nothing is shown.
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
    // Drops the conversion not saved: deletes its temporary file, as at exit, sets the target
    // kind back to None, as opening the source left it, and puts the picture it was made from
    // back in the picture shown. Nothing while CanRevert is false.
    void Revert();

    // Resizes the document's picture: asks the Shell for the box (the Resize dialog, given the
    // size of the picture resized), then writes the picture a conversion is made from (see
    // ConversionSource) resized so, as the kind saving produces (the target kind, or the
    // source's own kind, which then becomes the target kind), with the settings as they are and
    // no options dialog, into a new temporary file that Reload then shows. From then on every
    // write is made from that picture with the resize (see above), as the converter makes it.
    // Nonzero when written; 0 on Cancel, changing nothing; a resize whose picture would pass
    // the picture limit is refused first ("The resized picture is too large"). On a failure
    // (reported) the document is as it was: the resize made before, if any, still holds, with
    // its temporary file and the target kind. The caption is not refreshed: the front end does
    // that once it shows the picture of the new size.
    std::int32_t Resize();
    // The resize every write applies; none: the picture is written as it is.
    const std::optional<ResizeRequest>& resize() const { return resize_; }

    // Turns or flips the document's picture: writes the picture a conversion is made from with
    // the steps done and this one, as Resize does (no dialog). Nonzero when written; on a
    // failure (reported) the document is as it was.
    std::int32_t Turn(TurnStep turn);

    // The steps shown, each a conversion, a resize or a turn made by ConvertTo, Resize or Turn
    // since the picture was opened or last saved: the first stepsDone() of them are in what is
    // shown, the rest were undone and can be made again. Saving, Revert and opening drop them.
    const std::vector<EditStep>& steps() const { return steps_; }
    std::size_t stepsDone() const { return done_; }
    bool CanUndo() const { return done_ > 0 && CanRevert(); }
    bool CanRedo() const { return done_ < steps_.size() && CanResize(); }
    // Takes the last step back: the picture a conversion is made from is written again with the
    // steps before it into a new temporary file, as the converter writes them in one command,
    // and Reload shows it; with no step before it the picture as opened is shown, as Revert
    // shows it, the steps kept for Redo. Nonzero when done; 0 when there is nothing to undo or
    // the write failed (reported), the document then as it was.
    std::int32_t Undo();
    // Makes the next step undone again, as Undo writes; 0 when there is none.
    std::int32_t Redo();
    // What the steps done make, from the picture a conversion is made from.
    StepsMade Made() const;
    // The picture a conversion is made from, framed as the picture shown is: turned and resized
    // (cropped for cover, padded for pad) as the steps done do it, its colours as they are,
    // for comparing in place. False, with `framed` emptied, when the steps neither turn nor
    // resize it, or it could not be made (reported): the original is then shown as it is.
    bool FrameOriginal(Picture& framed) const;
    // Whether what is shown is a conversion or resize not yet saved, which closing, opening
    // another file or dropping one would lose.
    bool Unsaved() const { return conversion_ && !conversion_->saved; }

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

    // The writers of the engine: set targetKind first (kept on failure), write the picture a
    // conversion is made from with the settings under the Shell's wait cursor. True when
    // written; failures are reported.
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

    // The record.
    const std::string& tempPath() const { return tempPath_; }
    const std::string& lastTempPath() const { return lastTempPath_; }
    const std::string& targetPath() const { return targetPath_; }
    const std::string& sourcePath() const { return sourcePath_; }
    const std::string& lastWrittenPath() const { return lastWrittenPath_; }
    FileKind sourceKind() const { return sourceKind_; }
    FileKind targetKind() const { return targetKind_; }
    // Fields of the record set as they are, for a state that the operations above do not make
    // in one step (a test starting from one); nothing else follows them.
    void SetSourcePath(std::string path) { sourcePath_ = std::move(path); }
    void SetTargetPath(std::string path) { targetPath_ = std::move(path); }
    void SetTempPath(std::string path) { tempPath_ = std::move(path); }
    void SetSourceKind(FileKind kind) { sourceKind_ = kind; }
    void SetTargetKind(FileKind kind) { targetKind_ = kind; }

    // What is shown. The picture shown was read from shownPath as shownKind (empty and None
    // when there is no picture); while a conversion or resize is shown, conversion() says what
    // it is and whether it was saved, and original() holds the picture it was made from (also
    // once it was saved, for comparing). Between a conversion made from the picture shown and
    // the Reload that shows it, that picture is still the one shown, and original() has its
    // path and kind but not yet its pixels.
    const std::string& shownPath() const { return shownPath_; }
    FileKind shownKind() const { return shownKind_; }
    const std::optional<ShownConversion>& conversion() const { return conversion_; }
    const OriginalPicture& original() const { return original_; }
    // The picture a conversion, a resize or a save is made from: the one it was made from
    // while a conversion not saved is shown, else the picture shown.
    const Picture& ConversionSource() const;
    // What the front end may offer: comparing with the original while one is kept, dropping
    // the conversion while it is not saved, resizing while a picture is open.
    bool CanShowOriginal() const { return OriginalKept(); }
    bool CanRevert() const;
    bool CanResize() const;

private:
    // Encodes into `path` as `kind` under the wait cursor: the picture a conversion is made
    // from, resized while a resize holds.
    bool WriteAs(const std::string& path, FileKind kind);
    // The reader and the writer of the document's pictures, the two places where a picture
    // meets a file.
    std::int32_t ReadPicture(const std::string& path, FileKind& kind, const PictureReader& read);
    // Writes a built road into the file at `path` as file work; the temporary file keeps its
    // lock.
    bool WriteRoad(Pipeline& road, const std::string& path);
    bool WritePictureFile(const Picture& picture, const std::string& path, FileKind kind,
                          const ConvertSettings& settings);
    // Makes a new temporary file for `kind` and runs `write`, which writes it. The temporary
    // file before it is deleted when `write` succeeds; otherwise the new one is deleted and
    // tempPath, lastTempPath and targetKind are as they were. Returns what `write` returned.
    std::int32_t WriteKeepingTemp(FileKind kind, const std::function<std::int32_t()>& write);
    // After a conversion or resize: what is shown from now on, when `written` (made as
    // `made` says), and the conversion before when it is gone.
    void EndConversion(std::int32_t written, const StepsMade& made);
    // Writes the picture a conversion is made from with the first `count` steps into a new
    // temporary file, as Resize writes; the steps done become `count` when written.
    std::int32_t WriteSteps(std::size_t count);
    // What the first `count` steps make of the picture a conversion is made from.
    StepsMade MadeBy(std::size_t count) const;
    // The kind of the picture a conversion is made from.
    FileKind ConversionSourceKind() const;
    // The steps from `done_` on are dropped and `step` done after the others.
    void AddStep(const EditStep& step);
    // Drops the conversion shown as Revert does, the steps kept.
    void DropConversion();
    // After a successful save or copy of the picture shown into lastWrittenPath.
    void EndSave();
    void DropResize();
    // Whether the picture a conversion was made from is kept: in original_, or still shown.
    bool OriginalKept() const;
    // The field that `which` names.
    std::string& PathOf(SaveTarget which);

    Picture& picture_;
    ConvertSettings& settings_;
    Shell& shell_;
    std::string tempPath_;         // the temporary file the current conversion writes
    std::string lastTempPath_;     // the temporary file made last; deleted at the next and at exit
    std::string targetPath_;       // the last Save As choice or proposal, or accepted rename
    std::string sourcePath_;       // the file opened, or the file a save made the new source
    std::string lastWrittenPath_;  // the file the last successful save or conversion wrote
    FileKind sourceKind_ = FileKind::None;  // detected from the content
    FileKind targetKind_ = FileKind::None;  // what saving produces; None after each Open
    RemoveOnSignal tempOnSignal_;           // lastTempPath, as MakeTempFile recorded it
    // A lock on lastTempPath's file while it is ours, so that a window started later can tell
    // it from one a killed window left (see RemoveStaleTemporaryFiles).
    UniqueDescriptor tempLock_;
    std::optional<ResizeRequest> resize_;  // the resize of the steps done
    std::vector<EditStep> steps_;
    std::size_t done_ = 0;
    bool converting_ = false;  // ConvertTo's write: the steps done and the conversion chosen
    std::string shownPath_;
    FileKind shownKind_ = FileKind::None;
    std::optional<ShownConversion> conversion_;
    OriginalPicture original_;
    bool originalIsShown_ = false;  // original_'s picture is still picture_, until Reload
    std::unique_ptr<ConvertSettings> firmware_;  // the firmware dialog's last choices
};

// The file title of a path: the text after its last '/', or the whole path when there is none.
std::string FileTitle(const std::string& path);

// Whether the last three characters of `path` are exactly `kindName` (case-sensitive).
bool EndsInKindName(std::string_view path, std::string_view kindName);

}  // namespace pixelbay
