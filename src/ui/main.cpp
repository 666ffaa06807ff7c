// pixelbay: the window program. Any arguments are files to open, as if dropped in that order.
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "io/SignalCleanup.h"
#include "ui/AboutDialog.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/QtReportSink.h"

namespace {

int Run(int argc, char** argv) {
    pixelbay::Application app(argc, argv);  // takes away the arguments that are Qt's own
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

}  // namespace

int main(int argc, char** argv) {
    // The temporary and half-written files go with the program when it is interrupted.
    pixelbay::InstallSignalCleanup();
    try {
        return Run(argc, argv);
    } catch (...) {
        // Outside the event loop (Application::notify catches what happens inside it).
        pixelbay::ReportCaughtException();
    }
    return 1;
}
