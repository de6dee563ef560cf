#include "photo_files/image_writing.h"

#include "photo_files/jpeg_writer.h"
#include "photo_files/mpo_file.h"
#include "photo_files/photo_exif.h"
#include "photo_files/png_writer.h"
#include "photo_files/whole_file.h"

#include <QByteArray>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>
namespace {

bool fail(reason* why, const reason& text)
{
    if (why) *why = text;
    return false;
}

// The EXIF for the image of w x h in the form the format holds, appended to the encoded
// pieces; nothing without EXIF or for a format that holds none here (BMP, WebP). A JPEG's EXIF
// holds a thumbnail of the image too.
bool add_exif(const QString& suffix, const QByteArray& photo_exif, int w, int h, const image_plane* rgb[3],
              std::vector<std::vector<uchar>>* pieces, reason* why)
{
    if (photo_exif.isEmpty()) return true;
    const bool jpeg = suffix == "jpg" || suffix == "jpeg";
    const QByteArray exif = jpeg ? jpeg_exif(photo_exif, rgb[0], rgb[1], rgb[2]) : exif_for_image(photo_exif, w, h);
    if (exif.isEmpty()) return true;
    try {
        if (suffix == "png") {
            // eXIf holds the EXIF as it is, before the image data: after the header chunk.
            const std::vector<uchar> chunk =
                png_chunk("eXIf", reinterpret_cast<const uchar*>(exif.constData()), size_t(exif.size()));
            (*pieces)[0].insert((*pieces)[0].end(), chunk.begin(), chunk.end());
        } else if (suffix == "jpg" || suffix == "jpeg") {
            jpeg_segment segment;
            std::vector<uchar> with;
            if (!exif_segment(exif, &segment) || !jpeg_with_segments((*pieces)[0], {segment}, &with))
                return fail(why, reason(reason_id::exif_not_written, {QStringLiteral("larger than a JPEG segment")}));
            (*pieces)[0].swap(with);
        } else if (suffix == "tif" || suffix == "tiff") {
            return put_exif_into_tiff(&(*pieces)[0], exif, why);
        }
    } catch (const std::bad_alloc&) {
        return fail(why, reason_id::write_memory);
    }
    return true;
}

}  // namespace

bool encode_image(const QString& format, const image_plane* red, const image_plane* green, const image_plane* blue,
                  const QByteArray& exif, std::vector<std::vector<uchar>>* pieces, reason* why,
                  const encode_options& options)
{
    const QString suffix = format.toLower();
    const bool tiff = suffix == "tif" || suffix == "tiff";
    const bool jpeg = suffix == "jpg" || suffix == "jpeg";
    const bool deep = (suffix == "png" || tiff) && options.bits != 8;
    const bool shallow = !deep && (suffix == "png" || tiff || jpeg || suffix == "bmp" || suffix == "webp");
    if (!deep && !shallow) return fail(why, reason_id::no_writable_suffix);
    const int w = red->cols, h = red->rows;
    if (w <= 0 || h <= 0 || green->cols != w || blue->cols != w || green->rows != h || blue->rows != h)
        return fail(why, reason_id::nothing_to_write);

    const reason no_memory(reason_id::write_memory);
    const image_plane* rgb[3] = {red, green, blue};
    pieces->clear();
    if (suffix == "png") {
        // PNG is compressed band by band on every core; the samples read back are the same.
        if (!encode_png(*red, *green, *blue, pieces, 0, deep ? 16 : 8)) return fail(why, no_memory);
        return add_exif(suffix, exif, w, h, rgb, pieces, why);
    }

    // The interleaved copy is kept between saves: a fresh block of this size would cost a page
    // fault for every page of it each time.
    thread_local cv::Mat kept;
    try {
        kept.create(h, w, deep ? CV_16UC3 : CV_8UC3);
    } catch (const cv::Exception&) {
        return fail(why, no_memory);
    }
    cv::Mat& image = kept;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const unsigned short* r = red->row_index[y];
        const unsigned short* g = green->row_index[y];
        const unsigned short* b = blue->row_index[y];
        if (deep) {
            unsigned short* out = image.ptr<unsigned short>(y);
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = b[x];
                out[1] = g[x];
                out[2] = r[x];
            }
        } else {
            unsigned char* out = image.ptr<unsigned char>(y);
            // Nearest 8-bit level: (v + 128) / 257 rounds v / 257 to the closest whole number.
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = (unsigned char)((b[x] + 128u) / 257u);
                out[1] = (unsigned char)((g[x] + 128u) / 257u);
                out[2] = (unsigned char)((r[x] + 128u) / 257u);
            }
        }
    }
    try {
        pieces->resize(1);
        std::vector<uchar>& encoded = (*pieces)[0];
        if (jpeg) {
            if (!encode_jpeg(image, options.jpeg_quality, options.jpeg_full_chroma, &encoded))
                return fail(why, reason_id::encode_failed);
        } else if (!cv::imencode("." + suffix.toStdString(), image, encoded) || encoded.empty()) {
            return fail(why, reason_id::encode_failed);
        }
    } catch (const cv::Exception& e) {
        return fail(why, e.code == cv::Error::StsNoMem
                             ? no_memory
                             : reason(reason_id::library_words, {QString::fromStdString(e.what())}));
    } catch (const std::bad_alloc&) {
        return fail(why, no_memory);
    }
    return add_exif(suffix, exif, w, h, rgb, pieces, why);
}

namespace {

// The thumbnail a JPEG's EXIF holds of the image of the three planes.
std::vector<uchar> exif_thumbnail(const image_plane* red, const image_plane* green, const image_plane* blue)
{
    std::vector<uchar> out;
    const int w = red->cols, h = red->rows;
    if (w <= 0 || h <= 0) return out;
    const double s = std::min(1.0, std::min(160.0 / w, 120.0 / h));
    const int tw = std::max(1, int(std::lround(w * s))), th = std::max(1, int(std::lround(h * s)));
    try {
        const image_plane* planes[3] = {blue, green, red};
        cv::Mat channels[3];
        for (int k = 0; k < 3; ++k) {
            cv::Mat small;
            cv::resize(cv::Mat(h, w, CV_16U, planes[k]->data()), small, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
            small.convertTo(channels[k], CV_8U, 1.0 / 257.0);
        }
        cv::Mat bgr;
        cv::merge(channels, 3, bgr);
        if (!encode_jpeg(bgr, 75, false, &out)) out.clear();
    } catch (const cv::Exception&) {
        out.clear();
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

}  // namespace

QByteArray jpeg_exif(const QByteArray& photo_exif, const image_plane* red, const image_plane* green,
                     const image_plane* blue)
{
    if (photo_exif.isEmpty()) return QByteArray();
    return exif_for_image(photo_exif, red->cols, red->rows, true, exif_thumbnail(red, green, blue));
}

bool save_pieces(const QString& path, const std::vector<std::vector<uchar>>& pieces, reason* why)
{
    std::vector<byte_piece> spans;
    spans.reserve(pieces.size());
    for (const auto& bytes : pieces) spans.push_back({bytes.data(), bytes.size()});
    return write_whole_file(QFileInfo(path).absoluteFilePath(), spans, why);
}

bool writable_folder_of(const QString& path, reason* why)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) return fail(why, reason_id::folder_not_writable);
    return true;
}

namespace {

// A PNG file written band by band as the bands are compressed, so that the file is never held
// whole; its bytes are those encode_image makes.
bool save_png(const QString& path, const image_plane* red, const image_plane* green, const image_plane* blue,
              const QByteArray& photo_exif, const encode_options& options, reason* why)
{
    std::vector<uchar> exif_chunk;
    const QByteArray exif = photo_exif.isEmpty() ? QByteArray() : exif_for_image(photo_exif, red->cols, red->rows);
    whole_file_writer file;
    try {
        if (!exif.isEmpty())
            exif_chunk = png_chunk("eXIf", reinterpret_cast<const uchar*>(exif.constData()), size_t(exif.size()));
    } catch (const std::bad_alloc&) {
        return fail(why, reason_id::write_memory);
    }
    if (!file.open(path, why)) return false;
    bool head = true, written = true;
    const bool made = encode_png_stream(
        *red, *green, *blue,
        [&](const uchar* data, size_t size) {
            // eXIf holds the EXIF as it is, before the image data: after the header chunk.
            written = file.write(data, size) &&
                      (!head || exif_chunk.empty() || file.write(exif_chunk.data(), exif_chunk.size()));
            head = false;
            return written;
        },
        0, options.bits != 8 ? 16 : 8);
    // A write that failed says why in the commit (which then names nothing); an encoder that
    // failed ran out of memory, and the file it began is dropped unnamed.
    if (!written || made) return file.commit(why) && made;
    return fail(why, reason_id::write_memory);
}

}  // namespace

bool save_image(const QString& path, const image_plane* red, const image_plane* green, const image_plane* blue,
                reason* why, const QByteArray& exif, const encode_options& options)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool known = suffix == "png" || suffix == "tif" || suffix == "tiff" || suffix == "jpg" || suffix == "jpeg" ||
                       suffix == "bmp" || suffix == "webp";
    if (!known) return fail(why, reason_id::no_writable_suffix);
    const int w = red->cols, h = red->rows;
    if (w <= 0 || h <= 0 || green->cols != w || blue->cols != w || green->rows != h || blue->rows != h)
        return fail(why, reason_id::nothing_to_write);
    if (!writable_folder_of(path, why)) return false;
    if (suffix == "png") return save_png(path, red, green, blue, exif, options, why);
    std::vector<std::vector<uchar>> pieces;
    return encode_image(suffix, red, green, blue, exif, &pieces, why, options) && save_pieces(path, pieces, why);
}
