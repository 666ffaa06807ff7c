// gui_paint: how long the window takes from program start to the first paint of a large
// picture, and how long one repaint takes after that. The repaint draws from the cached image
// and only the visible area, so it should not grow with the picture. Runs headless by default:
//
//   build/pixelbay-gui-paint-bench [WIDTH HEIGHT [REPAINTS]]     (default 6000 4000 20)
//
// Writes a 24-bit BMP file of WIDTH x HEIGHT into the temporary directory, opens it in the main
// window (1024 x 768) and prints the times; then does the same with a picture of the window's
// size, for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QWindow>

#include "image/Block.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP file with a pattern in it, written row by row.
bool WriteBmp(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = static_cast<std::uint32_t>(pixelbay::PaddedStride(width, 24));
    std::vector<std::uint8_t> header = {'B', 'M'};
    Put32(header, 54 + stride * height);
    Put32(header, 0);
    Put32(header, 54);
    Put32(header, 40);
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) Put32(header, 0);
    pixelbay::FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file || std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
        return false;
    }
    std::vector<std::uint8_t> row(stride, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            row[x * 3 + 0] = static_cast<std::uint8_t>(x ^ y);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 8);
            row[x * 3 + 2] = static_cast<std::uint8_t>(x / 8);
        }
        if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size()) return false;
    }
    return true;
}

struct Result {
    double firstPaintMs;
    double openMs;        // reading the file into the picture
    double paintOnlyMs;   // building the cached image and painting it
    double repaintMedianMs;
    double repaintMaxMs;
};

// From making the window to the end of its first paint of `path`, then the repaints.
Result Measure(const std::string& path, int repaints) {
    const auto start = Clock::now();
    pixelbay::MainWindow window;
    window.resize(1024, 768);
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    const auto open = Clock::now();
    window.OpenFiles({path});
    const auto paint = Clock::now();
    window.view()->repaint();  // paints at once, building the cached image
    const double firstPaint = Ms(Clock::now() - start);
    const double paintOnly = Ms(Clock::now() - paint);

    std::vector<double> times;
    for (int i = 0; i < repaints; ++i) {
        const auto t = Clock::now();
        window.view()->repaint();
        times.push_back(Ms(Clock::now() - t));
    }
    std::sort(times.begin(), times.end());
    if (window.view()->imageBuilds() != 2) {  // the empty window's paint, then the picture's
        std::fprintf(stderr, "the image was built %d times\n", window.view()->imageBuilds());
    }
    return {firstPaint, Ms(paint - open), paintOnly, times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const double appStart = Ms(Clock::now() - start);
    const std::uint32_t width = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 6000;
    const std::uint32_t height = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 4000;
    const int repaints = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

    const auto dir = std::filesystem::temp_directory_path();
    const std::string large = (dir / "pixelbay-paint-large.bmp").string();
    const std::string small = (dir / "pixelbay-paint-small.bmp").string();
    if (!WriteBmp(large, width, height) || !WriteBmp(small, 1024, 768)) {
        std::fprintf(stderr, "cannot write the test pictures in %s\n", dir.c_str());
        return 1;
    }

    // Start to first paint: the application's start-up plus window, open and first paint
    // (writing the test files is left out: the program does not do that).
    const Result big = Measure(large, repaints);
    const Result windowSized = Measure(small, repaints);

    std::printf("picture        start to first paint (open, first paint)   repaint median / max "
                "of %d\n", repaints);
    for (const auto& [name, r] : {std::pair{"large", big}, std::pair{"window-sized", windowSized}}) {
        std::printf("%-12s   %8.1f ms (%7.1f, %6.1f ms)             %6.2f / %6.2f ms\n", name,
                    appStart + r.firstPaintMs, r.openMs, r.paintOnlyMs, r.repaintMedianMs,
                    r.repaintMaxMs);
    }
    std::printf("large = %u x %u, window-sized = 1024 x 768, window 1024 x 768\n", width, height);
    std::filesystem::remove(large);
    std::filesystem::remove(small);
    return 0;
}
