// SPDX-License-Identifier: MIT
// PngBytes.h: builds PNG files byte by byte for tests, so that a case shows in one line what is
// odd about it: PngBytes(4, 2, 8, 2).Samples({...}), .Chunk("tRNS", {...}) before the image
// data, .Trailing(...) after it; then Build() gives the file, and Damage helpers below change
// one thing of it (a CRC, a length, the zlib stream, its end).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pixelbay::test {

class PngBytes {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A file of width x height, `depth` bits a sample, PNG colour type `colorType`.
    PngBytes(std::uint32_t width, std::uint32_t height, int depth, int colorType)
        : width_(width), height_(height), depth_(depth), colorType_(colorType) {}

    // Samples row by row, channels interleaved (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA, 1 index),
    // each below 2^depth; packed big-endian as the format stores them, each row after a filter
    // byte of 0.
    PngBytes& Samples(std::vector<std::uint16_t> samples) {
        samples_ = std::move(samples);
        return *this;
    }
    // A chunk placed after IHDR, before the image data.
    PngBytes& Chunk(const std::string& type, Bytes data) {
        before_.push_back({type, std::move(data)});
        return *this;
    }
    // The image data split into IDAT chunks of at most `bytes` bytes.
    PngBytes& IdatBytes(std::size_t bytes) {
        idatBytes_ = bytes;
        return *this;
    }

    static int Channels(int colorType) {
        switch (colorType) {
            case 2:
                return 3;
            case 4:
                return 2;
            case 6:
                return 4;
            default:
                return 1;
        }
    }

    // The filtered rows, before deflate.
    Bytes RawRows() const {
        const int channels = Channels(colorType_);
        const std::size_t perRow = width_ * static_cast<std::size_t>(channels);
        Bytes raw;
        for (std::uint32_t y = 0; y < height_; ++y) {
            raw.push_back(0);
            unsigned accumulator = 0;
            int filled = 0;
            for (std::size_t i = 0; i < perRow; ++i) {
                const std::uint16_t v = samples_.at(y * perRow + i);
                if (depth_ == 16) {
                    raw.push_back(static_cast<std::uint8_t>(v >> 8));
                    raw.push_back(static_cast<std::uint8_t>(v));
                    continue;
                }
                accumulator = (accumulator << depth_) | v;
                filled += depth_;
                if (filled == 8) {
                    raw.push_back(static_cast<std::uint8_t>(accumulator));
                    accumulator = 0;
                    filled = 0;
                }
            }
            if (filled > 0) raw.push_back(static_cast<std::uint8_t>(accumulator << (8 - filled)));
        }
        return raw;
    }

    static Bytes Chunked(const std::string& type, const Bytes& data) {
        Bytes out;
        const auto length = static_cast<std::uint32_t>(data.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(length >> shift));
        }
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), data.begin(), data.end());
        uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()));
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(crc >> shift));
        }
        return out;
    }

    Bytes Build() const {
        Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr;
        for (const std::uint32_t v : {width_, height_}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
            }
        }
        ihdr.push_back(static_cast<std::uint8_t>(depth_));
        ihdr.push_back(static_cast<std::uint8_t>(colorType_));
        ihdr.insert(ihdr.end(), {0, 0, 0});
        Append(file, Chunked("IHDR", ihdr));
        for (const auto& [type, data] : before_) Append(file, Chunked(type, data));
        const Bytes raw = RawRows();
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
        packed.resize(size);
        for (std::size_t at = 0; at < packed.size(); at += idatBytes_) {
            const std::size_t n = std::min(idatBytes_, packed.size() - at);
            Append(file,
                   Chunked("IDAT", Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                         packed.begin() + static_cast<std::ptrdiff_t>(at + n))));
        }
        Append(file, Chunked("IEND", {}));
        return file;
    }

private:
    static void Append(Bytes& to, const Bytes& from) {
        to.insert(to.end(), from.begin(), from.end());
    }

    std::uint32_t width_;
    std::uint32_t height_;
    int depth_;
    int colorType_;
    std::vector<std::uint16_t> samples_;
    std::vector<std::pair<std::string, Bytes>> before_;
    std::size_t idatBytes_ = 1 << 20;
};

// The offset of the first chunk of `type` in `file` (its length field); 0 when there is none.
inline std::size_t FindChunk(const std::vector<std::uint8_t>& file, const std::string& type) {
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = static_cast<std::uint32_t>(file[at]) << 24 |
                                     static_cast<std::uint32_t>(file[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(file[at + 2]) << 8 | file[at + 3];
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
            return at;
        }
        at += 12 + std::size_t{length};
    }
    return 0;
}

// The chunk at `at` given its CRC again, after its data was changed.
inline void FixCrc(std::vector<std::uint8_t>& file, std::size_t at) {
    const std::uint32_t length = static_cast<std::uint32_t>(file[at]) << 24 |
                                 static_cast<std::uint32_t>(file[at + 1]) << 16 |
                                 static_cast<std::uint32_t>(file[at + 2]) << 8 | file[at + 3];
    const uLong crc = crc32(0, file.data() + at + 4, 4 + length);
    for (int i = 0; i < 4; ++i) {
        file[at + 8 + length + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

}  // namespace pixelbay::test
