#pragma once
// Stereo files made and read by the tests on their own, apart from the program's code: MPO
// files assembled by hand (big-endian, as some cameras write them), their images found again
// in any MPO file, and EXIF written into and read from files through exiv2.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stereo_fixtures {

inline QByteArray be16(unsigned v)
{
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF));
}

inline QByteArray be32(uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// A big-endian directory entry with its value in the entry.
inline QByteArray entry(unsigned tag, unsigned type, uint32_t count, const QByteArray& value)
{
    return be16(tag) + be16(type) + be32(count) + value.leftJustified(4, '\0');
}

inline QByteArray app2(const QByteArray& payload)
{
    return QByteArray("\xFF\xE2", 2) + be16(unsigned(payload.size()) + 2) + payload;
}

struct mpo_recipe {
    std::vector<uint32_t> numbers;  // MP individual number of each image (0: no attributes)
    int declared = -1;              // images the index claims (-1: as many as given)
    int entry_bytes = -1;           // bytes of the entry list claimed (-1: 16 per image)
    int second_offset_error = 0;    // added to the second image's offset
    int cut = 0;                    // bytes cut off the end of the file
};

// An MPO file of the given JPEG files: an MP index in the first, attributes in each.
inline QByteArray make_mpo(const std::vector<QByteArray>& jpegs, const mpo_recipe& recipe = {})
{
    const int n = int(jpegs.size());
    const int declared = recipe.declared < 0 ? n : recipe.declared;
    const auto number = [&](int i) { return i < int(recipe.numbers.size()) ? recipe.numbers[size_t(i)] : 0u; };
    const auto attributes = [&](int i) {
        if (number(i) == 0) return QByteArray();
        return be16(2) + entry(0xB000, 7, 4, "0100") + entry(0xB101, 4, 1, be32(number(i))) + be32(0);
    };
    // The first image's segment: header, index, entries, its attributes.
    const uint32_t entries_at = 8 + 2 + 3 * 12 + 4;
    const uint32_t attributes_at = entries_at + 16 * uint32_t(n);
    const auto first_segment = [&](const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& offsets) {
        QByteArray index = be16(3) + entry(0xB000, 7, 4, "0100") + entry(0xB001, 4, 1, be32(uint32_t(declared))) +
                           entry(0xB002, 7, recipe.entry_bytes < 0 ? 16 * uint32_t(n) : uint32_t(recipe.entry_bytes),
                                 be32(entries_at)) +
                           be32(number(0) ? attributes_at : 0);
        QByteArray list;
        for (int i = 0; i < n; ++i)
            list +=
                be32(i == 0 ? 0x20020002u : 0x00020002u) + be32(sizes[size_t(i)]) + be32(offsets[size_t(i)]) + be32(0);
        return app2("MPF" + QByteArray(1, '\0') + "MM" + QByteArray(1, '\0') + "*" + be32(8) + index + list +
                    attributes(0));
    };
    std::vector<QByteArray> images;
    for (int i = 0; i < n; ++i) {
        QByteArray segment;
        if (i > 0 && number(i))
            segment = app2("MPF" + QByteArray(1, '\0') + "MM" + QByteArray(1, '\0') + "*" + be32(8) + attributes(i));
        images.push_back(jpegs[size_t(i)].left(2) + segment + jpegs[size_t(i)].mid(2));
    }
    std::vector<uint32_t> sizes(size_t(n), 0), offsets(size_t(n), 0);
    const QByteArray probe = first_segment(sizes, offsets);
    const uint32_t header = 2 + 4 + 4;  // start of image, segment marker and length, "MPF\0"
    uint32_t at = uint32_t(images[0].size() + probe.size());
    sizes[0] = at;
    for (int i = 1; i < n; ++i) {
        sizes[size_t(i)] = uint32_t(images[size_t(i)].size());
        offsets[size_t(i)] = at - header + uint32_t(i == 1 ? recipe.second_offset_error : 0);
        at += sizes[size_t(i)];
    }
    QByteArray file = images[0].left(2) + first_segment(sizes, offsets) + images[0].mid(2);
    for (int i = 1; i < n; ++i) file += images[size_t(i)];
    file.chop(recipe.cut);
    return file;
}

// The images an MPO file's index lists, as their bytes (empty when the index cannot be found).
inline std::vector<QByteArray> mpo_images(const QByteArray& file)
{
    std::vector<QByteArray> out;
    int at = 2;
    while (at + 4 <= file.size() && uchar(file[at]) == 0xFF && uchar(file[at + 1]) != 0xDA) {
        const int length = uchar(file[at + 2]) << 8 | uchar(file[at + 3]);
        if (uchar(file[at + 1]) == 0xE2 && file.mid(at + 4, 4) == QByteArray("MPF\0", 4)) {
            const int base = at + 8;
            const bool big = file.mid(base, 2) == "MM";
            const auto u = [&](int p, int bytes) {
                uint32_t v = 0;
                for (int i = 0; i < bytes; ++i) v = v << 8 | uchar(file[base + p + (big ? i : bytes - 1 - i)]);
                return v;
            };
            const uint32_t ifd = u(4, 4), count = u(int(ifd), 2);
            uint32_t n = 0, list = 0;
            for (uint32_t e = 0; e < count; ++e) {
                const int p = int(ifd) + 2 + int(e) * 12;
                if (u(p, 2) == 0xB001) n = u(p + 8, 4);
                if (u(p, 2) == 0xB002) list = u(p + 8, 4);
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t size = u(int(list + 16 * i) + 4, 4), offset = u(int(list + 16 * i) + 8, 4);
                out.push_back(file.mid(i == 0 ? 0 : base + int(offset), int(size)));
            }
            return out;
        }
        at += 2 + length;
    }
    return out;
}

inline QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every EXIF tag of an image (a file, or bytes in memory) as key -> value in exiv2's words.
inline std::map<std::string, std::string> exif_tags_of(std::unique_ptr<Exiv2::Image> image)
{
    std::map<std::string, std::string> tags;
    if (!image) return tags;
    image->readMetadata();
    for (const auto& datum : image->exifData()) tags[datum.key()] = datum.toString();
    return tags;
}

inline std::map<std::string, std::string> exif_tags(const QString& path)
{
    return exif_tags_of(std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(path.toStdString()).release()));
}

inline std::map<std::string, std::string> exif_tags(const QByteArray& bytes)
{
    return exif_tags_of(std::unique_ptr<Exiv2::Image>(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()))
            .release()));
}

// Writes a photo's EXIF into the image file at path, as a camera would: its make, the time
// it was taken, where, an orientation, a maker note and a thumbnail.
inline void give_exif(const QString& path, const std::string& make, int orientation)
{
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.toStdString()).release());
    image->readMetadata();
    Exiv2::ExifData& data = image->exifData();
    data["Exif.Image.Make"] = make;
    data["Exif.Image.Model"] = "Rig 2";
    data["Exif.Image.Orientation"] = uint16_t(orientation);
    data["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::DataValue note(Exiv2::undefined);
    note.read(reinterpret_cast<const Exiv2::byte*>("maker note bytes"), 16);
    data.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    // The smallest JPEG there is will do for a thumbnail.
    static const unsigned char thumbnail[] = {0xFF, 0xD8, 0xFF, 0xD9};
    Exiv2::ExifThumb(data).setJpegThumbnail(thumbnail, sizeof thumbnail);
    image->writeMetadata();
}

}  // namespace stereo_fixtures
