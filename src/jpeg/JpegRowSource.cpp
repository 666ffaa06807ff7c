// SPDX-License-Identifier: MIT
// JpegRowSource.cpp: decodes a JPEG file through libjpeg into canonical rows (blue, green, red),
// a band at a time for a conversion or all at once into the Picture.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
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
// Nor may the scans together cover more than this many pixels (scans times the picture's
// area): a scan costs time in proportion to the picture, even one that holds no data. This
// leaves 500 scans to pictures of up to 17 megapixels and 12 to the largest picture we take,
// more than the 10 of the library's standard progression; see bench/README.md for the time it
// bounds.
constexpr std::uint64_t MaxScanPixels = std::uint64_t{1} << 33;

// The largest picture block we make, in bytes; the library's own buffers (a progressive file's
// coefficients for the whole image) are held to the same.
constexpr std::uint64_t MaxPictureBytes = INT32_MAX;

// The frame header must come within this many bytes of the file's start: the segments before
// it are copied from a stream that cannot seek only so far (see workflow/StreamExtent.h), and a
// file is refused at the same point whether it is read from a disk or a pipe.
constexpr std::uint64_t MaxBytesBeforeFrame = std::uint64_t{64} << 20;

constexpr const char* SegmentsBeforeFrameText =
    "More than 64 MiB of segments before the picture: the file is refused";
constexpr const char* PictureTooLargeText =
    "The picture is larger than the limit of 2^31 - 1 bytes (715 megapixels)";

enum class DecodeResult { Done, LibraryFailed, NoMemory, TooLarge };

// The scans of a progressive file, counted from its markers before the library is given it, so
// that a file with too many scans for its size is refused before the library allocates its
// coefficients and runs its first scan. Reads segments by their lengths and coded data to its
// next marker, up to the end of the image. `Refused` is the first scan beyond either limit, 0
// when there is none (or the file is not progressive: the progress monitor bounds the scans of
// any file as they are read, this count only makes the refusal come at once).
class ScanCounter {
public:
    // The picture's area, once the frame header was read.
    std::uint64_t Area() const { return area_; }
    // Whether the refused scan passed the limit for the picture's size, not the plain count.
    bool ForSize() const { return forSize_; }
    // Whether the file was refused because its frame header does not begin (its first six
    // bytes are not all) within MaxBytesBeforeFrame; Refused is then -1.
    bool FrameTooLate() const { return frameTooLate_; }
    int Refused(std::FILE* file) {
        std::uint8_t buffer[1 << 16];
        std::uint64_t before = 0;  // bytes of the file before the buffer's
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
            for (std::size_t i = 0; i < got && !done_; ++i) {
                if (state_ == State::Coded) {
                    const void* mark = std::memchr(buffer + i, 0xFF, got - i);
                    if (mark == nullptr) break;
                    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer);
                }
                at_ = before + i;
                Byte(buffer[i]);
            }
            before += got;
            if (!done_ && !frameSeen_ && before >= MaxBytesBeforeFrame) TooLate();
            if (done_ || got < sizeof buffer) return refused_;
        }
    }

private:
    enum class State { Marker, Code, Length1, Length2, Segment, Coded, CodedMarker };

    void Byte(std::uint8_t byte) {
        switch (state_) {
            case State::Marker:
                if (byte == 0xFF) state_ = State::Code;
                return;
            case State::Coded:
                if (byte == 0xFF) state_ = State::CodedMarker;
                return;
            case State::CodedMarker:
                if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) {
                    state_ = State::Coded;
                    return;
                }
                [[fallthrough]];
            case State::Code:
                state_ = State::Code;
                if (byte == 0xFF) return;
                code_ = byte;
                if (byte == 0xD9) {
                    done_ = true;
                } else if (byte == 0xD8 || byte == 0x01 || (byte >= 0xD0 && byte <= 0xD7)) {
                    state_ = State::Marker;
                } else {
                    state_ = State::Length1;
                }
                return;
            case State::Length1:
                left_ = static_cast<std::uint32_t>(byte) << 8;
                state_ = State::Length2;
                return;
            case State::Length2:
                left_ = (left_ | byte) >= 2 ? (left_ | byte) - 2 : 0;
                seen_ = 0;
                if (code_ == 0xDA) Scan();
                state_ = left_ > 0 ? State::Segment : code_ == 0xDA ? State::Coded : State::Marker;
                return;
            case State::Segment:
                if (IsFrame(code_) && seen_ < frame_.size()) {
                    frame_[seen_++] = byte;
                    // The sixth byte, the components, must be within the limit too.
                    if (seen_ == frame_.size() && at_ + 1 >= MaxBytesBeforeFrame) {
                        TooLate();
                        return;
                    }
                    if (seen_ == frame_.size()) Frame();
                }
                if (--left_ == 0) state_ = code_ == 0xDA ? State::Coded : State::Marker;
                return;
        }
    }
    static bool IsFrame(std::uint8_t code) {
        return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    }
    void TooLate() {
        frameTooLate_ = true;
        refused_ = -1;
        done_ = true;
    }
    void Frame() {
        frameSeen_ = true;
        // Progressive frames are SOF2, SOF6, SOF10 and SOF14.
        const bool progressive = (code_ & 0x03) == 0x02;
        area_ =
            static_cast<std::uint64_t>(frame_[1] << 8 | frame_[2]) * (frame_[3] << 8 | frame_[4]);
        if (!progressive) done_ = true;
    }
    void Scan() {
        ++scans_;
        if (scans_ > MaxScans) {
            refused_ = scans_;
            done_ = true;
        } else if (area_ > 0 && static_cast<std::uint64_t>(scans_) * area_ > MaxScanPixels) {
            refused_ = scans_;
            forSize_ = true;
            done_ = true;
        }
    }

    State state_ = State::Marker;
    std::uint8_t code_ = 0;
    std::uint32_t left_ = 0;
    std::array<std::uint8_t, 5> frame_{};  // precision, height, width
    std::size_t seen_ = 0;
    std::uint64_t area_ = 0;
    int scans_ = 0;
    int refused_ = 0;
    bool forSize_ = false;
    bool frameTooLate_ = false;
    bool frameSeen_ = false;
    bool done_ = false;
    std::uint64_t at_ = 0;  // the byte's place in the file
};

// Called by the library between units of work; refuses the scan beyond the limit as a fatal
// error of the library would be refused.
void LimitScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > MaxScans) {
        RaiseJpegError(common, JpegTooManyScans, info->input_scan_number, MaxScans);
    }
    const std::uint64_t area = static_cast<std::uint64_t>(info->image_width) * info->image_height;
    if (area > 0 && static_cast<std::uint64_t>(info->input_scan_number) * area > MaxScanPixels) {
        RaiseJpegError(common, JpegTooManyScansForSize, info->input_scan_number,
                       static_cast<int>(MaxScanPixels / area));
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
                         jpeg_progress_mgr& progress, MetadataSegments& segments, std::FILE* file,
                         int eighths) {
    info.err = InitJpegErrorManager(errors);
    if (setjmp(errors.recovery) != 0) {
        return errors.memoryRefused ? DecodeResult::NoMemory : DecodeResult::LibraryFailed;
    }

    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(MaxPictureBytes);
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    jpeg_stdio_src(&info, file);
    KeepMetadataSegments(info, segments);
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned int>(eighths);
    info.scale_denom = 8;

    // The kind of output is known from the header: refuse what we cannot place before the
    // library allocates anything for the image.
    jpeg_calc_output_dimensions(&info);
    const int components = info.out_color_components;
    if (components != 1 && components != 3 && components != 4) {
        RaiseJpegError(reinterpret_cast<j_common_ptr>(&info), JERR_CONVERSION_NOTIMPL, 0, 0);
    }
    // Colour comes out blue, green, red: the order of our rows, with no pass of our own.
    if (info.out_color_space == JCS_RGB) info.out_color_space = JCS_EXT_BGR;
    return DecodeResult::Done;
}

// The decompression proper begins at `eighths` / 8 of the size (chosen once the header was
// read), after the picture's size was checked: what we cannot place is refused before the
// library allocates anything for the image.
DecodeResult BeginDecode(jpeg_decompress_struct& info, JpegErrorManager& errors, int eighths,
                         JSAMPARRAY& scratch) {
    if (setjmp(errors.recovery) != 0) {
        return errors.memoryRefused ? DecodeResult::NoMemory : DecodeResult::LibraryFailed;
    }
    if (info.scale_num != static_cast<unsigned int>(eighths)) {
        info.scale_num = static_cast<unsigned int>(eighths);
        jpeg_calc_output_dimensions(&info);
    }
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(info.output_width) * info.output_height * 3;
    if (bytes > MaxPictureBytes) return DecodeResult::TooLarge;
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
    MetadataSegments segments;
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

bool JpegRowSource::ReadHeader() {
    if (headerRead_) return !failed_;
    headerRead_ = true;
    if (!decoder_) {
        Reporter{}.Report("Out of memory!");
        return Fail();
    }
    // A progressive file's scans are counted first, and refused as the progress monitor would
    // refuse them, before any work is spent on them. Only a file that can be read again
    // from here is counted; the monitor bounds any other.
    if (const off_t start = ::ftello(file_); start >= 0) {
        ScanCounter counter;
        if (const int refused = counter.Refused(file_); refused != 0) {
            char text[JMSG_LENGTH_MAX];
            if (counter.FrameTooLate()) {
                Reporter{}.Report(SegmentsBeforeFrameText);
                refused_ = true;
                return Fail();
            }
            if (counter.ForSize()) {
                std::snprintf(text, sizeof text, JpegAddonFormat(JpegTooManyScansForSize), refused,
                              static_cast<int>(MaxScanPixels / counter.Area()));
            } else {
                std::snprintf(text, sizeof text, JpegAddonFormat(JpegTooManyScans), refused,
                              MaxScans);
            }
            Reporter{}.LibraryMessage(text);
            return Fail();
        }
        if (::fseeko(file_, start, SEEK_SET) != 0) {
            Reporter{}.Report("Could not open the file!");
            return Fail();
        }
    }
    Decoder& d = *decoder_;
    d.segments.keepBlocks = keepBlocks_;
    switch (StartDecode(d.info, d.errors, d.progress, d.segments, file_, eighths_)) {
        case DecodeResult::Done:
            break;
        case DecodeResult::NoMemory:
            Reporter{}.Report("Out of memory!");
            return Fail();
        case DecodeResult::TooLarge:
            Reporter{}.Report(PictureTooLargeText);
            refused_ = true;
            return Fail();
        case DecodeResult::LibraryFailed:
            return Fail();
    }
    fullWidth_ = d.info.image_width;
    fullHeight_ = d.info.image_height;
    components_ = d.info.out_color_components;
    ReadPhotoInfo(d.info, d.segments, photo_);
    return true;
}

bool JpegRowSource::Start() {
    if (!ReadHeader()) return false;
    Decoder& d = *decoder_;
    switch (BeginDecode(d.info, d.errors, eighths_, d.scratch)) {
        case DecodeResult::Done:
            SetSize(d.info.output_width, d.info.output_height, 3);
            return true;
        case DecodeResult::NoMemory:
            Reporter{}.Report("Out of memory!");
            return Fail();
        case DecodeResult::TooLarge:
            Reporter{}.Report(PictureTooLargeText);
            refused_ = true;
            return Fail();
        case DecodeResult::LibraryFailed:
            break;
    }
    return Fail();
}

void JpegRowSource::Reduce(int eighths) { eighths_ = eighths >= 1 && eighths <= 8 ? eighths : 8; }

std::unique_ptr<SrgbTransform> JpegRowSource::ProfileTransform(
    std::span<const std::uint8_t> icc) const {
    if (icc.empty() || !decoder_) return nullptr;
    const PixelLayout layout = components_ == 1   ? PixelLayout::Gray
                               : components_ == 4 ? PixelLayout::CmykInverted
                                                  : PixelLayout::Bgr;
    auto transform = SrgbTransform::Make(icc, layout);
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
    picture.info.readOrder = rows.Order();
    picture.info.components = rows.photo().components;
    picture.pixels = rows.ReadAll();
    return picture.pixels != nullptr;
}

}  // namespace pixelbay
