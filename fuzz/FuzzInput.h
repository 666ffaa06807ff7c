// SPDX-License-Identifier: MIT
// FuzzInput.h: what every fuzz target needs to hand its input to a reader: a report sink that
// drops the messages, and the input's bytes as a stream or an input file, both in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/Block.h"
#include "image/Reporter.h"
#include "image/RowSource.h"
#include "io/InputFile.h"
#include "workflow/StreamExtent.h"

namespace fuzz {

class SilentSink final : public pixelbay::ReportSink {
public:
    void Show(const std::string&) override {}
    pixelbay::Answer Ask(const std::string&) override { return pixelbay::Answer::Cancel; }
    void ShowLibraryMessage(const std::string&) override {}
};

// A stream that reads the input where it lies in memory; any failure aborts.
inline pixelbay::FileHandle MemoryStream(const std::uint8_t* data, std::size_t size) {
    // Opened for reading only: the bytes are never written through it.
    pixelbay::FileHandle stream(
        ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));  // NOLINT: read only
    if (!stream) std::abort();
    return stream;
}

// The input as the programs take an input file: a file in memory (no name, nothing left behind
// however the process ends), read from its start. Any failure aborts.
inline pixelbay::InputFile MemoryInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    pixelbay::StreamExtent extent;  // a file in memory seeks: never copied
    pixelbay::InputFile input = pixelbay::InputFile::Adopt(fd, extent);
    if (!input.IsOpen()) std::abort();
    return input;
}

// Whether any start-of-frame marker in the data declares more than 16 megapixels. The JPEG
// reader accepts pictures up to 2 GB; decoding one is a memory test, not a search for faults.
inline bool DeclaresHugeFrame(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xff) continue;
        const std::uint8_t m = data[i + 1];
        if (m < 0xc0 || m > 0xcf || m == 0xc4 || m == 0xc8 || m == 0xcc) continue;
        const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
        const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
        if (width * height > 4096u * 4096u) return true;
    }
    return false;
}

// Reads every row of a reader that gives them top row first, in bands of `bandRows`, checking
// each band's size and, when `whole` is given, its bytes against the rows read whole; then
// finishes it. False when a band failed (reported by the reader); aborts on a mismatch.
inline bool ReadBandsFromTheTop(pixelbay::RowSource& bands, std::size_t bandRows,
                                const std::uint8_t* whole) {
    const std::size_t rowBytes = bands.RowBytes();
    for (std::size_t done = 0; done < bands.Height();) {
        const std::size_t count = std::min(bandRows, bands.Height() - done);
        const std::size_t first = bands.Height() - done - count;
        const pixelbay::Rows rows = bands.Read(first, count);
        if (pixelbay::ReadFailed(rows)) return false;
        if (rows.size() != count * rowBytes) std::abort();
        if (whole != nullptr &&
            std::memcmp(rows.data(), whole + first * rowBytes, rows.size()) != 0) {
            std::abort();
        }
        done += count;
    }
    bands.Finish();
    return true;
}

}  // namespace fuzz
