// SPDX-License-Identifier: MIT
// JpegRowSource.cpp: decodes a JPEG file through libjpeg into canonical rows (blue, green, red),
// a band at a time for a conversion or all at once into the Picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "image/HugePages.h"
#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegErrorManager.h"
#include "jpeg/JpegMetadata.h"
#include "jpeg/JpegRowSource.h"

namespace pixelbay {
namespace {

// A progressive file may hold any number of scans, and the library decodes each one over the
// whole image; beyond this many the file is refused so a hostile one cannot hold us for minutes.
constexpr int MaxScans = 500;

// The largest picture block we make, in bytes; the library's own buffers (a progressive file's
// coefficients for the whole image) are held to the same.
constexpr std::uint64_t MaxPictureBytes = INT32_MAX;

enum class DecodeResult { Done, LibraryFailed, NoMemory };

// Called by the library between units of work; refuses the scan beyond the limit as a fatal
// error of the library would be refused.
void LimitScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > MaxScans) {
        RaiseJpegError(common, JpegTooManyScans, info->input_scan_number, MaxScans);
    }
}

// Gray and CMYK rows come out of the library one at a time and are turned into a row of the
// band, blue, green, red.
void ExpandGrayRow(const JSAMPLE* row, std::size_t width, std::uint8_t* out) {
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
    }
}

// CMYK and YCCK files come out of the library as CMYK. They are read as Adobe writes them,
// with every sample inverted (255 = no ink), so that a channel times the black channel gives
// the light that remains: R = C × K / 255, rounded.
void ConvertCmykRow(const JSAMPLE* row, std::size_t width, std::uint8_t* out) {
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned k = row[4 * x + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[3 * x + 2 - c] = static_cast<std::uint8_t>((row[4 * x + c] * k + 127) / 255);
        }
    }
}

// The library's part of JpegRowSource::Start. Everything that outlives a fatal error (the library
// object, the scratch row) belongs to the caller; this frame holds only plain values.
DecodeResult StartDecode(jpeg_decompress_struct& info, JpegErrorManager& errors,
                         jpeg_progress_mgr& progress, std::FILE* file, JSAMPARRAY& scratch) {
    info.err = InitJpegErrorManager(errors);
    if (setjmp(errors.recovery) != 0) {
        return errors.memoryRefused ? DecodeResult::NoMemory : DecodeResult::LibraryFailed;
    }

    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(MaxPictureBytes);
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    jpeg_stdio_src(&info, file);
    KeepMetadataSegments(info);
    jpeg_read_header(&info, TRUE);

    // The size and the kind of output are known from the header: refuse what we cannot place
    // before the library allocates anything for the image.
    jpeg_calc_output_dimensions(&info);
    const int components = info.out_color_components;
    if (components != 1 && components != 3 && components != 4) {
        RaiseJpegError(reinterpret_cast<j_common_ptr>(&info), JERR_CONVERSION_NOTIMPL, 0, 0);
    }
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(info.output_width) * info.output_height * 3;
    if (bytes > MaxPictureBytes) return DecodeResult::NoMemory;
    // Colour comes out blue, green, red: the order of our rows, with no pass of our own.
    if (info.out_color_space == JCS_RGB) info.out_color_space = JCS_EXT_BGR;

    jpeg_start_decompress(&info);
    scratch = (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
        static_cast<JDIMENSION>(info.output_width * info.output_components), 1);
    return DecodeResult::Done;
}

// Decodes the next `count` rows of the image into `rows`, which holds them lowest row first
// (the first row decoded goes last).
// With `samples`, rows hold the library's samples as they are (1 grey, 4 CMYK bytes a pixel).
DecodeResult DecodeRows(jpeg_decompress_struct& info, JpegErrorManager& errors, JSAMPARRAY scratch,
                        std::uint8_t* rows, std::size_t count, bool samples) {
    if (setjmp(errors.recovery) != 0) return DecodeResult::LibraryFailed;
    const std::size_t width = info.output_width;
    const std::size_t pixelBytes = samples ? static_cast<std::size_t>(info.output_components) : 3;
    const std::size_t rowBytes = width * pixelBytes;
    for (std::size_t done = 0; done < count;) {
        std::uint8_t* lowest = rows + (count - 1 - done) * rowBytes;
        if (info.output_components == 3 || samples) {
            JSAMPROW into[16];
            const std::size_t n = count - done < 16 ? count - done : 16;
            for (std::size_t i = 0; i < n; ++i) into[i] = lowest - i * rowBytes;
            const JDIMENSION got = jpeg_read_scanlines(&info, into, static_cast<JDIMENSION>(n));
            if (got == 0) return DecodeResult::LibraryFailed;  // only a suspending source does so
            done += got;
            continue;
        }
        if (jpeg_read_scanlines(&info, scratch, 1) == 0) return DecodeResult::LibraryFailed;
        if (info.output_components == 1) {
            ExpandGrayRow(scratch[0], width, lowest);
        } else {
            ConvertCmykRow(scratch[0], width, lowest);
        }
        ++done;
    }
    return DecodeResult::Done;
}

// Reads the rows that nobody asked for, then the end of the file.
DecodeResult FinishDecode(jpeg_decompress_struct& info, JpegErrorManager& errors,
                          JSAMPARRAY scratch) {
    if (setjmp(errors.recovery) != 0) return DecodeResult::LibraryFailed;
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, scratch, 1) == 0) return DecodeResult::LibraryFailed;
    }
    jpeg_finish_decompress(&info);
    return DecodeResult::Done;
}

}  // namespace

struct JpegRowSource::Decoder {
    JpegErrorManager errors;
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    JSAMPARRAY scratch = nullptr;  // one row as the library gives it, in its memory pool
};

void JpegRowSource::DecoderEnd::operator()(Decoder* decoder) const {
    jpeg_destroy_decompress(&decoder->info);  // also one that was never created
    delete decoder;
}

// The decoder is a few kilobytes; its lack is the memory failure it is, not an exception.
JpegRowSource::JpegRowSource(std::FILE* file) : file_(file), decoder_(new (std::nothrow) Decoder) {}

bool JpegRowSource::Start() {
    if (!decoder_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    Decoder& d = *decoder_;
    switch (StartDecode(d.info, d.errors, d.progress, file_, d.scratch)) {
        case DecodeResult::Done:
            SetSize(d.info.output_width, d.info.output_height, 3);
            ReadPhotoInfo(d.info, photo_);
            return true;
        case DecodeResult::NoMemory:
            Reporter{}.Report("Out of memory!");
            return Fail();
        case DecodeResult::LibraryFailed:
            break;
    }
    return Fail();
}

std::unique_ptr<SrgbTransform> JpegRowSource::ProfileTransform() const {
    if (photo_.icc.empty() || !decoder_) return nullptr;
    const int components = decoder_->info.output_components;
    const PixelLayout layout = components == 1   ? PixelLayout::Gray
                               : components == 4 ? PixelLayout::CmykInverted
                                                 : PixelLayout::Bgr;
    auto transform = SrgbTransform::Make(photo_.icc, layout);
    if (!transform) {
        Reporter{}.Warning("Damaged or unsuitable ICC profile: the colours are taken as they are");
    }
    return transform;
}

void JpegRowSource::SamplesOnly() {
    if (!decoder_ || decoded_ != 0) return;
    samples_ = true;
    SetSize(Width(), Height(), static_cast<std::size_t>(decoder_->info.output_components));
}

Rows JpegRowSource::Read(std::size_t first, std::size_t count) {
    if (failed_ || finished_) return {};
    // Bands come from the top down, one after the other.
    if (first + count + decoded_ != Height()) {
        Fail();
        return {};
    }
    Decoder& d = *decoder_;
    if (!band_.Reserve(count * RowBytes()) || DecodeRows(d.info, d.errors, d.scratch, band_.data(),
                                                         count, samples_) != DecodeResult::Done) {
        Fail();
        return {};
    }
    decoded_ += count;
    return {band_.data(), count * RowBytes()};
}

bool JpegRowSource::Finish() {
    if (finished_ || failed_) return !failed_;
    finished_ = true;
    band_.Release();
    Decoder& d = *decoder_;
    if (FinishDecode(d.info, d.errors, d.scratch) != DecodeResult::Done) return Fail();
    return true;
}

Block JpegRowSource::ReadAll() {
    if (failed_ || decoded_ != 0) return nullptr;
    Block pixels = AllocateBlock(Height() * RowBytes());
    AdviseHugePages(pixels.get(), Height() * RowBytes());
    if (!pixels) {
        Reporter{}.Report("Out of memory!");
        Fail();
        return nullptr;
    }
    Decoder& d = *decoder_;
    if (DecodeRows(d.info, d.errors, d.scratch, pixels.get(), Height(), samples_) !=
        DecodeResult::Done) {
        Fail();
        return nullptr;
    }
    decoded_ = Height();
    if (!Finish()) return nullptr;
    return pixels;
}

namespace {

// Opens `path` for a whole-picture read; null after "Could not open the file!".
FileHandle OpenJpegFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) Reporter{}.Report("Could not open the file!");
    return file;
}

}  // namespace

Block ReadJpegFile(const std::string& path, std::int32_t& width, std::int32_t& height) {
    width = 0;
    height = 0;
    Block pixels;
    {
        const FileHandle file = OpenJpegFile(path);
        if (!file) return nullptr;
        JpegRowSource rows(file.get());
        if (!rows.Start()) return nullptr;
        width = static_cast<std::int32_t>(rows.Width());
        height = static_cast<std::int32_t>(rows.Height());
        pixels = rows.ReadAll();
        if (!pixels) return nullptr;
    }
    // Canonical rows to the library's order: red first, top row first.
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::span<std::uint8_t> block(pixels.get(), CanonicalBytes(w, h));
    SwapRedBlue(block, w, h);
    if (!FlipRows(block, w * 3, h)) {
        Reporter{}.Report("Out of memory!");
        return nullptr;
    }
    return pixels;
}

bool OpenJpeg(Picture& picture, const std::string& path) {
    picture.Release();
    picture.width = 0;
    picture.height = 0;
    const FileHandle file = OpenJpegFile(path);
    if (!file) return false;
    JpegRowSource rows(file.get());
    if (!rows.Start()) return false;
    picture.width = static_cast<std::int32_t>(rows.Width());
    picture.height = static_cast<std::int32_t>(rows.Height());
    picture.pixels = rows.ReadAll();
    return picture.pixels != nullptr;
}

}  // namespace pixelbay
