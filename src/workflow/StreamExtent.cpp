// SPDX-License-Identifier: MIT
#include "workflow/StreamExtent.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bmp/BmpFormat.h"
#include "workflow/FileSignature.h"

namespace pixelbay {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t MinimumTaken = 64 * KiB;
constexpr std::uint64_t MostHeaders = 64 * MiB;
constexpr std::uint64_t MaxPictureBytes = INT32_MAX;  // as the readers refuse beyond it

// Whether a picture of width × height × 3 bytes is one the readers take.
bool PictureFits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= MaxPictureBytes && height <= MaxPictureBytes &&
           width * height <= MaxPictureBytes / 3;
}

}  // namespace

std::size_t StreamExtent::Take(const std::uint8_t* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size && !done_) {
        if (kind_ == Kind::Unknown || (kind_ == Kind::Bmp && !bmpMeasured_)) {
            if (headSize_ < head_.size()) head_[headSize_++] = data[used];
            ++used;
            ++taken_;
            if (kind_ == Kind::Unknown && headSize_ == 2) Decide();
            if (kind_ == Kind::Unknown && headSize_ == 12) DecideLater();
            if (kind_ == Kind::Bmp && headSize_ == head_.size()) MeasureBmp();
            if (limit_ != 0 && taken_ >= limit_) done_ = true;
            continue;
        }
        if (kind_ == Kind::Png) {
            const std::uint64_t left = limit_ > taken_ ? limit_ - taken_ : 0;
            const std::size_t step = TakePng(
                data + used, static_cast<std::size_t>(std::min<std::uint64_t>(left, size - used)));
            used += step;
            taken_ += step;
            if (taken_ >= limit_) done_ = true;
            continue;
        }
        if (kind_ == Kind::Jpeg) {
            if (state_ == JpegState::Entropy) {
                // Coded data is most of the file: run to its next 0xFF at once.
                const std::uint64_t left = limit_ - taken_;
                const std::size_t span =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, size - used));
                const void* mark = std::memchr(data + used, 0xFF, span);
                const std::size_t skip =
                    mark != nullptr ? static_cast<std::size_t>(
                                          static_cast<const std::uint8_t*>(mark) - (data + used))
                                    : span;
                used += skip;
                taken_ += skip;
                if (taken_ >= limit_) done_ = true;
                if (skip == span) continue;
            }
            JpegByte(data[used]);
            ++used;
            ++taken_;
            if (taken_ >= limit_) done_ = true;
            continue;
        }
        if (kind_ == Kind::Gif) {
            used += GifBytes(data + used, size - used);
            continue;
        }
        // A file whose extent is known: the rest goes in one step.
        const std::uint64_t left = limit_ > taken_ ? limit_ - taken_ : 0;
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, size - used));
        used += step;
        taken_ += step;
        if (taken_ >= limit_) done_ = true;
    }
    return used;
}

void StreamExtent::Decide() {
    if (head_[0] == 'B' && head_[1] == 'M') {
        kind_ = Kind::Bmp;
    } else if (head_[0] == 0x89 && head_[1] == 'P') {
        kind_ = Kind::Png;
        limit_ = 2 * MostHeaders;
    } else if (head_[0] == 0xFF && head_[1] == 0xD8) {
        kind_ = Kind::Jpeg;
        limit_ = MostHeaders;
        state_ = JpegState::Marker;
    }
}

// Twelve bytes tell the kinds whose mark is longer than two bytes.
void StreamExtent::DecideLater() {
    const auto at = [this](std::size_t offset, const char* mark) {
        return std::memcmp(head_.data() + offset, mark, std::strlen(mark)) == 0;
    };
    if (at(0, "GIF8")) {
        kind_ = Kind::Gif;
        limit_ = MostHeaders;
        for (std::size_t i = 0; i < headSize_ && !done_; ++i) GifByte(head_[i]);
    } else if (at(0, "RIFF") && at(8, "WEBP")) {
        kind_ = Kind::Other;
        const std::uint64_t riff = static_cast<std::uint64_t>(head_[4]) | head_[5] << 8 |
                                   head_[6] << 16 | static_cast<std::uint64_t>(head_[7]) << 24;
        limit_ = std::min(8 + riff + (riff & 1), MaxPictureBytes);
    } else if (at(4, "ftyp")) {
        kind_ = Kind::Other;
        limit_ = MaxPictureBytes;
    } else {
        kind_ = Kind::Other;
        limit_ = SignatureBytes;
    }
    if (taken_ >= limit_) done_ = true;
}

std::size_t StreamExtent::GifBytes(const std::uint8_t* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size && !done_) {
        if (gifState_ == GifState::Skip) {
            // Block contents: skipped by their length at once.
            const std::uint64_t step =
                std::min<std::uint64_t>({gifSkip_, size - used, limit_ - taken_});
            used += static_cast<std::size_t>(step);
            taken_ += step;
            gifSkip_ -= step;
            if (gifSkip_ == 0) gifState_ = afterSkip_;
        } else {
            ++used;
            ++taken_;  // counted first: a limit set at this byte counts from its end
            GifByte(data[used - 1]);
        }
        if (taken_ >= limit_) done_ = true;
    }
    return used;
}

// One GIF byte outside a block's contents: the header and screen, a block's introducer, an
// extension's label, an image descriptor, its code size, a sub-block's length.
void StreamExtent::GifByte(std::uint8_t byte) {
    const auto skip = [this](std::uint64_t bytes, GifState then) {
        gifSkip_ = bytes;
        afterSkip_ = then;
        gifState_ = bytes > 0 ? GifState::Skip : then;
    };
    // A colour table of 2^(n + 1) entries of 3 bytes when the flag of its packed field is set.
    const auto table = [](std::uint8_t packed) -> std::uint64_t {
        return (packed & 0x80) != 0 ? std::uint64_t{3} << ((packed & 7) + 1) : 0;
    };
    switch (gifState_) {
        case GifState::Header:
            gifHeader_[gifSeen_++] = byte;
            if (gifSeen_ == gifHeader_.size()) skip(table(gifHeader_[10]), GifState::Introducer);
            return;
        case GifState::Introducer:
            if (byte == 0x21) {
                gifState_ = GifState::Label;
            } else if (byte == 0x2C) {
                gifState_ = GifState::Descriptor;
                gifSeen_ = 0;
            } else {
                done_ = true;  // the trailer, or a block the reader refuses
            }
            return;
        case GifState::Label:
            gifState_ = GifState::Length;
            return;
        case GifState::Descriptor: {
            descriptor_[gifSeen_++] = byte;
            if (gifSeen_ < descriptor_.size()) return;
            const std::uint64_t width = descriptor_[4] | descriptor_[5] << 8;
            const std::uint64_t height = descriptor_[6] | descriptor_[7] << 8;
            const std::uint64_t colours = table(descriptor_[8]);
            // 12-bit codes of one pixel each take 1.5 bytes a pixel; the rest is slack.
            limit_ = taken_ + colours + 1 + 2 * width * height + MinimumTaken;
            inFrame_ = true;
            skip(colours, GifState::CodeSize);
            return;
        }
        case GifState::CodeSize:
            gifState_ = GifState::Length;
            return;
        case GifState::Length:
            if (byte == 0) {
                // The end of a block's sub-blocks; the end of the frame's is all we need.
                if (inFrame_) done_ = true;
                gifState_ = GifState::Introducer;
            } else {
                skip(byte, GifState::Length);
            }
            return;
        case GifState::Skip:
            return;
    }
}

void StreamExtent::MeasureBmp() {
    bmpMeasured_ = true;
    const std::uint8_t* file = head_.data();
    const std::uint64_t offset =
        std::min<std::uint64_t>(bmp::Get(file, bmp::PixelOffset), MostHeaders);
    const std::uint32_t infoSize = bmp::Get(file, bmp::InfoSize);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t compression = 0;
    if (infoSize == bmp::CoreHeaderSize) {
        width = bmp::Get(file, bmp::CoreWidth);
        height = bmp::Get(file, bmp::CoreHeight);
        depth = bmp::Get(file, bmp::CoreBitCount);
    } else if (infoSize >= bmp::Os2v2MinHeaderSize) {
        const auto signedWidth = static_cast<std::int32_t>(bmp::Get(file, bmp::Width));
        const auto signedHeight = static_cast<std::int32_t>(bmp::Get(file, bmp::Height));
        width = signedWidth > 0 ? static_cast<std::uint64_t>(signedWidth) : 0;
        // A top-down file's height is negative; its size is the same.
        height = signedHeight < 0 ? std::uint64_t{0} - static_cast<std::int64_t>(signedHeight)
                                  : static_cast<std::uint64_t>(signedHeight);
        depth = bmp::Get(file, bmp::BitCount);
        if (infoSize >= 20) compression = bmp::Get(file, bmp::Compression);
    }
    std::uint64_t pixels = 0;
    if (PictureFits(width, height) && depth <= 64) {
        switch (static_cast<bmp::CompressionMethod>(compression)) {
            case bmp::CompressionMethod::Rgb:
            case bmp::CompressionMethod::BitFields:
            case bmp::CompressionMethod::AlphaBitFields:
                pixels = (width * depth + 31) / 32 * 4 * height;
                break;
            case bmp::CompressionMethod::Rle8:
            case bmp::CompressionMethod::Rle4:
                // A run of one pixel takes 2 bytes, the end of a line 2 more, a delta 4.
                pixels = (2 * width + 4) * height + 4;
                break;
            default:
                break;  // refused by the reader from its header
        }
    }
    limit_ = std::max(MinimumTaken, offset + pixels);
    if (taken_ >= limit_) done_ = true;
}

// Bytes of a PNG stream after its first two, at most `size`: a chunk's length and type are
// gathered, then its data and CRC skipped; the end of IEND's CRC is the end of the file.
std::size_t StreamExtent::TakePng(const std::uint8_t* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size && !done_) {
        if (pngSkip_ > 0) {
            const auto step =
                static_cast<std::size_t>(std::min<std::uint64_t>(pngSkip_, size - used));
            used += step;
            pngSkip_ -= step;
            if (pngSkip_ == 0 && pngLast_) done_ = true;
            continue;
        }
        pngHead_[pngHeadSize_++] = data[used++];
        const bool ihdr = pngHeadSize_ >= 8 && std::memcmp(&pngHead_[4], "IHDR", 4) == 0;
        if (pngHeadSize_ < 8 || (ihdr && pngHeadSize_ < pngHead_.size())) continue;
        const std::uint64_t length = std::uint64_t{pngHead_[0]} << 24 |
                                     std::uint64_t{pngHead_[1]} << 16 |
                                     std::uint64_t{pngHead_[2]} << 8 | pngHead_[3];
        if (ihdr) {
            const std::uint64_t width = std::uint64_t{pngHead_[8]} << 24 |
                                        std::uint64_t{pngHead_[9]} << 16 |
                                        std::uint64_t{pngHead_[10]} << 8 | pngHead_[11];
            const std::uint64_t height = std::uint64_t{pngHead_[12]} << 24 |
                                         std::uint64_t{pngHead_[13]} << 16 |
                                         std::uint64_t{pngHead_[14]} << 8 | pngHead_[15];
            limit_ = PictureFits(width, height)
                         ? taken_ + used + 2 * (height * (8 * width + 1)) + 2 * MostHeaders
                         : std::min(limit_, taken_ + used + MinimumTaken);
        }
        const bool limited = ihdr;  // the caller takes the new limit before more is taken
        // The data left of the chunk (IHDR's first 8 bytes were gathered), then its CRC.
        const std::uint64_t gathered = pngHeadSize_ - 8;
        pngSkip_ = (length > gathered ? length - gathered : 0) + 4;
        pngLast_ = std::memcmp(&pngHead_[4], "IEND", 4) == 0;
        pngHeadSize_ = 0;
        if (limited) break;
    }
    return used;
}

void StreamExtent::FrameHeader() {
    // Precision, height, width, components.
    const std::uint64_t height = static_cast<std::uint64_t>(frame_[1] << 8 | frame_[2]);
    const std::uint64_t width = static_cast<std::uint64_t>(frame_[3] << 8 | frame_[4]);
    const std::uint64_t components = std::min<std::uint64_t>(frame_[5], 4);
    if (!PictureFits(width, height) || components == 0) {
        limit_ = std::min(limit_, taken_ + MinimumTaken);
        return;
    }
    limit_ = taken_ + 8 * width * height * components + MostHeaders;
}

// One byte of a JPEG stream. Segments with a length are skipped; entropy-coded data runs to the
// next marker that is neither a stuffed zero nor a restart; the end-of-image marker ends it.
// Bytes outside a segment that are not a marker are skipped, as the library skips them.
void StreamExtent::JpegByte(std::uint8_t byte) {
    switch (state_) {
        case JpegState::Marker:
            if (byte == 0xFF) state_ = JpegState::Code;
            return;
        case JpegState::EntropyMarker:
            if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) {
                state_ = JpegState::Entropy;
                return;
            }
            [[fallthrough]];
        case JpegState::Code:
            if (byte == 0xFF) {
                state_ = JpegState::Code;  // fill bytes before a marker
                return;
            }
            code_ = byte;
            if (byte == 0xD9) {
                done_ = true;  // the end of the image
            } else if (byte == 0xD8 || byte == 0x01 || (byte >= 0xD0 && byte <= 0xD7)) {
                state_ = JpegState::Marker;  // markers without a segment
            } else {
                state_ = JpegState::Length1;
            }
            return;
        case JpegState::Length1:
            segmentLeft_ = static_cast<std::uint32_t>(byte) << 8;
            state_ = JpegState::Length2;
            return;
        case JpegState::Length2:
            segmentLeft_ |= byte;
            segmentLeft_ = segmentLeft_ >= 2 ? segmentLeft_ - 2 : 0;
            frameSize_ = 0;
            state_ = segmentLeft_ > 0 ? JpegState::Segment
                     : code_ == 0xDA  ? JpegState::Entropy
                                      : JpegState::Marker;
            return;
        case JpegState::Segment: {
            const bool frame =
                code_ >= 0xC0 && code_ <= 0xCF && code_ != 0xC4 && code_ != 0xC8 && code_ != 0xCC;
            if (frame && frameSize_ < frame_.size()) {
                frame_[frameSize_++] = byte;
                if (frameSize_ == frame_.size()) FrameHeader();
            }
            if (--segmentLeft_ == 0)
                state_ = code_ == 0xDA ? JpegState::Entropy : JpegState::Marker;
            return;
        }
        case JpegState::Entropy:
            if (byte == 0xFF) state_ = JpegState::EntropyMarker;
            return;
    }
}

}  // namespace pixelbay
