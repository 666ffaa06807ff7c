// JpegWriter.cpp: writes a red-green-blue top-down block, or the Picture, as a JPEG file
// through libjpeg. The file is written beside its target and put in place only when complete.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "image/PixelOps.h"
#include "image/Reporter.h"
#include "jpeg/JpegCodec.h"
#include "jpeg/JpegErrorManager.h"

namespace pixelbay {
namespace {

enum class EncodeResult { Done, LibraryFailed, CannotOpen };
enum class WriteResult { Written, Failed, TargetAppeared };

struct EncodeJob {
    const std::uint8_t* rows;  // top row first
    std::size_t rowBytes;      // bytes from one row to the next
    int components;            // 3: red, green, blue; 1: grey
    std::int32_t width;
    std::int32_t height;
    std::int32_t quality;
    bool progressive;
};

// The library's part of WriteJpegFile. The library object and the output file belong to the
// caller, so that they survive a fatal error; this frame holds only plain values.
EncodeResult Encode(jpeg_compress_struct& info, JpegErrorManager& errors,
                    std::optional<ReplacingFile>& out, const std::string& path,
                    ExistingTarget existing, const EncodeJob& job) {
    info.err = InitJpegErrorManager(errors);
    if (setjmp(errors.recovery) != 0) return EncodeResult::LibraryFailed;

    jpeg_create_compress(&info);
    out.emplace(path, existing);
    if (!out->IsOpen()) return EncodeResult::CannotOpen;
    jpeg_stdio_dest(&info, out->get());
    info.image_width = static_cast<JDIMENSION>(job.width);
    info.image_height = static_cast<JDIMENSION>(job.height);
    info.input_components = job.components;
    info.in_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);  // the library clamps it to 1..100
    if (job.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(job.rows + info.next_scanline * job.rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);  // flushes the stream; a write error is fatal there
    return EncodeResult::Done;
}

// Turning the rows back must not fail for want of a scratch row: exchange them byte by byte.
void ReverseRowsInPlace(std::uint8_t* block, std::size_t rowBytes, std::size_t rows) {
    for (std::size_t i = 0; i < rows / 2; ++i) {
        std::uint8_t* top = block + i * rowBytes;
        std::swap_ranges(top, top + rowBytes, block + (rows - 1 - i) * rowBytes);
    }
}

WriteResult WriteJpegBlock(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                           std::int32_t height, std::int32_t quality, bool progressive, bool color,
                           ExistingTarget existing) {
    if (pixels == nullptr || width <= 0 || height <= 0) return WriteResult::Failed;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);

    Block gray;
    if (!color) {
        const auto count = CheckedMul(w, h);
        if (count) gray = AllocateBlock(*count);
        if (!gray) {
            Reporter{}.Report("Memory error!");
            return WriteResult::Failed;
        }
        for (std::size_t i = 0; i < *count; ++i) {
            const std::uint8_t* p = pixels + 3 * i;
            gray[i] = static_cast<std::uint8_t>(Luminance(p[0], p[1], p[2]));
        }
    }
    const EncodeJob job{color ? pixels : gray.get(),
                        color ? w * 3 : w,
                        color ? 3 : 1,
                        width,
                        height,
                        quality,
                        progressive};

    JpegErrorManager errors;
    jpeg_compress_struct info{};
    std::optional<ReplacingFile> out;  // the sibling goes away unless committed
    const EncodeResult result = Encode(info, errors, out, path, existing, job);
    WriteResult written = result == EncodeResult::Done ? WriteResult::Written : WriteResult::Failed;
    if (written == WriteResult::Written && !out->Commit()) {
        written = WriteResult::Failed;
        if (out->TargetAppeared()) {
            written = WriteResult::TargetAppeared;
        } else {
            // The last bytes or the rename failed after the library was done: the file is as
            // unwritten as when the library's own flush fails, and is said so in its words.
            info.err->msg_code = JERR_FILE_WRITE;
            (*info.err->output_message)(reinterpret_cast<j_common_ptr>(&info));
        }
    }
    jpeg_destroy_compress(&info);
    if (result == EncodeResult::CannotOpen) Reporter{}.Report("Could not open the file!");
    return written;
}

}  // namespace

bool WriteJpegFile(const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t quality, bool progressive, bool color,
                   ExistingTarget existing) {
    return WriteJpegBlock(path, pixels, width, height, quality, progressive, color, existing) ==
           WriteResult::Written;
}

bool WriteJpeg(Picture& picture, const std::string& path, std::int32_t quality, bool progressive,
               bool grayscale, ExistingTarget existing) {
    if (!picture.pixels) {
        Reporter{}.Report("No Image!");
        return false;
    }
    const auto width = static_cast<std::uint32_t>(picture.width > 0 ? picture.width : 0);
    const auto height = static_cast<std::uint32_t>(picture.height > 0 ? picture.height : 0);
    std::uint8_t* block = picture.pixels.get();
    // The library takes rows top row first, red first; the block is turned round in place.
    if (!FlipRows(block, width * 3, height)) {
        Reporter{}.Report("Memory error!");
        Reporter{}.Report("Write Error");
        return false;
    }
    SwapRedBlue(block, width, height);
    const WriteResult result = WriteJpegBlock(path, block, picture.width, picture.height, quality,
                                              progressive, !grayscale, existing);
    if (result == WriteResult::Written) return true;
    SwapRedBlue(block, width, height);
    if (!FlipRows(block, width * 3, height)) ReverseRowsInPlace(block, width * 3, height);
    if (result != WriteResult::TargetAppeared) Reporter{}.Report("Write Error");
    return false;
}

}  // namespace pixelbay
