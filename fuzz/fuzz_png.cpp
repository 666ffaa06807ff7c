// SPDX-License-Identifier: MIT
// fuzz_png.cpp: reads each input as a PNG file and checks what the reader promises: a size only
// within the picture limit, the same rows whether read in bands of 7 or all at once, a failure
// only after its message; then writes the picture as PNG with the writer and reads it back,
// which must give the same rows. Each input is tried as it is and again with every chunk's CRC
// made right, so that mutations reach the image data and not only the CRC check. Pictures of
// more than 16 megapixels are only opened: decoding one is a memory test, not a search for
// faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "FuzzInput.h"
#include "io/ReplacingFile.h"
#include "io/UniqueDescriptor.h"
#include "png/PngRowSource.h"
#include "png/PngWriter.h"

namespace {

using namespace pixelbay;

constexpr std::size_t MaxDecodedPixels = std::size_t{16} << 20;

// Counts the messages, so that a failure is seen to have one.
class CountingSink final : public ReportSink {
public:
    void Show(const std::string&) override { ++texts; }
    Answer Ask(const std::string&) override { return Answer::Cancel; }
    void ShowLibraryMessage(const std::string&) override { ++texts; }
    int texts = 0;
};

// The rows of a PNG file in memory, bands of 7 from the top, joined bottom row first as ReadAll
// gives them; empty after a failure.
std::vector<std::uint8_t> ReadInBands(const std::uint8_t* data, std::size_t size) {
    const FileHandle file = fuzz::MemoryStream(data, size);
    PngRowSource rows(file.get());
    if (!rows.Start()) return {};
    const std::size_t rowBytes = rows.RowBytes();
    std::vector<std::uint8_t> picture(rows.Height() * rowBytes);
    for (std::size_t done = 0; done < rows.Height();) {
        const std::size_t count = std::min<std::size_t>(7, rows.Height() - done);
        const std::size_t first = rows.Height() - done - count;
        const Rows band = rows.Read(first, count);
        if (ReadFailed(band)) return {};
        if (band.size() != count * rowBytes) std::abort();
        std::memcpy(picture.data() + first * rowBytes, band.data(), band.size());
        done += count;
    }
    if (!rows.Finish()) return {};
    return picture;
}

// The input with the CRC of every whole chunk after the signature computed again.
std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = static_cast<std::size_t>(file[at]) << 24 |
                                   static_cast<std::size_t>(file[at + 1]) << 16 |
                                   static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
        if (length > file.size() - at - 12) break;
        const uLong crc = crc32(0, &file[at + 4], static_cast<uInt>(4 + length));
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + length + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
    return file;
}

void Check(const std::uint8_t* data, std::size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(data, size);
    const std::vector<std::uint8_t> mended = WithRightCrcs(data, size);
    Check(mended.data(), mended.size());
    return 0;
}

namespace {

void Check(const std::uint8_t* data, std::size_t size) {
    CountingSink sink;
    ScopedReportSink scope(sink);
    const FileHandle file = fuzz::MemoryStream(data, size);
    PngRowSource rows(file.get());
    if (!rows.Start()) {
        if (sink.texts == 0) std::abort();
        return;
    }
    const std::size_t width = rows.Width();
    const std::size_t height = rows.Height();
    if (width == 0 || height == 0 || width * height * 3 > INT32_MAX) std::abort();
    if (width * height > MaxDecodedPixels) return;
    const Block whole = rows.ReadAll();
    const std::size_t bytes = width * height * 3;
    const std::vector<std::uint8_t> bands = ReadInBands(data, size);
    if (!whole) {
        if (sink.texts == 0 || !bands.empty()) std::abort();
        return;
    }
    if (bands.size() != bytes || std::memcmp(bands.data(), whole.get(), bytes) != 0) std::abort();

    // Written and read back: the same rows.
    const int fd = ::memfd_create("fuzz-png", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    const int readBack = ::dup(fd);
    if (readBack < 0) std::abort();
    {
        ReplacingFile out{UniqueDescriptor(fd)};
        PictureRows picture(whole.get(), width, height);
        if (!WritePng(picture, out, {.threads = 2})) std::abort();
    }
    std::vector<std::uint8_t> written(static_cast<std::size_t>(::lseek(readBack, 0, SEEK_END)));
    if (::pread(readBack, written.data(), written.size(), 0) !=
        static_cast<ssize_t>(written.size())) {
        std::abort();
    }
    ::close(readBack);
    const std::vector<std::uint8_t> again = ReadInBands(written.data(), written.size());
    if (again.size() != bytes || std::memcmp(again.data(), whole.get(), bytes) != 0) std::abort();
}

}  // namespace
