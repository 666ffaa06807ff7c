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
// - start to first paint at 100% and in Best Fit: from the start of a process of this program
//   that starts reading PHOTO ahead and makes the window meanwhile, opens PHOTO through the
//   window's Open (which takes the picture read ahead, as the program does with the file it is
//   given, or first its preview), paints it, and for Best Fit then turns Best Fit on and paints
//   again, to the end of that paint (the process's exit, after, is not counted; djpeg's is);
//   target at most 1.3 times djpeg. Then start to the full picture: on until the picture itself
//   has taken the preview's place and is painted. Each for the three ways the read ahead can
//   go: the preview made beside the full read (as the program does on two processors or more),
//   the preview made first, and no preview (the full read alone);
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
// /dev/null); the wall time in milliseconds, or a negative value when it failed. `started`, when
// given, gets the moment it was started.
double TimeProcess(const std::vector<std::string>& arguments, int out,
                   Clock::time_point* started = nullptr) {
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
    if (started != nullptr) *started = start;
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

// Handles events until `done` holds, sleeping while there are none. (processEvents with a
// time limit does not wait for events: a loop of it would spin, taking a processor from the
// decode beside it.) Every change `done` waits for comes with an event.
template <typename Done>
void WaitUntil(Done done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ShowWindow(pixelbay::MainWindow& window) {
    window.resize(WindowWidth, WindowHeight);
    window.show();
    WaitUntil(
        [&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); });
}

// How the read ahead goes: the preview beside the full read, first, or none.
enum class Preview { Beside, First, None };
constexpr const char* PreviewNames[] = {"beside", "first", "none"};

// The child: from its start to the first paint of PHOTO and on to the full picture, then out
// at once. Prints the parts: application and window, reading the file to the first paint, the
// Best Fit paint (0 unless asked), the rest of the way to the full picture painted; 1 when the
// first paint was a preview; and the moments of the first paint and of the full picture's, on
// the clock the parent read as it started this process (so that neither figure takes in the
// process's exit).
int FirstPaint(int argc, char** argv, bool bestFit, Preview preview, const std::string& photo) {
    const auto start = Clock::now();
    pixelbay::ReadAhead::Options options;  // as pixelbay PHOTO starts
    if (preview == Preview::None) options.previewFrom = 0;
    options.previewBeside = preview == Preview::Beside;
    auto ahead = std::make_unique<pixelbay::ReadAhead>(photo, options);
    QApplication app(argc, argv);
    pixelbay::MainWindow window;
    window.SetReadAhead(std::move(ahead));
    ShowWindow(window);
    const auto shown = Clock::now();
    window.OpenFiles({photo});  // reads beside the window, then paints what there is at once
    const auto opened = Clock::now();
    const bool previewed = window.previewShown();
    auto fitted = opened;
    if (bestFit) {
        window.view()->SetBestFit(true);
        window.view()->viewport()->repaint();
        fitted = Clock::now();
    }
    // The picture takes the preview's place and is painted at once.
    WaitUntil([&] { return !window.previewShown(); });
    const auto full = Clock::now();
    if (!window.picture().pixels) return 1;
    std::printf("%.2f %.2f %.2f %.2f %d %.3f %.3f\n", Ms(shown - start), Ms(opened - shown),
                Ms(fitted - opened), Ms(full - fitted), previewed ? 1 : 0,
                Ms(fitted.time_since_epoch()), Ms(full.time_since_epoch()));
    std::fflush(stdout);
    std::_Exit(0);  // the figure ends with the paint, not with tearing the window down
}

struct Parts {
    double total = 0;  // start to the full picture painted
    double first = 0;  // start to the first paint (in Best Fit when asked)
    double whole = 0;  // start to the end of the process
    double start = 0, open = 0, fit = 0, rest = 0;
    int previewed = 0;  // of the runs
};

Parts MeasureFirstPaint(const char* self, const std::string& mode, Preview preview,
                        const std::string& photo) {
    FILE* out = std::tmpfile();
    if (out == nullptr) std::exit(1);
    Clock::time_point started;
    const double ms =
        TimeProcess({self, "--first-paint", mode, PreviewNames[static_cast<int>(preview)], photo},
                    fileno(out), &started);
    std::rewind(out);
    Parts p;
    double firstAt = 0;
    double fullAt = 0;
    if (ms < 0 || std::fscanf(out, "%lf %lf %lf %lf %d %lf %lf", &p.start, &p.open, &p.fit, &p.rest,
                              &p.previewed, &firstAt, &fullAt) != 7) {
        std::fprintf(stderr, "the %s run failed\n", mode.c_str());
        std::fclose(out);
        std::exit(1);
    }
    std::fclose(out);
    const double startedAt = Ms(started.time_since_epoch());
    p.whole = ms;
    p.first = firstAt - startedAt;
    p.total = fullAt - startedAt;
    return p;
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
    if (argc == 5 && std::strcmp(argv[1], "--first-paint") == 0) {
        Preview preview = Preview::Beside;
        for (const Preview p : {Preview::Beside, Preview::First, Preview::None}) {
            if (std::strcmp(argv[3], PreviewNames[static_cast<int>(p)]) == 0) preview = p;
        }
        return FirstPaint(argc, argv, std::strcmp(argv[2], "fit") == 0, preview, argv[4]);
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

    // Whole processes first, alternating, so that all see the same machine.
    std::vector<double> djpeg;
    Parts actual[3], fit[3];
    {
        std::vector<Parts> actuals[3], fits[3];
        for (int i = 0; i < runs; ++i) {
            djpeg.push_back(TimeProcess({"djpeg", "-ppm", photo}, -1));
            if (djpeg.back() < 0) {
                std::fprintf(stderr, "djpeg failed on %s\n", photo.c_str());
                return 1;
            }
            for (const Preview p : {Preview::Beside, Preview::First, Preview::None}) {
                const int k = static_cast<int>(p);
                actuals[k].push_back(MeasureFirstPaint(argv[0], "actual", p, photo));
                fits[k].push_back(MeasureFirstPaint(argv[0], "fit", p, photo));
            }
        }
        const auto MedianParts = [](const std::vector<Parts>& all) {
            std::vector<double> t, first, w, s, o, f, r;
            Parts m;
            for (const Parts& p : all) {
                t.push_back(p.total), first.push_back(p.first), w.push_back(p.whole);
                s.push_back(p.start);
                o.push_back(p.open), f.push_back(p.fit), r.push_back(p.rest);
                m.previewed += p.previewed;
            }
            m.total = Median(t), m.first = Median(first), m.whole = Median(w);
            m.start = Median(s);
            m.open = Median(o), m.fit = Median(f), m.rest = Median(r);
            return m;
        };
        for (int k = 0; k < 3; ++k) {
            actual[k] = MedianParts(actuals[k]);
            fit[k] = MedianParts(fits[k]);
        }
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
    for (const Preview p : {Preview::Beside, Preview::First, Preview::None}) {
        const int k = static_cast<int>(p);
        std::printf(
            "\npreview %s (first paint a preview in %d of %d runs at 100%%, %d in Best Fit)\n",
            PreviewNames[k], actual[k].previewed, runs, fit[k].previewed);
        std::printf(
            "start to first paint, 100%%        %8.1f ms  = %.2fx djpeg (target <= 1.30x)"
            "   [start %.1f, open and paint %.1f]\n",
            actual[k].first, actual[k].first / decode, actual[k].start, actual[k].open);
        std::printf(
            "start to the full picture, 100%%   %8.1f ms  = %.2fx djpeg   [process end %.1f]\n",
            actual[k].total, actual[k].total / decode, actual[k].whole);
        std::printf(
            "start to first paint, Best Fit     %8.1f ms  = %.2fx djpeg (target <= 1.30x)"
            "   [start %.1f, open and paint %.1f, fit %.1f]\n",
            fit[k].first, fit[k].first / decode, fit[k].start, fit[k].open, fit[k].fit);
        std::printf(
            "start to the full picture, Best Fit %7.1f ms  = %.2fx djpeg   [process end %.1f]\n",
            fit[k].total, fit[k].total / decode, fit[k].whole);
    }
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
