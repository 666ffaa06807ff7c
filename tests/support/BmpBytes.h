// SPDX-License-Identifier: MIT
// BmpBytes.h: builds BMP files byte by byte for tests, so that a case shows in one line which
// field is odd: BmpBytes(8, 4, 2).OffBits(54), BmpBytes(24, 1, 2).Rows(...).DropLast(3),
// BmpBytes(16, 2, 1).Compression(3).Masks({0xF800, 0x07E0, 0x001F}), an OS/2 1.x file with
// InfoSize(12), run-length data with Data(...).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "bmp/BmpFormat.h"

namespace pixelbay::test {

class BmpBytes {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Rgb = std::array<std::uint8_t, 3>;

    static constexpr std::uint8_t FillerByte = 0xEE;    // row filler
    static constexpr std::uint8_t GapByte = 0x77;       // between the colour table and the rows
    static constexpr std::uint8_t ReservedByte = 0xA5;  // 4th byte of each table entry
    static constexpr std::uint8_t ExtraHeaderByte = 0x5A;

    // A file of `bits` per pixel; files of 8 bits or less get a grey table of 2^bits entries
    // (biClrUsed 0) until Palette() says otherwise.
    BmpBytes(int bits, std::int32_t width, std::int32_t height)
        : bits_(bits), width_(width), height_(height) {
        if (bits >= 1 && bits <= 8) {
            const int n = 1 << bits;
            for (int i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
                palette_.push_back({v, v, v});
            }
        }
    }

    BmpBytes& Signature(std::uint8_t a, std::uint8_t b) {
        signature_ = {a, b};
        return *this;
    }
    // The info header's size. 12 writes an OS/2 1.x header (16-bit width and height, 3-byte
    // table entries); 16 to 39 an OS/2 2.x header cut after that many bytes; from 40 on a Windows
    // header, the bytes beyond 40 holding the masks when Masks() gives them, ExtraHeaderByte else.
    BmpBytes& InfoSize(std::uint32_t size) {
        infoSize_ = size;
        return *this;
    }
    BmpBytes& OffBits(std::uint32_t offset) {
        offBits_ = offset;
        return *this;
    }
    BmpBytes& Compression(std::uint32_t value) {
        compression_ = value;
        return *this;
    }
    // The biClrUsed field alone; the table written stays as it is.
    BmpBytes& ColorsUsed(std::uint32_t count) {
        colorsUsed_ = count;
        return *this;
    }
    // The colour table (red, green, blue per entry), stored blue, green, red, reserved;
    // biClrUsed becomes its size unless ColorsUsed() sets it.
    BmpBytes& Palette(std::vector<Rgb> entries) {
        palette_ = std::move(entries);
        if (!colorsUsed_) colorsUsed_ = static_cast<std::uint32_t>(palette_.size());
        return *this;
    }
    // Colour masks (red, green, blue and maybe alpha): inside a header of 52 bytes or more,
    // otherwise right after it.
    BmpBytes& Masks(std::vector<std::uint32_t> masks) {
        masks_ = std::move(masks);
        return *this;
    }
    // Pixel data stored as given, without row filler (run-length data).
    BmpBytes& Data(Bytes data) {
        data_ = std::move(data);
        return *this;
    }
    // Stored rows in file order, each without filler; every row is padded to 4 bytes.
    BmpBytes& Rows(std::initializer_list<Bytes> rows) {
        rows_.insert(rows_.end(), rows);
        return *this;
    }
    BmpBytes& Row(Bytes row) {
        rows_.push_back(std::move(row));
        return *this;
    }
    // biXPelsPerMeter and biYPelsPerMeter; 2835 (72 dpi) unless set.
    BmpBytes& PixelsPerMeter(std::uint32_t value) {
        pixelsPerMeter_ = value;
        return *this;
    }
    // The value of the row filler bytes; FillerByte unless set.
    BmpBytes& Filler(std::uint8_t value) {
        filler_ = value;
        return *this;
    }
    // Drops the last n bytes of the finished file.
    BmpBytes& DropLast(std::size_t n) {
        dropLast_ = n;
        return *this;
    }

    Bytes Build() const {
        const bool core = infoSize_ == bmp::CoreHeaderSize;
        const std::uint32_t entrySize = core ? bmp::CoreColorEntrySize : bmp::ColorEntrySize;
        const bool masksInHeader = infoSize_ >= bmp::V2HeaderSize;
        const auto maskBytes = static_cast<std::uint32_t>(4 * masks_.size());
        const std::uint32_t tableBytes = entrySize * static_cast<std::uint32_t>(palette_.size());
        const std::uint32_t headerEnd = bmp::FileHeaderSize + infoSize_;
        const std::uint32_t offBits =
            offBits_.value_or(headerEnd + (masksInHeader ? 0 : maskBytes) + tableBytes);
        std::uint32_t pixelBytes = static_cast<std::uint32_t>(data_.size());
        for (const auto& row : rows_)
            pixelBytes += (static_cast<std::uint32_t>(row.size()) + 3) / 4 * 4;

        // The headers are laid out in a buffer of at least the Windows size, then cut to the
        // size the info header declares.
        Bytes out(std::max(headerEnd, bmp::FileHeaderSize + bmp::InfoHeaderSize), 0);
        out[0] = signature_[0];
        out[1] = signature_[1];
        bmp::Put(out.data(), bmp::FileSize, offBits + pixelBytes);
        bmp::Put(out.data(), bmp::PixelOffset, offBits);
        bmp::Put(out.data(), bmp::InfoSize, infoSize_);
        const auto bits = static_cast<std::uint32_t>(bits_);
        if (core) {
            bmp::Put(out.data(), bmp::CoreWidth, static_cast<std::uint32_t>(width_));
            bmp::Put(out.data(), bmp::CoreHeight, static_cast<std::uint32_t>(height_));
            bmp::Put(out.data(), bmp::CorePlanes, 1);
            bmp::Put(out.data(), bmp::CoreBitCount, bits);
        } else {
            bmp::Put(out.data(), bmp::Width, static_cast<std::uint32_t>(width_));
            bmp::Put(out.data(), bmp::Height, static_cast<std::uint32_t>(height_));
            bmp::Put(out.data(), bmp::Planes, 1);
            bmp::Put(out.data(), bmp::BitCount, bits);
            bmp::Put(out.data(), bmp::Compression, compression_);
            bmp::Put(out.data(), bmp::ImageSize, pixelBytes);
            bmp::Put(out.data(), bmp::XPelsPerMeter, pixelsPerMeter_);
            bmp::Put(out.data(), bmp::YPelsPerMeter, pixelsPerMeter_);
            bmp::Put(out.data(), bmp::ColorsUsed, colorsUsed_.value_or(0));
        }
        out.resize(headerEnd);
        for (std::size_t i = bmp::FileHeaderSize + bmp::InfoHeaderSize; i < out.size(); ++i) {
            out[i] = ExtraHeaderByte;
        }
        std::size_t maskAt = masksInHeader ? bmp::RedMask.offset : out.size();
        if (!masksInHeader) out.resize(out.size() + maskBytes);
        for (const std::uint32_t mask : masks_) {
            if (maskAt + 4 > out.size()) break;  // more masks than the header holds
            bmp::PutLe32(&out[maskAt], mask);
            maskAt += 4;
        }
        for (const auto& e : palette_) {
            out.insert(out.end(), {e[2], e[1], e[0]});
            if (!core) out.push_back(ReservedByte);
        }
        if (out.size() < offBits) out.resize(offBits, GapByte);
        out.insert(out.end(), data_.begin(), data_.end());
        for (const auto& row : rows_) {
            out.insert(out.end(), row.begin(), row.end());
            while ((out.size() - offBits) % 4 != 0) out.push_back(filler_);
        }
        out.resize(out.size() - std::min(dropLast_, out.size()));
        return out;
    }
    operator Bytes() const { return Build(); }  // NOLINT: builders read best without a call

private:
    int bits_;
    std::int32_t width_;
    std::int32_t height_;
    std::array<std::uint8_t, 2> signature_{'B', 'M'};
    std::uint32_t infoSize_ = 40;
    std::optional<std::uint32_t> offBits_;
    std::uint32_t compression_ = 0;
    std::optional<std::uint32_t> colorsUsed_;
    std::vector<Rgb> palette_;
    std::vector<Bytes> rows_;
    std::vector<std::uint32_t> masks_;
    Bytes data_;
    std::size_t dropLast_ = 0;
    std::uint32_t pixelsPerMeter_ = 2835;
    std::uint8_t filler_ = FillerByte;
};

// A plain 24-bit file of a red-green-blue picture given top row first: rows stored bottom row
// first, zero filler, zero resolution (cjpeg carries the resolution into its output).
inline BmpBytes Plain24(std::int32_t width, std::int32_t height,
                        const std::vector<std::uint8_t>& rgbTopDown) {
    BmpBytes file(24, width, height);
    file.PixelsPerMeter(0).Filler(0);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        const std::uint8_t* in = rgbTopDown.data() + static_cast<std::size_t>(y) * width * 3;
        BmpBytes::Bytes row(static_cast<std::size_t>(width) * 3);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        file.Row(std::move(row));
    }
    return file;
}

}  // namespace pixelbay::test
