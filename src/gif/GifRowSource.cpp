// SPDX-License-Identifier: MIT
// GifRowSource.cpp: the first frame of a GIF file through giflib's record-level calls (the
// whole-file DGifSlurp would hold every frame of an animation).
#include "gif/GifRowSource.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "image/Reporter.h"

namespace pixelbay {
namespace {

constexpr std::uint64_t MaxPictureBytes = INT32_MAX;

// giflib's reading callback: the stream is the file object's user data.
int ReadStream(GifFileType* gif, GifByteType* into, int length) {
    if (length <= 0) return 0;
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(into, 1, static_cast<std::size_t>(length), file));
}

void ReportDamaged(int error) {
    const char* reason = GifErrorString(error);
    Reporter{}.Report("Damaged GIF file: %s", Arg(reason != nullptr ? reason : "unknown error"));
}

// The interlaced order: each pass starts at a row and steps by a number of rows.
constexpr std::array<std::size_t, 4> PassStart{0, 4, 2, 1};
constexpr std::array<std::size_t, 4> PassStep{8, 8, 4, 2};

}  // namespace

void GifRowSource::GifCloser::operator()(void* gif) const {
    int error = 0;
    DGifCloseFile(static_cast<GifFileType*>(gif), &error);
}

GifRowSource::GifRowSource(std::FILE* file, std::uint32_t background) : file_(file) {
    background_ = {static_cast<std::uint8_t>(background & 0xFF),
                   static_cast<std::uint8_t>(background >> 8 & 0xFF),
                   static_cast<std::uint8_t>(background >> 16 & 0xFF)};
}

GifRowSource::~GifRowSource() = default;

bool GifRowSource::Start() {
    int error = 0;
    auto* gif = DGifOpen(file_, ReadStream, &error);
    if (gif == nullptr) {
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
            Reporter{}.Report("Out of memory!");
        } else if (error == D_GIF_ERR_NOT_GIF_FILE) {
            Reporter{}.Report("Not a GIF file");
        } else {
            ReportDamaged(error);
        }
        return Fail();
    }
    gif_.reset(gif);
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            ReportDamaged(gif->Error);
            return Fail();
        }
        if (type == TERMINATE_RECORD_TYPE) {
            Reporter{}.Report("Damaged GIF file: it holds no picture");
            return Fail();
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                ReportDamaged(gif->Error);
                return Fail();
            }
            // The last graphic control block before the frame is the frame's.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    ReportDamaged(gif->Error);
                    return Fail();
                }
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        ReportDamaged(gif->Error);
        return Fail();
    }
    const GifImageDesc& image = gif->Image;
    screenWidth_ = static_cast<std::size_t>(std::max(gif->SWidth, 0));
    screenHeight_ = static_cast<std::size_t>(std::max(gif->SHeight, 0));
    left_ = static_cast<std::size_t>(std::max(image.Left, 0));
    top_ = static_cast<std::size_t>(std::max(image.Top, 0));
    frameWidth_ = static_cast<std::size_t>(std::max(image.Width, 0));
    frameHeight_ = static_cast<std::size_t>(std::max(image.Height, 0));
    interlaced_ = image.Interlace;
    // Every side is at most 65535, so these sums and the product cannot overflow 64 bits.
    const std::uint64_t width = std::max<std::uint64_t>(screenWidth_, left_ + frameWidth_);
    const std::uint64_t height = std::max<std::uint64_t>(screenHeight_, top_ + frameHeight_);
    if (width * height * 3 > MaxPictureBytes) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    SetSize(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 3);

    // The frame's own table, else the file's; an index beyond it is black.
    const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    const int count = map != nullptr ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map->Colors[i];
        colours_[3 * i] = c.Blue;
        colours_[3 * i + 1] = c.Green;
        colours_[3 * i + 2] = c.Red;
    }
    if (transparent >= 0 && transparent < 256) {
        std::memcpy(&colours_[3 * static_cast<std::size_t>(transparent)], background_.data(), 3);
    }
    return true;
}

void GifRowSource::BrokeOff() {
    if (brokeOff_) return;
    brokeOff_ = true;
    const int error = static_cast<GifFileType*>(gif_.get())->Error;
    if (error == D_GIF_ERR_READ_FAILED) {
        Reporter{}.Warning("Premature end of GIF file");
    } else {
        const char* reason = GifErrorString(error);
        Reporter{}.Warning(std::string("Damaged GIF data: ") +
                           (reason != nullptr ? reason : "unknown error"));
    }
}

bool GifRowSource::ReadInterlaced() {
    frame_ = AllocateBlock(frameWidth_ * frameHeight_);
    frameRowRead_.assign(frameHeight_, false);
    if (!frame_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    auto* gif = static_cast<GifFileType*>(gif_.get());
    for (std::size_t pass = 0; pass < PassStart.size() && !brokeOff_; ++pass) {
        for (std::size_t y = PassStart[pass]; y < frameHeight_; y += PassStep[pass]) {
            if (DGifGetLine(gif, frame_.get() + y * frameWidth_, static_cast<int>(frameWidth_)) ==
                GIF_ERROR) {
                BrokeOff();
                break;
            }
            frameRowRead_[y] = true;
            ++linesRead_;
        }
    }
    return true;
}

const std::uint8_t* GifRowSource::FrameRow(std::size_t y) {
    if (frameWidth_ == 0) return nullptr;
    if (interlaced_) {
        if (!frame_ && !ReadInterlaced()) return nullptr;
        return frameRowRead_[y] ? frame_.get() + y * frameWidth_ : nullptr;
    }
    // Rows stored in order are asked for in order.
    if (brokeOff_ || y != linesRead_) return nullptr;
    line_.resize(frameWidth_);
    if (DGifGetLine(static_cast<GifFileType*>(gif_.get()), line_.data(),
                    static_cast<int>(frameWidth_)) == GIF_ERROR) {
        BrokeOff();
        return nullptr;
    }
    ++linesRead_;
    return line_.data();
}

// Canvas row `top` (0 = the top row) into `out`.
void GifRowSource::MakeRow(std::size_t top, std::uint8_t* out) {
    const std::size_t width = Width();
    const std::uint8_t* frameRow = nullptr;
    if (top >= top_ && top - top_ < frameHeight_) frameRow = FrameRow(top - top_);
    const std::size_t from = frameRow != nullptr ? left_ : width;
    const std::size_t to = frameRow != nullptr ? left_ + frameWidth_ : width;
    for (std::size_t x = 0; x < from; ++x) std::memcpy(out + 3 * x, background_.data(), 3);
    for (std::size_t x = from; x < to; ++x) {
        std::memcpy(out + 3 * x, &colours_[3 * std::size_t{frameRow[x - left_]}], 3);
    }
    for (std::size_t x = to; x < width; ++x) std::memcpy(out + 3 * x, background_.data(), 3);
}

Rows GifRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || finished_ || !gif_) return {};
    // Bands come from the top down, one after the other.
    if (first + count + given_ != Height()) {
        Fail();
        return {};
    }
    if (!band_.Reserve(count * RowBytes())) {
        Fail();
        return {};
    }
    for (std::size_t i = 0; i < count; ++i) {
        MakeRow(given_ + i, band_.data() + (count - 1 - i) * RowBytes());
        if (failed_) return {};
    }
    given_ += count;
    return {band_.data(), count * RowBytes()};
}

bool GifRowSource::Finish() {
    if (finished_ || failed_ || !gif_) return !failed_ && gif_ != nullptr;
    finished_ = true;
    band_.Release();
    // The frame's rows that were not asked for, so that a cut frame is said to be one.
    if (interlaced_) {
        if (!frame_ && frameWidth_ > 0 && frameHeight_ > 0 && !ReadInterlaced()) return false;
    } else {
        while (frameWidth_ > 0 && linesRead_ < frameHeight_ && !brokeOff_) {
            FrameRow(linesRead_);
        }
    }
    frame_.reset();
    return true;
}

}  // namespace pixelbay
