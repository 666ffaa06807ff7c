// MainWindow.h: the one window of the program. Owns the Picture, the ConvertSettings and the
// Document (whose temporary file goes when the window does), carries the menu through which
// every command runs, names the open file in its caption, opens files dropped on it and is the
// Shell through which the Document asks for paths and options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "image/Picture.h"
#include "ui/FileChooser.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"
#include "workflow/Shell.h"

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
    void HelpCommand();
    void AboutCommand();

    // Opens each file from the last to the first, so that the first one stays shown; each
    // failure shows its own messages. Dropped files and the command line come here.
    void OpenFiles(const std::vector<std::string>& paths);

    Document& document() { return document_; }
    Picture& picture() { return picture_; }
    ConvertSettings& settings() { return settings_; }
    FileChooser& chooser() { return chooser_; }
    PictureView* view() const { return view_; }

    // Shell
    std::optional<std::string> ChooseOpenPath(const std::string& current) override;
    std::optional<std::string> ChooseSavePath(FileKind kind,
                                              const std::string& proposal) override;
    bool AskJpegOptions(ConvertSettings& settings) override;
    bool AskBmpOptions(ConvertSettings& settings) override;
    void UpdateTitle() override;
    void BeginWait() override;
    void EndWait() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenu();
    // Shows what the picture holds now.
    void Repaint();
    // After a save or conversion that wrote a file: read it back and show it.
    void ReloadAndRepaint(std::int32_t written);

    Picture picture_;
    ConvertSettings settings_;
    FileChooser chooser_;
    int waits_ = 0;
    Document document_;
    PictureView* view_;
};

}  // namespace pixelbay
