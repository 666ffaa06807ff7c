// SPDX-License-Identifier: MIT
#include "support/JpegFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "jpeg/JpegLib.h"

namespace pixelbay::test {
namespace {

// Exactly `count` scans for one component: the DC scan and one first scan per AC coefficient
// (64), then successive-approximation refinements, highest bit first, for as many coefficients
// as the count asks (each point of Al adds one refinement scan).
std::vector<jpeg_scan_info> GreyScanScript(int count) {
    constexpr int Bands = 64;  // DC and the 63 AC coefficients
    constexpr int MaxAl = 10;
    // For each coefficient, the number of low bits its first scan leaves out, which is also the
    // number of refinement scans it gets later.
    std::vector<int> al(Bands, 0);
    // Hands out the scans beyond the first 64 one per coefficient, round after round. For 130
    // there are 66 extra: all 64 coefficients reach 1, then the first two reach 2. A count outside
    // 64 to 704 yields the nearest limit, which MakeJpeg's check on the script size reports.
    for (int extra = count - Bands, level = 0; extra > 0; ++level) {
        for (int band = 0; band < Bands && extra > 0; ++band, --extra) al[band] = level + 1;
        if (level + 1 == MaxAl) break;
    }
    std::vector<jpeg_scan_info> script;
    auto add = [&](int ss, int se, int ah, int alow) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = 0;
        scan.Ss = ss;
        scan.Se = se;
        scan.Ah = ah;
        scan.Al = alow;
        script.push_back(scan);
    };
    // Spectral order puts the DC scan first, as libjpeg requires before any AC scan of the
    // component.
    for (int band = 0; band < Bands; ++band) add(band, band, 0, al[band]);
    // Each refinement must continue at the bit where the coefficient's previous scan stopped, so
    // levels go down. For 130 scans, level 2 adds 2 and level 1 adds 64 to the first 64.
    for (int level = MaxAl; level >= 1; --level) {
        for (int band = 0; band < Bands; ++band) {
            if (al[band] >= level) add(band, band, level, level - 1);
        }
    }
    return script;
}

}  // namespace

Bytes MakeJpeg(const JpegSpec& spec) {
    const auto w = static_cast<std::size_t>(spec.width);
    const auto h = static_cast<std::size_t>(spec.height);
    const auto channels = static_cast<std::size_t>(spec.components);
    std::vector<JSAMPLE> pixels(w * h * channels);
    // A fixed seed makes the noise, and so the picture, the same on every run.
    std::uint32_t noise = 2024;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const std::size_t x = (i / channels) % w;
        const std::size_t y = (i / channels) / w;
        const std::size_t c = i % channels;
        if (spec.smooth) {
            // The divisor is kept at 1 or more for pictures one pixel wide or high. A grey picture
            // has only channel 0, so its gradient runs across only.
            const std::size_t across = x * 255 / std::max<std::size_t>(1, w - 1);
            const std::size_t down = y * 255 / std::max<std::size_t>(1, h - 1);
            pixels[i] = static_cast<JSAMPLE>(c == 0 ? across : c == 1 ? down : 255 - across / 2);
            continue;
        }
        // The top four bits of the noise add 0 to 15: x = 10, y = 2, c = 1 gives 70 + 6 + 60 =
        // 136, plus noise. Sums past 255 wrap.
        pixels[i] = static_cast<JSAMPLE>((x * 7 + y * 3 + c * 60 + (noise >> 28)) & 0xff);
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a test's own files: the library's exit() will do
    jpeg_create_compress(&info);
    // Starting from null makes libjpeg allocate the output, which is then freed here. Pointer and
    // size are final only after jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(spec.width);
    info.image_height = static_cast<JDIMENSION>(spec.height);
    info.input_components = spec.components;
    info.in_color_space = spec.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Reads the input colour space set above and resets the coding parameters, so quality,
    // sampling and scans have to be set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, spec.quality, TRUE);
    if (spec.fullChroma) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    // Declared outside the branch because libjpeg keeps a pointer to the script and needs it until
    // compression ends. A scan count takes precedence over the progressive flag.
    std::vector<jpeg_scan_info> script;
    if (spec.scans > 0) {
        EXPECT_EQ(spec.components, 1) << "scan scripts are made for grey files";
        script = GreyScanScript(spec.scans);
        EXPECT_EQ(static_cast<int>(script.size()), spec.scans);
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (spec.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[info.next_scanline * w * channels];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

// Compares raw byte pairs without walking the segments, so a matching pair inside a payload counts
// too. The counter n drops only on a match, thanks to the short-circuit.
std::size_t FindMarker(const Bytes& file, std::uint8_t code, int n) {
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xff && file[i + 1] == code && n-- == 0) return i;
    }
    return file.size();
}

namespace {

std::size_t FrameHeader(const Bytes& file) {
    // A marker that is absent yields the file size, so the minimum picks the one that is present.
    const std::size_t at = std::min(FindMarker(file, 0xc0), FindMarker(file, 0xc2));
    // The expectation records a failure but does not stop, so callers repeat this bounds check
    // before they patch.
    EXPECT_LT(at + 9, file.size()) << "no SOF0 or SOF2 segment";
    return at;
}

}  // namespace

Bytes WithFrameSize(Bytes file, std::uint16_t width, std::uint16_t height) {
    const std::size_t at = FrameHeader(file);
    if (at + 9 >= file.size()) return file;
    // After the marker and length come precision at +4, height at +5 and width at +7, high byte
    // first: 300 is stored as 01 2C. The coded data keeps its real size.
    file[at + 5] = static_cast<std::uint8_t>(height >> 8);
    file[at + 6] = static_cast<std::uint8_t>(height);
    file[at + 7] = static_cast<std::uint8_t>(width >> 8);
    file[at + 8] = static_cast<std::uint8_t>(width);
    return file;
}

Bytes WithPrecision(Bytes file, std::uint8_t bits) {
    const std::size_t at = FrameHeader(file);
    if (at + 9 < file.size()) file[at + 4] = bits;
    return file;
}

Bytes WithSegments(const Bytes& jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    std::size_t at = 2;
    // The segment length counts its own two bytes but not the marker, so a usual 16-byte APP0 ends
    // at 4 + 16 = 20. Otherwise insertion starts right after the two-byte SOI.
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (jpeg[4] << 8 | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (const auto& [marker, payload] : segments) {
        // The stored length includes itself and has 16 bits, which leaves room for a payload of up
        // to 65533 bytes.
        const std::size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

}  // namespace pixelbay::test
