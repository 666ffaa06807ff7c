// SPDX-License-Identifier: MIT
// JpegMetadata.h: the segments of a JPEG file that a conversion keeps (EXIF and XMP in APP1,
// the ICC profile in APP2, comments) and its JFIF density, read into a PhotoInfo, and written
// back into a new file. Everything here works on a library object whose fatal errors the caller
// catches (see JpegErrorManager.h); the functions that call the library say so.
#pragma once

#include <cstdint>
#include <span>

#include "image/PhotoInfo.h"
#include "jpeg/JpegLib.h"

namespace pixelbay {

// Asks the library to keep the segments a PhotoInfo takes. Call before jpeg_read_header.
void KeepMetadataSegments(jpeg_decompress_struct& info);

// Fills `photo` from the segments kept and the header (JFIF density, EXIF Orientation and
// resolution). Calls no library function, so it adds no message of the library's to those
// djpeg gives. A damaged EXIF block, or ICC segments that do not fit together, are left out
// with a warning through the Reporter. Copies are bounded by the segments' own sizes (each at
// most 65533 bytes, at most 255 of them for a profile).
void ReadPhotoInfo(const jpeg_decompress_struct& info, PhotoInfo& photo);

// The ICC profile put together from the APP2 "ICC_PROFILE" segments kept, as
// jpeg_read_icc_profile does (each segment numbered 1..N of N, every one there once); empty
// when there are none. `damaged` tells whether segments were there but did not fit together.
Bytes AssembleIccProfile(const jpeg_decompress_struct& info, bool& damaged);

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
