// SPDX-License-Identifier: MIT
// gui_paint: how fast the window shows a photograph, measured against decoding the same file
// alone with djpeg in the same run. Headless (Qt's offscreen platform), a 1280 x 800 window:
//
//   build/pixelbay-gui-paint-bench [PHOTO [RUNS]]
//
// PHOTO defaults to $PIXELBAY_BENCH_IMAGES/big-src.jpg (the 20.4-megapixel photograph, see
// bench/README.md); RUNS (default 5) is how many times each whole-process figure is taken, the
// median being reported. It prints:
//
// - `djpeg -ppm PHOTO >/dev/null`, a whole process;
// - start to first paint at 100% and in Best Fit: a whole process of this program that starts
//   reading PHOTO ahead and makes the window meanwhile, opens PHOTO through the window's Open
//   (which takes the picture read ahead, as the program does with the file it is given),
//   paints it, and for Best Fit then turns Best Fit on and paints again; target at most 1.3
//   times djpeg;
// - the repaints while scrolling (arrow-key steps and page jumps at 100%) and while zooming
//   through every step from 1/64 to 32 times and back, each from the change to the end of its
//   paint; target median at most 8 ms and worst at most 16 ms;
// - the view's memory beside the picture: its half-size copy and paint scratch.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWindow>

#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "workflow/ReadAhead.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WindowWidth = 1280;
constexpr int WindowHeight = 800;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this process (all its threads), in milliseconds.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs a program to its end, its standard output into `out` (a file descriptor, or -1 for
// /dev/null); the wall time in milliseconds, or a negative value when it failed.
double TimeProcess(const std::vector<std::string>& arguments, int out) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    const double ms = Ms(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Lets the window handle what is pending, then paints what is dirty, as the event loop would.
void PaintPending(pixelbay::MainWindow& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

void ShowWindow(pixelbay::MainWindow& window) {
    window.resize(WindowWidth, WindowHeight);
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// The child: from its start to the first paint of PHOTO, then out at once. Prints the parts:
// application and window, reading the file, first paint, Best Fit paint (0 unless asked).
int FirstPaint(int argc, char** argv, bool bestFit, const std::string& photo) {
    const auto start = Clock::now();
    auto ahead = std::make_unique<pixelbay::ReadAhead>(photo);  // as pixelbay PHOTO starts
    QApplication app(argc, argv);
    pixelbay::MainWindow window;
    window.SetReadAhead(std::move(ahead));
    ShowWindow(window);
    const auto shown = Clock::now();
    int reads = 0;
    QObject::connect(&window.work(), &pixelbay::BackgroundWork::finished, [&] { ++reads; });
    window.OpenFiles({photo});  // reads beside the window, then paints the result at once
    const auto opened = Clock::now();
    if (!window.picture().pixels || reads != 1) return 1;
    auto fitted = opened;
    if (bestFit) {
        window.view()->SetBestFit(true);
        window.view()->viewport()->repaint();
        fitted = Clock::now();
    }
    std::printf("%.2f %.2f %.2f\n", Ms(shown - start), Ms(opened - shown), Ms(fitted - opened));
    std::fflush(stdout);
    std::_Exit(0);  // the figure ends with the paint, not with tearing the window down
}

struct Parts {
    double total = 0, start = 0, open = 0, fit = 0;
};

Parts MeasureFirstPaint(const char* self, const std::string& mode, const std::string& photo,
                        int runs) {
    std::vector<double> totals, starts, opens, fits;
    for (int i = 0; i < runs; ++i) {
        FILE* out = std::tmpfile();
        if (out == nullptr) break;
        const double ms = TimeProcess({self, "--first-paint", mode, photo}, fileno(out));
        std::rewind(out);
        double a = 0, b = 0, c = 0;
        if (ms < 0 || std::fscanf(out, "%lf %lf %lf", &a, &b, &c) != 3) {
            std::fprintf(stderr, "the %s run failed\n", mode.c_str());
            std::fclose(out);
            std::exit(1);
        }
        std::fclose(out);
        totals.push_back(ms), starts.push_back(a), opens.push_back(b), fits.push_back(c);
    }
    return {Median(totals), Median(starts), Median(opens), Median(fits)};
}

struct Repaints {
    double median = 0, worst = 0;
    int count = 0;
};

Repaints Summarize(const std::vector<double>& times) {
    return {Median(times), times.empty() ? 0 : *std::max_element(times.begin(), times.end()),
            static_cast<int>(times.size())};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 4 && std::strcmp(argv[1], "--first-paint") == 0) {
        return FirstPaint(argc, argv, std::strcmp(argv[2], "fit") == 0, argv[3]);
    }
    std::string photo;
    if (argc > 1) {
        photo = argv[1];
    } else if (const char* images = std::getenv("PIXELBAY_BENCH_IMAGES")) {
        photo = std::string(images) + "/big-src.jpg";
    } else {
        std::fprintf(stderr, "usage: %s PHOTO [RUNS]   (or set PIXELBAY_BENCH_IMAGES)\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // Whole processes first, alternating, so that both see the same machine.
    std::vector<double> djpeg;
    Parts actual, fit;
    {
        std::vector<Parts> actuals, fits;
        for (int i = 0; i < runs; ++i) {
            djpeg.push_back(TimeProcess({"djpeg", "-ppm", photo}, -1));
            actuals.push_back(MeasureFirstPaint(argv[0], "actual", photo, 1));
            fits.push_back(MeasureFirstPaint(argv[0], "fit", photo, 1));
            if (djpeg.back() < 0) {
                std::fprintf(stderr, "djpeg failed on %s\n", photo.c_str());
                return 1;
            }
        }
        const auto MedianParts = [](const std::vector<Parts>& all) {
            std::vector<double> t, s, o, f;
            for (const Parts& p : all)
                t.push_back(p.total), s.push_back(p.start), o.push_back(p.open), f.push_back(p.fit);
            return Parts{Median(t), Median(s), Median(o), Median(f)};
        };
        actual = MedianParts(actuals);
        fit = MedianParts(fits);
    }
    const double decode = Median(djpeg);

    // Repaints, in this process.
    QApplication app(argc, argv);
    pixelbay::MainWindow window;
    ShowWindow(window);
    window.OpenFiles({photo});
    if (!window.picture().pixels) return 1;
    pixelbay::PictureView* view = window.view();
    const auto idle = Clock::now();
    QApplication::processEvents();  // the half-size copy is made right after the first paint
    const double halfCopyMs = Ms(Clock::now() - idle);

    std::vector<double> scrolling;
    std::vector<double> processor;  // of every step, to tell our cost from the machine's load
    const auto Step = [&](auto change, std::vector<double>& times) {
        const auto t = Clock::now();
        const double cpu = CpuMs();
        change();
        PaintPending(window);
        times.push_back(Ms(Clock::now() - t));
        processor.push_back(CpuMs() - cpu);
    };
    QScrollBar* across = view->horizontalScrollBar();
    QScrollBar* down = view->verticalScrollBar();
    for (int i = 0; i < 60; ++i) {  // arrow keys along the diagonal, then back
        const int sign = i < 30 ? 1 : -1;
        Step(
            [&] {
                view->ScrollTo(view->scrollPosition() +
                               sign * QPoint(across->singleStep(), down->singleStep()));
            },
            scrolling);
    }
    for (int i = 0; i < 10; ++i) {  // page jumps down and up
        const int sign = i < 5 ? 1 : -1;
        Step([&] { view->ScrollTo(view->scrollPosition() + sign * QPoint(0, down->pageStep())); },
             scrolling);
    }
    view->ScrollTo(
        {view->horizontalScrollBar()->maximum() / 2, view->verticalScrollBar()->maximum() / 2});
    PaintPending(window);

    const Repaints scrollCpu = Summarize(processor);
    processor.clear();
    std::vector<double> zooming;
    std::size_t mostMemory = view->extraBytes();
    view->SetZoom(pixelbay::MinZoom);
    PaintPending(window);
    for (int pass = 0; pass < 2; ++pass) {
        while (view->zoom() < pixelbay::MaxZoom) {
            Step([&] { view->ZoomIn(); }, zooming);
            mostMemory = std::max(mostMemory, view->extraBytes());
        }
        while (view->zoom() > pixelbay::MinZoom) {
            Step([&] { view->ZoomOut(); }, zooming);
            mostMemory = std::max(mostMemory, view->extraBytes());
        }
    }
    const Repaints zoomCpu = Summarize(processor);
    processor.clear();
    std::vector<double> fitting;
    for (int i = 0; i < 10; ++i) {
        Step([&] { view->SetBestFit(true); }, fitting);
        Step([&] { view->ActualSize(); }, fitting);
    }

    const Repaints fitCpu = Summarize(processor);
    const auto& picture = window.picture();
    const double pictureMb = picture.width * 3.0 * picture.height / (1024 * 1024);  // MiB
    const Repaints scroll = Summarize(scrolling), zoom = Summarize(zooming),
                   fits = Summarize(fitting);
    std::printf("photo %s: %d x %d (%.1f MP), window %d x %d, offscreen, median of %d runs\n\n",
                photo.c_str(), picture.width, picture.height, picture.width * 1e-6 * picture.height,
                WindowWidth, WindowHeight, runs);
    std::printf("djpeg -ppm (decoding alone)        %8.1f ms\n", decode);
    std::printf(
        "start to first paint, 100%%        %8.1f ms  = %.2fx djpeg (target <= 1.30x)"
        "   [start %.1f, open and paint %.1f]\n",
        actual.total, actual.total / decode, actual.start, actual.open);
    std::printf(
        "start to first paint, Best Fit     %8.1f ms  = %.2fx djpeg (target <= 1.30x)"
        "   [start %.1f, open and paint %.1f, fit %.1f]\n",
        fit.total, fit.total / decode, fit.start, fit.open, fit.fit);
    std::printf(
        "\nrepaint                  median     worst      processor time: median  worst"
        "   (target median <= 8, worst <= 16 ms)\n");
    const auto Line = [](const char* what, const Repaints& wall, const Repaints& cpu) {
        std::printf("%-22s %6.2f ms %7.2f ms                  %6.2f ms %7.2f ms\n", what,
                    wall.median, wall.worst, cpu.median, cpu.worst);
    };
    Line(("scrolling (" + std::to_string(scroll.count) + " steps)").c_str(), scroll, scrollCpu);
    Line(("zooming (" + std::to_string(zoom.count) + " steps)").c_str(), zoom, zoomCpu);
    Line(("Best Fit / 100% (" + std::to_string(fits.count) + ")").c_str(), fits, fitCpu);
    std::printf("\nhalf-size copy, made once after the first paint: %.1f ms\n", halfCopyMs);
    const double halfMb = view->halfSizeBytes() / (1024.0 * 1024);
    std::printf(
        "view memory beside the picture (%.1f MiB): %.1f MiB at most, of which the "
        "half-size copy %.1f MiB (%.1f%% of the picture) and paint scratch %.1f MiB\n",
        pictureMb, mostMemory / (1024.0 * 1024), halfMb, 100.0 * halfMb / pictureMb,
        mostMemory / (1024.0 * 1024) - halfMb);
    return 0;
}
