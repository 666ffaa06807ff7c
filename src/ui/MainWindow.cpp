#include "ui/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "image/Reporter.h"
#include "ui/AboutDialog.h"
#include "ui/BmpOptionsDialog.h"
#include "ui/JpegOptionsDialog.h"
#include "ui/PictureView.h"

namespace pixelbay {
namespace {

const QString ProgramCaption = QStringLiteral("Imagewright 1.01");

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return files;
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
    : QMainWindow(parent), document_(picture_, settings_, *this), view_(new PictureView(picture_)) {
    setWindowTitle(ProgramCaption);
    setWindowIcon(PixelbayIcon());
    setCentralWidget(view_);
    BuildMenu();
    setAcceptDrops(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(screen->availableSize() * 2 / 3);
    }
}

// The Document goes with the window, deleting the temporary file of the last conversion.
MainWindow::~MainWindow() {
    while (waits_ > 0) EndWait();
}

void MainWindow::BuildMenu() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), this, &MainWindow::OpenCommand)->setObjectName("open");
    file->addSeparator();
    file->addAction(tr("&Save"), this, &MainWindow::SaveCommand)->setObjectName("save");
    file->addAction(tr("Save &As..."), this, &MainWindow::SaveAsCommand)->setObjectName("saveAs");
    file->addSeparator();
    // Printing is not offered: both items stay gray.
    QAction* printSetup = file->addAction(tr("P&rint Setup..."));
    printSetup->setObjectName("printSetup");
    printSetup->setEnabled(false);
    QAction* print = file->addAction(tr("&Print..."));
    print->setObjectName("print");
    print->setEnabled(false);
    file->addSeparator();
    file->addAction(tr("E&xit"), this, &MainWindow::close)->setObjectName("exit");

    QMenu* convert = menuBar()->addMenu(tr("&Convert"));
    convert->addAction(tr("To &Jpeg Format..."), this, &MainWindow::ConvertToJpeg)
        ->setObjectName("toJpeg");
    convert->addAction(tr("To &Bmp Format..."), this, &MainWindow::ConvertToBmp)
        ->setObjectName("toBmp");

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&Help..."), this, &MainWindow::HelpCommand)->setObjectName("help");
    help->addAction(tr("&About..."), this, &MainWindow::AboutCommand)->setObjectName("about");
}

void MainWindow::Repaint() { view_->PictureChanged(); }

void MainWindow::ReloadAndRepaint(std::int32_t written) {
    if (written != 0) document_.Reload();
    Repaint();
}

// Every command ends by showing what the picture holds: a failed load leaves no picture, and
// a failed write may have changed it in place.
void MainWindow::OpenCommand() {
    document_.Open(std::nullopt);
    Repaint();
}

void MainWindow::SaveCommand() { ReloadAndRepaint(document_.Save(SaveTarget::Source, false)); }

void MainWindow::SaveAsCommand() { ReloadAndRepaint(document_.SaveAs()); }

void MainWindow::ConvertToJpeg() { ReloadAndRepaint(document_.ConvertTo(FileKind::Jpeg)); }

void MainWindow::ConvertToBmp() { ReloadAndRepaint(document_.ConvertTo(FileKind::Bmp)); }

void MainWindow::HelpCommand() { Reporter{}.Report("Help not yet implemented!"); }

void MainWindow::AboutCommand() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::OpenFiles(const std::vector<std::string>& paths) {
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        document_.Open(*path);
        Repaint();
    }
}

std::optional<std::string> MainWindow::ChooseOpenPath(const std::string& current) {
    return chooser_.ChooseOpen(this, current);
}

std::optional<std::string> MainWindow::ChooseSavePath(FileKind kind,
                                                      const std::string& proposal) {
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

void MainWindow::UpdateTitle() {
    setWindowTitle(EscapeCaption(CaptionText(document_.sourceKind, document_.SourceTitle(),
                                             picture_.width, picture_.height,
                                             picture_.sourceBitDepth)));
}

void MainWindow::BeginWait() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++waits_;
}

void MainWindow::EndWait() {
    if (waits_ == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --waits_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    picture_.Release();
    Repaint();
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
