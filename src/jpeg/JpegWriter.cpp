// SPDX-License-Identifier: MIT
// JpegWriter.cpp: writes canonical rows, or the Picture, as a JPEG file through libjpeg. The
// library takes blue-green-red rows as they are (an extended input colour space of
// libjpeg-turbo) through row pointers that run from the top of a band down, so nothing is
// turned round or copied. The file is written beside its target and put in place only when
// complete.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "io/ReplacingFile.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegErrorManager.h"
#include "jpeg/JpegMetadata.h"

namespace pixelbay {
namespace {

enum class EncodeResult { Done, LibraryFailed, CannotOpen, SourceFailed };

// Rows handed to the library in one call.
constexpr std::size_t RowsPerCall = 16;

struct EncodeJob {
    RowSource& source;
    std::size_t bandRows;
    std::uint8_t* gray;  // RowsPerCall rows of grey levels for grey output; null for colour
    std::int32_t quality;
    bool progressive;
    long memoryCap;  // the most the library may hold (a progressive file's coefficients)
    const JpegMetadataOut& metadata;  // what goes into the file beside the pixels
};

// The largest picture block we make, in bytes. The library's own buffers are held to the same,
// less the whole picture when it is held for the library, as the reader holds them.
constexpr std::uint64_t MaxPictureBytes = INT32_MAX;

// Hands the library `count` rows of a band (lowest row first), top row first. Grey output
// takes each pixel's Luminance into the grey rows first.
void WriteBand(jpeg_compress_struct& info, const EncodeJob& job, const std::uint8_t* band,
               std::size_t count) {
    const std::size_t width = job.source.Width();
    const std::size_t rowBytes = job.source.RowBytes();
    for (std::size_t done = 0; done < count;) {
        std::array<JSAMPROW, RowsPerCall> rows{};
        const std::size_t n = std::min(RowsPerCall, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* row = band + (count - 1 - done - i) * rowBytes;
            if (job.gray == nullptr) {
                // The library only reads the rows it is given.
                rows[i] = const_cast<JSAMPROW>(row);
                continue;
            }
            std::uint8_t* gray = job.gray + i * width;
            for (std::size_t x = 0; x < width; ++x, row += 3) {
                gray[x] = static_cast<std::uint8_t>(Luminance(row[2], row[1], row[0]));
            }
            rows[i] = gray;
        }
        std::size_t given = 0;
        while (given < n) {
            given += jpeg_write_scanlines(&info, rows.data() + given,
                                          static_cast<JDIMENSION>(n - given));
        }
        done += n;
    }
}

// The library's part of WriteJpeg. The library object and the output belong to the caller, so
// that they survive a fatal error; this frame holds only plain values.
EncodeResult Encode(jpeg_compress_struct& info, JpegErrorManager& errors, ReplacingFile& out,
                    const EncodeJob& job) {
    info.err = InitJpegErrorManager(errors);
    if (setjmp(errors.recovery) != 0) return EncodeResult::LibraryFailed;

    jpeg_create_compress(&info);
    info.mem->max_memory_to_use = job.memoryCap;
    if (!out.IsOpen()) return EncodeResult::CannotOpen;
    jpeg_stdio_dest(&info, out.get());
    const std::size_t height = job.source.Height();
    info.image_width = static_cast<JDIMENSION>(job.source.Width());
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = job.gray == nullptr ? 3 : 1;
    info.in_color_space = job.gray == nullptr ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);  // the library clamps it to 1..100
    if (job.metadata.photo != nullptr) SetDensity(info, *job.metadata.photo);
    if (job.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    WriteMetadataSegments(info, job.metadata);
    while (info.next_scanline < info.image_height) {
        const std::size_t above = info.next_scanline;
        const std::size_t count = std::min(job.bandRows, height - above);
        const Rows band = job.source.Read(height - above - count, count);
        if (ReadFailed(band)) return EncodeResult::SourceFailed;
        WriteBand(info, job, band.data(), count);
    }
    jpeg_finish_compress(&info);  // flushes the stream; a write error is fatal there
    return EncodeResult::Done;
}

// `targetAppeared`: the file was complete, but an output that appeared meanwhile was kept
// (ExistingTarget::Keep); nothing is reported then.
bool WriteRowsTopDown(RowSource& source, ReplacingFile& out, std::int32_t quality, bool progressive,
                      bool color, const PhotoInfo* photo, bool& targetAppeared,
                      std::uint64_t heldBytes = 0) {
    SourceEnd end(source);
    if (source.Width() == 0 || source.Height() == 0) return end.Fail(nullptr);
    Block gray;
    if (!color) {
        const auto bytes = CheckedMul(source.Width(), RowsPerCall);
        if (bytes) gray = AllocateBlock(*bytes);
        if (!gray) return end.Fail("Memory error!");
    }
    JpegMetadataOut metadata;
    if (photo != nullptr) {
        metadata = MetadataFor(*photo, static_cast<std::uint32_t>(source.Width()),
                               static_cast<std::uint32_t>(source.Height()), color);
    }
    const std::uint64_t cap = heldBytes < MaxPictureBytes ? MaxPictureBytes - heldBytes : 0;
    const EncodeJob job{source,      BandRows(source),       gray.get(), quality,
                        progressive, static_cast<long>(cap), metadata};

    JpegErrorManager errors;
    jpeg_compress_struct info{};
    const EncodeResult result = Encode(info, errors, out, job);
    bool written = false;
    if (result == EncodeResult::Done && end.Finish()) {
        written = out.Commit();
        targetAppeared = !written && out.TargetAppeared();
        if (!written && !targetAppeared) {
            // The last bytes or the rename failed after the library was done: the file is as
            // unwritten as when the library's own flush fails, and is said so in its words.
            info.err->msg_code = JERR_FILE_WRITE;
            (*info.err->output_message)(reinterpret_cast<j_common_ptr>(&info));
        }
    }
    jpeg_destroy_compress(&info);
    if (result == EncodeResult::CannotOpen) {
        if (!end.Finish()) return false;
        errno = out.error();  // the reason it could not be opened goes with the message
        Reporter{}.Report("Could not open the file!");
        return false;
    }
    // Beyond the cap, the library asked for a backing store it does not have.
    if (result == EncodeResult::LibraryFailed && errors.memoryRefused) {
        return end.Fail("Out of memory!");
    }
    if (result == EncodeResult::LibraryFailed) end.Finish();
    return written;
}

// Takes the rows top row first: from a source that can give them so, or else all at once.
bool WriteJpegRows(RowSource& source, ReplacingFile& out, std::int32_t quality, bool progressive,
                   bool color, const PhotoInfo* photo, bool& targetAppeared) {
    if (source.Order() == RowOrder::TopDown || source.Seekable()) {
        return WriteRowsTopDown(source, out, quality, progressive, color, photo, targetAppeared);
    }
    // The whole picture is held for the library, which holds its own buffers beside it.
    WholeRows whole(source);
    const std::uint64_t held = static_cast<std::uint64_t>(source.Height()) * source.RowBytes();
    return WriteRowsTopDown(whole, out, quality, progressive, color, photo, targetAppeared, held);
}

}  // namespace

bool WriteJpeg(RowSource& rows, ReplacingFile& out, const JpegWriteOptions& options) {
    bool targetAppeared = false;
    if (WriteJpegRows(rows, out, options.quality, options.progressive, !options.grayscale,
                      options.photo, targetAppeared)) {
        return true;
    }
    if (!rows.Failed() && !targetAppeared) Reporter{}.Report("Write Error");
    return false;
}

bool WriteJpeg(const Picture& picture, const std::string& path, std::int32_t quality,
               bool progressive, bool grayscale, ExistingTarget existing) {
    if (!picture.pixels) {
        Reporter{}.Report("No Image!");
        return false;
    }
    PictureRows rows(picture.pixels.get(), static_cast<std::size_t>(std::max(picture.width, 0)),
                     static_cast<std::size_t>(std::max(picture.height, 0)));
    ReplacingFile out = OpenOutput(path, existing);
    return WriteJpeg(rows, out, {quality, progressive, grayscale});
}

}  // namespace pixelbay
