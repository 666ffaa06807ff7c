// SPDX-License-Identifier: MIT
#include "image/ResizeRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/RowSource.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

ResizeRequest Box(std::uint32_t width, std::uint32_t height, Fit fit,
                  Colour background = Colour{}) {
    ResizeRequest request;
    request.width = width;
    request.height = height;
    request.fit = fit;
    request.background = background;
    return request;
}

// A picture made up on demand, row by row, in either order, never seekable, as a reader gives
// its rows: a pixel is `paint(x, y)` (blue, green, red) with y counted from the top. Reports
// "Read error" and fails at row `failAt` (from the stream's start) when asked to.
template <typename Paint>
class MadeRows final : public RowSource {
public:
    MadeRows(std::size_t width, std::size_t height, RowOrder order, Paint paint)
        : order_(order), paint_(paint) {
        SetSize(width, height, 3);
    }
    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t first, std::size_t count) override {
        const std::size_t begin = order_ == RowOrder::TopDown ? Height() - first - count : first;
        EXPECT_EQ(begin, streamed_) << "a band out of the source's order";
        if (streamed_ + count > failAt) {
            failed_ = true;
            Reporter{}.Report("Read error");
            return {};
        }
        streamed_ += count;
        band_.assign(count * RowBytes(), 0);
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t top = Height() - 1 - (first + r);
            std::uint8_t* row = band_.data() + r * RowBytes();
            for (std::size_t x = 0; x < Width(); ++x) paint_(x, top, row + x * 3);
        }
        return {band_.data(), band_.size()};
    }
    bool Finish() override {
        ++finishes;
        return !failed_;
    }
    bool Failed() const override { return failed_; }

    std::size_t failAt = SIZE_MAX;
    int finishes = 0;

private:
    RowOrder order_;
    Paint paint_;
    std::vector<std::uint8_t> band_;
    std::size_t streamed_ = 0;
    bool failed_ = false;
};

template <typename Paint>
MadeRows<Paint> Made(std::size_t width, std::size_t height, RowOrder order, Paint paint) {
    return MadeRows<Paint>(width, height, order, paint);
}

// A picture with something at every scale: smooth waves, a checker of 13 pixels and hashed
// noise, different in each channel.
void Photo(std::size_t x, std::size_t y, std::uint8_t* pixel) {
    for (int c = 0; c < 3; ++c) {
        const double wave = 90 * std::sin(0.031 * (c + 1) * x) * std::cos(0.023 * (3 - c) * y);
        const double checker = ((x / 13 + y / 13) % 2 == 0) ? 30 : -30;
        const std::uint32_t hash =
            static_cast<std::uint32_t>((x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u));
        const double noise = static_cast<double>(hash % 41) - 20;
        pixel[c] = static_cast<std::uint8_t>(std::clamp(128 + wave + checker + noise, 0.0, 255.0));
    }
}

struct Resized {
    std::size_t width = 0;
    std::size_t height = 0;
    Bytes rgb;  // top row first
};

// Reads every row of the stage in its order, in bands of `bandRows`, as a writer does.
Resized ReadAllRows(RowSource& stage, std::size_t bandRows) {
    Resized out{stage.Width(), stage.Height(), Bytes(stage.Width() * stage.Height() * 3)};
    const auto keep = [&](std::size_t first, std::size_t count, Rows rows) {
        const Bytes rgb =
            test::CanonicalToRgb(rows.data(), static_cast<std::int32_t>(stage.Width()),
                                 static_cast<std::int32_t>(count));
        const std::size_t top = stage.Height() - first - count;
        std::copy(rgb.begin(), rgb.end(), out.rgb.begin() + top * stage.Width() * 3);
        return true;
    };
    EXPECT_EQ(ForEachBand(stage, stage.Order(), bandRows, keep), BandResult::Done);
    EXPECT_TRUE(SourceEnd(stage).Finish());
    return out;
}

template <typename Paint>
Resized ResizeMade(std::size_t width, std::size_t height, const ResizeRequest& request,
                   RowOrder order, Paint paint, std::size_t bandRows = 17) {
    auto source = Made(width, height, order, paint);
    const auto plan = PlanResize(width, height, request);
    EXPECT_TRUE(plan.has_value());
    ResizeRows stage(source, *plan, request.background);
    Resized out = ReadAllRows(stage, bandRows);
    EXPECT_EQ(source.finishes, 1);
    return out;
}

const std::uint8_t* PixelAt(const Resized& picture, std::size_t x, std::size_t y) {
    return picture.rgb.data() + (y * picture.width + x) * 3;
}

// Within one step of (red, green, blue).
bool Near(const std::uint8_t* rgb, int red, int green, int blue) {
    return std::abs(rgb[0] - red) <= 1 && std::abs(rgb[1] - green) <= 1 &&
           std::abs(rgb[2] - blue) <= 1;
}

// Every fit through the stage, with one-colour sources, where the canvas shows exactly where
// the picture went: its size, the crop (a cover shows only the middle colour), the placement
// and the background of the margins, in both orders a source can give its rows.
TEST(ResizeRows, EachFitPutsThePictureWhereThePlanSays) {
    // Thirds across the longer side: blue-ish, orange in the middle, green (blue, green, red).
    const auto thirds = [](std::size_t width, std::size_t height) {
        return [width, height](std::size_t x, std::size_t y, std::uint8_t* bgr) {
            const int third = static_cast<int>(width >= height ? 3 * x / width : 3 * y / height);
            const std::uint8_t colours[3][3] = {{200, 40, 10}, {250, 140, 20}, {30, 220, 60}};
            std::copy(colours[third], colours[third] + 3, bgr);
        };
    };
    const Colour navy{0, 0, 128};
    const struct {
        const char* name;
        std::size_t width, height;
        ResizeRequest request;
        std::size_t canvasWidth, canvasHeight;
        Rect placed;
    } Cases[] = {
        {"cover keeps the middle third", 300, 100, Box(60, 60, Fit::Cover), 60, 60, {0, 0, 60, 60}},
        {"cover enlarges the middle third",
         90,
         10,
         Box(200, 70, Fit::Cover),
         200,
         70,
         {0, 0, 200, 70}},
        {"cover of a tall middle third", 100, 300, Box(60, 20, Fit::Cover), 60, 20, {0, 0, 60, 20}},
        {"pad, bands above and below",
         30,
         20,
         Box(24, 40, Fit::Pad, navy),
         24,
         40,
         {0, 12, 24, 16}},
        {"pad, bands left and right", 30, 90, Box(33, 60, Fit::Pad, navy), 33, 60, {6, 0, 20, 60}},
        {"pad, reduced by boxes first",
         3000,
         2000,
         Box(41, 50, Fit::Pad, navy),
         41,
         50,
         {0, 11, 41, 27}},
        {"pad, enlarged", 3, 2, Box(301, 100, Fit::Pad, navy), 301, 100, {75, 0, 150, 100}},
    };
    for (const auto& c : Cases) {
        for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
            SCOPED_TRACE(std::string(c.name) +
                         (order == RowOrder::TopDown ? ", top row first" : ", bottom row first"));
            const bool cover = c.request.fit == Fit::Cover;
            // A cover source shows three colours, of which only the middle one may remain; a
            // padded one is orange all over.
            const auto paint = [&](std::size_t x, std::size_t y, std::uint8_t* bgr) {
                if (cover) {
                    thirds(c.width, c.height)(x, y, bgr);
                } else {
                    bgr[0] = 250, bgr[1] = 140, bgr[2] = 20;
                }
            };
            const Resized out = ResizeMade(c.width, c.height, c.request, order, paint);
            ASSERT_EQ(out.width, c.canvasWidth);
            ASSERT_EQ(out.height, c.canvasHeight);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < out.height; ++y) {
                for (std::size_t x = 0; x < out.width; ++x) {
                    const bool inside = x >= c.placed.x && x < c.placed.x + c.placed.width &&
                                        y >= c.placed.y && y < c.placed.y + c.placed.height;
                    const std::uint8_t* p = PixelAt(out, x, y);
                    const bool right =
                        inside ? Near(p, 20, 140, 250) : p[0] == 0 && p[1] == 0 && p[2] == 128;
                    wrong += right ? 0 : 1;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// The filtered picture against Pillow's LANCZOS resize of the same pixels (for cover, of the
// same crop): reductions by the filter alone and through the box average, an enlargement,
// stretches and one-side sizes, by the PSNR over the whole picture. The filter alone reaches
// 45 dB; the box average lets more of this picture's 13-pixel checker and pixel noise through
// than Pillow's full filter does, and reaches 40 (the benchmark photo, through boxes, 55.9).
// A box or crop off by a pixel costs 10 dB.
TEST(ResizeRows, AgreesWithPillowsLanczos) {
    ASSERT_TRUE(test::HavePillow()) << "Pillow is one of the test tools";
    const std::size_t width = 517;
    const std::size_t height = 389;
    const struct {
        const char* name;
        ResizeRequest request;
        double psnr;
    } Cases[] = {
        {"inside, by the filter", Box(200, 200, Fit::Inside), 45},
        {"inside, through boxes", Box(60, 60, Fit::Inside), 40},
        {"cover", Box(150, 170, Fit::Cover), 45},
        {"stretch, boxes down only", Box(300, 90, Fit::Stretch), 40},
        {"enlarged", Box(1100, 0, Fit::Inside), 45},
        {"one side, through boxes", Box(0, 40, Fit::Inside), 40},
    };
    test::ScratchDir dir;
    // The source as Pillow reads it.
    {
        std::ofstream ppm(dir.File("source.ppm"), std::ios::binary);
        ppm << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t bgr[3];
                Photo(x, y, bgr);
                const char rgb[3] = {static_cast<char>(bgr[2]), static_cast<char>(bgr[1]),
                                     static_cast<char>(bgr[0])};
                ppm.write(rgb, 3);
            }
        }
    }
    std::vector<std::string> arguments = {dir.File("source.ppm")};
    std::vector<Resized> ours;
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        const auto plan = PlanResize(width, height, Cases[i].request);
        ASSERT_TRUE(plan.has_value());
        const Rect& crop = plan->crop;
        for (const std::size_t v : {plan->placed.width, plan->placed.height, crop.x, crop.y,
                                    crop.x + crop.width, crop.y + crop.height}) {
            arguments.push_back(std::to_string(v));
        }
        arguments.push_back(dir.File(std::to_string(i) + ".ppm"));
        ours.push_back(ResizeMade(width, height, Cases[i].request, RowOrder::TopDown, Photo));
    }
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "source = Image.open(sys.argv[1])\n"
        "a = sys.argv[2:]\n"
        "for i in range(0, len(a), 7):\n"
        "    w, h, x0, y0, x1, y1 = map(int, a[i:i + 6])\n"
        "    source.resize((w, h), Image.LANCZOS, box=(x0, y0, x1, y1)).save(a[i + 6])\n";
    ASSERT_TRUE(test::RunPillowScript(program, arguments));
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        const auto pillow = test::ReadPnm(dir.File(std::to_string(i) + ".ppm"));
        ASSERT_TRUE(pillow.has_value());
        ASSERT_EQ(static_cast<std::size_t>(pillow->width), ours[i].width);
        ASSERT_EQ(static_cast<std::size_t>(pillow->height), ours[i].height);
        double squares = 0;
        for (std::size_t b = 0; b < pillow->rgb.size(); ++b) {
            const double d = static_cast<double>(pillow->rgb[b]) - ours[i].rgb[b];
            squares += d * d;
        }
        const double mse = squares / static_cast<double>(pillow->rgb.size());
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, Cases[i].psnr);
    }
}

// The rows are the same whichever order the source gives them in and whatever bands the
// reader of the stage takes, to within the filter's rounding (two steps).
TEST(ResizeRows, SameRowsInEitherOrderAndAnyBands) {
    const ResizeRequest requests[] = {Box(123, 77, Fit::Stretch), Box(40, 40, Fit::Pad),
                                      Box(31, 90, Fit::Cover), Box(700, 0, Fit::Inside)};
    for (const ResizeRequest& request : requests) {
        const Resized reference = ResizeMade(333, 222, request, RowOrder::BottomUp, Photo, 1000);
        for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
            for (const std::size_t band : {1, 7, 64}) {
                SCOPED_TRACE(band);
                const Resized out = ResizeMade(333, 222, request, order, Photo, band);
                ASSERT_EQ(out.rgb.size(), reference.rgb.size());
                int worst = 0;
                for (std::size_t b = 0; b < out.rgb.size(); ++b) {
                    worst = std::max(worst, std::abs(out.rgb[b] - reference.rgb[b]));
                }
                EXPECT_LE(worst, 2);
            }
        }
    }
}

// A source that fails passes its failure on without a word of the stage's; the stage asks the
// source to finish once.
TEST(ResizeRows, PassesASourcesFailureOn) {
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        test::RecordingReporter reporter;
        auto source = Made(400, 300, order, Photo);
        source.failAt = 150;
        const auto plan = PlanResize(400, 300, Box(100, 100, Fit::Pad));
        ASSERT_TRUE(plan.has_value());
        ResizeRows stage(source, *plan, Colour{});
        const auto keep = [](std::size_t, std::size_t, Rows) { return true; };
        EXPECT_EQ(ForEachBand(stage, stage.Order(), 10, keep), BandResult::SourceFailed);
        EXPECT_TRUE(stage.Failed());
        EXPECT_FALSE(SourceEnd(stage).Finish());
        EXPECT_EQ(source.finishes, 0) << "a failed source is not finished again";
        EXPECT_THAT(reporter.texts, ElementsAre("Read error"));
    }
}

std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The stage holds a window of rows, not the picture: a 12000 x 12000 source (432 MB as a
// picture) made into each fit, and a small one enlarged to 4000 x 4000 (48 MB), peak at a few
// megabytes. Run in a child, whose peak is reset first, so that its memory is its own.
TEST(ResizeRows, MemoryDoesNotGrowWithThePicture) {
    const struct {
        const char* name;
        std::size_t width, height;
        ResizeRequest request;
    } Cases[] = {
        {"inside", 12000, 12000, Box(800, 480, Fit::Inside)},
        {"cover", 12000, 12000, Box(800, 480, Fit::Cover)},
        {"pad", 12000, 12000, Box(800, 480, Fit::Pad)},
        {"stretch, filter only", 12000, 12000, Box(6000, 7000, Fit::Stretch)},
        {"enlarged", 100, 100, Box(4000, 4000, Fit::Stretch)},
    };
    const auto grey = [](std::size_t x, std::size_t y, std::uint8_t* bgr) {
        bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(x ^ y);
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::uint64_t before = PeakResidentBytes();
            auto source = Made(c.width, c.height, RowOrder::TopDown, grey);
            const auto plan = PlanResize(c.width, c.height, c.request);
            if (!plan) ::_exit(2);
            ResizeRows stage(source, *plan, Colour{});
            std::uint64_t sum = 0;
            const auto use = [&](std::size_t, std::size_t, Rows rows) {
                sum += rows[0] + rows[rows.size() - 1];
                return true;
            };
            if (ForEachBand(stage, stage.Order(), BandRows(stage), use) != BandResult::Done) {
                ::_exit(3);
            }
            const std::uint64_t grown = PeakResidentBytes() - before;
            std::printf("%s: peak grew by %llu KB (%llu)\n", c.name,
                        static_cast<unsigned long long>(grown >> 10),
                        static_cast<unsigned long long>(sum & 1));
            std::fflush(stdout);
            ::_exit(grown < (std::uint64_t{12} << 20) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no plan, 3: failed, 1: too much memory";
    }
}

}  // namespace
}  // namespace pixelbay
