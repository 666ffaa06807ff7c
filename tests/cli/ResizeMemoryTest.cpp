// SPDX-License-Identifier: MIT
// The converter's memory while it resizes does not grow with the picture: the peak of a
// picture 16 times larger is within a few megabytes of the smaller one's, on every fit. So for
// every firmware layout and every turn but a quarter turn, which holds the picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace pixelbay {
namespace {

// A 24-bit BMP file of width x height with detail everywhere, written a row at a time.
void WriteBmp(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixels = stride * height;
    std::vector<std::uint8_t> header(54, 0);
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, 54 + pixels, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::size_t written = std::fwrite(header.data(), 1, header.size(), file);
    std::vector<std::uint8_t> row(stride, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t i = 0; i < width * 3; ++i) {
            row[i] = static_cast<std::uint8_t>((i * 7 + y * 13 + (i * y) / 97) & 0xFF);
        }
        written += std::fwrite(row.data(), 1, row.size(), file);
    }
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_EQ(written, header.size() + std::size_t{height} * stride) << path;
}

// The converter run on `args`; its peak resident memory in kilobytes, -1 when it failed.
long PeakKilobytes(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = PIXELBAY_CONVERT_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

// What the larger picture may add: a band of its longer rows and the filter's window of them, a
// few megabytes; under AddressSanitizer, whose quarantine keeps freed bands a while, more, but
// still far from the 67 MB that holding the larger picture would add.
#if defined(__SANITIZE_ADDRESS__)
constexpr long GrowthKilobytes = 16 * 1024;
#else
constexpr long GrowthKilobytes = 4 * 1024;
#endif

TEST(ResizeMemory, ThePeakDoesNotGrowWithThePicture) {
    test::ScratchDir dir;
    const std::string small = dir.File("small.bmp");
    const std::string large = dir.File("large.bmp");
    WriteBmp(small, 1500, 1000);  // 4.5 MB of pixels
    WriteBmp(large, 6000, 4000);  // 72 MB
    for (const char* fit : {"inside", "cover", "pad", "stretch"}) {
        SCOPED_TRACE(fit);
        const auto peak = [&](const std::string& input) {
            return PeakKilobytes(
                {"--overwrite", "--resize", "800x480", "--fit", fit, input, dir.File("out.bmp")});
        };
        const long smallPeak = peak(small);
        const long largePeak = peak(large);
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        EXPECT_LT(largePeak - smallPeak, GrowthKilobytes) << smallPeak << " KB, then " << largePeak;
    }
}

TEST(ResizeMemory, EnlargingAFewRowsDoesNotHoldTheResult) {
    // Fed a row at a time, the filter makes nearly every output row at the last of a few input
    // rows: from 2 rows to 4000 that is the whole 72 MB result, and from 6 rows most of it.
    // Against the peak of a small enlargement the large one adds its longer rows, no more.
    test::ScratchDir dir;
    const struct {
        std::uint32_t width, height;
        const char* fit;
    } Cases[] = {{2, 2, "stretch"}, {40, 6, "stretch"}, {8, 3, "cover"}};
    for (const auto& c : Cases) {
        const std::string input = dir.File("few.bmp");
        WriteBmp(input, c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto peak = [&](const char* box) {
            return PeakKilobytes(
                {"--overwrite", "--resize", box, "--fit", c.fit, input, dir.File("out.bmp")});
        };
        const long smallPeak = peak("600x400");
        const long largePeak = peak("6000x4000");
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        EXPECT_LT(largePeak - smallPeak, GrowthKilobytes) << smallPeak << " KB, then " << largePeak;
    }
}

TEST(FirmwareMemory, ThePeakDoesNotGrowWithThePictureButForAQuarterTurn) {
    test::ScratchDir dir;
    const std::string small = dir.File("small.bmp");
    const std::string large = dir.File("large.bmp");
    WriteBmp(small, 1500, 1000);  // 4.5 MB of pixels
    WriteBmp(large, 6000, 4000);  // 72 MB
    const struct {
        std::vector<std::string> args;
        const char* output;
        bool holds;
    } Cases[] = {
        {{"--layout", "rgb565"}, "out.raw", false},
        {{"--layout", "rgb565-be", "--rotate", "180"}, "out.raw", false},
        {{"--layout", "rgb888", "--flip", "horizontal"}, "out.h", false},
        {{"--layout", "mono-v"}, "out.h", false},
        {{"--layout", "planes"}, "out.raw", false},
        {{"--layout", "4", "--palette", "spectra6"}, "out.raw", false},
        {{}, "out.xbm", false},
        {{"--to", "lvgl", "--layout", "8", "--grayscale"}, "out.bin", false},
        {{"--to", "lvgl", "--layout", "mono-h"}, "out.c", false},
        {{"--layout", "rgb565", "--rotate", "90"}, "out.raw", true},
    };
    for (const auto& c : Cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + c.output);
        const auto peak = [&](const std::string& input) {
            std::vector<std::string> args = {"--overwrite"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {input, dir.File(c.output)});
            return PeakKilobytes(args);
        };
        const long smallPeak = peak(small);
        const long largePeak = peak(large);
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        if (c.holds) {
            // The turned picture, 72 MB, is held whole.
            EXPECT_GT(largePeak - smallPeak, 60 * 1024) << smallPeak << " KB, then " << largePeak;
        } else {
            EXPECT_LT(largePeak - smallPeak, GrowthKilobytes)
                << smallPeak << " KB, then " << largePeak;
        }
    }
}

}  // namespace
}  // namespace pixelbay
