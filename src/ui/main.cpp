// SPDX-License-Identifier: MIT
// pixelbay: the window program. Any arguments are files to open, as if dropped in that order;
// --help and --version are answered without a window (nor a display).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <QTimer>

#include "io/SignalCleanup.h"
#include "io/StandardDescriptors.h"
#include "ui/AboutDialog.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/QtReportSink.h"
#include "workflow/Document.h"
#include "workflow/ReadAhead.h"

namespace {

constexpr char HelpText[] =
    "Usage: pixelbay [OPTIONS] [FILE...]\n"
    "\n"
    "Opens JPEG and BMP files in the Pixelbay window, the last one given shown; it\n"
    "converts them to JPEG or BMP and saves them. Each file is recognised by its\n"
    "content, never by its name. A FILE that starts with - comes after --.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are\n"
    "understood too. pixelbay-convert converts from the command line.\n";

enum class EarlyAnswer { None, Help, Version };

// Looks for --help and --version before Qt needs a display. Qt's own options and files are
// left as they are.
EarlyAnswer AnswerWithoutWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // "-hello.jpg" is one (unknown) word, not -h -e -l -l -o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    parser.parse(arguments);
    if (parser.isSet(help)) return EarlyAnswer::Help;
    if (parser.isSet(version)) return EarlyAnswer::Version;
    return EarlyAnswer::None;
}

// The file the window opens first is the last one given (they open from the last to the
// first). Its decode starts now, beside the start of the application and the window, which
// take about as long. Qt's own options are not known before the application has taken them
// away: a last argument that turns out to be one of theirs is read for nothing and dropped.
std::unique_ptr<pixelbay::ReadAhead> StartReadingAhead(int argc, char** argv) {
    if (argc < 2 || argv[argc - 1][0] == '-' || argv[argc - 1][0] == '\0') return nullptr;
    return std::make_unique<pixelbay::ReadAhead>(argv[argc - 1]);
}

int Run(int argc, char** argv) {
    std::unique_ptr<pixelbay::ReadAhead> ahead = StartReadingAhead(argc, argv);
    pixelbay::Application app(argc, argv);  // takes away the arguments that are Qt's own
    QApplication::setApplicationName(QStringLiteral("Pixelbay"));
    QApplication::setWindowIcon(pixelbay::PixelbayIcon());

    pixelbay::QtReportSink sink;
    pixelbay::ScopedReportSink reports(sink);

    // Destroyed before the sink goes: its Document deletes the last temporary file.
    pixelbay::MainWindow window;
    window.show();

    // What Qt left are files, but for a "--" that ends the options.
    std::vector<std::string> files;
    bool afterEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!afterEnd && argument == "--") {
            afterEnd = true;
            continue;
        }
        files.push_back(argument);
    }
    if (ahead && !files.empty() && files.back() == ahead->path()) {
        window.SetReadAhead(std::move(ahead));
    }
    ahead.reset();
    if (!files.empty())
        QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    // No file the window opens may take the number of a closed standard stream.
    pixelbay::GuardStandardDescriptors();
    switch (AnswerWithoutWindow(argc, argv)) {
        case EarlyAnswer::Help:
            std::fputs(HelpText, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case EarlyAnswer::Version:
            std::printf("pixelbay %s\n", PIXELBAY_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case EarlyAnswer::None:
            break;
    }
    // The temporary and half-written files go with the program when it is interrupted; those a
    // killed window left behind go now.
    pixelbay::InstallSignalCleanup();
    pixelbay::RemoveStaleWindowTemporaryFiles();
    try {
        return Run(argc, argv);
    } catch (...) {
        // Outside the event loop (Application::notify catches what happens inside it).
        pixelbay::ReportCaughtException();
    }
    return 1;
}
