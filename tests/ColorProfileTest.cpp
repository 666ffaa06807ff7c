// SPDX-License-Identifier: MIT
// Converting pixels to sRGB by their ICC profile: the transform against Little CMS as Pillow's
// ImageCms drives it, the profiles refused, and the threaded stage against the transform.
#include "stages/SrgbRows.h"

#include <gtest/gtest.h>

#include "support/GridSource.h"
#include "support/PillowBatch.h"
#include "support/Profiles.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;

// Pixels that cover the cube: every 17th level of each sample, and some in between.
Bytes Samples(std::size_t channels, std::size_t& pixels) {
    Bytes out;
    const std::uint8_t levels[] = {0, 1, 17, 64, 100, 128, 160, 200, 240, 254, 255};
    std::vector<std::size_t> at(channels, 0);
    for (;;) {
        for (std::size_t c = 0; c < channels; ++c) out.push_back(levels[at[c]]);
        std::size_t c = 0;
        while (c < channels && ++at[c] == std::size(levels)) at[c++] = 0;
        if (c == channels) break;
    }
    pixels = out.size() / channels;
    return out;
}

// The same pixels converted by Pillow's ImageCms (relative colorimetric, no black point
// compensation, into Little CMS's built-in sRGB), as RGB.
std::optional<Bytes> PillowConverted(const Bytes& pixels, const char* mode, std::size_t count,
                                     const char* profile) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("in.raw"), pixels);
    const std::string program =
        "import sys\n"
        "from PIL import Image, ImageCms\n"
        "mode, n, profile, source, target = sys.argv[1:]\n"
        "data = open(source, 'rb').read()\n"
        "im = Image.frombytes(mode, (int(n), 1), data)\n"
        "out = ImageCms.profileToProfile(im, profile, ImageCms.createProfile('sRGB'),\n"
        "    renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode='RGB')\n"
        "open(target, 'wb').write(out.tobytes())\n";
    if (!test::RunPillowScript(program, {mode, std::to_string(count), profile, dir.File("in.raw"),
                                         dir.File("out.raw")})) {
        return std::nullopt;
    }
    return test::ReadBytes(dir.File("out.raw"));
}

TEST(SrgbTransform, AgreesWithPillowImageCms) {
    const struct {
        const char* name;
        const char* profile;
        PixelLayout layout;
        const char* pillowMode;
    } Cases[] = {
        {"Adobe RGB", test::AdobeRgbProfile, PixelLayout::Bgr, "RGB"},
        {"CMYK, inverted as Adobe writes it", test::CmykProfile, PixelLayout::CmykInverted, "CMYK"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto transform = SrgbTransform::Make(test::ProfileBytes(c.profile), c.layout);
        ASSERT_NE(transform, nullptr);
        std::size_t count = 0;
        const std::size_t channels = LayoutBytes(c.layout);
        const Bytes pillowIn = Samples(channels, count);
        // Ours takes blue-green-red, or CMYK with 255 = no ink.
        Bytes ours = pillowIn;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = ours.data() + i * channels;
            if (c.layout == PixelLayout::Bgr) std::swap(p[0], p[2]);
            if (c.layout == PixelLayout::CmykInverted) {
                for (std::size_t k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(255 - p[k]);
            }
        }
        Bytes converted(count * 3);
        transform->Convert(ours.data(), converted.data(), count);
        const auto expected = PillowConverted(pillowIn, c.pillowMode, count, c.profile);
        ASSERT_TRUE(expected.has_value()) << "Pillow's ImageCms did not run";
        ASSERT_EQ(expected->size(), converted.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (converted[3 * i + 2 - k] != (*expected)[3 * i + k]) ++differ;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(SrgbTransform, ProfilesThatDescribeNoSuchPixels) {
    const Bytes adobe = test::ProfileBytes(test::AdobeRgbProfile);
    const Bytes cmyk = test::ProfileBytes(test::CmykProfile);
    ASSERT_FALSE(adobe.empty());
    ASSERT_FALSE(cmyk.empty());
    Bytes cut(adobe.begin(), adobe.begin() + static_cast<std::ptrdiff_t>(adobe.size() / 2));
    Bytes badTag = adobe;
    // The tag count after the 128-byte header: far more tags than the profile holds.
    badTag[128] = 0x7F;
    const struct {
        const char* name;
        Bytes profile;
        PixelLayout layout;
    } Cases[] = {
        {"empty", {}, PixelLayout::Bgr},
        {"not a profile", Bytes(500, 0x41), PixelLayout::Bgr},
        {"cut in half", cut, PixelLayout::Bgr},
        {"a tag table beyond the profile", badTag, PixelLayout::Bgr},
        {"CMYK profile for RGB pixels", cmyk, PixelLayout::Bgr},
        {"RGB profile for CMYK pixels", adobe, PixelLayout::CmykInverted},
        {"RGB profile for grey pixels", adobe, PixelLayout::Gray},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SrgbTransform::Make(c.profile, c.layout), nullptr);
    }
}

// The stage gives what the transform gives, row for row, with any number of threads, from a
// source in either order that cannot seek (GridSource fails a read out of order).
TEST(SrgbRows, SameRowsWithAnyThreadsInTheSourcesOrder) {
    const auto transform =
        SrgbTransform::Make(test::ProfileBytes(test::AdobeRgbProfile), PixelLayout::Bgr);
    ASSERT_NE(transform, nullptr);
    std::vector<std::string> grid;
    for (int y = 0; y < 300; ++y) {
        std::string row;
        for (int x = 0; x < 7000; ++x) row.push_back(static_cast<char>('A' + (x * 7 + y * 3) % 50));
        grid.push_back(row);
    }
    for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
        test::GridSource plain(grid, order, true);
        const std::uint8_t* all = plain.Read(0, plain.Height()).data();
        Bytes expected(all, all + plain.Height() * plain.RowBytes());
        transform->Convert(expected.data(), expected.data(), plain.Width() * plain.Height());
        for (const unsigned threads : {1u, 2u, 5u}) {
            for (const std::size_t band : {std::size_t{1}, std::size_t{37}, std::size_t{300}}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, bands of " << band);
                test::GridSource source(grid, order, false);
                SrgbRows rows(source, *transform, threads);
                Bytes got(expected.size());
                const BandResult result = ForEachBand(
                    rows, rows.Order(), band, [&](std::size_t first, std::size_t count, Rows p) {
                        std::copy(p.begin(),
                                  p.begin() + static_cast<std::ptrdiff_t>(count * rows.RowBytes()),
                                  got.begin() + first * rows.RowBytes());
                        return true;
                    });
                EXPECT_EQ(result, BandResult::Done);
                EXPECT_TRUE(got == expected);
            }
        }
    }
}

}  // namespace
}  // namespace pixelbay
