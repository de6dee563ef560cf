#include "photo_files/photo_exif.h"

#include <QFile>
#include <cstring>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <memory>

namespace {

// The library says nothing on its own: a photo whose EXIF it cannot read loads without it.
void quiet_library()
{
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

// Tags of the first directory that describe the photo rather than its file's samples.
bool describes_photo(uint16_t tag)
{
    switch (tag) {
        case 0x010e:  // ImageDescription
        case 0x010f:  // Make
        case 0x0110:  // Model
        case 0x0112:  // Orientation
        case 0x011a:  // XResolution
        case 0x011b:  // YResolution
        case 0x0128:  // ResolutionUnit
        case 0x0131:  // Software
        case 0x0132:  // DateTime
        case 0x013b:  // Artist
        case 0x013c:  // HostComputer
        case 0x013e:  // WhitePoint
        case 0x013f:  // PrimaryChromaticities
        case 0x8298:  // Copyright
            return true;
        default:
            return false;
    }
}

// Tags of the EXIF directory that the image written gets anew or that would be wrong in it.
bool left_out_of_photo_points(uint16_t tag)
{
    return tag == 0x927c ||                   // MakerNote
           tag == 0x9102 ||                   // CompressedBitsPerPixel
           tag == 0xa002 || tag == 0xa003 ||  // PixelXDimension, PixelYDimension
           tag == 0xa005;                     // the interoperability directory's place
}

QByteArray encoded(const Exiv2::ExifData& data)
{
    if (data.empty()) return QByteArray();
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size()));
}

QByteArray kept_exif(Exiv2::Image& image)
{
    image.readMetadata();
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : image.exifData()) {
        const std::string group = datum.groupName();
        const bool keep = (group == "Image" && describes_photo(datum.tag())) ||
                          (group == "Photo" && !left_out_of_photo_points(datum.tag())) || group == "GPSInfo" ||
                          group == "Iop";
        if (keep) kept.add(datum);
    }
    return encoded(kept);
}

bool decode(const QByteArray& exif, Exiv2::ExifData* data)
{
    if (exif.isEmpty()) return false;
    Exiv2::ExifParser::decode(*data, reinterpret_cast<const Exiv2::byte*>(exif.constData()), uint32_t(exif.size()));
    return true;
}

}  // namespace

QByteArray read_photo_exif(const QString& path)
{
    quiet_library();
    try {
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()).release());
        return image ? kept_exif(*image) : QByteArray();
    } catch (const std::exception&) {
        return QByteArray();
    }
}

QByteArray read_photo_exif(const unsigned char* data, size_t size)
{
    quiet_library();
    try {
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(data, long(size)).release());
        return image ? kept_exif(*image) : QByteArray();
    } catch (const std::exception&) {
        return QByteArray();
    }
}

QByteArray exif_for_image(const QByteArray& exif, int width, int height, bool jpeg,
                          const std::vector<unsigned char>& thumbnail)
{
    quiet_library();
    try {
        Exiv2::ExifData data;
        if (!decode(exif, &data)) return QByteArray();
        data["Exif.Image.Orientation"] = uint16_t(1);
        data["Exif.Photo.PixelXDimension"] = uint32_t(width);
        data["Exif.Photo.PixelYDimension"] = uint32_t(height);
        if (jpeg) data["Exif.Image.YCbCrPositioning"] = uint16_t(1);
        if (!thumbnail.empty()) {
            // With its resolution, which EXIF requires of a thumbnail: the image's, else 72 dpi.
            Exiv2::URational xres(72, 1), yres(72, 1);
            uint16_t unit = 2;
            const auto x = data.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
            const auto y = data.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
            const auto u = data.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
            if (x != data.end() && y != data.end() && u != data.end() && x->count() == 1 && y->count() == 1) {
                xres = x->toRational();
                yres = y->toRational();
                unit = uint16_t(u->toLong());
            }
            Exiv2::ExifThumb thumb(data);
            thumb.setJpegThumbnail(thumbnail.data(), long(thumbnail.size()), xres, yres, unit);
        }
        return encoded(data);
    } catch (const std::exception&) {
        return QByteArray();
    }
}

bool put_exif_into_tiff(std::vector<unsigned char>* tiff, const QByteArray& exif, reason* why)
{
    quiet_library();
    try {
        Exiv2::ExifData data;
        if (!decode(exif, &data)) return true;
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(tiff->data(), long(tiff->size())).release());
        if (!image) throw Exiv2::Error(Exiv2::kerNotAnImage, "TIFF");
        // The file's own tags (its size, strips, samples) stay; the photo's are added.
        image->readMetadata();
        Exiv2::ExifData& file = image->exifData();
        for (const Exiv2::Exifdatum& datum : data) file[datum.key()] = datum.value();
        image->writeMetadata();
        // The library has made the new file in memory of its own: the former bytes go before
        // it is copied out, so that a large image is held twice at most.
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
        std::vector<unsigned char>().swap(*tiff);
        tiff->resize(size_t(io.size()));
        const long got = io.read(tiff->data(), long(tiff->size()));
        io.close();
        if (got != long(tiff->size())) {
            tiff->clear();
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        }
        return true;
    } catch (const std::bad_alloc&) {
        if (why) *why = reason_id::write_memory;
        return false;
    } catch (const std::exception& e) {
        if (why) *why = reason(reason_id::exif_not_written, {QString::fromLocal8Bit(e.what())});
        return false;
    }
}
