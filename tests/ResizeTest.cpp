// SPDX-License-Identifier: MIT
// Resizing: where each fit puts the picture (sizes, offsets, crops, the canvas), the sizes and
// colours the options take, the pixels against Pillow's LANCZOS, the streamed road against the
// whole picture's, and a JPEG decoded reduced for a resize planned from its upright size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stages/ResizeRows.h"
#include "support/ExifBytes.h"
#include "support/JpegFiles.h"
#include "support/PillowBatch.h"
#include "support/RecordingReporter.h"
#include "support/Roads.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::ConvertFile;
using test::OpenPicture;
using test::RecordingReporter;
using test::WritePicture;
using test::WriteRows;

TEST(Resize, EachFitPlacesThePicture) {
    const struct {
        const char* name;
        std::size_t width, height;
        ResizeRequest request;
        std::size_t scaledWidth, scaledHeight, canvasWidth, canvasHeight;
        std::int64_t offsetX, offsetY;
        std::size_t cropX, cropY, cropWidth, cropHeight;
    } Cases[] = {
        {"inside, wide",
         600,
         400,
         {.width = 300, .height = 300},
         300,
         200,
         300,
         200,
         0,
         0,
         0,
         0,
         600,
         400},
        {"inside, tall",
         400,
         600,
         {.width = 300, .height = 300},
         200,
         300,
         200,
         300,
         0,
         0,
         0,
         0,
         400,
         600},
        {"inside rounds the other side",
         6028,
         3391,
         {.width = 800, .height = 480},
         800,
         450,
         800,
         450,
         0,
         0,
         0,
         0,
         6028,
         3391},
        {"cover, wide: the sides cropped",
         600,
         400,
         {.width = 300, .height = 300, .fit = ResizeFit::Cover},
         450,
         300,
         300,
         300,
         -75,
         0,
         100,
         0,
         400,
         400},
        {"cover, tall: top and bottom cropped",
         400,
         600,
         {.width = 300, .height = 300, .fit = ResizeFit::Cover},
         300,
         450,
         300,
         300,
         0,
         -75,
         0,
         100,
         400,
         400},
        {"cover, photo to a panel",
         6028,
         3391,
         {.width = 800, .height = 480, .fit = ResizeFit::Cover},
         853,
         480,
         800,
         480,
         -26,
         0,
         188,
         0,
         5652,
         3391},
        {"pad, wide: bands above and below",
         600,
         400,
         {.width = 300, .height = 300, .fit = ResizeFit::Pad},
         300,
         200,
         300,
         300,
         0,
         50,
         0,
         0,
         600,
         400},
        {"pad, odd border: the extra row below",
         600,
         400,
         {.width = 301, .height = 300, .fit = ResizeFit::Pad},
         301,
         201,
         301,
         300,
         0,
         49,
         0,
         0,
         600,
         400},
        {"pad, tall: bands left and right",
         400,
         600,
         {.width = 300, .height = 300, .fit = ResizeFit::Pad},
         200,
         300,
         300,
         300,
         50,
         0,
         0,
         0,
         400,
         600},
        {"stretch",
         600,
         400,
         {.width = 300, .height = 300, .fit = ResizeFit::Stretch},
         300,
         300,
         300,
         300,
         0,
         0,
         0,
         0,
         600,
         400},
        {"width only", 600, 400, {.width = 300}, 300, 200, 300, 200, 0, 0, 0, 0, 600, 400},
        {"height only, pad has no canvas",
         600,
         400,
         {.height = 100, .fit = ResizeFit::Pad},
         150,
         100,
         150,
         100,
         0,
         0,
         0,
         0,
         600,
         400},
        {"width only, cover crops nothing",
         600,
         400,
         {.width = 60, .fit = ResizeFit::Cover},
         60,
         40,
         60,
         40,
         0,
         0,
         0,
         0,
         600,
         400},
        {"enlarged inside",
         10,
         5,
         {.width = 100, .height = 100},
         100,
         50,
         100,
         50,
         0,
         0,
         0,
         0,
         10,
         5},
        {"enlarged by one side",
         10,
         5,
         {.height = 1000},
         2000,
         1000,
         2000,
         1000,
         0,
         0,
         0,
         0,
         10,
         5},
        {"never below one pixel",
         10000,
         1,
         {.width = 100, .height = 100},
         100,
         1,
         100,
         1,
         0,
         0,
         0,
         0,
         10000,
         1},
        {"never below one pixel, one side",
         1,
         10000,
         {.height = 10},
         1,
         10,
         1,
         10,
         0,
         0,
         0,
         0,
         1,
         10000},
        {"cover of a line keeps one source row",
         10000,
         1,
         {.width = 2, .height = 2, .fit = ResizeFit::Cover},
         20000,
         2,
         2,
         2,
         -9999,
         0,
         4999,
         0,
         1,
         1},
        {"the same size",
         640,
         480,
         {.width = 640, .height = 480},
         640,
         480,
         640,
         480,
         0,
         0,
         0,
         0,
         640,
         480},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ResizePlan> plan = PlanResize(c.width, c.height, c.request);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->scaledWidth, c.scaledWidth);
        EXPECT_EQ(plan->scaledHeight, c.scaledHeight);
        EXPECT_EQ(plan->canvasWidth, c.canvasWidth);
        EXPECT_EQ(plan->canvasHeight, c.canvasHeight);
        EXPECT_EQ(plan->offsetX, c.offsetX);
        EXPECT_EQ(plan->offsetY, c.offsetY);
        EXPECT_EQ(plan->cropX, c.cropX);
        EXPECT_EQ(plan->cropY, c.cropY);
        EXPECT_EQ(plan->cropWidth, c.cropWidth);
        EXPECT_EQ(plan->cropHeight, c.cropHeight);
    }
    // A canvas past the picture limit is no plan: a side given alone can make one.
    EXPECT_FALSE(PlanResize(1, 1, {.width = 26755, .height = 26755}).has_value());
    EXPECT_TRUE(PlanResize(1, 1, {.width = 26754, .height = 26754}).has_value());
    EXPECT_FALSE(PlanResize(1, 100, {.width = 100000}).has_value());
}

TEST(Resize, ColoursAndFitsByName) {
    const struct {
        const char* text;
        bool read;
        std::uint32_t color;
    } Colours[] = {
        {"#000000", true, 0x000000},
        {"#FfA500", true, 0xFFA500},
        {"white", true, 0xFFFFFF},
        {"Navy", true, 0x000080},
        {"grey", true, 0x808080},
        {"gray", true, 0x808080},
        {"#12345", false, 0},
        {"#1234567", false, 0},
        {"#12345g", false, 0},
        {"12345678", false, 0},
        {"", false, 0},
        {"chartreuse", false, 0},
        {"#+12345", false, 0},
    };
    for (const auto& c : Colours) {
        SCOPED_TRACE(c.text);
        std::uint32_t color = 0x123456;
        EXPECT_EQ(ParseBackgroundColor(c.text, color), c.read);
        EXPECT_EQ(color, c.read ? c.color : 0x123456u);
    }
    for (const ResizeFit fit :
         {ResizeFit::Inside, ResizeFit::Cover, ResizeFit::Pad, ResizeFit::Stretch}) {
        ResizeFit read = fit == ResizeFit::Inside ? ResizeFit::Pad : ResizeFit::Inside;
        EXPECT_TRUE(ParseResizeFit(ResizeFitName(fit), read));
        EXPECT_EQ(read, fit);
    }
    ResizeFit fit = ResizeFit::Cover;
    EXPECT_FALSE(ParseResizeFit("Inside", fit));
    EXPECT_FALSE(ParseResizeFit("fill", fit));
    EXPECT_EQ(fit, ResizeFit::Cover);
    // A refused size leaves the request as it was.
    ResizeRequest request{.width = 7, .height = 9};
    std::string reason;
    EXPECT_FALSE(ParseResizeSize("0x5", request, reason));
    EXPECT_EQ(request.width, 7);
    EXPECT_EQ(request.height, 9);
    EXPECT_EQ(reason, "a side cannot be 0");
}

// A picture with smooth shading, fine detail and hard edges: canonical rows, bottom row first.
Picture TestPicture(std::int32_t width, std::int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    picture.pixels = AllocateBlock(bytes);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixels.get() + (static_cast<std::size_t>(y) * width + x) * 3;
            const double wave = 60 * std::sin(x / 9.0) * std::cos(y / 13.0);
            const bool box = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
            p[0] = static_cast<std::uint8_t>(std::lround(120 + wave + 40.0 * y / height));
            p[1] = static_cast<std::uint8_t>(box ? 230 : std::lround(100 + 80.0 * x / width));
            p[2] = static_cast<std::uint8_t>(std::lround(128 - wave / 2 + ((x / 40) % 2) * 30));
        }
    }
    return picture;
}

struct Difference {
    double psnr = 0;
    int largest = 0;
};

Difference Compare(const test::RgbImage& a, const test::RgbImage& b) {
    double squares = 0;
    Difference d;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int delta = std::abs(int{a.rgb[i]} - int{b.rgb[i]});
        squares += double(delta) * delta;
        d.largest = std::max(d.largest, delta);
    }
    const double mse = squares / static_cast<double>(a.rgb.size());
    d.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

// Pillow's reference for a plan: the picture resized with LANCZOS to the scaled size, then
// cropped to the canvas (cover) or pasted on it (pad).
constexpr const char* PillowResize = R"(
import sys
from PIL import Image
source = Image.open(sys.argv[1]).convert("RGB")
args = sys.argv[2:]
while args:
    out, sw, sh, cw, ch, ox, oy, bg = args[:8]
    args = args[8:]
    sw, sh, cw, ch, ox, oy = map(int, (sw, sh, cw, ch, ox, oy))
    scaled = source.resize((sw, sh), Image.LANCZOS)
    canvas = Image.new("RGB", (cw, ch), "#" + bg)
    canvas.paste(scaled, (ox, oy))
    canvas.save(out)
)";

TEST(Resize, EveryFitMatchesPillowsLanczos) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow (/usr/bin/python3 with PIL)");
    test::ScratchDir dir;
    Picture picture = TestPicture(640, 480);
    const std::string source = dir.File("source.bmp");
    ASSERT_TRUE(WritePicture(picture, source, FileKind::Bmp, ConvertSettings{}));
    // The filter is the same as Pillow's but for rounding: 45 dB, as the targets ask of a
    // photo. Past a reduction of 16 a box average comes first, and must keep that too.
    const struct {
        const char* name;
        ResizeRequest request;
        double psnr;
        int largest;
    } Cases[] = {
        {"inside, reduced", {.width = 200, .height = 200}, 45, 12},
        {"cover, reduced", {.width = 150, .height = 150, .fit = ResizeFit::Cover}, 45, 12},
        {"pad, on red",
         {.width = 160, .height = 200, .fit = ResizeFit::Pad, .background = 0xFF0000},
         45,
         12},
        {"stretch", {.width = 300, .height = 100, .fit = ResizeFit::Stretch}, 45, 12},
        {"enlarged", {.width = 1000}, 45, 12},
        // Cover with a picture far longer than the box: cut in the source before the filter,
        // where the cut must still fall where the whole picture resampled puts it.
        {"cover, cut in the source", {.width = 120, .height = 20, .fit = ResizeFit::Cover}, 45, 12},
        {"cover, enlarged and cut in the source",
         {.width = 2000, .height = 90, .fit = ResizeFit::Cover},
         45,
         12},
        {"box first: reduced by 16", {.width = 40, .height = 30}, 45, 12},
        {"box first: reduced by 32", {.width = 20, .height = 15}, 45, 12},
    };
    std::vector<std::string> outputs;
    std::vector<std::string> arguments = {source};
    for (const auto& c : Cases) {
        ConvertSettings settings;
        settings.resize = c.request;
        const std::string ours = dir.File(std::string(c.name) + ".bmp");
        ASSERT_TRUE(WritePicture(picture, ours, FileKind::Bmp, settings)) << c.name;
        const std::optional<ResizePlan> plan = PlanResize(640, 480, c.request);
        ASSERT_TRUE(plan);
        char background[8];
        std::snprintf(background, sizeof background, "%06X", c.request.background);
        const std::string theirs = dir.File(std::string(c.name) + ".png");
        for (const std::string& value :
             {theirs, std::to_string(plan->scaledWidth), std::to_string(plan->scaledHeight),
              std::to_string(plan->canvasWidth), std::to_string(plan->canvasHeight),
              std::to_string(plan->offsetX), std::to_string(plan->offsetY),
              std::string(background)}) {
            arguments.push_back(value);
        }
        outputs.push_back(ours);
        outputs.push_back(theirs);
    }
    ASSERT_TRUE(test::RunPillowScript(PillowResize, arguments));
    const auto images = test::DecodeAllWithPillow(outputs);
    ASSERT_EQ(images.size(), outputs.size());
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        const auto& ours = images[2 * i];
        const auto& theirs = images[2 * i + 1];
        ASSERT_TRUE(ours && theirs);
        ASSERT_EQ(ours->width, theirs->width);
        ASSERT_EQ(ours->height, theirs->height);
        const Difference d = Compare(*ours, *theirs);
        EXPECT_GE(d.psnr, Cases[i].psnr);
        EXPECT_LE(d.largest, Cases[i].largest);
    }
}

// A reader's rows in a chosen order, seekable or not, over a block that must not change.
class OrderedRows final : public RowSource {
public:
    OrderedRows(const std::uint8_t* block, std::size_t width, std::size_t height, RowOrder order,
                bool seekable)
        : block_(block), order_(order), seekable_(seekable) {
        SetSize(width, height, 3);
    }
    RowOrder Order() const override { return order_; }
    bool Seekable() const override { return seekable_; }
    Rows Read(std::size_t first, std::size_t count) override {
        const bool next =
            order_ == RowOrder::BottomUp ? first == done_ : first + count + done_ == Height();
        if (!seekable_ && !next) ++breaches;
        done_ += count;
        return {block_ + first * RowBytes(), count * RowBytes()};
    }
    int breaches = 0;

private:
    const std::uint8_t* block_;
    RowOrder order_;
    bool seekable_;
    std::size_t done_ = 0;
};

TEST(Resize, StreamedRowsWriteWhatTheWholePictureWrites) {
    test::ScratchDir dir;
    const Picture picture = TestPicture(333, 2100);
    const std::size_t bytes = 333 * 2100 * 3;
    const Bytes original(picture.pixels.get(), picture.pixels.get() + bytes);
    const struct {
        const char* name;
        ResizeRequest request;
        FileKind kind;
        std::int32_t bits;
        std::int32_t grayscale = 0;
    } Cases[] = {
        {"inside to 24 bits", {.width = 100, .height = 100}, FileKind::Bmp, 24},
        {"stretch to 24-bit grey, the grey after the resize",
         {.width = 50, .height = 50, .fit = ResizeFit::Stretch},
         FileKind::Bmp,
         24,
         1},
        {"cover to 8 bits", {.width = 64, .height = 64, .fit = ResizeFit::Cover}, FileKind::Bmp, 8},
        {"pad to 16 bits", {.width = 90, .height = 120, .fit = ResizeFit::Pad}, FileKind::Bmp, 16},
        {"stretch, enlarged, to JPEG",
         {.width = 700, .height = 2500, .fit = ResizeFit::Stretch},
         FileKind::Jpeg,
         24},
        {"box and filter to 4 bits", {.height = 50}, FileKind::Bmp, 4},
        {"cover of a long strip, cropped before the filter",
         {.width = 300, .height = 20, .fit = ResizeFit::Cover},
         FileKind::Bmp,
         24},
    };
    const std::pair<RowOrder, bool> Sources[] = {
        {RowOrder::BottomUp, true}, {RowOrder::BottomUp, false}, {RowOrder::TopDown, false}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ConvertSettings settings;
        settings.resize = c.request;
        settings.bitsPerPixel = c.bits;
        settings.grayscale = c.grayscale;
        Picture whole = TestPicture(333, 2100);
        const std::string wholeFile = dir.File("whole");
        ASSERT_TRUE(WritePicture(whole, wholeFile, c.kind, settings));
        const std::optional<ResizePlan> plan = PlanResize(333, 2100, c.request);
        ASSERT_TRUE(plan);
        for (const auto& [order, seekable] : Sources) {
            RecordingReporter reporter;
            OrderedRows rows(picture.pixels.get(), 333, 2100, order, seekable);
            const std::string streamed = dir.File("streamed");
            ASSERT_TRUE(WriteRows(rows, streamed, c.kind, settings));
            EXPECT_EQ(rows.breaches, 0);
            EXPECT_TRUE(reporter.texts.empty());
            if (order == RowOrder::BottomUp) {
                // The same rows in the same order: the same bytes.
                EXPECT_TRUE(test::ReadBytes(streamed) == test::ReadBytes(wholeFile));
                continue;
            }
            // A whole picture that was read from the top is resized in that order too, as the
            // file's rows are: the same bytes.
            Picture fromTop = TestPicture(333, 2100);
            fromTop.info.readOrder = RowOrder::TopDown;
            const std::string fromTopFile = dir.File("from-top");
            ASSERT_TRUE(WritePicture(fromTop, fromTopFile, c.kind, settings));
            EXPECT_TRUE(test::ReadBytes(streamed) == test::ReadBytes(fromTopFile));
            // Read from the top the filter meets the rows the other way round: the same
            // picture but for rounding (compared before any colour reduction, which would
            // make more of a rounding).
            ConvertSettings rgb;
            rgb.resize = c.request;
            OrderedRows again(picture.pixels.get(), 333, 2100, order, seekable);
            ASSERT_TRUE(WriteRows(again, streamed, FileKind::Bmp, rgb));
            ASSERT_TRUE(WritePicture(whole, wholeFile, FileKind::Bmp, rgb));
            const auto read = test::DecodeAllWithPillow({streamed, wholeFile});
            PIXELBAY_NEEDS(read.size() == 2 && read[0] && read[1], "Pillow (/usr/bin/python3)");
            ASSERT_EQ(static_cast<std::size_t>(read[0]->width), plan->canvasWidth);
            ASSERT_EQ(static_cast<std::size_t>(read[0]->height), plan->canvasHeight);
            ASSERT_EQ(read[1]->width, read[0]->width);
            ASSERT_EQ(read[1]->height, read[0]->height);
            EXPECT_GE(Compare(*read[0], *read[1]).psnr, 50);
        }
    }
    EXPECT_TRUE(Bytes(picture.pixels.get(), picture.pixels.get() + bytes) == original);
}

// A picture whose last byte is the last of a readable page, a page that cannot be read after
// it: a filter that reads past the picture's last row stops the test.
class GuardedPicture {
public:
    explicit GuardedPicture(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size_ = (bytes + page - 1) / page * page + page;
        void* map =
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        map_ = static_cast<std::uint8_t*>(map);
        if (::mprotect(map_ + size_ - page, page, PROT_NONE) != 0) return;
        pixels_ = map_ + size_ - page - bytes;
        std::memset(pixels_, 77, bytes);
    }
    ~GuardedPicture() {
        if (map_ != nullptr) ::munmap(map_, size_);
    }
    GuardedPicture(const GuardedPicture&) = delete;
    GuardedPicture& operator=(const GuardedPicture&) = delete;
    const std::uint8_t* pixels() const { return pixels_; }

private:
    std::uint8_t* map_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    std::size_t size_ = 0;
};

TEST(Resize, TheFilterNeverReadsPastThePicturesLastRow) {
    // The library's vector code reads rows in blocks of up to 32 bytes (found by fuzz_convert:
    // a 5x3 BMP padded into 3x200).
    for (std::size_t width = 1; width <= 120; ++width) {
        for (const std::size_t height : {std::size_t{1}, std::size_t{3}}) {
            const GuardedPicture picture(width * height * 3);
            ASSERT_NE(picture.pixels(), nullptr);
            for (const std::size_t to : {(width + 7) / 8, width / 2 + 1, 2 * width}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " to " +
                             std::to_string(to) + " wide");
                PictureRows rows(picture.pixels(), width, height);
                const auto plan =
                    PlanResize(width, height, {.width = static_cast<std::int64_t>(to)});
                ASSERT_TRUE(plan);
                ResizeRows resized(rows, *plan, 0);
                const Rows all = resized.Read(0, resized.Height());
                ASSERT_FALSE(ReadFailed(all));
                EXPECT_THAT(std::vector<std::uint8_t>(all.begin(), all.end()), ::testing::Each(77));
            }
        }
    }
}

// A picture of one colour that is never held: each band it gives is the same block.
class OneColorRows final : public RowSource {
public:
    OneColorRows(std::size_t width, std::size_t height, const std::uint8_t (&bgr)[3]) {
        SetSize(width, height, 3);
        for (int c = 0; c < 3; ++c) bgr_[c] = bgr[c];
    }
    RowOrder Order() const override { return RowOrder::BottomUp; }
    bool Seekable() const override { return false; }
    Rows Read(std::size_t, std::size_t count) override {
        if (block_.size() < count * RowBytes()) {
            block_.resize(count * RowBytes());
            for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = bgr_[i % 3];
        }
        return {block_.data(), count * RowBytes()};
    }

private:
    std::uint8_t bgr_[3] = {};
    std::vector<std::uint8_t> block_;
};

TEST(Resize, ABoxOfMillionsOfPixelsKeepsTheirColor) {
    // 17000 x 17000 to 1 x 1 and 2 x 2: boxes of millions of source pixels, whose sums pass
    // 2^32 (white: 255 × 72 million).
    const struct {
        std::size_t width, height;
        std::uint8_t bgr[3];
    } Cases[] = {
        {1, 1, {255, 255, 255}},
        {2, 2, {255, 255, 255}},
        {1, 1, {1, 128, 254}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        OneColorRows rows(17000, 17000, c.bgr);
        const std::optional<ResizePlan> plan = PlanResize(
            17000, 17000, {.width = std::int64_t(c.width), .height = std::int64_t(c.height)});
        ASSERT_TRUE(plan);
        ResizeRows resized(rows, *plan, 0);
        const Rows all = resized.Read(0, c.height);
        ASSERT_FALSE(ReadFailed(all));
        for (std::size_t i = 0; i < c.width * c.height; ++i) {
            EXPECT_THAT((std::vector<int>{all[3 * i], all[3 * i + 1], all[3 * i + 2]}),
                        ::testing::ElementsAre(c.bgr[0], c.bgr[1], c.bgr[2]));
        }
        EXPECT_TRUE(resized.Finish());
    }
}

TEST(Resize, SizesTheFilterRefusesAreSaidSo) {
    // One pixel stretched 7000 times: the library has no filter for it. Nothing is short of
    // memory, and the message says what failed.
    const std::uint8_t grey[3] = {90, 90, 90};
    OneColorRows rows(1, 1, grey);
    const std::optional<ResizePlan> plan =
        PlanResize(1, 1, {.width = 7000, .height = 1, .fit = ResizeFit::Stretch});
    ASSERT_TRUE(plan);
    test::RecordingReporter reporter;
    ResizeRows resized(rows, *plan, 0);
    EXPECT_TRUE(ReadFailed(resized.Read(0, 1)));
    EXPECT_TRUE(resized.Failed());
    EXPECT_THAT(reporter.texts, ::testing::ElementsAre("The picture could not be resized"));

    // A row of 715 million pixels to 100 million: the filter's input row passes the int the
    // library counts its bytes in. Refused before a row is read (the source would give 2 GB).
    OneColorRows wide(715'000'000, 1, grey);
    const std::optional<ResizePlan> narrower =
        PlanResize(715'000'000, 1, {.width = 100'000'000, .height = 1, .fit = ResizeFit::Stretch});
    ASSERT_TRUE(narrower);
    reporter.texts.clear();
    ResizeRows refused(wide, *narrower, 0);
    EXPECT_TRUE(ReadFailed(refused.Read(0, 1)));
    EXPECT_THAT(reporter.texts, ::testing::ElementsAre("The picture could not be resized"));
}

TEST(Resize, APaddedCanvasIsTheBackgroundAroundThePicture) {
    // A grey picture of 4 x 2 padded into 6 x 6 on #102030: 6 x 4 would be inside, so rows 0
    // and 5 (top and bottom) are the background, and every pixel of the 4 middle rows is grey.
    Picture picture;
    picture.width = 4;
    picture.height = 2;
    picture.pixels = AllocateBlock(4 * 2 * 3);
    std::fill(picture.pixels.get(), picture.pixels.get() + 24, std::uint8_t{90});
    PictureRows rows(picture.pixels.get(), 4, 2);
    const std::optional<ResizePlan> plan =
        PlanResize(4, 2, {.width = 6, .height = 6, .fit = ResizeFit::Pad, .background = 0x102030});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->scaledHeight, 3u);
    EXPECT_EQ(plan->offsetY, 1);
    ResizeRows resized(rows, *plan, 0x102030);
    ASSERT_EQ(resized.Width(), 6u);
    ASSERT_EQ(resized.Height(), 6u);
    const Rows all = resized.Read(0, 6);
    ASSERT_FALSE(ReadFailed(all));
    for (std::size_t row = 0; row < 6; ++row) {
        // Canonical rows: row 0 is the bottom one; the picture's 3 rows are rows 1 to 3 from the
        // top (4 to 2 from the bottom), the odd row of border goes below.
        const bool picturedRow = row >= 2 && row <= 4;
        for (std::size_t x = 0; x < 6; ++x) {
            const std::uint8_t* p = all.data() + (row * 6 + x) * 3;
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(x));
            if (picturedRow) {
                EXPECT_THAT((std::vector<int>{p[0], p[1], p[2]}), ::testing::Each(90));
            } else {
                EXPECT_THAT((std::vector<int>{p[0], p[1], p[2]}),
                            ::testing::ElementsAre(0x30, 0x20, 0x10));
            }
        }
    }
    EXPECT_TRUE(resized.Finish());
}

TEST(Resize, AJpegReadReducedIsPlannedFromItsUprightSize) {
    // 1001 x 1008 stored, Orientation 6: upright it is 1008 wide and 1001 high, and into a box
    // of 200 x 100 it becomes 101 x 100 (the stored sides would give 99 x 100). Read at 2/8 it
    // is 251 x 252, and at 1/8 it would be 126 x 126: its sides say nothing of the turn.
    test::ScratchDir dir;
    const Bytes exif = test::ExifBytes().Orientation(6).Build();
    const std::string photo = dir.File("turned.jpg");
    test::WriteBytes(
        photo, test::WithSegments(test::MakeJpeg({.width = 1001, .height = 1008, .smooth = true}),
                                  {{0xE1, exif}}));
    ConvertSettings settings;
    settings.resize = ResizeRequest{.width = 200, .height = 100};
    const std::string streamed = dir.File("streamed.bmp");
    RecordingReporter reporter;
    ASSERT_TRUE(ConvertFile(photo, streamed, FileKind::Bmp, settings));
    EXPECT_TRUE(reporter.texts.empty());
    // The whole picture (no reduction) resized the same way, for the pixels.
    Picture picture;
    FileKind kind = FileKind::None;
    ASSERT_EQ(OpenPicture(picture, photo, kind), 1);
    ASSERT_EQ(picture.width, 1008);
    const std::string whole = dir.File("whole.bmp");
    ASSERT_TRUE(WritePicture(picture, whole, FileKind::Bmp, settings));
    const auto images = test::DecodeAllWithPillow({streamed, whole});
    PIXELBAY_NEEDS(images.size() == 2 && images[0] && images[1], "Pillow (/usr/bin/python3)");
    EXPECT_EQ(images[0]->width, 101);
    EXPECT_EQ(images[0]->height, 100);
    ASSERT_EQ(images[1]->width, 101);
    ASSERT_EQ(images[1]->height, 100);
    EXPECT_GE(Compare(*images[0], *images[1]).psnr, 40);
}

}  // namespace
}  // namespace pixelbay
