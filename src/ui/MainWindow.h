// SPDX-License-Identifier: MIT
// MainWindow.h: the one window of the program. Owns the Picture, the ConvertSettings and the
// Document (whose temporary file goes when the window does), carries the menu through which
// every command runs, names the open file in its caption, opens files dropped on it and is the
// Shell through which the Document asks for paths and options. Its status bar tells the size,
// depth and file size of what is shown, how a conversion compares with its source, and the zoom.
//
// What is shown, the conversion or resize it is and the picture it was made from are the
// Document's; the window asks it what to show and what to offer. Show Original puts the picture
// a conversion was made from in the conversion's place in the view, framed as the conversion
// is (turned and resized as it is), at the same zoom and scroll position, and back again;
// Revert has the Document drop the conversion and shows the open file again. A conversion onto
// a palette with appearances can be shown as its panel shows it (Show on Panel: each written
// colour as it looks), and again as written; the status bar says which. Edit's Undo, Redo,
// turns and flips are the Document's steps. Work not saved marks the caption with " *", and is
// asked about before Exit, the close box, Open or a drop would lose it (not when the session
// ends). File > Recent lists the files opened last (RecentFiles).
//
// A command's file work runs beside the window (BackgroundWork): the window keeps repainting,
// shows what is being done when it takes long, and holds off input until the command is done.
//
// A large photo read ahead is shown first as its preview, a reduced decode in the picture's
// size, until the picture itself is read: the view can be zoomed and scrolled meanwhile, but
// nothing that acts on the picture or the file (opening another, saving, converting, comparing)
// is available, and the status bar says that the file is still being read. The picture then
// takes the preview's place at the same zoom and scroll position, with the messages its read
// brought, as a file opened without a preview is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include "image/Picture.h"
#include "ui/BackgroundWork.h"
#include "ui/ElidingLabel.h"
#include "ui/FileChooser.h"
#include "ui/RecentFiles.h"
#include "ui/ResizeDialog.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/ReadAhead.h"
#include "workflow/Shell.h"

class QFrame;
class QLabel;
class QProgressBar;

namespace pixelbay {

class PictureView;

// The caption for a source: "Imagewright 1.01" alone when nothing was opened, else with the
// title and size, and for a BMP source the bit depth. As shown: setWindowTitle treats "[*]"
// specially, so CaptionText's text goes through EscapeCaption first.
QString CaptionText(FileKind sourceKind, const std::string& sourceTitle, std::int32_t width,
                    std::int32_t height, std::int32_t bitDepth);
QString EscapeCaption(const QString& caption);

class MainWindow final : public QMainWindow, public Shell {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The menu commands.
    void OpenCommand();
    void SaveCommand();
    void SaveAsCommand();
    void ConvertToJpeg();
    void ConvertToBmp();
    void ConvertToPng();
    // Asks for the box in the Resize dialog and resizes the picture into it.
    void ResizeCommand();
    // Drops the conversion shown (its temporary file deleted) and shows the open file as it was
    // read; nothing when no conversion is shown or it was saved.
    void RevertCommand();
    // Shows the picture the conversion was made from (`on`), or the conversion again.
    void ShowOriginal(bool on);
    // Shows the conversion as its panel shows it (on) or as written; only for a conversion
    // onto a palette with appearances.
    void ShowOnPanel(bool on);
    // Edit: takes back the last step (a conversion, a resize, a turn or flip), makes it again,
    // or turns or flips the picture, each written as the Document writes its steps.
    void UndoCommand();
    void RedoCommand();
    void TurnCommand(TurnStep turn);
    // The session is ending (the user logs off): the window then closes without asking.
    void EndSession() { sessionEnding_ = true; }
    // Asks "Save changes to NAME before closing?" while a conversion or resize is shown and not
    // saved; Save saves as File > Save does. True when the work may go on: nothing unsaved,
    // Discard, or saved; false on Cancel or when the save wrote nothing.
    bool ConfirmLeavingUnsaved();
    void HelpCommand();
    void AboutCommand();

    // Opens each file from the last to the first, so that the first one stays shown; each
    // failure shows its own messages. Dropped files and the command line come here.
    void OpenFiles(const std::vector<std::string>& paths);
    // A file being read since before the window was made: the first file the window opens
    // takes its picture when it is that file, instead of reading it again.
    void SetReadAhead(std::unique_ptr<ReadAhead> ahead) { readAhead_ = std::move(ahead); }
    // Whether the preview of a file still being read is shown in place of its picture.
    bool previewShown() const { return reading_ != nullptr; }

    // File > Recent: the files opened last (RecentFiles), a missing one grayed, with Remove
    // Missing and Clear List; rebuilt each time it opens.
    QMenu* recentMenu() const { return recentMenu_; }
    void UpdateRecentMenu();

    Document& document() { return document_; }
    Picture& picture() { return picture_; }
    ConvertSettings& settings() { return settings_; }
    FileChooser& chooser() { return chooser_; }
    PictureView* view() const { return view_; }
    // Whether Show Original shows the picture the conversion was made from.
    bool originalShown() const { return originalShown_; }
    // Whether the conversion is shown as its panel shows it.
    bool panelShown() const { return panelShown_; }
    BackgroundWork& work() { return work_; }

    // The status bar's parts: the file shown, the conversion, the zoom; and the busy message
    // with its indicator while long work runs. The first two leave out the middle of their
    // texts where the bar is too narrow, never ", not saved" (fullText has the whole).
    ElidingLabel* fileStatus() const { return fileStatus_; }
    ElidingLabel* conversionStatus() const { return conversionStatus_; }
    QLabel* zoomStatus() const { return zoomStatus_; }
    QProgressBar* busyIndicator() const { return busyIndicator_; }
    // How long a command's file work runs before the status bar says what is being done.
    void setBusyDelay(int ms) { busyTimer_.setInterval(ms); }

    // Shell
    std::optional<std::string> ChooseOpenPath(const std::string& current) override;
    std::optional<std::string> ChooseSavePath(FileKind kind, const std::string& proposal) override;
    bool AskJpegOptions(ConvertSettings& settings) override;
    bool AskBmpOptions(ConvertSettings& settings) override;
    bool AskPngOptions(ConvertSettings& settings) override;
    // Remembers the Resize dialog's values for the next time in the session.
    std::optional<ResizeRequest> AskResize(std::int32_t width, std::int32_t height) override;
    bool AskFirmwareOptions(FileKind kind, ConvertSettings& settings) override;
    void UpdateTitle() override;
    // The caption as UpdateTitle last set it, without the mark of an unsaved change.
    const QString& caption() const { return caption_; }
    std::int32_t RunFileWork(FileWork kind, const std::string& path,
                             const std::function<std::int32_t()>& work) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // One command, from its start to the first paint of its result.
    struct Command {
        QString busyText;      // may hold %1 for the file title, filled in at the first work
        bool workRan = false;  // the picture may have changed
        // Show Original stays on until the command's file work starts, through a dialog the
        // command asks first.
        bool originalStaysShown = false;
    };
    void BuildMenu();
    void BuildStatusBar();
    // False when another command is still running (it then does not start).
    bool BeginCommand(Command& command);
    // Shows the result: the view thawed and told of the new picture (`keepView` after a save or
    // conversion), painted at once, the status bar updated; then the wait cursor goes.
    void EndCommand(bool keepView);
    // `ask`: whether work not saved is asked about first (OpenFiles asks once for all).
    void Open(const std::optional<std::string>& path, bool ask = true);
    // Reads the file (`ahead` when it was read ahead) as the Document opens it, and shows the
    // result; `keepView` after a preview.
    void ReadFile(const std::optional<std::string>& path, ReadAhead* ahead, bool keepView);
    // Waits beside the window for the preview of `ahead`; true when there is one, and the
    // picture is still being read.
    bool WaitForPreview(ReadAhead& ahead);
    // Ends the Open command with the preview of `ahead` shown, and the caption naming its file,
    // until its read is done.
    void ShowPreview(std::unique_ptr<ReadAhead> ahead);
    // The read of the file whose preview is shown has ended: shows the picture.
    void FinishOpening();
    // Enables what acts on the picture or the file unless a preview is shown.
    void UpdateDocumentActions();
    // Save, Save As, a conversion or a resize: the write, and the reload of what it wrote.
    void Write(const QString& busyText, const std::function<std::int32_t()>& write,
               bool originalStaysShown = false);
    // Shows the picture itself in the original's place, when that is shown.
    void HideOriginal();
    // Shows the conversion as written, when it is shown as its panel shows it.
    void HidePanel();
    // The palette with appearances the conversion shown was written onto, when the file keeps
    // its colours in its pixels (BMP or PNG, 8 bits or fewer, not --match written); else null.
    const FixedPalette* PanelPalette() const;
    // A step of Edit: `step` writes it; the picture and caption are shown as it left them.
    void StepCommand(const QString& busyText, const std::function<std::int32_t()>& step);
    // Sets the caption, followed by " *" while a change is not saved.
    void SetCaption(const QString& caption);
    void ShowCaption();
    void ShowBusy();
    void HideBusy();
    void ShowWait();
    void HideWait();
    // "W x H, N-bit, size" for a picture read from `path` as `kind`, whose file has `bytes`;
    // empty for none.
    QString FileStatusText(const Picture& picture, const std::string& path, FileKind kind,
                           std::optional<std::uintmax_t> bytes) const;
    void ShowFileStatus();
    // Enables Show Original, Revert and Resize as the document says they can be done.
    void UpdateComparison();
    void ShowConversionStatus();
    void ShowZoomStatus();

    Picture picture_;
    ConvertSettings settings_;
    FileChooser chooser_;
    bool waitShown_ = false;  // the wait cursor; within a command, kept to its first paint
    Document document_;
    PictureView* view_;
    BackgroundWork work_;
    Command* command_ = nullptr;
    bool closePending_ = false;
    bool sessionEnding_ = false;
    QString caption_;
    QTimer busyTimer_;
    QString busyText_;  // what the status bar says while the work runs long

    std::unique_ptr<ReadAhead> readAhead_;
    // The file whose preview is shown, still being read, and the preview; the caption from
    // before, for a read that fails.
    std::unique_ptr<ReadAhead> reading_;
    Picture preview_;
    QString captionBeforePreview_;
    std::vector<QAction*> documentActions_;  // unavailable while a preview is shown
    bool originalShown_ = false;
    bool panelShown_ = false;
    Picture panelPicture_;  // the conversion as its panel shows it, while it is shown
    // The original framed as the picture shown (Document::FrameOriginal), made the first time
    // Show Original is asked for after a command; whether it is made, and whether it is shown.
    Picture framedOriginal_;
    bool framedMade_ = false;
    bool framedShown_ = false;
    ElidingLabel* fileStatus_;
    QFrame* conversionMark_;  // sets the conversion apart from the file shown
    ElidingLabel* conversionStatus_;
    QLabel* zoomStatus_;
    QProgressBar* busyIndicator_;
    QAction* bestFit_ = nullptr;
    QAction* showOriginal_ = nullptr;
    QAction* showOnPanel_ = nullptr;
    QAction* revert_ = nullptr;
    QAction* resize_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    RecentFiles recent_;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    std::vector<QAction*> turnActions_;
    ResizeChoice resizeChoice_;  // the Resize dialog's last values, for the session
};

}  // namespace pixelbay
