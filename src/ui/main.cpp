// pixelbay: the window program. Any arguments are files to open, as if dropped in that order.
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "ui/AboutDialog.h"
#include "ui/MainWindow.h"
#include "ui/QtReportSink.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // takes away the arguments that are Qt's own
    QApplication::setApplicationName(QStringLiteral("Pixelbay"));
    QApplication::setWindowIcon(pixelbay::PixelbayIcon());

    pixelbay::QtReportSink sink;
    pixelbay::ScopedReportSink reports(sink);

    // Destroyed before the sink goes: its Document deletes the last temporary file.
    pixelbay::MainWindow window;
    window.show();

    const std::vector<std::string> files(argv + 1, argv + argc);
    if (!files.empty()) QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
    return QApplication::exec();
}
