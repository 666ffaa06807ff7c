// SPDX-License-Identifier: MIT
#include "jpeg/JpegMetadata.h"

#include <array>
#include <cstring>

#include "image/Reporter.h"
#include "jpeg/Exif.h"

namespace pixelbay {
namespace {

// Carries EXIF, XMP, ICC profile, comments and density from one JPEG file to another through a
// PhotoInfo. On the way in, the segments must be requested before the header is read; the library
// then lists them in marker_list, which is sorted into the PhotoInfo without further library
// calls. On the way out, the blocks to write are prepared first, the density is set before
// compression starts, and the segments follow once it has started.
constexpr int App1 = JPEG_APP0 + 1;
constexpr int App2 = JPEG_APP0 + 2;
// The largest segment payload: a marker's length field counts itself.
constexpr unsigned MaxSegment = 0xFFFF - 2;

constexpr char IccMark[] = "ICC_PROFILE";  // with its terminating zero, 12 bytes

// The next byte of the library's source; false at a suspension (only a suspending source,
// which ours is not, gives one).
bool NextByte(j_decompress_ptr info, std::uint8_t& byte) {
    jpeg_source_mgr* source = info->src;
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(info)) return false;
    --source->bytes_in_buffer;
    byte = *source->next_input_byte++;
    return true;
}

// Whether a segment of `marker` that begins with `head` is one we keep.
bool Wanted(const MetadataSegments& segments, int marker, std::span<const std::uint8_t> head) {
    if (marker == JPEG_COM) return segments.keepBlocks;
    if (marker == App2) {
        return head.size() >= sizeof IccMark &&
               std::memcmp(head.data(), IccMark, sizeof IccMark) == 0;
    }
    if (IsExifSegment(head)) return !segments.exifKept;
    return segments.keepBlocks && IsXmpSegment(head);
}

// The marker processor of APP1, APP2 and COM: the segment read whole through the source and
// kept when wanted and within the budget, skipped otherwise. Time is its length, whatever came
// before. Runs inside the library's frame: allocates without throwing, and a failure to
// allocate only leaves the segment out.
boolean ReadSegment(j_decompress_ptr info) {
    auto& segments = *static_cast<MetadataSegments*>(info->client_data);
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    if (!NextByte(info, high) || !NextByte(info, low)) return FALSE;
    const unsigned length = (unsigned{high} << 8 | low);
    const std::size_t size = length >= 2 ? length - 2 : 0;
    const int marker = info->unread_marker;
    const bool room =
        segments.kept.size() < MaxMetadataSegments && segments.bytes + size <= MaxMetadataBytes;
    // A comment we do not keep is skipped without a look; anything else is looked at first.
    if (size == 0 || (marker == JPEG_COM && !segments.keepBlocks)) {
        if (size > 0) (*info->src->skip_input_data)(info, static_cast<long>(size));
        return TRUE;
    }
    Block data = AllocateBlock(size);
    std::size_t got = 0;
    if (data) {
        for (; got < size; ++got) {
            if (!NextByte(info, data[got])) return FALSE;
        }
    } else {
        (*info->src->skip_input_data)(info, static_cast<long>(size));
    }
    if (!data || !Wanted(segments, marker, {data.get(), got})) return TRUE;
    if (!room || segments.kept.size() == segments.kept.capacity()) {
        segments.overBudget = true;
        return TRUE;
    }
    if (marker == App1 && IsExifSegment({data.get(), got})) segments.exifKept = true;
    segments.bytes += got;
    segments.kept.push_back({marker, std::move(data), got});
    return TRUE;
}

Bytes CopyOf(const MetadataSegments::Segment& segment) {
    return Bytes(segment.data.get(), segment.data.get() + segment.size);
}

}  // namespace

void KeepMetadataSegments(jpeg_decompress_struct& info, MetadataSegments& segments) {
    // Reserved here, outside the library, so that keeping a segment never allocates the list.
    segments.kept.reserve(MaxMetadataSegments);
    info.client_data = &segments;
    jpeg_set_marker_processor(&info, App1, ReadSegment);
    jpeg_set_marker_processor(&info, App2, ReadSegment);
    jpeg_set_marker_processor(&info, JPEG_COM, ReadSegment);
}

Bytes AssembleIccProfile(const MetadataSegments& segments, bool& damaged) {
    damaged = false;
    constexpr std::size_t Mark = 12;  // "ICC_PROFILE\0"
    constexpr std::size_t Head = Mark + 2;
    std::array<const MetadataSegments::Segment*, 256> chunks{};
    unsigned total = 0;
    std::size_t bytes = 0;
    bool any = false;
    for (const MetadataSegments::Segment& m : segments.kept) {
        if (m.marker != App2 || m.size < Mark || std::memcmp(m.data.get(), IccMark, Mark) != 0) {
            continue;
        }
        any = true;
        if (m.size < Head) {
            damaged = true;
            continue;
        }
        const unsigned seq = m.data[Mark];
        const unsigned count = m.data[Mark + 1];
        if (count == 0 || seq == 0 || seq > count || (total != 0 && count != total) ||
            chunks[seq] != nullptr) {
            damaged = true;
            continue;
        }
        total = count;
        chunks[seq] = &m;
        bytes += m.size - Head;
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
        profile.insert(profile.end(), chunks[seq]->data.get() + Head,
                       chunks[seq]->data.get() + chunks[seq]->size);
    }
    return profile;
}

void ReadPhotoInfo(const jpeg_decompress_struct& info, MetadataSegments& segments,
                   PhotoInfo& photo) {
    photo = PhotoInfo{};
    photo.components = info.num_components;
    if (segments.overBudget) {
        Reporter{}.Warning("Too much metadata: segments past 4096 or 32 MiB in all are left out");
    }
    bool damagedProfile = false;
    photo.icc = AssembleIccProfile(segments, damagedProfile);
    if (damagedProfile) {
        Reporter{}.Warning("Damaged ICC profile: the colours are taken as they are");
    }
    ExifFields fields;
    for (MetadataSegments::Segment& m : segments.kept) {
        // A segment cut short by the end of the file is kept only as far as it was read.
        const std::span<const std::uint8_t> data(m.data.get(), m.size);
        if (m.marker == JPEG_COM) {
            photo.comments.push_back(CopyOf(m));
        } else if (m.marker == App1 && IsExifSegment(data) && photo.exif.empty()) {
            // The first EXIF block is the picture's; a second one is another program's copy.
            photo.exif = CopyOf(m);
            if (ReadExif(data, fields) == ExifStatus::Damaged) {
                Reporter{}.Warning(
                    "Damaged EXIF block: its orientation and resolution are ignored");
            }
            if (!segments.keepBlocks) photo.exif.clear();
        } else if (m.marker == App1 && IsXmpSegment(data)) {
            photo.xmp.push_back(CopyOf(m));
        }
        // Each segment is freed once copied, so that the kept bytes are held once.
        m.data.reset();
    }
    segments.kept.clear();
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
    // Only the address is kept, so `photo` must outlive the result.
    out.photo = &photo;
    if (!photo.exif.empty()) {
        ExifRewrite rewrite;
        rewrite.setUpright = photo.turned;
        rewrite.dropThumbnail = photo.turned;
        // The sizes are passed even for a picture that was not turned, whose orientation and
        // thumbnail stay as they are.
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

// A fatal library error jumps out of this frame without running destructors, so nothing here owns
// memory; the buffers belong to the caller.
void WriteMetadataSegments(jpeg_compress_struct& info, const JpegMetadataOut& out) {
    if (out.photo == nullptr) return;
    const auto write = [&](int marker, const Bytes& data) {
        // The library treats a longer payload as a fatal error; skipping it loses one segment
        // instead of the whole file.
        if (data.empty() || data.size() > MaxSegment) return;
        jpeg_write_marker(&info, marker, data.data(), static_cast<unsigned>(data.size()));
    };
    write(App1, out.exif);
    for (const Bytes& packet : out.photo->xmp) write(App1, packet);
    // No MaxSegment limit applies here, since the library splits the profile into numbered APP2
    // segments itself; the check only keeps the cast to unsigned from cutting the size.
    if (out.profile && out.photo->icc.size() <= UINT32_MAX) {
        jpeg_write_icc_profile(&info, out.photo->icc.data(),
                               static_cast<unsigned>(out.photo->icc.size()));
    }
    for (const Bytes& comment : out.photo->comments) write(JPEG_COM, comment);
}

}  // namespace pixelbay
