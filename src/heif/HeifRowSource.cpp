// SPDX-License-Identifier: MIT
// HeifRowSource.cpp: libheif reading the stream through a reader of ours, then decoding the
// primary image whole once its declared size has been checked.
#include "heif/HeifRowSource.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heif/HeifGrid.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

constexpr std::uint64_t MaxPictureBytes = INT32_MAX;
// libheif's own limit on each side of an image it makes, also of a grid's canvas, whose declared
// size libheif does not check against the primary image's: a square of this side is the largest
// that fits the picture limit at 3 bytes a pixel (floor(sqrt((2^31 - 1) / 3))).
constexpr int MaxSide = 26754;
// An EXIF block beyond what a JPEG file's APP1 segment holds is not handed over.
constexpr std::size_t MostExifBytes = 65533 - 6;

// libheif's reader over a stream of known size.
struct Stream {
    std::FILE* file;
    std::int64_t size;
};

std::int64_t Position(void* user) { return ::ftello(static_cast<Stream*>(user)->file); }

int ReadBytes(void* into, std::size_t size, void* user) {
    auto* stream = static_cast<Stream*>(user);
    return std::fread(into, 1, size, stream->file) == size ? 0 : -1;
}

int SeekTo(std::int64_t position, void* user) {
    return ::fseeko(static_cast<Stream*>(user)->file, static_cast<off_t>(position), SEEK_SET);
}

heif_reader_grow_status WaitForSize(std::int64_t size, void* user) {
    return size <= static_cast<Stream*>(user)->size ? heif_reader_grow_status_size_reached
                                                    : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader StreamReader{1, Position, ReadBytes, SeekTo, WaitForSize};

void ReportError(const heif_error& error) {
    if (error.code == heif_error_Memory_allocation_error) {
        Reporter{}.Report("Out of memory!");
        return;
    }
    const char* reason = error.message != nullptr ? error.message : "unknown error";
    if (error.code == heif_error_Unsupported_feature ||
        error.code == heif_error_Unsupported_filetype) {
        Reporter{}.Report("HEIF file not supported: %s", Arg(reason));
    } else {
        Reporter{}.Report("Damaged HEIF file: %s", Arg(reason));
    }
}

// The nclx transfer characteristics that are read as sRGB's curve (sRGB, unspecified, and
// the BT.709 family, as the common viewers take them), and the pure powers.
std::optional<double> Gamma(heif_transfer_characteristics transfer) {
    switch (transfer) {
        case heif_transfer_characteristic_linear:
            return 1.0;
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
            return 2.2;
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
            return 2.8;
        default:
            break;
    }
    return std::nullopt;
}

bool SrgbLikeTransfer(heif_transfer_characteristics transfer) {
    switch (transfer) {
        case heif_transfer_characteristic_IEC_61966_2_1:
        case heif_transfer_characteristic_unspecified:
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
            return true;
        default:
            break;
    }
    return false;
}

// An ICC profile for the colours an nclx box describes: its primaries and white point, with
// sRGB's curve or a pure power. Empty when the pixels are to be taken as sRGB (sRGB's or an
// unspecified primaries), or when the description is one we cannot build (PQ, HLG: a warning).
Bytes NclxProfile(const heif_color_profile_nclx& nclx) {
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx.color_primaries == heif_color_primaries_unspecified) {
        return {};
    }
    const std::optional<double> gamma = Gamma(nclx.transfer_characteristics);
    if (!gamma && !SrgbLikeTransfer(nclx.transfer_characteristics)) {
        Reporter{}.Warning(
            "Unsupported HEIF colour description: the colours are taken as they are");
        return {};
    }
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (context == nullptr) return {};
    const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
                                    {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
                                    {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0}};
    // sRGB's curve as Little CMS's parametric type 4.
    const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve =
        gamma ? cmsBuildGamma(context, *gamma) : cmsBuildParametricToneCurve(context, 4, srgb);
    Bytes profile;
    if (curve != nullptr) {
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE made = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
        cmsUInt32Number size = 0;
        if (made != nullptr && cmsSaveProfileToMem(made, nullptr, &size) && size > 0) {
            profile.resize(size);
            if (!cmsSaveProfileToMem(made, profile.data(), &size)) profile.clear();
        }
        if (made != nullptr) cmsCloseProfile(made);
        cmsFreeToneCurve(curve);
    }
    cmsDeleteContext(context);
    return profile;
}

}  // namespace

struct HeifRowSource::Decoder {
    Stream stream{};
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
};

void HeifRowSource::DecoderEnd::operator()(Decoder* decoder) const {
    if (decoder->image != nullptr) heif_image_release(decoder->image);
    if (decoder->handle != nullptr) heif_image_handle_release(decoder->handle);
    if (decoder->context != nullptr) heif_context_free(decoder->context);
    delete decoder;
}

HeifRowSource::HeifRowSource(std::FILE* file, std::uint32_t background)
    : file_(file),
      background_{static_cast<std::uint8_t>(background & 0xFF),
                  static_cast<std::uint8_t>(background >> 8 & 0xFF),
                  static_cast<std::uint8_t>(background >> 16 & 0xFF)} {}

HeifRowSource::~HeifRowSource() = default;

bool HeifRowSource::Start() {
    decoder_.reset(new (std::nothrow) Decoder);
    if (!decoder_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    Decoder& d = *decoder_;
    // The file as libheif reads it: from here to its end.
    const off_t start = ::ftello(file_);
    if (start < 0 || ::fseeko(file_, 0, SEEK_END) != 0) {
        Reporter{}.Report("Read error");
        return Fail();
    }
    const off_t end = ::ftello(file_);
    if (end < start || ::fseeko(file_, start, SEEK_SET) != 0) {
        Reporter{}.Report("Read error");
        return Fail();
    }
    d.stream = {file_, static_cast<std::int64_t>(end)};
    d.context = heif_context_alloc();
    if (d.context == nullptr) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    heif_context_set_maximum_image_size_limit(d.context, MaxSide);
    heif_error error = heif_context_read_from_reader(d.context, &StreamReader, &d.stream, nullptr);
    if (error.code == heif_error_Ok) {
        error = heif_context_get_primary_image_handle(d.context, &d.handle);
    }
    if (error.code != heif_error_Ok) {
        ReportError(error);
        return Fail();
    }
    const int width = heif_image_handle_get_width(d.handle);
    const int height = heif_image_handle_get_height(d.handle);
    alpha_ = heif_image_handle_has_alpha_channel(d.handle) != 0;
    // The size the decoded image will have (after its crop and turn), before any decoding.
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * (alpha_ ? 4 : 3) >
            MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    // A grid is decoded onto a canvas of the size its description gives, which must be the
    // size the file declares for the image (before its crop; libheif's own writer gives that of
    // a turned grid with its sides swapped).
    const GridCanvas canvas = PrimaryGridCanvas(file_, static_cast<std::uint64_t>(end));
    if (canvas.kind == GridCanvas::Kind::Unreadable) {
        Reporter{}.Report("Damaged HEIF file: the grid's description cannot be read");
        return Fail();
    }
    if (canvas.kind == GridCanvas::Kind::Grid) {
        const auto w = static_cast<std::int64_t>(heif_image_handle_get_ispe_width(d.handle));
        const auto h = static_cast<std::int64_t>(heif_image_handle_get_ispe_height(d.handle));
        const std::int64_t cw = canvas.width;
        const std::int64_t ch = canvas.height;
        if (!(cw == w && ch == h) && !(cw == h && ch == w)) {
            Reporter{}.Report("Damaged HEIF file: the grid's canvas is not of the image's size");
            return Fail();
        }
    }
    SetSize(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 3);

    switch (heif_image_handle_get_color_profile_type(d.handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            const std::size_t size = heif_image_handle_get_raw_color_profile_size(d.handle);
            photo_.icc.resize(size);
            if (size == 0 ||
                heif_image_handle_get_raw_color_profile(d.handle, photo_.icc.data()).code !=
                    heif_error_Ok) {
                photo_.icc.clear();
            }
            break;
        }
        case heif_color_profile_type_nclx: {
            heif_color_profile_nclx* nclx = nullptr;
            if (heif_image_handle_get_nclx_color_profile(d.handle, &nclx).code == heif_error_Ok &&
                nclx != nullptr) {
                photo_.icc = NclxProfile(*nclx);
            }
            heif_nclx_color_profile_free(nclx);
            break;
        }
        default:
            break;
    }

    // The EXIF block: 4 bytes that say where its TIFF header starts, then the block.
    // Room for every block's number (each is an item of the file, so their count is bounded by
    // it), as libheif's list functions are not all trusted to stop at the room they are given.
    const int blocks = heif_image_handle_get_number_of_metadata_blocks(d.handle, "Exif");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(blocks, 0)));
    const heif_item_id exif = blocks > 0 && heif_image_handle_get_list_of_metadata_block_IDs(
                                                d.handle, "Exif", ids.data(), blocks) == blocks
                                  ? ids[0]
                                  : 0;
    if (exif != 0) {
        const std::size_t size = heif_image_handle_get_metadata_size(d.handle, exif);
        if (size > 4 && size <= MostExifBytes + 4) {
            Bytes block(size);
            if (heif_image_handle_get_metadata(d.handle, exif, block.data()).code ==
                heif_error_Ok) {
                const std::size_t offset = static_cast<std::size_t>(block[0]) << 24 |
                                           static_cast<std::size_t>(block[1]) << 16 |
                                           static_cast<std::size_t>(block[2]) << 8 | block[3];
                if (offset < size - 4) {
                    static constexpr std::string_view Mark{"Exif\0\0", 6};
                    photo_.exif.assign(Mark.begin(), Mark.end());
                    photo_.exif.insert(photo_.exif.end(), block.begin() + 4 + offset, block.end());
                    photo_.turned = true;  // libheif turns the pixels as the file says
                }
            }
        }
    }
    return true;
}

bool HeifRowSource::Decode() {
    if (plane_ != nullptr) return true;
    if (failed_ || !decoder_ || decoder_->handle == nullptr) return false;
    Decoder& d = *decoder_;
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (options == nullptr) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    options->convert_hdr_to_8bit = 1;
    const heif_error error = heif_decode_image(
        d.handle, &d.image, heif_colorspace_RGB,
        alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok) {
        ReportError(error);
        return Fail();
    }
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(d.image, heif_channel_interleaved, &stride);
    const std::size_t pixelBytes = alpha_ ? 4 : 3;
    if (plane == nullptr || stride <= 0 ||
        heif_image_get_width(d.image, heif_channel_interleaved) != static_cast<int>(Width()) ||
        heif_image_get_height(d.image, heif_channel_interleaved) != static_cast<int>(Height()) ||
        static_cast<std::size_t>(stride) < Width() * pixelBytes) {
        Reporter{}.Report("Damaged HEIF file: the decoded image is not of its declared size");
        return Fail();
    }
    plane_ = plane;
    stride_ = static_cast<std::size_t>(stride);
    // What the decoder worked around (damaged coded data), said once as a JPEG's is. Only the
    // count is asked for (no room given): libheif 1.15 fills every warning it has whatever room
    // it is given, past the end of ours, and its texts are pointers into a string it replaces
    // as it goes (fuzz_heif found both).
    if (heif_image_get_decoding_warnings(d.image, 0, nullptr, 0) > 0) {
        Reporter{}.Warning("Corrupt HEIF data: the picture is shown as the decoder made it");
    }
    return true;
}

// Canonical rows first..first + count - 1 (lowest first) from the picture's red-green-blue(-alpha)
// rows, top row first; alpha over the background.
void HeifRowSource::CopyRows(std::size_t first, std::size_t count, std::uint8_t* out) const {
    const std::size_t width = Width();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = plane_ + (Height() - 1 - (first + i)) * stride_;
        std::uint8_t* row = out + i * width * 3;
        if (!alpha_) {
            for (std::size_t x = 0; x < width; ++x) {
                row[3 * x] = in[3 * x + 2];
                row[3 * x + 1] = in[3 * x + 1];
                row[3 * x + 2] = in[3 * x];
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned alpha = in[4 * x + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                row[3 * x + c] = static_cast<std::uint8_t>(
                    (in[4 * x + 2 - c] * alpha + background_[c] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

Rows HeifRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || finished_) return {};
    if (first + count > Height() || !Decode()) {
        Fail();
        return {};
    }
    if (!band_.Reserve(count * RowBytes())) {
        Fail();
        return {};
    }
    CopyRows(first, count, band_.data());
    return {band_.data(), count * RowBytes()};
}

bool HeifRowSource::Finish() {
    if (finished_ || failed_) return !failed_;
    finished_ = true;
    band_.Release();
    plane_ = nullptr;
    decoder_.reset();
    return true;
}

Block HeifRowSource::ReadAll() {
    if (failed_ || finished_ || !Decode()) return nullptr;
    Block pixels = AllocateBlock(Height() * RowBytes());
    if (!pixels) {
        Reporter{}.Report("Out of memory!");
        Fail();
        return nullptr;
    }
    CopyRows(0, Height(), pixels.get());
    if (!Finish()) return nullptr;
    return pixels;
}

namespace {

bool HasBrand(std::string_view brands, std::string_view brand) {
    for (std::size_t i = 0; i + 4 <= brands.size(); i += 4) {
        if (brands.substr(i, 4) == brand) return true;
    }
    return false;
}

}  // namespace

HeifProbe ProbeHeif(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return HeifProbe::NotHeif;
    const std::size_t box = static_cast<std::size_t>(data[0]) << 24 |
                            static_cast<std::size_t>(data[1]) << 16 |
                            static_cast<std::size_t>(data[2]) << 8 | data[3];
    if (box < 16) return HeifProbe::NotHeif;
    // The major brand, then the compatible ones (after the minor version), as far as we have.
    std::string brands(reinterpret_cast<const char*>(data + 8), 4);
    if (size > 16) {
        brands.append(reinterpret_cast<const char*>(data + 16), std::min(box, size) - 16);
    }
    static constexpr std::array<std::string_view, 8> Hevc{"heic", "heix", "heim", "heis",
                                                          "hevc", "hevx", "hevm", "hevs"};
    const bool hevc = std::any_of(Hevc.begin(), Hevc.end(),
                                  [&](std::string_view b) { return HasBrand(brands, b); });
    const bool avif = HasBrand(brands, "avif") || HasBrand(brands, "avis");
    if (avif && !hevc) {
        return heif_have_decoder_for_format(heif_compression_AV1) != 0 ? HeifProbe::Readable
                                                                       : HeifProbe::UnreadableAvif;
    }
    if (hevc) {
        return heif_have_decoder_for_format(heif_compression_HEVC) != 0 ? HeifProbe::Readable
                                                                        : HeifProbe::Unreadable;
    }
    if (HasBrand(brands, "mif1") || HasBrand(brands, "msf1") || HasBrand(brands, "miaf")) {
        return HeifProbe::Readable;
    }
    return HeifProbe::Unreadable;
}

}  // namespace pixelbay
