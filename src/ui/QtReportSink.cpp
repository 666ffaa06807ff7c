// SPDX-License-Identifier: MIT
#include "ui/QtReportSink.h"

#include <system_error>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

namespace pixelbay {
namespace {

// Shows messages in modal boxes and turns the button pressed into an Answer. A ScopedMessageFile
// makes itself its thread's current file while it lives, then restores the one before, so scopes
// nest. Show and ShowLibraryMessage add the innermost file's path and error to the box; Ask adds
// none.
thread_local const ScopedMessageFile* currentFile = nullptr;

QWidget* Owner() {
    // Without a focused or active window the result is null and the box has no parent.
    if (QWidget* focus = QApplication::focusWidget()) return focus->window();
    return QApplication::activeWindow();
}

QMessageBox::StandardButton Run(QMessageBox::Icon icon, const QString& title,
                                const std::string& text, QMessageBox::StandardButtons buttons,
                                const ScopedMessageFile* about) {
    QMessageBox box(icon, title, MessageBoxText(text), buttons, Owner());
    box.setTextFormat(Qt::PlainText);  // paths may hold '<' and '&'
    if (about != nullptr) box.setInformativeText(FileProblemText(about->path(), about->error()));
    // A box that comes up during long work gets the ordinary pointer over it.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    // Override cursors form a stack, so this push needs the matching restore after the box closes.
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    if (waiting) QApplication::restoreOverrideCursor();
    return pressed;
}

}  // namespace

QString MessageBoxText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    // Pairs go first; replacing single carriage returns first would turn each pair into two line
    // breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString FileProblemText(const std::string& path, int error) {
    QString text = QFile::decodeName(path.c_str());
    // With error 0 the path stands alone.
    if (error != 0) {
        text += QLatin1Char('\n') + QString::fromStdString(std::generic_category().message(error));
    }
    return text;
}

ScopedMessageFile::ScopedMessageFile(const std::string& path, int error)
    : path_(path), error_(error), previous_(currentFile) {
    currentFile = this;
}

// Scopes must end in reverse order on their own thread, or currentFile could point to a destroyed
// object.
ScopedMessageFile::~ScopedMessageFile() { currentFile = previous_; }

void QtReportSink::Show(const std::string& text) {
    Run(QMessageBox::Warning, QStringLiteral("Pixelbay"), text, QMessageBox::Ok, currentFile);
}

Answer QtReportSink::Ask(const std::string& text) {
    switch (Run(QMessageBox::Warning, QStringLiteral("Pixelbay"), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, nullptr)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;  // Cancel, Escape or the close box
    }
}

void QtReportSink::ShowLibraryMessage(const std::string& text) {
    Run(QMessageBox::Critical, QStringLiteral("JPEG Library Error"), text, QMessageBox::Ok,
        currentFile);
}

}  // namespace pixelbay
