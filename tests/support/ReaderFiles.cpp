// SPDX-License-Identifier: MIT
#include "support/ReaderFiles.h"

#include <gif_lib.h>
#include <libheif/heif.h>

#include <algorithm>

namespace pixelbay::test {
namespace {

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A colour table as giflib takes it: a power of two entries, the ones beyond `colours` black.
ColorMapObject* Map(const std::vector<Rgb>& colours) {
    if (colours.empty()) return nullptr;
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        map->Colors[i] = {colours[i].r, colours[i].g, colours[i].b};
    }
    return map;
}

heif_error WriteHeif(heif_context*, const void* data, std::size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::vector<Rgb> Colours(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
        colours.push_back({static_cast<std::uint8_t>(i * 37 % 256),
                           static_cast<std::uint8_t>(255 - i * 11 % 256),
                           static_cast<std::uint8_t>(i * 91 % 256)});
    }
    return colours;
}

GifFrame PatternFrame(int width, int height, int colours) {
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            frame.indices.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % colours));
        }
    }
    return frame;
}

Bytes MakeGif(int width, int height, const std::vector<Rgb>& colours,
              const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    if (gif == nullptr) return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = Map(colours);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const GifFrame& frame : frames) {
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = frame.transparent;
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
        }
        ColorMapObject* local = Map(frame.colours);
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                    frame.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        // An interlaced frame's rows go in the order of its four passes.
        std::vector<int> order;
        const int starts[4] = {0, 4, 2, 1};
        const int steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (frame.interlaced ? 4 : 1); ++pass) {
            for (int y = frame.interlaced ? starts[pass] : 0; y < frame.height;
                 y += frame.interlaced ? steps[pass] : 1) {
                order.push_back(y);
            }
        }
        for (const int y : order) {
            std::vector<GifPixelType> row(frame.indices.begin() + y * frame.width,
                                          frame.indices.begin() + (y + 1) * frame.width);
            ok = ok && EGifPutLine(gif, row.data(), frame.width) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok ? out : Bytes{};
}

Bytes MakeHeic(const HeicSpec& spec) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    Bytes out;
    const auto ok = [](const heif_error& error) { return error.code == heif_error_Ok; };
    bool made = ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    if (made) {
        made = ok(spec.lossless ? heif_encoder_set_lossless(encoder, 1)
                                : heif_encoder_set_lossy_quality(encoder, 90));
    }
    made = made &&
           ok(heif_image_create(
               spec.width, spec.height, heif_colorspace_RGB,
               spec.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image));
    made = made &&
           ok(heif_image_add_plane(image, heif_channel_interleaved, spec.width, spec.height, 8));
    if (made) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const int bytes = spec.alpha ? 4 : 3;
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                std::uint8_t* p = plane + y * stride + x * bytes;
                // Smooth, so that lossy coding keeps it close; every corner different.
                p[0] = static_cast<std::uint8_t>(255 * x / std::max(spec.width - 1, 1));
                p[1] = static_cast<std::uint8_t>(255 * y / std::max(spec.height - 1, 1));
                p[2] = static_cast<std::uint8_t>(64 + (x < spec.width / 2 ? 0 : 128));
                if (spec.alpha) p[3] = static_cast<std::uint8_t>(y < spec.height / 2 ? 255 : 64);
            }
        }
        if (spec.primaries > 0) {
            heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
            made = nclx != nullptr &&
                   ok(heif_nclx_color_profile_set_color_primaries(
                       nclx, static_cast<std::uint16_t>(spec.primaries))) &&
                   ok(heif_nclx_color_profile_set_transfer_characteristics(nclx, 13)) &&
                   ok(heif_image_set_nclx_color_profile(image, nclx));
            heif_nclx_color_profile_free(nclx);
        }
        if (!spec.icc.empty()) {
            made = ok(
                heif_image_set_raw_color_profile(image, "prof", spec.icc.data(), spec.icc.size()));
        }
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(spec.orientation);
    options->macOS_compatibility_workaround_no_nclx_profile = 0;  // the nclx box is written
    made = made && ok(heif_context_encode_image(context, image, encoder, options, nullptr));
    heif_encoding_options_free(options);
    heif_writer writer{1, WriteHeif};
    made = made && ok(heif_context_write(context, &writer, &out));
    if (image != nullptr) heif_image_release(image);
    if (encoder != nullptr) heif_encoder_release(encoder);
    heif_context_free(context);
    return made ? out : Bytes{};
}

Bytes RowsAsRgb(RowSource& source, std::size_t bandRows) {
    const std::size_t width = source.Width();
    const std::size_t height = source.Height();
    Bytes rgb(width * height * 3);
    const auto copy = [&](std::size_t first, std::size_t count, Rows rows) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* in = rows.data() + i * width * 3;
            std::uint8_t* out = rgb.data() + (height - 1 - (first + i)) * width * 3;
            for (std::size_t x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        return true;
    };
    if (ForEachBand(source, source.Order(), bandRows, copy) != BandResult::Done) return {};
    if (!source.Finish()) return {};
    return rgb;
}

}  // namespace pixelbay::test
