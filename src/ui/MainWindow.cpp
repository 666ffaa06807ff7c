// SPDX-License-Identifier: MIT
#include "ui/MainWindow.h"

#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>

#include "image/Reporter.h"
#include "quantize/PanelAppearance.h"
#include "ui/AboutDialog.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/PictureView.h"
#include "ui/StatusTexts.h"

namespace pixelbay {
namespace {

const QString ProgramCaption = QStringLiteral("Imagewright 1.01");

// Work that ends sooner than this leaves the status bar alone.
constexpr int BusyDelayMs = 500;

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return files;
}

std::optional<std::uintmax_t> FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

// A copy of the picture, with what its file said beside the pixels; without its pixels when
// there is no memory for them.
Picture CopyOf(const Picture& picture) {
    Picture copy;
    copy.sourceBitDepth = picture.sourceBitDepth;
    copy.info = picture.info;
    const std::span<const std::uint8_t> bytes = picture.View();
    if (!picture.pixels || bytes.empty()) return copy;
    copy.pixels = AllocateBlock(bytes.size());
    if (!copy.pixels) return copy;
    std::memcpy(copy.pixels.get(), bytes.data(), bytes.size());
    copy.width = picture.width;
    copy.height = picture.height;
    return copy;
}

QAction* AddAction(QMenu* menu, const QString& text, const char* name,
                   const QList<QKeySequence>& keys = {}) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    return action;
}

}  // namespace

QString CaptionText(FileKind sourceKind, const std::string& sourceTitle, std::int32_t width,
                    std::int32_t height, std::int32_t bitDepth) {
    const QString title = QFile::decodeName(sourceTitle.c_str());
    if (sourceKind == FileKind::Bmp) {
        return QStringLiteral("%1 - %2 (%3 X %4 - %5bit)")
            .arg(ProgramCaption, title)
            .arg(width)
            .arg(height)
            .arg(bitDepth);
    }
    return QStringLiteral("%1 - %2 (%3 X %4)").arg(ProgramCaption, title).arg(width).arg(height);
}

QString EscapeCaption(const QString& caption) {
    QString escaped = caption;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      document_(picture_, settings_, *this),
      view_(new PictureView(picture_)),
      work_(this) {
    setWindowTitle(ProgramCaption);
    setWindowIcon(PixelbayIcon());
    setCentralWidget(view_);
    view_->setFocus();
    BuildMenu();
    BuildStatusBar();
    setAcceptDrops(true);
    busyTimer_.setSingleShot(true);
    busyTimer_.setInterval(BusyDelayMs);
    connect(&busyTimer_, &QTimer::timeout, this, &MainWindow::ShowBusy);
    connect(view_, &PictureView::zoomChanged, this, &MainWindow::ShowZoomStatus);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(screen->availableSize() * 2 / 3);
    }
}

// The Document goes with the window, deleting the temporary file of the last conversion.
MainWindow::~MainWindow() {
    // No notice may come in while the window goes; the read is waited for as it goes.
    if (reading_) reading_->NotifyWhenDone({});
    HideWait();
}

void MainWindow::BuildMenu() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = AddAction(file, tr("&Open..."), "open", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    connect(open, &QAction::triggered, this, &MainWindow::OpenCommand);
    file->addSeparator();
    QAction* save = AddAction(file, tr("&Save"), "save", {QKeySequence(Qt::CTRL | Qt::Key_S)});
    connect(save, &QAction::triggered, this, &MainWindow::SaveCommand);
    QAction* saveAs = AddAction(file, tr("Save &As..."), "saveAs",
                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    connect(saveAs, &QAction::triggered, this, &MainWindow::SaveAsCommand);
    revert_ = AddAction(file, tr("Re&vert"), "revert");
    connect(revert_, &QAction::triggered, this, &MainWindow::RevertCommand);
    file->addSeparator();
    // Printing is not offered: both items stay gray.
    AddAction(file, tr("P&rint Setup..."), "printSetup")->setEnabled(false);
    AddAction(file, tr("&Print..."), "print")->setEnabled(false);
    file->addSeparator();
    connect(AddAction(file, tr("E&xit"), "exit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}),
            &QAction::triggered, this, &MainWindow::close);

    QMenu* convert = menuBar()->addMenu(tr("&Convert"));
    QAction* toJpeg = AddAction(convert, tr("To &Jpeg Format..."), "toJpeg");
    connect(toJpeg, &QAction::triggered, this, &MainWindow::ConvertToJpeg);
    QAction* toBmp = AddAction(convert, tr("To &Bmp Format..."), "toBmp");
    connect(toBmp, &QAction::triggered, this, &MainWindow::ConvertToBmp);
    convert->addSeparator();
    resize_ = AddAction(convert, tr("&Resize..."), "resize", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(resize_, &QAction::triggered, this, &MainWindow::ResizeCommand);
    documentActions_ = {open, save, saveAs, toJpeg, toBmp};

    // The keys desktop image viewers use; Ctrl+= is Ctrl++ without Shift.
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QList<QKeySequence> zoomIn = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    if (!zoomIn.contains(QKeySequence(Qt::CTRL | Qt::Key_Equal))) {
        zoomIn << QKeySequence(Qt::CTRL | Qt::Key_Equal);
    }
    connect(AddAction(view, tr("Zoom &In"), "zoomIn", zoomIn), &QAction::triggered, view_,
            &PictureView::ZoomIn);
    // O is Show Original's.
    connect(AddAction(view, tr("Zoom O&ut"), "zoomOut",
                      QKeySequence::keyBindings(QKeySequence::ZoomOut)),
            &QAction::triggered, view_, &PictureView::ZoomOut);
    connect(AddAction(view, tr("&Actual Size"), "actualSize", {QKeySequence(Qt::CTRL | Qt::Key_0)}),
            &QAction::triggered, view_, &PictureView::ActualSize);
    bestFit_ = AddAction(view, tr("Best &Fit"), "bestFit", {QKeySequence(Qt::Key_F)});
    bestFit_->setCheckable(true);
    connect(bestFit_, &QAction::triggered, view_, &PictureView::SetBestFit);
    view->addSeparator();
    // Backslash, as photo editors compare before and after.
    showOriginal_ =
        AddAction(view, tr("Show &Original"), "showOriginal", {QKeySequence(Qt::Key_Backslash)});
    showOriginal_->setCheckable(true);
    connect(showOriginal_, &QAction::triggered, this, &MainWindow::ShowOriginal);
    showOnPanel_ = AddAction(view, tr("Show on &Panel"), "showOnPanel", {QKeySequence(Qt::Key_P)});
    showOnPanel_->setCheckable(true);
    connect(showOnPanel_, &QAction::triggered, this, &MainWindow::ShowOnPanel);
    UpdateComparison();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(AddAction(help, tr("&Help..."), "help", {QKeySequence(Qt::Key_F1)}),
            &QAction::triggered, this, &MainWindow::HelpCommand);
    connect(AddAction(help, tr("&About..."), "about"), &QAction::triggered, this,
            &MainWindow::AboutCommand);
}

void MainWindow::BuildStatusBar() {
    fileStatus_ = new QLabel;
    fileStatus_->setObjectName("fileStatus");
    conversionStatus_ = new QLabel;
    conversionStatus_->setObjectName("conversionStatus");
    zoomStatus_ = new QLabel;
    zoomStatus_->setObjectName("zoomStatus");
    busyIndicator_ = new QProgressBar;
    busyIndicator_->setObjectName("busyIndicator");
    busyIndicator_->setRange(0, 0);  // busy, with no measure of how far
    busyIndicator_->setMaximumWidth(120);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->hide();
    conversionMark_ = new QFrame;
    conversionMark_->setFrameShape(QFrame::VLine);
    conversionMark_->setFrameShadow(QFrame::Sunken);
    conversionMark_->hide();
    statusBar()->addWidget(fileStatus_);
    statusBar()->addWidget(conversionMark_);
    statusBar()->addWidget(conversionStatus_, 1);
    statusBar()->addPermanentWidget(busyIndicator_);
    statusBar()->addPermanentWidget(zoomStatus_);
    ShowZoomStatus();
}

bool MainWindow::BeginCommand(Command& command) {
    if (command_ != nullptr || work_.running() || reading_) return false;
    // Every command works on the conversion, and shows it as written.
    if (originalShown_) ShowOriginal(false);
    if (panelShown_) ShowOnPanel(false);
    command_ = &command;
    return true;
}

void MainWindow::EndCommand(bool keepView) {
    busyTimer_.stop();
    HideBusy();
    view_->Thaw();
    if (command_->workRan) view_->PictureChanged(keepView);
    view_->viewport()->repaint();  // the result's first paint, still under the wait cursor
    ShowFileStatus();
    ShowConversionStatus();
    HideWait();
    command_ = nullptr;
    UpdateComparison();
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void MainWindow::Open(const std::optional<std::string>& path) {
    Command command{tr("Opening %1...")};
    if (!BeginCommand(command)) return;
    // Only the first file opened can be the one read ahead.
    std::unique_ptr<ReadAhead> ahead = std::move(readAhead_);
    if (ahead && !(path && *path == ahead->path())) ahead.reset();
    if (ahead && WaitForPreview(*ahead)) {
        ShowPreview(std::move(ahead));
        return;
    }
    ReadFile(path, ahead.get(), false);
}

void MainWindow::ReadFile(const std::optional<std::string>& path, ReadAhead* ahead, bool keepView) {
    PictureReader read;
    if (ahead != nullptr) {
        read = [ahead](Picture& picture, const std::string&, FileKind& kind) {
            return ahead->Take(picture, kind);
        };
    }
    const bool afterPreview = view_->previewShown();
    const std::int32_t result = document_.Open(path, read);
    const bool shown = result == 1 && picture_.pixels;
    // The preview named the file; a file that cannot be opened leaves the caption as it was.
    if (afterPreview && result != 1) setWindowTitle(captionBeforePreview_);
    if (command_->workRan) {  // a file was read: the picture is a new one, or none
        conversion_.reset();
        original_ = Original{};
        shownPath_ = shown ? document_.sourcePath : std::string();
        shownKind_ = shown ? document_.sourceKind : FileKind::None;
    }
    if (view_->previewShown()) {
        view_->ShowPicture(picture_);  // at the preview's zoom and scroll position
        preview_ = Picture{};
    }
    EndCommand(keepView && shown);
}

bool MainWindow::WaitForPreview(ReadAhead& ahead) {
    return RunFileWork(FileWork::Read, ahead.path(),
                       [&ahead] { return ahead.WaitForPreview() ? 1 : 0; }) == 1;
}

void MainWindow::ShowPreview(std::unique_ptr<ReadAhead> ahead) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    ahead->TakePreview(preview_, width, height);
    reading_ = std::move(ahead);
    busyTimer_.stop();
    view_->Thaw();
    view_->ShowPreview(preview_, width, height);
    // Named as it will be once opened: only a JPEG file has a preview, and the size is the
    // picture's.
    captionBeforePreview_ = windowTitle();
    setWindowTitle(
        EscapeCaption(CaptionText(FileKind::Jpeg, FileTitle(reading_->path()), width, height, 0)));
    view_->viewport()->repaint();  // the first paint, as soon as there is something to show
    // Nothing in the status bar may pass for the picture's: it says the file is being read.
    fileStatus_->clear();
    conversionMark_->hide();
    conversionStatus_->clear();
    busyText_ = command_->busyText;
    ShowBusy();
    HideWait();
    command_ = nullptr;
    UpdateDocumentActions();
    UpdateComparison();
    reading_->NotifyWhenDone([this] {
        QMetaObject::invokeMethod(this, &MainWindow::FinishOpening, Qt::QueuedConnection);
    });
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void MainWindow::FinishOpening() {
    if (!reading_ || !reading_->Done()) return;
    std::unique_ptr<ReadAhead> ahead = std::move(reading_);
    Command command{tr("Opening %1...")};
    if (!BeginCommand(command)) {
        // Not expected: every command waits for the picture.
        reading_ = std::move(ahead);
        QTimer::singleShot(50, this, &MainWindow::FinishOpening);
        return;
    }
    ahead->NotifyWhenDone({});
    UpdateDocumentActions();
    ReadFile(ahead->path(), ahead.get(), true);
}

void MainWindow::UpdateDocumentActions() {
    for (QAction* action : documentActions_) action->setEnabled(!reading_);
}

void MainWindow::Write(const QString& busyText, bool converting,
                       const std::function<std::int32_t()>& write) {
    Command command{busyText};
    if (!BeginCommand(command)) return;
    const bool open = !document_.sourcePath.empty();
    // A conversion is made from the picture shown. That is its source's picture unless it is
    // an unsaved conversion itself, whose source is kept already. It is kept for Show Original
    // and Revert as it is now: a writer may change it (a grey 24-bit BMP is made in place). It
    // is kept before the write, which a resize makes from it; when nothing is written the one
    // kept before comes back.
    std::optional<Original> before;
    if (converting && open && (!original_.picture.pixels || (conversion_ && conversion_->saved))) {
        before = std::move(original_);
        original_ = Original{CopyOf(picture_), shownPath_, shownKind_,
                             FileStatusText(picture_, shownPath_, shownKind_)};
    }
    const std::int32_t widthBefore = picture_.width, heightBefore = picture_.height;
    const std::int32_t written = write();
    if (written == 0 && before) original_ = std::move(*before);
    if (written != 0) {
        document_.Reload();
        shownPath_ = document_.lastWrittenPath;
        shownKind_ =
            document_.targetKind != FileKind::None ? document_.targetKind : document_.sourceKind;
        if (!picture_.pixels) shownPath_.clear();
        // The caption names the picture's size, which a resize changes.
        if (picture_.width != widthBefore || picture_.height != heightBefore) UpdateTitle();
    }
    if (converting && open) {
        // The conversion before is gone with its temporary file, whatever became of this one,
        // unless nothing was written and it is still there: saved (the open file is that
        // picture), or still the file last written, which the document keeps when a resize
        // fails, and while a resize holds, until a new file is written.
        const bool stillThere =
            written == 0 && conversion_ &&
            (conversion_->saved || (!document_.lastTempPath.empty() &&
                                    document_.lastWrittenPath == document_.lastTempPath));
        if (!stillThere) conversion_.reset();
        if (written != 0) {
            QString what = ConversionText(document_.targetKind, settings_);
            if (const auto& resize = document_.resize()) {
                what += QStringLiteral(", ") + ResizeText(*resize, picture_.width, picture_.height);
            }
            conversion_ = Conversion{what, FileSize(document_.sourcePath).value_or(0),
                                     FileSize(document_.lastWrittenPath).value_or(0), false};
            const FixedPalette& palette = settings_.palette;
            if (document_.targetKind == FileKind::Bmp && palette.count > 0 && palette.appears &&
                !settings_.matchWritten && settings_.bitsPerPixel <= 8) {
                conversion_->panel = palette;
            }
        }
    } else if (written != 0 && conversion_) {
        conversion_->saved = true;
        conversion_->bytes = FileSize(document_.lastWrittenPath).value_or(conversion_->bytes);
    } else if (written != 0) {
        original_ = Original{};  // what was shown is saved: the open file is that picture now
    }
    EndCommand(true);
}

void MainWindow::OpenCommand() { Open(std::nullopt); }

void MainWindow::SaveCommand() {
    Write(tr("Saving %1..."), false, [this] { return document_.Save(SaveTarget::Source, false); });
}

void MainWindow::SaveAsCommand() {
    Write(tr("Saving %1..."), false, [this] { return document_.SaveAs(); });
}

void MainWindow::ConvertToJpeg() {
    Write(tr("Converting to JPEG..."), true,
          [this] { return document_.ConvertTo(FileKind::Jpeg); });
}

void MainWindow::ConvertToBmp() {
    Write(tr("Converting to BMP..."), true, [this] { return document_.ConvertTo(FileKind::Bmp); });
}

void MainWindow::ResizeCommand() {
    if (!resize_->isEnabled() || command_ != nullptr || work_.running() || reading_) return;
    // Show Original stays on through the dialog: the command turns it off once it runs.
    const Picture& source = ConversionSource();
    const std::optional<ResizeRequest> request = AskResize(source.width, source.height);
    if (!request) return;
    // Write keeps the picture shown as the source first, when it is the one resized.
    Write(tr("Resizing..."), true,
          [this, box = *request] { return document_.Resize(box, original_.picture); });
}

const Picture& MainWindow::ConversionSource() const {
    const bool kept = original_.picture.pixels && !(conversion_ && conversion_->saved);
    return kept ? original_.picture : picture_;
}

void MainWindow::RevertCommand() {
    if (!revert_->isEnabled()) return;
    Command command;
    if (!BeginCommand(command)) return;
    document_.Revert();
    picture_ = std::move(original_.picture);
    shownPath_ = original_.path;
    shownKind_ = original_.kind;
    original_ = Original{};
    conversion_.reset();
    UpdateTitle();
    command.workRan = true;  // the picture changed
    EndCommand(true);
}

void MainWindow::ShowOriginal(bool on) {
    if (command_ != nullptr || work_.running() || reading_) {
        UpdateComparison();  // the check mark stays as it was
        return;
    }
    if (on && panelShown_) {
        panelShown_ = false;
        panelPicture_.Release();
        ShowConversionStatus();
    }
    originalShown_ = on && original_.picture.pixels;
    view_->ShowPicture(originalShown_ ? original_.picture : picture_);
    ShowFileStatus();
    UpdateComparison();
}

void MainWindow::ShowOnPanel(bool on) {
    if (command_ != nullptr || work_.running() || reading_ || !conversion_ || !conversion_->panel ||
        !picture_.pixels) {
        panelShown_ = false;
        UpdateComparison();
        return;
    }
    if (on && originalShown_) {
        originalShown_ = false;
        ShowFileStatus();
    }
    panelPicture_.Release();
    if (on) {
        panelPicture_ = CopyOf(picture_);
        panelPicture_.pixels = PanelLook(picture_.View(), *conversion_->panel);
    }
    panelShown_ = on && panelPicture_.pixels;
    view_->ShowPicture(panelShown_ ? panelPicture_ : picture_);
    ShowConversionStatus();
    UpdateComparison();
}

void MainWindow::UpdateComparison() {
    const bool kept = original_.picture.pixels != nullptr && !reading_;
    showOriginal_->setEnabled(kept);
    showOriginal_->setChecked(originalShown_);
    showOnPanel_->setEnabled(conversion_ && conversion_->panel && picture_.pixels && !reading_);
    showOnPanel_->setChecked(panelShown_);
    revert_->setEnabled(kept && !(conversion_ && conversion_->saved));
    resize_->setEnabled(picture_.pixels != nullptr && !document_.sourcePath.empty() && !reading_);
}

void MainWindow::HelpCommand() { Reporter{}.Report("Help not yet implemented!"); }

void MainWindow::AboutCommand() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::OpenFiles(const std::vector<std::string>& paths) {
    if (command_ != nullptr || work_.running() || reading_) {
        // Dropped while another command runs or a file is read: opened once it is done, not
        // lost.
        QTimer::singleShot(50, this, [this, paths] { OpenFiles(paths); });
        return;
    }
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        Open(*path);
        if (reading_ && path + 1 != paths.rend()) {
            // The preview of this one is shown: the files before it once it is read.
            const std::vector<std::string> rest(paths.begin(), std::prev(path.base()));
            QTimer::singleShot(50, this, [this, rest] { OpenFiles(rest); });
            return;
        }
    }
}

std::optional<std::string> MainWindow::ChooseOpenPath(const std::string& current) {
    return chooser_.ChooseOpen(this, current);
}

std::optional<std::string> MainWindow::ChooseSavePath(FileKind kind, const std::string& proposal) {
    return chooser_.ChooseSave(this, kind, proposal);
}

bool MainWindow::AskJpegOptions(ConvertSettings& settings) {
    JpegOptionsDialog dialog(settings, this);
    return dialog.exec() == QDialog::Accepted;
}

bool MainWindow::AskBmpOptions(ConvertSettings& settings) {
    BmpOptionsDialog dialog(settings, this);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<ResizeRequest> MainWindow::AskResize(std::int32_t width, std::int32_t height) {
    ResizeDialog dialog(resizeChoice_, width, height, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.request();
}

void MainWindow::UpdateTitle() {
    setWindowTitle(
        EscapeCaption(CaptionText(document_.sourceKind, document_.SourceTitle(), picture_.width,
                                  picture_.height, picture_.sourceBitDepth)));
}

void MainWindow::ShowWait() {
    if (waitShown_) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    waitShown_ = true;
}

void MainWindow::HideWait() {
    if (!waitShown_) return;
    QGuiApplication::restoreOverrideCursor();
    waitShown_ = false;
}

// Every kind of work shows the wait cursor, writers as the design asks and reading and copying
// too: all of it runs in the background with the window's input held off.
std::int32_t MainWindow::RunFileWork(FileWork, const std::string& path,
                                     const std::function<std::int32_t()>& work) {
    if (work_.running()) return work();  // one piece at a time; not expected to happen
    ShowWait();
    busyText_ = tr("Working...");
    if (command_ != nullptr) {
        command_->workRan = true;
        if (command_->busyText.contains(QStringLiteral("%1"))) {
            command_->busyText = command_->busyText.arg(QFile::decodeName(FileTitle(path).c_str()));
        }
        busyText_ = command_->busyText;
    }
    // Hold the view still while the picture may change beside it, and repaint the window as
    // it stands, where a dialog was a moment ago, before the work starts.
    const bool thawAfter = command_ == nullptr && !view_->frozen();
    view_->Freeze();
    repaint();
    if (busyTimer_.interval() <= 0) {
        ShowBusy();
    } else if (!busyTimer_.isActive() && busyIndicator_->isHidden()) {
        busyTimer_.start();
    }
    const std::int32_t result = work_.Run(path, work);
    if (command_ == nullptr) {
        busyTimer_.stop();
        HideBusy();
    }
    if (thawAfter) view_->Thaw();
    // Within a command the cursor stays until the result's first paint (EndCommand).
    if (command_ == nullptr) HideWait();
    return result;
}

void MainWindow::ShowBusy() {
    busyIndicator_->show();
    statusBar()->showMessage(busyText_);
}

void MainWindow::HideBusy() {
    statusBar()->clearMessage();
    busyIndicator_->hide();
}

QString MainWindow::FileStatusText(const Picture& picture, const std::string& path,
                                   FileKind kind) const {
    if (!picture.pixels || path.empty()) return {};
    QString text = QStringLiteral("%1 x %2").arg(picture.width).arg(picture.height);
    int bits = 0;
    if (kind == FileKind::Bmp) bits = picture.sourceBitDepth;
    if (kind == FileKind::Jpeg) bits = 8 * JpegComponentCount(path);
    if (bits > 0) text += QStringLiteral(", %1-bit").arg(bits);
    if (const auto size = FileSize(path)) text += QStringLiteral(", ") + FileSizeText(*size);
    if (const QString photo = PhotoText(picture.info); !photo.isEmpty()) {
        text += QStringLiteral(", ") + photo;
    }
    return text;
}

void MainWindow::ShowFileStatus() {
    if (originalShown_) {
        fileStatus_->setText(tr("Original: %1").arg(original_.status));
        return;
    }
    fileStatus_->setText(FileStatusText(picture_, shownPath_, shownKind_));
}

void MainWindow::ShowConversionStatus() {
    conversionMark_->setVisible(conversion_.has_value());
    if (!conversion_) {
        conversionStatus_->clear();
        return;
    }
    QString text = QStringLiteral("%1: %2 (source %3)")
                       .arg(conversion_->what, FileSizeText(conversion_->bytes),
                            FileSizeText(conversion_->sourceBytes));
    if (!conversion_->saved) text += tr(", not saved");
    if (conversion_->panel) {
        text += panelShown_ ? tr(" - shown as the panel shows it") : tr(" - shown as written");
    }
    conversionStatus_->setText(text);
}

void MainWindow::ShowZoomStatus() {
    zoomStatus_->setText(ZoomText(view_->zoom(), view_->bestFit()));
    bestFit_->setChecked(view_->bestFit());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (command_ != nullptr || work_.running()) {
        closePending_ = true;  // closed when the command is done, never under its work
        event->ignore();
        return;
    }
    if (originalShown_) ShowOriginal(false);
    if (reading_) {
        // The picture being read is not wanted any more; its read ends as the window goes.
        reading_->NotifyWhenDone({});
        reading_.reset();
        view_->ShowPicture(picture_);
        preview_ = Picture{};
        setWindowTitle(captionBeforePreview_);  // the file was not opened
        HideBusy();
        UpdateDocumentActions();
    }
    picture_.Release();
    original_ = Original{};
    view_->PictureChanged(false);
    UpdateComparison();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> files = LocalFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so that message boxes do not hold up the drag source.
    QMetaObject::invokeMethod(
        this, [this, files = std::move(files)] { OpenFiles(files); }, Qt::QueuedConnection);
}

}  // namespace pixelbay
