// JpegReader.cpp: reads a JPEG file through libjpeg into a red-green-blue top-down block, and
// opens it into the Picture.
#include <cstdint>
#include <cstring>

#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegErrorManager.h"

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

// The row with index y starts at byte y × width × 3 of the picture block.
void CopyRgbRow(const JSAMPLE* row, std::size_t width, std::uint8_t* picture, std::size_t y) {
    std::memcpy(picture + y * width * 3, row, width * 3);
}

void ExpandGrayRow(const JSAMPLE* row, std::size_t width, std::uint8_t* picture, std::size_t y) {
    std::uint8_t* out = picture + y * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
    }
}

// CMYK and YCCK files come out of the library as CMYK. They are read as Adobe writes them,
// with every sample inverted (255 = no ink), so that a channel times the black channel gives
// the light that remains: R = C × K / 255, rounded.
void ConvertCmykRow(const JSAMPLE* row, std::size_t width, std::uint8_t* picture, std::size_t y) {
    std::uint8_t* out = picture + y * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned k = row[4 * x + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[3 * x + c] = static_cast<std::uint8_t>((row[4 * x + c] * k + 127) / 255);
        }
    }
}

// The library's part of ReadJpegFile. Everything that outlives a fatal error (the library
// object, the block, the sizes) belongs to the caller; this frame holds only plain values.
DecodeResult Decode(jpeg_decompress_struct& info, JpegErrorManager& errors,
                    jpeg_progress_mgr& progress, std::FILE* file, Block& pixels,
                    std::int32_t& width, std::int32_t& height) {
    info.err = InitJpegErrorManager(errors);
    if (setjmp(errors.recovery) != 0) {
        return errors.memoryRefused ? DecodeResult::NoMemory : DecodeResult::LibraryFailed;
    }

    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(MaxPictureBytes);
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    jpeg_stdio_src(&info, file);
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

    jpeg_start_decompress(&info);
    const std::size_t w = info.output_width;
    const std::size_t h = info.output_height;
    pixels = AllocateBlock(static_cast<std::size_t>(w * h * 3));
    if (!pixels) return DecodeResult::NoMemory;
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);

    JSAMPARRAY row =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                  static_cast<JDIMENSION>(w * info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
        const std::size_t y = info.output_scanline - 1;
        switch (info.output_components) {
            case 3:
                CopyRgbRow(row[0], w, pixels.get(), y);
                break;
            case 1:
                ExpandGrayRow(row[0], w, pixels.get(), y);
                break;
            default:
                ConvertCmykRow(row[0], w, pixels.get(), y);
                break;
        }
    }
    jpeg_finish_decompress(&info);
    return DecodeResult::Done;
}

}  // namespace

Block ReadJpegFile(const std::string& path, std::int32_t& width, std::int32_t& height) {
    width = 0;
    height = 0;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        Reporter{}.Report("Could not open the file!");
        return nullptr;
    }
    JpegErrorManager errors;
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    Block pixels;
    const DecodeResult result = Decode(info, errors, progress, file.get(), pixels, width, height);
    if (result == DecodeResult::NoMemory) Reporter{}.Report("Out of memory!");
    jpeg_destroy_decompress(&info);
    if (result != DecodeResult::Done) pixels.reset();
    return pixels;  // the file closes here, on every path
}

bool OpenJpeg(Picture& picture, const std::string& path) {
    picture.Release();
    picture.pixels = ReadJpegFile(path, picture.width, picture.height);
    if (!picture.pixels) return false;
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    SwapRedBlue(picture.pixels.get(), width, height);
    if (!FlipRows(picture.pixels.get(), width * 3, height)) {
        // Without its one scratch row the picture would stay upside down: better none.
        picture.Release();
        Reporter{}.Report("Out of memory!");
        return false;
    }
    return true;
}

}  // namespace pixelbay
