// SPDX-License-Identifier: MIT
#include "ui/MainWindow.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QUrl>

#include "image/Reporter.h"
#include "quantize/PanelAppearance.h"
#include "ui/AboutDialog.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/FirmwareOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/PictureView.h"
#include "ui/PngOptionsDialog.h"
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
    SetCaption(ProgramCaption);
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
    // A session that ends closes the window without a question: nothing may hold it up.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { EndSession(); });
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
    recentMenu_ = file->addMenu(tr("Recen&t"));
    recentMenu_->menuAction()->setObjectName(QStringLiteral("recent"));
    recentMenu_->setToolTipsVisible(true);
    connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::UpdateRecentMenu);
    UpdateRecentMenu();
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

    // The keys image editors use; Ctrl+R is Resize's, so the turns take the brackets.
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    undo_ = AddAction(edit, tr("&Undo"), "undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    connect(undo_, &QAction::triggered, this, &MainWindow::UndoCommand);
    redo_ = AddAction(edit, tr("&Redo"), "redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(redo_, &QAction::triggered, this, &MainWindow::RedoCommand);
    edit->addSeparator();
    const struct {
        const char* text;
        const char* name;
        TurnStep turn;
        QList<QKeySequence> keys;
    } Turns[] = {
        {QT_TR_NOOP("Rotate Righ&t"),
         "rotateRight",
         TurnStep::RotateRight,
         {QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}},
        {QT_TR_NOOP("Rotate &Left"),
         "rotateLeft",
         TurnStep::RotateLeft,
         {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}},
        {QT_TR_NOOP("Flip &Horizontal"),
         "flipHorizontal",
         TurnStep::FlipHorizontal,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)}},
        {QT_TR_NOOP("Flip &Vertical"),
         "flipVertical",
         TurnStep::FlipVertical,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)}},
    };
    for (const auto& t : Turns) {
        QAction* action = AddAction(edit, tr(t.text), t.name, t.keys);
        const TurnStep turn = t.turn;
        connect(action, &QAction::triggered, this, [this, turn] { TurnCommand(turn); });
        turnActions_.push_back(action);
    }

    QMenu* convert = menuBar()->addMenu(tr("&Convert"));
    QAction* toJpeg = AddAction(convert, tr("To &Jpeg Format..."), "toJpeg");
    connect(toJpeg, &QAction::triggered, this, &MainWindow::ConvertToJpeg);
    QAction* toBmp = AddAction(convert, tr("To &Bmp Format..."), "toBmp");
    connect(toBmp, &QAction::triggered, this, &MainWindow::ConvertToBmp);
    QAction* toPng = AddAction(convert, tr("To &Png Format..."), "toPng");
    connect(toPng, &QAction::triggered, this, &MainWindow::ConvertToPng);
    convert->addSeparator();
    resize_ = AddAction(convert, tr("&Resize..."), "resize", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(resize_, &QAction::triggered, this, &MainWindow::ResizeCommand);
    documentActions_ = {open, save, saveAs, toJpeg, toBmp, toPng};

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
    fileStatus_ = new ElidingLabel;
    fileStatus_->setObjectName("fileStatus");
    conversionStatus_ = new ElidingLabel;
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
    statusBar()->addWidget(fileStatus_, 1);
    statusBar()->addWidget(conversionMark_);
    statusBar()->addWidget(conversionStatus_, 2);
    statusBar()->addPermanentWidget(busyIndicator_);
    statusBar()->addPermanentWidget(zoomStatus_);
    ShowZoomStatus();
}

bool MainWindow::BeginCommand(Command& command) {
    if (command_ != nullptr || work_.running() || reading_) return false;
    // Every command works on the conversion, and shows it as written.
    if (!command.originalStaysShown) HideOriginal();
    HidePanel();
    command_ = &command;
    return true;
}

void MainWindow::EndCommand(bool keepView) {
    if (command_->workRan) {
        // What Show Original frames may have changed with the command.
        HideOriginal();
        framedOriginal_ = Picture{};
        framedMade_ = false;
        framedShown_ = false;
    }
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

void MainWindow::Open(const std::optional<std::string>& path, bool ask) {
    if (command_ != nullptr || work_.running() || reading_) return;
    if (ask && !ConfirmLeavingUnsaved()) return;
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
    if (shown) {
        recent_.Add(QFile::decodeName(document_.sourcePath().c_str()));
        UpdateRecentMenu();
    }
    // The preview named the file; a file that cannot be opened leaves the caption as it was.
    if (afterPreview && result != 1) SetCaption(captionBeforePreview_);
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
    captionBeforePreview_ = caption_;
    SetCaption(
        EscapeCaption(CaptionText(FileKind::Jpeg, FileTitle(reading_->path()), width, height, 0)));
    view_->viewport()->repaint();  // the first paint, as soon as there is something to show
    // Nothing in the status bar may pass for the picture's: it says the file is being read.
    fileStatus_->SetFullText({});
    conversionMark_->hide();
    conversionStatus_->SetFullText({});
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

void MainWindow::UpdateRecentMenu() {
    recentMenu_->clear();
    const QStringList paths = recent_.Paths();
    bool missing = false;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        QString title = QFileInfo(path).fileName();
        title.replace(QStringLiteral("&"), QStringLiteral("&&"));
        QAction* item = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
        item->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        item->setToolTip(path);
        item->setStatusTip(path);
        // A file that is gone is shown gray until it is removed.
        const bool exists = QFileInfo::exists(path);
        item->setEnabled(exists && !reading_);
        missing = missing || !exists;
        connect(item, &QAction::triggered, this,
                [this, path] { OpenFiles({QFile::encodeName(path).toStdString()}); });
    }
    if (!paths.isEmpty()) recentMenu_->addSeparator();
    QAction* removeMissing = recentMenu_->addAction(tr("Remove &Missing"));
    removeMissing->setObjectName(QStringLiteral("removeMissing"));
    removeMissing->setEnabled(missing);
    connect(removeMissing, &QAction::triggered, this, [this] {
        recent_.RemoveMissing();
        UpdateRecentMenu();
    });
    QAction* clear = recentMenu_->addAction(tr("&Clear List"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        recent_.Clear();
        UpdateRecentMenu();
    });
}

void MainWindow::UpdateDocumentActions() {
    for (QAction* action : documentActions_) action->setEnabled(!reading_);
}

void MainWindow::Write(const QString& busyText, const std::function<std::int32_t()>& write,
                       bool originalStaysShown) {
    Command command{busyText, false, originalStaysShown};
    if (!BeginCommand(command)) return;
    const std::int32_t widthBefore = picture_.width, heightBefore = picture_.height;
    if (write() != 0) {
        document_.Reload();
        // The caption names the picture's size, which a resize changes.
        if (picture_.width != widthBefore || picture_.height != heightBefore) UpdateTitle();
    }
    EndCommand(true);
}

void MainWindow::OpenCommand() { Open(std::nullopt); }

void MainWindow::SaveCommand() {
    Write(tr("Saving %1..."), [this] { return document_.Save(SaveTarget::Source, false); });
}

void MainWindow::SaveAsCommand() {
    Write(tr("Saving %1..."), [this] { return document_.SaveAs(); });
}

void MainWindow::ConvertToJpeg() {
    Write(tr("Converting to JPEG..."), [this] { return document_.ConvertTo(FileKind::Jpeg); });
}

void MainWindow::ConvertToBmp() {
    Write(tr("Converting to BMP..."), [this] { return document_.ConvertTo(FileKind::Bmp); });
}

void MainWindow::ConvertToPng() {
    Write(tr("Converting to PNG..."), [this] { return document_.ConvertTo(FileKind::Png); });
}

void MainWindow::ResizeCommand() {
    if (!resize_->isEnabled() || command_ != nullptr || work_.running() || reading_) return;
    // Show Original stays on through the dialog, which the Document asks for: the command
    // turns it off once its work starts.
    Write(
        tr("Resizing..."), [this] { return document_.Resize(); }, true);
}

void MainWindow::StepCommand(const QString& busyText, const std::function<std::int32_t()>& step) {
    if (command_ != nullptr || work_.running() || reading_) return;
    Command command{busyText};
    if (!BeginCommand(command)) return;
    if (step() != 0) {
        document_.Reload();
        // A turn and a step back change the size the caption names.
        UpdateTitle();
        command.workRan = true;  // the picture changed, also where nothing was written
    }
    EndCommand(true);
}

void MainWindow::UndoCommand() {
    if (!undo_->isEnabled()) return;
    StepCommand(tr("Undoing..."), [this] { return document_.Undo(); });
}

void MainWindow::RedoCommand() {
    if (!redo_->isEnabled()) return;
    StepCommand(tr("Redoing..."), [this] { return document_.Redo(); });
}

void MainWindow::TurnCommand(TurnStep turn) {
    if (!document_.CanResize()) return;
    StepCommand(tr("Turning..."), [this, turn] { return document_.Turn(turn); });
}

bool MainWindow::ConfirmLeavingUnsaved() {
    if (!document_.Unsaved()) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pixelbay"),
                    tr("Save changes to %1 before closing?")
                        .arg(QFile::decodeName(document_.SourceTitle().c_str())),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            SaveCommand();
            return !document_.Unsaved();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

void MainWindow::RevertCommand() {
    if (!revert_->isEnabled()) return;
    Command command;
    if (!BeginCommand(command)) return;
    document_.Revert();
    UpdateTitle();
    command.workRan = true;  // the picture changed
    EndCommand(true);
}

void MainWindow::ShowOriginal(bool on) {
    if (command_ != nullptr || work_.running() || reading_) {
        UpdateComparison();  // the check mark stays as it was
        return;
    }
    if (on) HidePanel();
    originalShown_ = on && document_.CanShowOriginal();
    if (originalShown_ && !framedMade_) {
        // Framed as the picture shown, so that the two change places on the screen.
        framedMade_ = true;
        ShowWait();
        framedShown_ = document_.FrameOriginal(framedOriginal_);
        HideWait();
    }
    const Picture& original = framedShown_ ? framedOriginal_ : document_.original().picture;
    view_->ShowPicture(originalShown_ ? original : picture_);
    ShowFileStatus();
    UpdateComparison();
}

void MainWindow::ShowOnPanel(bool on) {
    const FixedPalette* palette = PanelPalette();
    if (command_ != nullptr || work_.running() || reading_ || palette == nullptr ||
        !picture_.pixels) {
        panelShown_ = false;
        UpdateComparison();
        return;
    }
    if (on) HideOriginal();
    panelPicture_.Release();
    if (on) {
        panelPicture_.sourceBitDepth = picture_.sourceBitDepth;
        panelPicture_.info = picture_.info;
        panelPicture_.width = picture_.width;
        panelPicture_.height = picture_.height;
        panelPicture_.pixels = PanelLook(picture_.View(), *palette);
    }
    panelShown_ = on && panelPicture_.pixels;
    view_->ShowPicture(panelShown_ ? panelPicture_ : picture_);
    ShowConversionStatus();
    UpdateComparison();
}

void MainWindow::UpdateComparison() {
    showOriginal_->setEnabled(document_.CanShowOriginal() && !reading_);
    showOriginal_->setChecked(originalShown_);
    showOnPanel_->setEnabled(PanelPalette() != nullptr && picture_.pixels && !reading_);
    showOnPanel_->setChecked(panelShown_);
    revert_->setEnabled(document_.CanRevert() && !reading_);
    resize_->setEnabled(document_.CanResize() && !reading_);
    undo_->setEnabled(document_.CanUndo() && !reading_);
    redo_->setEnabled(document_.CanRedo() && !reading_);
    for (QAction* turn : turnActions_) turn->setEnabled(document_.CanResize() && !reading_);
    ShowCaption();
}

void MainWindow::HideOriginal() {
    if (!originalShown_) return;
    originalShown_ = false;
    view_->ShowPicture(picture_);
    ShowFileStatus();
    UpdateComparison();
}

void MainWindow::HidePanel() {
    if (!panelShown_) return;
    panelShown_ = false;
    panelPicture_ = Picture{};
    view_->ShowPicture(picture_);
    ShowConversionStatus();
    UpdateComparison();
}

const FixedPalette* MainWindow::PanelPalette() const {
    const std::optional<ShownConversion>& conversion = document_.conversion();
    if (!conversion) return nullptr;
    // Only a file that keeps the written colours in its pixels is shown from them.
    const ConvertSettings& settings = conversion->settings;
    const FixedPalette& palette = settings.palette;
    const bool indexedFile = conversion->kind == FileKind::Bmp || conversion->kind == FileKind::Png;
    if (!indexedFile || palette.count == 0 || !palette.appears || settings.matchWritten ||
        settings.bitsPerPixel > 8) {
        return nullptr;
    }
    return &palette;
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
    // Asked once for them all: the first one opened replaces the work shown.
    if (!paths.empty() && !ConfirmLeavingUnsaved()) return;
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        Open(*path, false);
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

bool MainWindow::AskPngOptions(ConvertSettings& settings) {
    PngOptionsDialog dialog(settings, this);
    return dialog.exec() == QDialog::Accepted;
}

bool MainWindow::AskFirmwareOptions(FileKind kind, ConvertSettings& settings) {
    FirmwareOptionsDialog dialog(kind, settings, this);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<ResizeRequest> MainWindow::AskResize(std::int32_t width, std::int32_t height) {
    ResizeDialog dialog(resizeChoice_, width, height, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.request();
}

void MainWindow::UpdateTitle() {
    SetCaption(
        EscapeCaption(CaptionText(document_.sourceKind(), document_.SourceTitle(), picture_.width,
                                  picture_.height, picture_.sourceBitDepth)));
}

void MainWindow::SetCaption(const QString& caption) {
    caption_ = caption;
    ShowCaption();
}

void MainWindow::ShowCaption() {
    setWindowTitle(document_.Unsaved() && !reading_ ? caption_ + QStringLiteral(" *") : caption_);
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
    HideOriginal();                      // the work is on the picture itself, which is shown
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
    // Said whole where there is room; otherwise the middle goes, where a long file name is.
    const int room = statusBar()->width() - busyIndicator_->sizeHint().width() -
                     zoomStatus_->sizeHint().width() - 3 * statusBar()->fontMetrics().height();
    statusBar()->showMessage(
        statusBar()->fontMetrics().elidedText(busyText_, Qt::ElideMiddle, std::max(room, 0)));
}

void MainWindow::HideBusy() {
    statusBar()->clearMessage();
    busyIndicator_->hide();
}

QString MainWindow::FileStatusText(const Picture& picture, const std::string& path, FileKind kind,
                                   std::optional<std::uintmax_t> bytes) const {
    if (!picture.pixels || path.empty()) return {};
    QString text = QStringLiteral("%1 x %2").arg(picture.width).arg(picture.height);
    // As its reader read it: a BMP file's depth, 8 bits for each component of a JPEG file.
    int bits = 0;
    if (kind == FileKind::Bmp) bits = picture.sourceBitDepth;
    if (kind == FileKind::Jpeg) bits = 8 * picture.info.components;
    if (bits > 0) text += QStringLiteral(", %1-bit").arg(bits);
    if (bytes) text += QStringLiteral(", ") + FileSizeText(*bytes);
    if (const QString photo = PhotoText(picture.info); !photo.isEmpty()) {
        text += QStringLiteral(", ") + photo;
    }
    return text;
}

void MainWindow::ShowFileStatus() {
    if (originalShown_) {
        const OriginalPicture& original = document_.original();
        QString text = tr("Original: %1")
                           .arg(FileStatusText(original.picture, original.path, original.kind,
                                               original.bytes));
        if (framedShown_) text += tr(", framed as the result");
        fileStatus_->SetFullText(text);
        return;
    }
    const std::string& path = document_.shownPath();
    fileStatus_->SetFullText(FileStatusText(picture_, path, document_.shownKind(), FileSize(path)));
}

void MainWindow::ShowConversionStatus() {
    const std::optional<ShownConversion>& conversion = document_.conversion();
    conversionMark_->setVisible(conversion.has_value());
    if (!conversion) {
        conversionStatus_->SetFullText({});
        return;
    }
    QString what = ConversionText(conversion->kind, conversion->settings);
    if (const auto& resize = conversion->settings.resize) {
        what += QStringLiteral(", ") + ResizeText(*resize, picture_.width, picture_.height);
    }
    QString text =
        QStringLiteral("%1: %2 (source %3)")
            .arg(what, FileSizeText(conversion->bytes), FileSizeText(conversion->sourceBytes));
    QString tail = conversion->saved ? QString() : tr(", not saved");
    if (PanelPalette() != nullptr) {
        tail += panelShown_ ? tr(" - shown as the panel shows it") : tr(" - shown as written");
    }
    conversionStatus_->SetFullText(text, tail);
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
    // Work not saved is asked about, unless the session ends: then nothing holds it up.
    if (!sessionEnding_ && !reading_ && !ConfirmLeavingUnsaved()) {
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
        SetCaption(captionBeforePreview_);  // the file was not opened
        HideBusy();
        UpdateDocumentActions();
    }
    picture_.Release();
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
