#include "photo_files/mpo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// MP index and attribute tags, and the type codes of thumbnails and stereo views.
constexpr uint16_t tag_version = 0xB000, tag_number_of_images = 0xB001, tag_entries = 0xB002,
                   tag_individual_number = 0xB101;
constexpr uint16_t type_long = 4, type_undefined = 7;
constexpr uint32_t type_code_mask = 0x00FFFFFF, large_thumbnail_vga = 0x010001, large_thumbnail_full = 0x010002,
                   disparity = 0x020002, representative = 0x20000000;
constexpr size_t entry_size = 16, ifd_entry_size = 12;
// A segment's length field counts itself: its payload is at most this long.
constexpr size_t largest_payload = 65533;

bool fail(reason* why, const reason& text)
{
    if (why) *why = text;
    return false;
}

// Bytes of a TIFF-like structure (the MP header and what follows it), read in its byte order;
// every read is checked against its end.
struct tiff_bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool big = false;

    bool u16(size_t at, uint16_t* v) const
    {
        if (at > size || size - at < 2) return false;
        const unsigned a = data[at], b = data[at + 1];
        *v = uint16_t(big ? (a << 8 | b) : (b << 8 | a));
        return true;
    }
    bool u32(size_t at, uint32_t* v) const
    {
        if (at > size || size - at < 4) return false;
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) out = out << 8 | data[at + size_t(big ? i : 3 - i)];
        *v = out;
        return true;
    }
};

// The MP header at the start of bytes: its byte order and where its first directory lies.
bool read_mp_header(const unsigned char* bytes, size_t size, tiff_bytes* t, uint32_t* first_ifd)
{
    if (size < 8) return false;
    if (std::memcmp(bytes, "II*\0", 4) == 0)
        t->big = false;
    else if (std::memcmp(bytes, "MM\0*", 4) == 0)
        t->big = true;
    else
        return false;
    t->data = bytes;
    t->size = size;
    return t->u32(4, first_ifd);
}

struct ifd_field {
    uint16_t type = 0;
    uint32_t count = 0;
    size_t value_at = 0;  // where the value's bytes start (in the entry, or where it points)
};

// The field of tag in the directory at offset; false when the directory does not fit or the
// tag is not there. *next (when given) receives the offset of the next directory.
bool find_field(const tiff_bytes& t, uint32_t offset, uint16_t tag, ifd_field* field, uint32_t* next = nullptr)
{
    uint16_t count = 0;
    if (!t.u16(offset, &count)) return false;
    const size_t entries = size_t(offset) + 2;
    if (entries + size_t(count) * ifd_entry_size + 4 > t.size) return false;
    if (next && !t.u32(entries + size_t(count) * ifd_entry_size, next)) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = entries + i * ifd_entry_size;
        uint16_t entry_tag = 0;
        if (!t.u16(at, &entry_tag) || entry_tag != tag) continue;
        uint32_t value = 0;
        if (!t.u16(at + 2, &field->type) || !t.u32(at + 4, &field->count) || !t.u32(at + 8, &value)) return false;
        const size_t unit = field->type == type_long ? 4 : field->type == type_undefined ? 1 : 0;
        if (unit == 0) return false;
        const size_t bytes = size_t(field->count) * unit;
        field->value_at = bytes <= 4 ? at + 8 : size_t(value);
        return field->value_at <= t.size && t.size - field->value_at >= bytes;
    }
    return false;
}

// The payload of the first segment of the marker whose payload starts with name (name_size
// bytes) among the marker segments before the image data of the JPEG at data; null when there
// is none (or the markers run off the end).
const unsigned char* find_segment(const unsigned char* data, size_t size, unsigned char wanted, const char* name,
                                  size_t name_size, size_t* payload_size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return nullptr;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return nullptr;  // image data, or its end: no more segments
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return nullptr;
        const unsigned char* payload = data + at + 4;
        if (marker == wanted && length >= 2 + name_size && std::memcmp(payload, name, name_size) == 0) {
            *payload_size = length - 2;
            return payload;
        }
        at += 2 + length;
    }
    return nullptr;
}

// The payload of the first APP2 segment named "MPF" (the MP index or attributes).
const unsigned char* find_mpf(const unsigned char* data, size_t size, size_t* payload_size)
{
    return find_segment(data, size, 0xE2, "MPF\0", 4, payload_size);
}

// The MP index of the first image of the JPEG at data, its fields read and its entry list
// checked against the number of images it claims.
struct mp_index {
    tiff_bytes t;
    size_t base = 0;  // where the index's offsets count from: its header, in the file
    uint32_t count = 0, attributes_at = 0;
    size_t entries_at = 0;
};
enum class index_read { found, none, damaged };
index_read read_mp_index(const unsigned char* data, size_t size, mp_index* index)
{
    size_t payload_size = 0;
    const unsigned char* payload = find_mpf(data, size, &payload_size);
    if (!payload) return index_read::none;
    // Offsets of the index count from its header, 4 bytes into the segment's payload.
    index->base = size_t(payload - data) + 4;
    uint32_t index_at = 0;
    ifd_field number_field, entries_field;
    if (!read_mp_header(payload + 4, payload_size - 4, &index->t, &index_at) ||
        !find_field(index->t, index_at, tag_number_of_images, &number_field, &index->attributes_at) ||
        number_field.type != type_long || number_field.count != 1 ||
        !index->t.u32(number_field.value_at, &index->count) ||
        !find_field(index->t, index_at, tag_entries, &entries_field) || entries_field.type != type_undefined ||
        size_t(entries_field.count) != size_t(index->count) * entry_size)
        return index_read::damaged;
    index->entries_at = entries_field.value_at;
    return index_read::found;
}

// The MP individual number in the attribute directory at offset, 0 when it is not given.
uint32_t individual_number(const tiff_bytes& t, uint32_t offset)
{
    ifd_field field;
    uint32_t number = 0;
    if (offset == 0 || !find_field(t, offset, tag_individual_number, &field) || field.type != type_long ||
        field.count != 1 || !t.u32(field.value_at, &number))
        return 0;
    return number;
}

// The individual number an image gives itself in its own MP segment (0 when not given).
uint32_t own_individual_number(const unsigned char* image, size_t size)
{
    size_t payload_size = 0;
    const unsigned char* payload = find_mpf(image, size, &payload_size);
    tiff_bytes t;
    uint32_t first = 0;
    if (!payload || !read_mp_header(payload + 4, payload_size - 4, &t, &first)) return 0;
    return individual_number(t, first);
}

void put16(unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// One directory entry, little-endian, with its value in the entry.
void put_entry(unsigned char* p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    put16(p, tag);
    put16(p + 2, type);
    put32(p + 4, count);
    put32(p + 8, value);
}

void put_version(unsigned char* p)
{
    put16(p, tag_version);
    put16(p + 2, type_undefined);
    put32(p + 4, 4);
    std::memcpy(p + 8, "0100", 4);
}

// An attribute directory at p, offset bytes from its MP header, as stereo cameras write it:
// the version, the image's individual number (views count from the left), the base viewpoint
// (the left view, 1), the convergence angle (0 degrees: rectified views are parallel) and the
// baseline length, which a photo does not tell (the format's "unknown", all bits set), then
// no next directory and the two rational values.
constexpr uint16_t tag_base_viewpoint = 0xB204, tag_convergence_angle = 0xB205, tag_baseline_length = 0xB206;
constexpr uint16_t type_rational = 5, type_signed_rational = 10;
constexpr size_t attribute_entries = 5;
constexpr size_t attribute_ifd_size = 2 + attribute_entries * ifd_entry_size + 4 + 2 * 8;
void put_attributes(unsigned char* p, uint32_t offset, uint32_t number)
{
    const uint32_t values = offset + uint32_t(2 + attribute_entries * ifd_entry_size + 4);
    put16(p, uint16_t(attribute_entries));
    put_version(p + 2);
    put_entry(p + 2 + ifd_entry_size, tag_individual_number, type_long, 1, number);
    put_entry(p + 2 + 2 * ifd_entry_size, tag_base_viewpoint, type_long, 1, 1);
    put_entry(p + 2 + 3 * ifd_entry_size, tag_convergence_angle, type_signed_rational, 1, values);
    put_entry(p + 2 + 4 * ifd_entry_size, tag_baseline_length, type_rational, 1, values + 8);
    unsigned char* v = p + 2 + attribute_entries * ifd_entry_size;
    put32(v, 0);  // no next directory
    put32(v + 4, 0);
    put32(v + 8, 1);
    put32(v + 12, 0xFFFFFFFF);
    put32(v + 16, 0xFFFFFFFF);
}

// The MPF payload of the first image: the header, the index of both images and the first
// image's attributes. Offsets count from the header (4 bytes into the payload).
constexpr size_t index_ifd_size = 2 + 3 * ifd_entry_size + 4;
constexpr size_t first_mpf_size = 4 + 8 + index_ifd_size + 2 * entry_size + attribute_ifd_size;
// The payloads are laid out in plain buffers (the compiler cannot see the size of a
// QByteArray's data and warns of writes beyond it).
QByteArray bytes_of(const std::vector<unsigned char>& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
}

QByteArray first_mpf(uint32_t first_size, uint32_t second_size, uint32_t second_offset)
{
    std::vector<unsigned char> payload(first_mpf_size, 0);
    unsigned char* p = payload.data();
    std::memcpy(p, "MPF\0II*\0", 8);
    unsigned char* h = p + 4;
    put32(h + 4, 8);
    const uint32_t entries_at = 8 + index_ifd_size, attributes_at = entries_at + 2 * entry_size;
    unsigned char* ifd = h + 8;
    put16(ifd, 3);
    put_version(ifd + 2);
    put_entry(ifd + 2 + ifd_entry_size, tag_number_of_images, type_long, 1, 2);
    put_entry(ifd + 2 + 2 * ifd_entry_size, tag_entries, type_undefined, 2 * entry_size, entries_at);
    put32(ifd + 2 + 3 * ifd_entry_size, attributes_at);
    unsigned char* e = h + entries_at;
    put32(e, representative | disparity);
    put32(e + 4, first_size);
    put32(e + 8, 0);
    put32(e + 16, disparity);
    put32(e + 20, second_size);
    put32(e + 24, second_offset);
    put_attributes(h + attributes_at, attributes_at, 1);
    return bytes_of(payload);
}

QByteArray second_mpf()
{
    std::vector<unsigned char> payload(4 + 8 + attribute_ifd_size, 0);
    unsigned char* p = payload.data();
    std::memcpy(p, "MPF\0II*\0", 8);
    put32(p + 8, 8);
    put_attributes(p + 12, 8, 2);
    return bytes_of(payload);
}

}  // namespace

bool jpeg_has_end(const unsigned char* data, size_t size)
{
    // From the end: an end of image met before any start of scan follows the last scan. A
    // whole file ends with it, so this reads a few bytes.
    for (size_t i = size; i-- > 1;) {
        if (data[i - 1] != 0xFF) continue;
        if (data[i] == 0xD9) return true;
        if (data[i] == 0xDA) return false;
    }
    return false;
}

bool jpeg_indexes_stereo_views(const unsigned char* data, size_t size)
{
    mp_index index;
    if (read_mp_index(data, size, &index) != index_read::found) return false;
    int views = 0;
    for (uint32_t i = 0; i < index.count; ++i) {
        uint32_t attribute = 0;
        if (!index.t.u32(index.entries_at + size_t(i) * entry_size, &attribute)) return false;
        views += (attribute & type_code_mask) == disparity;
    }
    return views >= 2;
}

bool jpeg_has_jps_descriptor(const unsigned char* data, size_t size)
{
    size_t payload_size = 0;
    return find_segment(data, size, 0xE3, "_JPSJPS_", 8, &payload_size) != nullptr;
}

// The descriptor after the name: its block's length (2 bytes, big-endian, 4 at least), then
// the separation, the flags, the layout and the media type, a byte each; then a comment.
constexpr unsigned char jps_half_height = 0x01, jps_half_width = 0x02, jps_left_first = 0x04;

bool read_jps_descriptor(const unsigned char* data, size_t size, jps_descriptor* descriptor)
{
    size_t payload_size = 0;
    const unsigned char* p = find_segment(data, size, 0xE3, "_JPSJPS_", 8, &payload_size);
    if (!p || payload_size < 14) return false;
    const size_t block = size_t(p[8]) << 8 | p[9];
    if (block < 4) return false;
    const unsigned char flags = p[11], layout = p[12], media = p[13];
    jps_descriptor d;
    d.stereo = media == 1;
    d.layout = layout >= 1 && layout <= 4 ? jps_descriptor::layout_kind(layout) : jps_descriptor::side_by_side;
    d.left_first = (flags & jps_left_first) != 0;
    d.half_width = (flags & jps_half_width) != 0;
    d.half_height = (flags & jps_half_height) != 0;
    *descriptor = d;
    return true;
}

jpeg_segment jps_descriptor_segment(bool left_first)
{
    QByteArray payload("_JPSJPS_", 8);
    const unsigned char block[] = {
        0x00, 0x04, 0x00, left_first ? jps_left_first : (unsigned char)0, jps_descriptor::side_by_side,
        0x01, 0x00, 0x00};
    payload.append(reinterpret_cast<const char*>(block), int(sizeof block));
    return {0xE3, payload};
}

bool jpeg_frame_size(const unsigned char* data, size_t size, int* width, int* height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // end of image, start of scan
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2) return false;
        // Frame headers: C0-CF but for the Huffman (C4) and arithmetic (CC) tables and JPG (C8).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > size || length < 7) return false;
            *height = int(data[at + 5]) << 8 | data[at + 6];
            *width = int(data[at + 7]) << 8 | data[at + 8];
            return *width > 0 && *height > 0;
        }
        at += 2 + length;
    }
    return false;
}

bool read_mpo_views(const unsigned char* data, size_t size, mpo_image views[2], reason* why)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return fail(why, reason_id::mpo_not_jpeg);
    mp_index index;
    const index_read read = read_mp_index(data, size, &index);
    if (read == index_read::none) return fail(why, reason_id::mpo_no_index);
    if (read == index_read::damaged) return fail(why, reason_id::mpo_index_damaged);
    const tiff_bytes& t = index.t;
    const size_t base = index.base;
    const uint32_t count = index.count, attributes_at = index.attributes_at;

    int found = 0, previews = 0;
    for (uint32_t i = 0; i < count && found < 2; ++i) {
        const size_t at = index.entries_at + size_t(i) * entry_size;
        uint32_t attribute = 0, image_size = 0, offset = 0;
        if (!t.u32(at, &attribute) || !t.u32(at + 4, &image_size) || !t.u32(at + 8, &offset))
            return fail(why, reason_id::mpo_index_damaged);
        const uint32_t type = attribute & type_code_mask;
        if (type == large_thumbnail_vga || type == large_thumbnail_full) {
            ++previews;
            continue;
        }
        const QString number = QString::number(i + 1);
        // The first image starts the file (offset 0); every other one lies after the header.
        const uint64_t start = i == 0 ? 0 : uint64_t(base) + offset;
        if ((i == 0) != (offset == 0)) return fail(why, reason(reason_id::mpo_image_not_found, {number}));
        if (start >= size) return fail(why, reason(reason_id::mpo_image_outside, {number}));
        if (size - start < 3 || data[start] != 0xFF || data[start + 1] != 0xD8 || data[start + 2] != 0xFF)
            return fail(why, reason(reason_id::mpo_image_not_found, {number}));
        // An index that gives a size a few bytes short of the image's end of image (as some
        // cameras write it) still finds the whole image there: the size is taken up to it.
        if (image_size >= 4 && uint64_t(image_size) <= size - start && !jpeg_has_end(data + start, size_t(image_size)))
            for (uint32_t more = 1; more <= 16 && uint64_t(image_size) + more <= size - start; ++more)
                if (data[start + image_size + more - 2] == 0xFF && data[start + image_size + more - 1] == 0xD9) {
                    image_size += more;
                    break;
                }
        if (image_size < 4 || uint64_t(image_size) > size - start || !jpeg_has_end(data + start, size_t(image_size)))
            return fail(why, reason(reason_id::mpo_image_cut_short, {number}));
        mpo_image& view = views[found++];
        view.offset = size_t(start);
        view.size = image_size;
        view.attribute = attribute;
        view.viewpoint = i == 0 ? individual_number(t, attributes_at) : own_individual_number(data + start, image_size);
    }
    if (found < 2 && previews > 0 && found == 1)
        return fail(why, reason(reason_id::mpo_one_view, {QString::number(previews)}));
    if (found < 2) return fail(why, reason_id::mpo_one_image);
    // Views of a disparity image are numbered from the left.
    const bool numbered = (views[0].attribute & type_code_mask) == disparity &&
                          (views[1].attribute & type_code_mask) == disparity && views[0].viewpoint > 0 &&
                          views[1].viewpoint > 0;
    if (numbered && views[0].viewpoint > views[1].viewpoint) std::swap(views[0], views[1]);
    return true;
}

bool exif_segment(const QByteArray& exif, jpeg_segment* segment)
{
    segment->marker = 0xE1;
    segment->payload = QByteArray("Exif\0\0", 6) + exif;
    return size_t(segment->payload.size()) <= largest_payload;
}

bool jpeg_with_segments(const std::vector<unsigned char>& jpeg, const std::vector<jpeg_segment>& segments,
                        std::vector<unsigned char>* out)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    if (segments.empty()) {
        *out = jpeg;
        return true;
    }
    size_t rest = 2;
    // The encoder's JFIF segment: files with EXIF carry their own description.
    if (jpeg.size() >= 2 + 4 + 5 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 && std::memcmp(&jpeg[6], "JFIF\0", 5) == 0) {
        const size_t length = size_t(jpeg[4]) << 8 | jpeg[5];
        if (2 + 2 + length <= jpeg.size()) rest = 2 + 2 + length;
    }
    size_t total = 2 + (jpeg.size() - rest);
    for (const jpeg_segment& s : segments) {
        if (size_t(s.payload.size()) > largest_payload) return false;
        total += 4 + size_t(s.payload.size());
    }
    out->clear();
    out->reserve(total);
    out->insert(out->end(), {0xFF, 0xD8});
    for (const jpeg_segment& s : segments) {
        const size_t length = size_t(s.payload.size()) + 2;
        out->insert(out->end(), {0xFF, s.marker, (unsigned char)(length >> 8), (unsigned char)(length & 0xFF)});
        out->insert(out->end(), s.payload.begin(), s.payload.end());
    }
    out->insert(out->end(), jpeg.begin() + long(rest), jpeg.end());
    return true;
}

bool assemble_mpo(const std::vector<unsigned char>& left, const std::vector<unsigned char>& right,
                  const QByteArray& left_exif, const QByteArray& right_exif,
                  std::vector<std::vector<unsigned char>>* pieces)
{
    const QByteArray exif[2] = {left_exif, right_exif};
    std::vector<jpeg_segment> segments[2];
    for (int k = 0; k < 2; ++k) {
        if (exif[k].isEmpty()) continue;
        jpeg_segment s;
        if (!exif_segment(exif[k], &s)) return false;
        segments[k].push_back(s);
    }
    segments[0].push_back({0xE2, first_mpf(0, 0, 0)});
    segments[1].push_back({0xE2, second_mpf()});
    pieces->assign(2, {});
    if (!jpeg_with_segments(left, segments[0], &(*pieces)[0]) || !jpeg_with_segments(right, segments[1], &(*pieces)[1]))
        return false;
    // Now that both sizes are known, the index is written into its place: the MP header of the
    // first image lies after its start of image, its EXIF segment and the MP segment's
    // marker, length and name.
    const size_t header = 2 + (segments[0].size() == 2 ? 4 + size_t(segments[0][0].payload.size()) : 0) + 4 + 4;
    const std::vector<unsigned char>& first = (*pieces)[0];
    if (first.size() > UINT32_MAX || (*pieces)[1].size() > UINT32_MAX) return false;
    const QByteArray index =
        first_mpf(uint32_t(first.size()), uint32_t((*pieces)[1].size()), uint32_t(first.size() - header));
    std::memcpy((*pieces)[0].data() + header - 4, index.constData(), size_t(index.size()));
    return true;
}
