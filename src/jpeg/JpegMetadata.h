// SPDX-License-Identifier: MIT
// JpegMetadata.h: the segments of a JPEG file that a conversion keeps (EXIF and XMP in APP1,
// the ICC profile in APP2, comments) and its JFIF density, read into a PhotoInfo, and written
// back into a new file. Everything here works on a library object whose fatal errors the caller
// catches (see JpegErrorManager.h); the functions that call the library say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/Block.h"

#include "image/PhotoInfo.h"
#include "jpeg/JpegLib.h"

namespace pixelbay {

// A file's metadata segments are kept within a budget: at most this many, and this many bytes
// of them in all (room for the largest ICC profile, 255 segments, with EXIF and XMP beside it).
// The rest are skipped as they are read, so any number of segments costs time in proportion
// to their size and no memory.
inline constexpr std::size_t MaxMetadataSegments = 4096;
inline constexpr std::size_t MaxMetadataBytes = std::size_t{32} << 20;

// The segments a reader kept, in file order, read by marker processors of our own (the
// library's own saving walks its whole list for each segment it adds). Owned by the reader; the
// library object points to it (client_data) while the header is read.
struct MetadataSegments {
    // Keep comments and XMP; without, only what the picture itself needs is kept (the first
    // EXIF block for its orientation and resolution, the ICC profile for its colours).
    bool keepBlocks = true;
    struct Segment {
        int marker = 0;
        Block data;
        std::size_t size = 0;
    };
    std::vector<Segment> kept;
    std::size_t bytes = 0;
    bool exifKept = false;
    bool overBudget = false;  // segments were skipped for the budget
};

// Sets our marker processors for APP1, APP2 and COM, keeping into `segments`, which outlives
// the header's reading. Call before jpeg_read_header. Allocates nothing in the library's pools.
void KeepMetadataSegments(jpeg_decompress_struct& info, MetadataSegments& segments);

// Fills `photo` from the segments kept (moving them out: the reader holds one copy at most)
// and the header (JFIF density, EXIF Orientation and resolution). Calls no library function,
// so it adds no message of the library's to those djpeg gives. A damaged EXIF block, ICC
// segments that do not fit together, or segments skipped for the budget, are left out with a
// warning through the Reporter.
void ReadPhotoInfo(const jpeg_decompress_struct& info, MetadataSegments& segments,
                   PhotoInfo& photo);

// The ICC profile put together from the APP2 "ICC_PROFILE" segments kept, as
// jpeg_read_icc_profile does (each segment numbered 1..N of N, every one there once); empty
// when there are none. `damaged` tells whether segments were there but did not fit together.
Bytes AssembleIccProfile(const MetadataSegments& segments, bool& damaged);

// What a file written from a picture carries back of `photo`.
struct JpegMetadataOut {
    Bytes exif;  // the EXIF block as RewriteExif left it; empty for none
    const PhotoInfo* photo = nullptr;
    bool profile = false;  // write the ICC profile
};

// The segments for a file of `width` x `height` written from a picture with `photo`: the EXIF
// block made upright when the pixels were turned, the profile unless the colours were
// converted or the file is grey (`color` false). Allocates; call outside the library.
JpegMetadataOut MetadataFor(const PhotoInfo& photo, std::uint32_t width, std::uint32_t height,
                            bool color);

// Sets the density before jpeg_start_compress (library call-free).
void SetDensity(jpeg_compress_struct& info, const PhotoInfo& photo);

// Writes the segments after jpeg_start_compress. Calls the library: inside the caller's
// recovery frame.
void WriteMetadataSegments(jpeg_compress_struct& info, const JpegMetadataOut& out);

}  // namespace pixelbay
