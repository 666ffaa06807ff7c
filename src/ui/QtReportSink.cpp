#include "ui/QtReportSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace pixelbay {
namespace {

QWidget* Owner() {
    if (QWidget* focus = QApplication::focusWidget()) return focus->window();
    return QApplication::activeWindow();
}

QMessageBox::StandardButton Run(QMessageBox::Icon icon, const QString& title,
                                const std::string& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, MessageBoxText(text), buttons, Owner());
    box.setTextFormat(Qt::PlainText);  // paths may hold '<' and '&'
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString MessageBoxText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void QtReportSink::Show(const std::string& text) {
    Run(QMessageBox::Warning, QStringLiteral("Pixelbay"), text, QMessageBox::Ok);
}

Answer QtReportSink::Ask(const std::string& text) {
    switch (Run(QMessageBox::Warning, QStringLiteral("Pixelbay"), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;  // Cancel, Escape or the close box
    }
}

void QtReportSink::ShowLibraryMessage(const std::string& text) {
    Run(QMessageBox::Critical, QStringLiteral("JPEG Library Error"), text, QMessageBox::Ok);
}

}  // namespace pixelbay
