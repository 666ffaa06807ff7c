// SPDX-License-Identifier: MIT
// Converting pixels to sRGB by their ICC profile: the transform against Little CMS as Pillow's
// ImageCms drives it, the profiles refused, and the threaded stage against the transform.
#include "stages/SrgbRows.h"

#include <gtest/gtest.h>
#include <lcms2.h>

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
    // Eleven levels per channel give 11^channels pixels: 1331 for three channels, 14641 for four.
    const std::uint8_t levels[] = {0, 1, 17, 64, 100, 128, 160, 200, 240, 254, 255};
    std::vector<std::size_t> at(channels, 0);
    for (;;) {
        for (std::size_t c = 0; c < channels; ++c) out.push_back(levels[at[c]]);
        // Step to the next combination as an odometer does, channel 0 fastest: a channel that runs
        // past the last level returns to 0 and carries into the next. With three channels, indices
        // (10, 0, 0) become (0, 1, 0). A carry out of the last channel means every combination has
        // been written.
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
    // The script treats the pixels as a picture one row high, so the raw bytes must be exactly
    // count times the bytes per pixel of the mode. It unpacks exactly five arguments, in the order
    // in which they are passed below.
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
        // No result is kept apart from a wrong one, so the caller can report that Pillow did not
        // run rather than a colour mismatch.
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
        // Only the copy is rearranged; pillowIn stays in Pillow's order, where CMYK 0 means no
        // ink. An ink value of 64 thus becomes 191 for the transform.
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = ours.data() + i * channels;
            if (c.layout == PixelLayout::Bgr) std::swap(p[0], p[2]);
            if (c.layout == PixelLayout::CmykInverted) {
                for (std::size_t k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(255 - p[k]);
            }
        }
        // The output has three bytes per pixel for both layouts, so four CMYK bytes shrink to
        // three.
        Bytes converted(count * 3);
        transform->Convert(ours.data(), converted.data(), count);
        const auto expected = PillowConverted(pillowIn, c.pillowMode, count, c.profile);
        ASSERT_TRUE(expected.has_value()) << "Pillow's ImageCms did not run";
        // The loop below indexes both buffers by count, so their sizes must agree first.
        ASSERT_EQ(expected->size(), converted.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                // The transform writes blue first and Pillow red first: k = 0 compares byte 2 of
                // our pixel with byte 0 of Pillow's.
                if (converted[3 * i + 2 - k] != (*expected)[3 * i + k]) ++differ;
            }
        }
        // There is no tolerance: a difference of one level in one sample fails. Counting first
        // gives one message per case instead of thousands.
        EXPECT_EQ(differ, 0u);
    }
}

TEST(SrgbTransform, ProfilesThatDescribeNoSuchPixels) {
    const Bytes adobe = test::ProfileBytes(test::AdobeRgbProfile);
    const Bytes cmyk = test::ProfileBytes(test::CmykProfile);
    // An unread profile would be refused too, letting the cases below pass for the wrong reason,
    // and badTag[128] would lie outside an empty buffer.
    ASSERT_FALSE(adobe.empty());
    ASSERT_FALSE(cmyk.empty());
    Bytes cut(adobe.begin(), adobe.begin() + static_cast<std::ptrdiff_t>(adobe.size() / 2));
    // The count is a big-endian 32-bit number, so changing its first byte to 0x7F makes it at
    // least 0x7F000000, over two thousand million.
    Bytes badTag = adobe;
    // The tag count after the 128-byte header: far more tags than the profile holds.
    badTag[128] = 0x7F;
    // The first four cases are damaged or absent profiles. The last three pair an intact profile
    // with pixels of another colour space, so Make has to compare the profile with the layout as
    // well as parse it.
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

// Profiles made with Little CMS: an RGB one of sRGB's primaries with the given curve and
// colorants, and a grey one with the given curve; empty when Little CMS does not make it.
struct CurveParams {
    int type;  // Little CMS's parametric curve type (1: y = x^g)
    double values[4];
};

Bytes SavedProfile(cmsHPROFILE profile) {
    Bytes bytes;
    cmsUInt32Number size = 0;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile != nullptr) cmsCloseProfile(profile);
    return bytes;
}

Bytes RgbProfile(CurveParams curve, const cmsCIEXYZ* colorants = nullptr) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, curve.type, curve.values);
    cmsToneCurve* curves[3] = {tone, tone, tone};
    cmsHPROFILE profile = tone != nullptr ? cmsCreateRGBProfile(&d65, &primaries, curves) : nullptr;
    if (tone != nullptr) cmsFreeToneCurve(tone);
    if (profile != nullptr && colorants != nullptr) {
        cmsWriteTag(profile, cmsSigRedColorantTag, &colorants[0]);
        cmsWriteTag(profile, cmsSigGreenColorantTag, &colorants[1]);
        cmsWriteTag(profile, cmsSigBlueColorantTag, &colorants[2]);
    }
    return SavedProfile(profile);
}

Bytes GrayProfile(CurveParams curve) {
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, curve.type, curve.values);
    cmsHPROFILE profile = tone != nullptr ? cmsCreateGrayProfile(cmsD50_xyY(), tone) : nullptr;
    if (tone != nullptr) cmsFreeToneCurve(tone);
    return SavedProfile(profile);
}

// Profiles that load and make a transform but would destroy the picture: every pixel black or
// white, or the colours collapsed onto a few. Refused like a damaged one; the sound profiles
// of the same make, and the installed ones, still make their transform.
TEST(SrgbTransform, ProfilesThatDestroyThePicture) {
    const CurveParams gamma22{1, {2.2}};
    const cmsCIEXYZ zero[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const cmsCIEXYZ oneZero[3] = {{0.4361, 0.2225, 0.0139}, {0, 0, 0}, {0.1431, 0.0606, 0.7141}};
    const cmsCIEXYZ allRed[3] = {
        {0.4361, 0.2225, 0.0139}, {0.4361, 0.2225, 0.0139}, {0.4361, 0.2225, 0.0139}};
    const struct {
        const char* name;
        Bytes profile;
        PixelLayout layout;
        bool made;
    } Cases[] = {
        {"RGB, gamma 2.2", RgbProfile(gamma22), PixelLayout::Bgr, true},
        {"grey, gamma 2.2", GrayProfile(gamma22), PixelLayout::Gray, true},
        {"grey, gamma 1", GrayProfile({1, {1.0}}), PixelLayout::Gray, true},
        {"Adobe RGB", test::ProfileBytes(test::AdobeRgbProfile), PixelLayout::Bgr, true},
        {"press CMYK", test::ProfileBytes(test::CmykProfile), PixelLayout::CmykInverted, true},
        {"RGB, zero colorants", RgbProfile(gamma22, zero), PixelLayout::Bgr, false},
        {"RGB, one colorant zero", RgbProfile(gamma22, oneZero), PixelLayout::Bgr, false},
        {"RGB, three colorants alike", RgbProfile(gamma22, allRed), PixelLayout::Bgr, false},
        {"RGB, gamma 0", RgbProfile({1, {0.0}}), PixelLayout::Bgr, false},
        {"RGB, gamma -2.2", RgbProfile({1, {-2.2}}), PixelLayout::Bgr, false},
        {"grey, gamma 0", GrayProfile({1, {0.0}}), PixelLayout::Gray, false},
        {"grey, gamma -1", GrayProfile({1, {-1.0}}), PixelLayout::Gray, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.profile.empty()) << "Little CMS made no such profile";
        EXPECT_EQ(SrgbTransform::Make(c.profile, c.layout) != nullptr, c.made);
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
        // Each row is shifted by 3 steps from the one before, so swapped neighbours show up; the
        // pattern repeats only after 50 rows.
        for (int x = 0; x < 7000; ++x) row.push_back(static_cast<char>('A' + (x * 7 + y * 3) % 50));
        grid.push_back(row);
    }
    for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
        test::GridSource plain(grid, order, true);
        const std::uint8_t* all = plain.Read(0, plain.Height()).data();
        // The rows are copied out because the next line converts them in place. That works as BGR
        // takes three bytes in and three out, and it treats the picture as one run of pixels, with
        // no padding between rows.
        Bytes expected(all, all + plain.Height() * plain.RowBytes());
        transform->Convert(expected.data(), expected.data(), plain.Width() * plain.Height());
        for (const unsigned threads : {1u, 2u, 5u}) {
            // Bands of 37 do not divide 300 rows: eight full bands leave one of 4. The other
            // heights give single rows and the whole picture at once.
            for (const std::size_t band : {std::size_t{1}, std::size_t{37}, std::size_t{300}}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, bands of " << band);
                // Each run needs a fresh source, since one that cannot seek cannot be read again
                // from the start.
                test::GridSource source(grid, order, false);
                SrgbRows rows(source, *transform, threads);
                Bytes got(expected.size());
                const BandResult result = ForEachBand(
                    rows, rows.Order(), band, [&](std::size_t first, std::size_t count, Rows p) {
                        // Placing each band by its first row makes the result independent of the
                        // order of arrival, so bottom-up runs compare with the same expected
                        // bytes.
                        std::copy(p.begin(),
                                  p.begin() + static_cast<std::ptrdiff_t>(count * rows.RowBytes()),
                                  got.begin() + first * rows.RowBytes());
                        return true;
                    });
                EXPECT_EQ(result, BandResult::Done);
                // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of
                // buffers of 6.3 million bytes.
                EXPECT_TRUE(got == expected);
            }
        }
    }
}

}  // namespace
}  // namespace pixelbay
