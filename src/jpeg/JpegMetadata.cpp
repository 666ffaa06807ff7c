// SPDX-License-Identifier: MIT
#include "jpeg/JpegMetadata.h"

#include <array>
#include <cstring>

#include "image/Reporter.h"
#include "jpeg/Exif.h"

namespace pixelbay {
namespace {

constexpr int App1 = JPEG_APP0 + 1;
constexpr int App2 = JPEG_APP0 + 2;
// The largest segment payload: a marker's length field counts itself.
constexpr unsigned MaxSegment = 0xFFFF - 2;

Bytes CopyOf(const jpeg_saved_marker_ptr marker) {
    return Bytes(marker->data, marker->data + marker->data_length);
}

}  // namespace

void KeepMetadataSegments(jpeg_decompress_struct& info) {
    jpeg_save_markers(&info, App1, MaxSegment);
    jpeg_save_markers(&info, App2, MaxSegment);
    jpeg_save_markers(&info, JPEG_COM, MaxSegment);
}

Bytes AssembleIccProfile(const jpeg_decompress_struct& info, bool& damaged) {
    damaged = false;
    constexpr std::size_t Mark = 12;  // "ICC_PROFILE\0"
    constexpr std::size_t Head = Mark + 2;
    std::array<jpeg_saved_marker_ptr, 256> chunks{};
    unsigned total = 0;
    std::size_t bytes = 0;
    bool any = false;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != App2 || m->data_length < Mark ||
            std::memcmp(m->data, "ICC_PROFILE\0", Mark) != 0) {
            continue;
        }
        any = true;
        if (m->data_length < Head) {
            damaged = true;
            continue;
        }
        const unsigned seq = m->data[Mark];
        const unsigned count = m->data[Mark + 1];
        if (count == 0 || seq == 0 || seq > count || (total != 0 && count != total) ||
            chunks[seq] != nullptr) {
            damaged = true;
            continue;
        }
        total = count;
        chunks[seq] = m;
        bytes += m->data_length - Head;
    }
    if (!any || damaged) return {};
    for (unsigned seq = 1; seq <= total; ++seq) {
        if (chunks[seq] == nullptr) {
            damaged = true;
            return {};
        }
    }
    Bytes profile;
    profile.reserve(bytes);
    for (unsigned seq = 1; seq <= total; ++seq) {
        profile.insert(profile.end(), chunks[seq]->data + Head,
                       chunks[seq]->data + chunks[seq]->data_length);
    }
    return profile;
}

void ReadPhotoInfo(const jpeg_decompress_struct& info, PhotoInfo& photo) {
    photo = PhotoInfo{};
    photo.components = info.num_components;
    bool damagedProfile = false;
    photo.icc = AssembleIccProfile(info, damagedProfile);
    if (damagedProfile) {
        Reporter{}.Warning("Damaged ICC profile: the colours are taken as they are");
    }
    ExifFields fields;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        // A segment cut short by the end of the file is kept only as far as it was read.
        const std::span<const std::uint8_t> data(m->data, m->data_length);
        if (m->marker == JPEG_COM) {
            photo.comments.push_back(CopyOf(m));
        } else if (m->marker == App1 && IsExifSegment(data) && photo.exif.empty()) {
            // The first EXIF block is the picture's; a second one is another program's copy.
            photo.exif = CopyOf(m);
            if (ReadExif(data, fields) == ExifStatus::Damaged) {
                Reporter{}.Warning(
                    "Damaged EXIF block: its orientation and resolution are ignored");
            }
        } else if (m->marker == App1 && IsXmpSegment(data)) {
            photo.xmp.push_back(CopyOf(m));
        }
    }
    photo.orientation = fields.orientation != 0 ? fields.orientation : 1;
    const bool jfifDensity =
        info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2);
    if (jfifDensity || (info.saw_JFIF_marker && fields.xResolution <= 0)) {
        photo.densityFrom = DensityFrom::Jfif;
        photo.jfif = {info.density_unit, info.X_density, info.Y_density};
    } else if (fields.xResolution > 0 && fields.yResolution > 0) {
        photo.densityFrom = DensityFrom::Exif;
        photo.exifX = fields.xResolution;
        photo.exifY = fields.yResolution;
        photo.exifUnit = fields.resolutionUnit;
    }
}

JpegMetadataOut MetadataFor(const PhotoInfo& photo, std::uint32_t width, std::uint32_t height,
                            bool color) {
    JpegMetadataOut out;
    out.photo = &photo;
    if (!photo.exif.empty()) {
        ExifRewrite rewrite;
        rewrite.setUpright = photo.turned;
        rewrite.dropThumbnail = photo.turned;
        rewrite.width = width;
        rewrite.height = height;
        out.exif = RewriteExif(photo.exif, rewrite);
    }
    out.profile = !photo.icc.empty() && !photo.colorsConverted && color;
    return out;
}

void SetDensity(jpeg_compress_struct& info, const PhotoInfo& photo) {
    const auto density = JfifDensityFor(photo);
    if (!density) return;
    info.density_unit = density->unit;
    info.X_density = density->x;
    info.Y_density = density->y;
}

void WriteMetadataSegments(jpeg_compress_struct& info, const JpegMetadataOut& out) {
    if (out.photo == nullptr) return;
    const auto write = [&](int marker, const Bytes& data) {
        if (data.empty() || data.size() > MaxSegment) return;
        jpeg_write_marker(&info, marker, data.data(), static_cast<unsigned>(data.size()));
    };
    write(App1, out.exif);
    for (const Bytes& packet : out.photo->xmp) write(App1, packet);
    if (out.profile && out.photo->icc.size() <= UINT32_MAX) {
        jpeg_write_icc_profile(&info, out.photo->icc.data(),
                               static_cast<unsigned>(out.photo->icc.size()));
    }
    for (const Bytes& comment : out.photo->comments) write(JPEG_COM, comment);
}

}  // namespace pixelbay
