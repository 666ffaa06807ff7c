// SPDX-License-Identifier: MIT
// WebpRowSource.cpp: libwebp's incremental decoder fed from the stream, decoding into a block
// of ours laid out as canonical rows (a negative stride: the top row last).
#include "webp/WebpRowSource.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "image/HugePages.h"
#include "image/Reporter.h"

namespace pixelbay {
namespace {

constexpr std::uint64_t MaxPictureBytes = INT32_MAX;
// Headers (with an ICC profile or other chunks before the picture's data) are read in growing
// pieces up to this much before the file is called damaged.
constexpr std::size_t MostHeaderBytes = std::size_t{16} << 20;
constexpr std::size_t Piece = std::size_t{1} << 16;

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "truncated headers";
        default:
            break;
    }
    return "decoding failed";
}

void ReportStatus(VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) {
        Reporter{}.Report("Out of memory!");
    } else {
        Reporter{}.Report("Damaged WebP file: %s", Arg(StatusText(status)));
    }
}

std::size_t Reduced(std::size_t side, int eighths) {
    return (side * static_cast<std::size_t>(eighths) + 7) / 8;
}

}  // namespace

struct WebpRowSource::Decoder {
    WebPDecoderConfig config{};
    WebPIDecoder* decoder = nullptr;
};

void WebpRowSource::DecoderEnd::operator()(Decoder* decoder) const {
    if (decoder->decoder != nullptr) WebPIDelete(decoder->decoder);
    WebPFreeDecBuffer(&decoder->config.output);  // ours: nothing for the library to free
    delete decoder;
}

WebpRowSource::WebpRowSource(std::FILE* file, std::uint32_t background)
    : file_(file),
      background_{static_cast<std::uint8_t>(background & 0xFF),
                  static_cast<std::uint8_t>(background >> 8 & 0xFF),
                  static_cast<std::uint8_t>(background >> 16 & 0xFF)} {}

WebpRowSource::~WebpRowSource() = default;

bool WebpRowSource::Start() {
    WebPBitstreamFeatures features{};
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    // Enough of the file for the headers: the size, alpha and animation flags, the format.
    for (std::size_t want = 64; status == VP8_STATUS_NOT_ENOUGH_DATA;
         want = std::min(2 * want, MostHeaderBytes)) {
        const std::size_t had = head_.size();
        head_.resize(want);
        const std::size_t got = std::fread(head_.data() + had, 1, want - had, file_);
        head_.resize(had + got);
        status = WebPGetFeatures(head_.data(), head_.size(), &features);
        if (got < want - had || had == MostHeaderBytes) break;
    }
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
        Reporter{}.Report(head_.size() >= 12 ? "Premature end of WebP file" : "Not a WebP file");
        return Fail();
    }
    if (status != VP8_STATUS_OK) {
        ReportStatus(status);
        return Fail();
    }
    if (features.has_animation) {
        Reporter{}.Report("Animated WebP files are not supported");
        return Fail();
    }
    alpha_ = features.has_alpha != 0;
    lossless_ = features.format == 2;
    fullWidth_ = static_cast<std::size_t>(std::max(features.width, 0));
    fullHeight_ = static_cast<std::size_t>(std::max(features.height, 0));
    // WebP's sides are at most 16383: the product fits, the check is against the limit.
    if (fullWidth_ == 0 || fullHeight_ == 0 ||
        static_cast<std::uint64_t>(fullWidth_) * fullHeight_ * (alpha_ ? 4 : 3) > MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    SetSize(fullWidth_, fullHeight_, 3);
    return true;
}

void WebpRowSource::Reduce(int eighths) {
    if (decoder_ || fullWidth_ == 0) return;
    eighths_ = eighths >= 1 && eighths <= 8 ? eighths : 8;
    SetSize(Reduced(fullWidth_, eighths_), Reduced(fullHeight_, eighths_), 3);
}

bool WebpRowSource::Begin() {
    if (decoder_) return true;
    if (failed_ || fullWidth_ == 0) return false;
    const std::size_t pixelBytes = alpha_ ? 4 : 3;
    const std::size_t rowBytes = Width() * pixelBytes;
    const std::size_t bytes = rowBytes * Height();  // checked in Start
    pixels_ = AllocateBlock(bytes);
    decoder_.reset(new (std::nothrow) Decoder);
    if (!pixels_ || !decoder_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    AdviseHugePages(pixels_.get(), bytes);
    WebPDecoderConfig& config = decoder_->config;
    if (!WebPInitDecoderConfig(&config)) {
        ReportStatus(VP8_STATUS_INVALID_PARAM);
        return Fail();
    }
    config.output.colorspace = alpha_ ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.width = static_cast<int>(Width());
    config.output.height = static_cast<int>(Height());
    // The top row goes last: the block holds canonical rows, lowest first.
    config.output.u.RGBA.rgba = pixels_.get() + (Height() - 1) * rowBytes;
    config.output.u.RGBA.stride = -static_cast<int>(rowBytes);
    config.output.u.RGBA.size = bytes;
    if (eighths_ != 8) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(Width());
        config.options.scaled_height = static_cast<int>(Height());
    }
    decoder_->decoder = WebPIDecode(nullptr, 0, &config);
    if (decoder_->decoder == nullptr) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    const VP8StatusCode status = WebPIAppend(decoder_->decoder, head_.data(), head_.size());
    head_ = {};
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) {
        ReportStatus(status);
        return Fail();
    }
    if (status == VP8_STATUS_OK) decoded_ = Height();
    return true;
}

bool WebpRowSource::DecodeTo(std::size_t rows) {
    if (!Begin()) return false;
    std::uint8_t piece[Piece];
    while (decoded_ < rows && !ended_) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, file_);
        if (got == 0) {
            // What the file does not hold is the background.
            ended_ = true;
            Reporter{}.Warning("Premature end of WebP file");
            const std::size_t pixelBytes = alpha_ ? 4 : 3;
            const std::uint8_t fill[4] = {background_[0], background_[1], background_[2], 255};
            std::uint8_t* row = pixels_.get();
            // Rows from the top: canonical rows Height() - decoded_ - 1 down to 0.
            for (std::size_t x = 0; x < Width() * (Height() - decoded_); ++x) {
                std::memcpy(row + x * pixelBytes, fill, pixelBytes);
            }
            decoded_ = Height();
            break;
        }
        const VP8StatusCode status = WebPIAppend(decoder_->decoder, piece, got);
        if (status == VP8_STATUS_OK) {
            decoded_ = Height();
        } else if (status == VP8_STATUS_SUSPENDED) {
            int lastRow = 0;
            int width = 0;
            int height = 0;
            int stride = 0;
            if (WebPIDecGetRGB(decoder_->decoder, &lastRow, &width, &height, &stride) != nullptr) {
                decoded_ = std::max(decoded_, static_cast<std::size_t>(std::max(lastRow, 0)));
            }
        } else {
            ReportStatus(status);
            return Fail();
        }
    }
    return true;
}

// Rows with alpha over the background: out = (colour × alpha + background × (255 - alpha)) / 255,
// rounded.
void WebpRowSource::Composite(std::size_t first, std::size_t count, std::uint8_t* out) const {
    const std::uint8_t* in = pixels_.get() + first * Width() * 4;
    const std::size_t pixels = count * Width();
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned alpha = in[4 * i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[3 * i + c] = static_cast<std::uint8_t>(
                (in[4 * i + c] * alpha + background_[c] * (255 - alpha) + 127) / 255);
        }
    }
}

Rows WebpRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || finished_) return {};
    // Bands come from the top down, one after the other.
    if (first + count + given_ != Height()) {
        Fail();
        return {};
    }
    if (!DecodeTo(given_ + count)) return {};
    given_ += count;
    if (!alpha_) return {pixels_.get() + first * RowBytes(), count * RowBytes()};
    if (!band_.Reserve(count * RowBytes())) {
        Fail();
        return {};
    }
    Composite(first, count, band_.data());
    return {band_.data(), count * RowBytes()};
}

bool WebpRowSource::Finish() {
    if (finished_ || failed_) return !failed_;
    finished_ = true;
    band_.Release();
    // The rest of the picture, so that a damaged or cut file says so.
    const bool read = DecodeTo(Height());
    decoder_.reset();
    pixels_.reset();
    return read;
}

Block WebpRowSource::ReadAll() {
    if (failed_ || given_ != 0 || finished_) return nullptr;
    if (!DecodeTo(Height())) return nullptr;
    decoder_.reset();
    finished_ = true;
    if (alpha_) {
        // In place, from the start: a pixel's 3 bytes never pass the 4 it is made from.
        Composite(0, Height(), pixels_.get());
    }
    return std::move(pixels_);
}

}  // namespace pixelbay
