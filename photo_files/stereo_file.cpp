#include "photo_files/stereo_file.h"

#include "photo_files/image_files.h"
#include "photo_files/mpo_file.h"
#include "photo_files/photo_exif.h"
#include "support/file_names.h"

#include <QFile>
#include <QFileInfo>
#include <thread>

one_file_kind one_file_kind_of(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mpo")) return one_file_kind::mpo;
    if (suffix == QLatin1String("jps")) return one_file_kind::jps;
    return one_file_kind::side_by_side;
}

bool is_stereo_file_name(const QString& path)
{
    return one_file_kind_of(path) != one_file_kind::side_by_side;
}

one_file_kind one_file_kind_of_content(const QString& path)
{
    QFile file(path);
    if (is_regular_file(path) && file.open(QIODevice::ReadOnly)) {
        // The marker segments before the image data: a few of at most 64 KiB each.
        const QByteArray head = file.read(qint64(1) << 20);
        const auto* bytes = reinterpret_cast<const unsigned char*>(head.constData());
        if (jpeg_indexes_stereo_views(bytes, size_t(head.size()))) return one_file_kind::mpo;
        if (jpeg_has_jps_descriptor(bytes, size_t(head.size()))) return one_file_kind::jps;
    }
    return one_file_kind_of(path);
}

namespace {

// Both views of an MPO file, decoded at once (each on a core of its own, as a pair of files).
// failure: where the views' headers show a pair too large for the memory, before anything is
// decoded (why is then empty).
bool load_mpo(const QString& path, image_plane* planes, QByteArray exif[2], reason* why, pair_load_failure* failure)
{
    std::vector<unsigned char> file;
    if (!read_whole_file(path, &file, why)) return false;
    const size_t size = file.size();
    const unsigned char* bytes = file.data();
    mpo_image views[2];
    bool ok = read_mpo_views(bytes, size, views, why);
    // Every view's header is read before any is decoded: the first view's alone says nothing
    // of the second one's size.
    int width = 0, height = 0;
    for (int view = 0; view < 2 && ok; ++view) {
        int w = 0, h = 0;
        if (!jpeg_frame_size(bytes + views[view].offset, views[view].size, &w, &h)) continue;
        width = std::max(width, w);
        height = std::max(height, h);
    }
    if (ok && pair_too_large(width, height, path, failure)) return false;
    if (ok) {
        bool decoded[2] = {false, false};
        reason view_why[2];
        auto decode = [&](int view) {
            image_plane* p = &planes[view * 3];
            decoded[view] =
                decode_image(bytes + views[view].offset, views[view].size, &p[0], &p[1], &p[2], &view_why[view]);
        };
        std::thread second([&] { decode(1); });
        decode(0);
        second.join();
        // The EXIF library is read from one thread only.
        for (int view = 0; view < 2 && ok; ++view) {
            if (!decoded[view]) {
                *why = view_why[view];
                ok = false;
            } else {
                exif[view] = read_photo_exif(bytes + views[view].offset, views[view].size);
            }
        }
    }
    return ok;
}

}  // namespace

namespace {

// The JPS descriptor of the file at path, where it has one.
bool file_jps_descriptor(const QString& path, jps_descriptor* descriptor)
{
    QFile file(path);
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(qint64(1) << 20);
    return read_jps_descriptor(reinterpret_cast<const unsigned char*>(head.constData()), size_t(head.size()),
                               descriptor);
}

const char* layout_words(jps_descriptor::layout_kind layout)
{
    switch (layout) {
        case jps_descriptor::interleaved:
            return "its views interleaved line by line";
        case jps_descriptor::over_under:
            return "its views over and under";
        case jps_descriptor::anaglyph:
            return "an anaglyph";
        default:
            return "one view only";
    }
}

}  // namespace

bool load_one_file_planes(const QString& path, bool cross_eyed, bool swapped, image_plane* planes, QByteArray exif[2],
                          pair_load_failure* failure, bool half_width, one_file_order* order)
{
    for (int k = 0; k < 6; ++k) planes[k].free();
    exif[0].clear();
    exif[1].clear();
    const one_file_kind kind = one_file_kind_of_content(path);
    one_file_order told;
    told.told = kind == one_file_kind::mpo;
    if (kind == one_file_kind::jps) {
        cross_eyed = true;
        jps_descriptor d;
        if (file_jps_descriptor(path, &d)) {
            if (!d.stereo || d.layout != jps_descriptor::side_by_side) {
                *failure = {
                    path,
                    reason(reason_id::jps_layout_unread,
                           {QString::fromLatin1(layout_words(d.stereo ? d.layout : jps_descriptor::layout_kind(0)))})};
                return false;
            }
            told.told = true;
            cross_eyed = !d.left_first;
            half_width = d.half_width;
        }
    }
    told.squeezed = kind != one_file_kind::mpo && half_width;
    if (order) *order = told;
    // Refused before decoding when the header shows a pair too large for the memory: the
    // header of an MPO file is that of its first view; a side-by-side image holds two.
    int w = 0, h = 0;
    if (image_file_size(path, &w, &h) && pair_too_large(kind == one_file_kind::mpo ? w
                                                        : half_width               ? w
                                                                                   : w / 2,
                                                        h, path, failure))
        return false;
    reason why;
    bool ok = false;
    if (kind == one_file_kind::mpo) {
        ok = load_mpo(path, planes, exif, &why, failure);
        if (!ok && why.empty()) {
            for (int k = 0; k < 6; ++k) planes[k].free();
            return false;
        }
    } else {
        ok = load_side_by_side(path, cross_eyed, planes, &why, half_width);
        if (ok) exif[0] = exif[1] = read_photo_exif(path);
    }
    if (ok && pair_too_large(std::max(planes[0].cols, planes[3].cols), std::max(planes[0].rows, planes[3].rows), path,
                             failure))
        ok = false;
    else if (!ok)
        *failure = {path, why};
    if (!ok) {
        for (int k = 0; k < 6; ++k) planes[k].free();
        exif[0].clear();
        exif[1].clear();
        return false;
    }
    if (swapped) {
        for (int k = 0; k < 3; ++k) planes[k].swap(planes[3 + k]);
        exif[0].swap(exif[1]);
    }
    if (expand_to_common_size(planes, path, failure)) return true;
    exif[0].clear();
    exif[1].clear();
    return false;
}
