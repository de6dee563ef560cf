/*
 * Turns the warped pair held by a pipeline into files and previews. A stereo frame, planned from
 * the matched points and the stereo settings, says which columns and rows of the rectified planes
 * make up each view. The views are then copied or scaled into new planes, joined as the layout
 * asks, and passed to the encoders. Failures travel back as values, and running out of memory
 * while views are built or written is turned into such a value too. The preview path works the
 * same way on reduced views, with the frame planned at full size and scaled down afterwards.
 */
#include "pipeline/stereo_output.h"

#include "pair_model/control_points.h"
#include "photo_files/image_files.h"
#include "photo_files/mpo_file.h"
#include "photo_files/photo_exif.h"
#include "pipeline/pair_pipeline.h"
#include "rectify/anaglyph.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct layout_name {
    stereo_layout layout;
    const char* name;
};
// Read in both directions, from layout to name and back. The "mpo" and "jps" entries also serve as
// file suffixes through stereo_layout_suffix, so changing those names changes the suffix that is
// proposed.
const layout_name layout_names[] = {{stereo_layout::right, "right"},
                                    {stereo_layout::parallel, "parallel"},
                                    {stereo_layout::cross, "cross"},
                                    {stereo_layout::mpo, "mpo"},
                                    {stereo_layout::jps, "jps"},
                                    {stereo_layout::half_parallel, "half-parallel"},
                                    {stereo_layout::over_under, "over-under"}};

// The frame's view of one side (its rectified planes from column x) as planes of its own.
bool copy_view(const image_plane* rectified, int x, const stereo_frame& f, image_plane* out, int out_x = 0)
{
    // Source and target are addressed through their row pointers because their widths may differ.
    // The caller must have given out at least f.height rows and out_x + f.width columns; nothing
    // is checked here.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < f.height; ++y)
            std::memcpy(out[k].row_index[y] + out_x, rectified[k].row_index[f.top + y] + x,
                        size_t(f.width) * sizeof(unsigned short));
    return true;
}

// Takes rows before columns, while a frame is spoken of as width by height. It stops at the first
// plane that cannot be had, so after false the three planes must not be used.
bool alloc_planes(image_plane* out, int rows, int cols)
{
    for (int k = 0; k < 3; ++k)
        if (!out[k].alloc(rows, cols)) return false;
    return true;
}

// Both views side by side: first at the left, gap columns of black, second.
bool side_by_side(const image_plane* first, int first_x, const image_plane* second, int second_x, const stereo_frame& f,
                  int gap, image_plane* out)
{
    // With views 1000 wide and a gap of 20 the planes are 2020 wide: the first view fills columns
    // 0 to 999, black 1000 to 1019, and the second starts at 1020.
    if (!alloc_planes(out, f.height, 2 * f.width + gap)) return false;
    copy_view(first, first_x, f, out);
    copy_view(second, second_x, f, out, f.width + gap);
    // The gap is written explicitly, since the two copies leave those columns untouched. With a
    // gap of 0 the range is empty and nothing is filled.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < f.height; ++y)
            std::fill(out[k].row_index[y] + f.width, out[k].row_index[y] + f.width + gap, (unsigned short)0);
    return true;
}

// The view of one side in the frame, as planes: the rectified planes themselves where the
// frame is the whole image, else a copy in own.
const image_plane* view_of(const image_plane* rectified, int x, const stereo_frame& f, int width, int height,
                           image_plane* own)
{
    // The result may point to the pipeline's planes or to own, so it is valid only as long as both
    // live, and it is const because the planes may be shared. nullptr means own could not be
    // allocated.
    if (f.whole(width, height)) return rectified;
    if (!alloc_planes(own, f.height, f.width)) return nullptr;
    copy_view(rectified, x, f, own);
    return own;
}

// The view of one side (its rectified planes from column x in the frame) scaled into a
// box_width x box_height box: where fit, as large as it goes with its aspect kept and centred
// on black, else stretched to the box; squeezed (a view for half side by side), the result is
// then half as wide, image and margins alike.
bool scaled_view(const image_plane* rectified, int x, const stereo_frame& f, int box_width, int box_height, bool fit,
                 bool squeezed, image_plane* out)
{
    // The planes get their final width here: a squeezed view in a box 1920 wide is made 960 wide.
    // Fitting below still reckons with the full box, so that the aspect is that of the view before
    // squeezing.
    const int width = squeezed ? std::max(1, box_width / 2) : box_width, height = box_height;
    if (!alloc_planes(out, height, width)) return false;
    int w = box_width, h = box_height;
    if (fit) {
        // The tighter side decides. A 4000 x 3000 view in a 1920 x 1080 box gives min(0.48, 0.36)
        // = 0.36, hence 1440 x 1080.
        const double s = std::min(double(box_width) / f.width, double(box_height) / f.height);
        // Rounding may neither exceed the box nor reach 0, since the rectangle below must lie
        // inside the target and hold at least one sample.
        w = std::max(1, std::min(box_width, int(std::lround(f.width * s))));
        h = std::max(1, std::min(box_height, int(std::lround(f.height * s))));
    }
    // Halved after fitting, so that image and margins shrink alike: 1440 in a box of 1920 becomes
    // 720 in planes 960 wide.
    if (squeezed) w = std::max(1, std::min(width, w / 2));
    // An odd remainder puts the extra black column or row at the right or the bottom. In the
    // example above x0 is 240, or 120 when squeezed.
    const int x0 = (width - w) / 2, y0 = (height - h) / 2;
    try {
        for (int k = 0; k < 3; ++k) {
            // The whole plane is blackened first, because resizing writes the inner rectangle
            // alone and the margins would otherwise keep whatever the memory held.
            std::fill(out[k].data(), out[k].data() + size_t(width) * size_t(height), (unsigned short)0);
            // These matrices are headers over the planes' own memory and copy nothing. They are
            // given no row stride, so the samples of a plane must lie row after row without
            // padding.
            const cv::Mat source(rectified[k].rows, rectified[k].cols, CV_16U, rectified[k].data());
            cv::Mat target(height, width, CV_16U, out[k].data());
            // A window into target. Its size and type already match what cv::resize produces, so
            // the result is written straight into out; with a mismatch OpenCV would allocate
            // another matrix and the plane would stay black.
            cv::Mat into = target(cv::Rect(x0, y0, w, h));
            // Made smaller, each sample averages those it covers; made larger, it is interpolated.
            const bool smaller = w < f.width || h < f.height;
            // The source is cut to the frame before resizing, so samples outside the frame do not
            // bleed into the edges of the view.
            cv::resize(source(cv::Rect(x, f.top, f.width, f.height)), into, into.size(), 0, 0,
                       smaller ? cv::INTER_AREA : cv::INTER_CUBIC);
        }
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

// The left view above the right one.
bool over_under(const image_plane* top, int top_x, const image_plane* bottom, int bottom_x, const stereo_frame& f,
                image_plane* out)
{
    // Both views share one frame, hence one height and width: the top view takes rows 0 to
    // f.height - 1 and the bottom one starts at row f.height, with no gap between them.
    if (!alloc_planes(out, 2 * f.height, f.width)) return false;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < f.height; ++y) {
            std::memcpy(out[k].row_index[y], top[k].row_index[f.top + y] + top_x,
                        size_t(f.width) * sizeof(unsigned short));
            std::memcpy(out[k].row_index[f.height + y], bottom[k].row_index[f.top + y] + bottom_x,
                        size_t(f.width) * sizeof(unsigned short));
        }
    return true;
}

// The common answer wherever planes cannot be made, including when OpenCV throws during a resize.
// The previews pass an empty name, as they write no file.
failure no_memory(const QString& name)
{
    return failed_with(failure_code::save, name, reason_id::write_memory);
}

}  // namespace

// A layout missing from the table gives a null string.
QString stereo_layout_name(stereo_layout layout)
{
    for (const auto& n : layout_names)
        if (n.layout == layout) return QLatin1String(n.name);
    return QString();
}

// The match is exact, capitals included, and *layout keeps its value when the name is not found.
bool stereo_layout_from_name(const QString& name, stereo_layout* layout)
{
    for (const auto& n : layout_names)
        if (name == QLatin1String(n.name)) {
            *layout = n.layout;
            return true;
        }
    return false;
}

QString stereo_layout_suffix(stereo_layout layout)
{
    return layout == stereo_layout::mpo || layout == stereo_layout::jps ? stereo_layout_name(layout) : QString();
}

stereo_layout stereo_layout_for_name(const QString& name, stereo_layout otherwise)
{
    // Lowered first, so "PAIR.MPO" counts as MPO. Only the part after the last dot is looked at.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("mpo")) return stereo_layout::mpo;
    if (suffix == QLatin1String("jps")) return stereo_layout::jps;
    return otherwise;
}

failure stereo_frame_of(const pair_pipeline& pipeline, const QString& name, stereo_frame* frame)
{
    return stereo_frame_of(pipeline, name, frame, pipeline.settings().stereo);
}

// Takes the stereo settings separately so that a preview can try out values the pipeline does not
// hold; the points, the size and the homographies still come from the pipeline.
failure stereo_frame_of(const pair_pipeline& pipeline, const QString& name, stereo_frame* frame,
                        const stereo_settings& settings)
{
    const control_points& points = pipeline.points();
    std::vector<std::pair<int, double>> disparities;
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        // Points that are switched off or not matched have no say in where the window lies.
        if (!t->used || t->match_status != control_point::Matched) continue;
        const point_2d d = points.rectified_disparity(t->left_x, t->left_y, t->right_xf(), t->right_yf());
        // The sign is turned to that of a crossed disparity, above 0 in front of the frame. The
        // index is the point's place among all points, not in this list, so it stays usable after
        // others were skipped.
        disparities.push_back({i, -d.x});
    }
    const estimate_figures estimate = pipeline.estimate();
    reason why;
    if (!plan_stereo_frame(pipeline.width(), pipeline.height(), estimate.H1, estimate.H2, disparities, settings, frame,
                           &why))
        return failed_with(failure_code::save, name, why);
    return failure();
}

// The one place where the setting to keep EXIF is applied; writers in this code ask here instead
// of reading the photo's EXIF themselves.
QByteArray output_exif(const pair_pipeline& pipeline, int side)
{
    return pipeline.settings().stereo.keep_exif ? pipeline.exif(side) : QByteArray();
}

failure write_stereo(const pair_pipeline& pipeline, stereo_layout layout, const QString& name, stereo_frame* frame)
{
    // Checked before anything else, so that no layout can overwrite a photo of the pair.
    if (pipeline.is_pair_photo(name)) return failed_with(failure_code::source_photo, name);
    const int width = pipeline.width(), height = pipeline.height();
    if (layout == stereo_layout::right) {
        // The right image alone is written whole, so window and crop are passed over and the frame
        // reported is the full image.
        if (frame) *frame = stereo_frame{0, 0, 0, width, height};
        return pipeline.save(name, pipeline.rectified_right(), output_exif(pipeline, 1));
    }
    // The other layouts need both views, so a pipeline not warped, or warped without its left
    // image, is turned down before planning.
    if (pipeline.rectified_right()[0].empty() || !pipeline.left_warped()) return failure(failure_code::warp);
    stereo_frame f;
    if (const failure planned = stereo_frame_of(pipeline, name, &f)) return planned;
    // Handed out before any scaling, so the caller gets the frame in pixels of the rectified
    // images even when the views are written at another size.
    if (frame) *frame = f;
    const image_plane* left = pipeline.rectified_left();
    const image_plane* right = pipeline.rectified_right();
    // Once for the write: with the depth "as the photos" it looks at every sample.
    const encode_options options = pipeline.output_options();
    reason why;
    try {
        // Views of another size than the frame's (a view size asked for, views squeezed to half
        // their width) are scaled into planes of their own, which then make a frame of their own.
        const stereo_settings& settings = pipeline.settings().stereo;
        // Both sides must be above 0; a width or a height alone counts as no view size.
        const bool fitted = settings.view_width > 0 && settings.view_height > 0;
        image_plane scaled[2][3];
        if (fitted || layout == stereo_layout::half_parallel) {
            // Half side by side without a view size takes the frame itself as the box, so the
            // height stays and just the width is halved.
            const int w = fitted ? settings.view_width : f.width, h = fitted ? settings.view_height : f.height;
            const bool squeeze = layout == stereo_layout::half_parallel;
            if (!scaled_view(left, f.left_x, f, w, h, fitted, squeeze, scaled[0]) ||
                !scaled_view(right, f.right_x, f, w, h, fitted, squeeze, scaled[1]))
                return no_memory(name);
            left = scaled[0];
            right = scaled[1];
            // The scaled planes hold nothing but the view, so the offsets become 0. The width is
            // read from the planes because squeezing has already halved it. Keeping the old
            // offsets would make the copies below read past the rows.
            f = stereo_frame{0, 0, 0, scaled[0][0].cols, h};
        }
        if (layout == stereo_layout::over_under) {
            image_plane both[3];
            if (!over_under(left, f.left_x, right, f.right_x, f, both)) return no_memory(name);
            if (!save_image(name, &both[0], &both[1], &both[2], &why, output_exif(pipeline, 0), options))
                return failed_with(failure_code::save, name, why);
            return failure();
        }
        if (layout == stereo_layout::parallel || layout == stereo_layout::cross || layout == stereo_layout::jps ||
            layout == stereo_layout::half_parallel) {
            image_plane both[3];
            const bool half = layout == stereo_layout::half_parallel;
            // JPS and half side by side get no gap, so that each view fills exactly half of the
            // image. A negative gap counts as 0.
            const int gap = layout == stereo_layout::jps || half ? 0 : std::max(0, settings.gap);
            const bool cross = layout == stereo_layout::cross || layout == stereo_layout::jps;
            // Planes and starting column are swapped together: each view has its own column in the
            // frame, and mixing them would shift the window.
            if (!side_by_side(cross ? right : left, cross ? f.right_x : f.left_x, cross ? left : right,
                              cross ? f.left_x : f.right_x, f, gap, both))
                return no_memory(name);
            if (layout != stereo_layout::jps) {
                if (!save_image(name, &both[0], &both[1], &both[2], &why, output_exif(pipeline, 0), options))
                    return failed_with(failure_code::save, name, why);
                return failure();
            }
            // A JPS file is a JPEG under another name, which says in its descriptor that it holds
            // both views side by side, cross-eyed, each at full width (after the EXIF, which
            // must come first).
            std::vector<std::vector<unsigned char>> pieces;
            // The folder is tested first, so a place that cannot be written fails before the work
            // of encoding. No EXIF is given to the encoder; it is put in below as a segment, ahead
            // of the descriptor.
            if (!writable_folder_of(name, &why) || !encode_image(QStringLiteral("jpg"), &both[0], &both[1], &both[2],
                                                                 QByteArray(), &pieces, &why, options))
                return failed_with(failure_code::save, name, why);
            std::vector<jpeg_segment> segments;
            const QByteArray exif = jpeg_exif(output_exif(pipeline, 0), &both[0], &both[1], &both[2]);
            jpeg_segment exif_app1;
            // Without EXIF the descriptor is the only segment added. EXIF that does not fit into a
            // segment fails the save instead of being dropped silently.
            if (!exif.isEmpty()) {
                if (!exif_segment(exif, &exif_app1))
                    return failed_with(
                        failure_code::save, name,
                        reason(reason_id::exif_not_written, {QStringLiteral("larger than a JPEG segment")}));
                segments.push_back(exif_app1);
            }
            segments.push_back(jps_descriptor_segment(false));
            std::vector<unsigned char> with;
            if (!jpeg_with_segments(pieces[0], segments, &with)) return no_memory(name);
            pieces[0].swap(with);
            if (!save_pieces(name, pieces, &why)) return failed_with(failure_code::save, name, why);
            return failure();
        }
        // MPO: each view a JPEG of its own, with its own photo's EXIF.
        if (!writable_folder_of(name, &why)) return failed_with(failure_code::save, name, why);
        std::vector<unsigned char> jpegs[2];
        QByteArray exif[2];
        const image_plane* sides[2] = {left, right};
        const int xs[2] = {f.left_x, f.right_x};
        for (int side = 0; side < 2; ++side) {
            image_plane own[3];
            // Fitted views are complete planes already and are used as they are. Otherwise the
            // frame is cut out, or the rectified planes are used directly when it covers the whole
            // image. own lives for one pass, which is enough because only the encoded bytes are
            // kept.
            const image_plane* view = fitted ? sides[side] : view_of(sides[side], xs[side], f, width, height, own);
            if (!view) return no_memory(name);
            std::vector<std::vector<unsigned char>> pieces;
            if (!encode_image(QStringLiteral("jpg"), &view[0], &view[1], &view[2], QByteArray(), &pieces, &why,
                              options))
                return failed_with(failure_code::save, name, why);
            jpegs[side].swap(pieces[0]);
            exif[side] = jpeg_exif(output_exif(pipeline, side), &view[0], &view[1], &view[2]);
        }
        std::vector<std::vector<unsigned char>> file;
        if (!assemble_mpo(jpegs[0], jpegs[1], exif[0], exif[1], &file))
            return failed_with(failure_code::save, name,
                               reason(reason_id::exif_not_written, {QStringLiteral("larger than a JPEG segment")}));
        if (!save_pieces(name, file, &why)) return failed_with(failure_code::save, name, why);
        return failure();
    } catch (const std::bad_alloc&) {
        return no_memory(name);
    }
}

failure stereo_anaglyph(const pair_pipeline& pipeline, image_plane out[3], const QString& name, stereo_frame* frame)
{
    const int width = pipeline.width(), height = pipeline.height();
    stereo_frame f{0, 0, 0, width, height};
    const stereo_settings& settings = pipeline.settings().stereo;
    // With neither setting, or with nothing warped yet, f stays the whole image and the call below
    // leaves the rest, failures included, to the pipeline.
    if ((settings.window || settings.crop) && !pipeline.rectified_right()[0].empty()) {
        if (!pipeline.left_warped()) return failure(failure_code::warp);
        if (const failure planned = stereo_frame_of(pipeline, name, &f)) return planned;
    }
    if (frame) *frame = f;
    if (f.whole(width, height)) return pipeline.anaglyph(out, name);
    const int kind = pipeline.settings().anaglyph_kind;
    // Tested here because the result of compose_anaglyph is not looked at below; an unknown kind
    // would leave out allocated but unwritten. The number goes into the failure so that it can be
    // shown.
    if (!anaglyph_kind_known(kind)) {
        failure unknown = failed_with(failure_code::anaglyph_kind, name);
        unknown.kind = kind;
        return unknown;
    }
    try {
        // Declared outside the calls that fill it, since left and right point into it until the
        // anaglyph is composed.
        image_plane own[2][3];
        const image_plane* left = view_of(pipeline.rectified_left(), f.left_x, f, width, height, own[0]);
        const image_plane* right = view_of(pipeline.rectified_right(), f.right_x, f, width, height, own[1]);
        // compose_anaglyph takes its rows and columns from out, so out must have the frame's size
        // before it runs.
        if (!left || !right || !alloc_planes(out, f.height, f.width))
            return failed_with(failure_code::anaglyph_memory, name);
        compose_anaglyph(kind, left, right, out);
    } catch (const std::bad_alloc&) {
        return failed_with(failure_code::anaglyph_memory, name);
    }
    return failure();
}

QString output_name(const QString& source, const QString& name_suffix, const QString& folder, const QString& format)
{
    const QFileInfo info(source);
    const QString dir = folder.isEmpty() ? info.absolutePath() : QDir(folder).absolutePath();
    const QString suffix = format.isEmpty() ? info.suffix() : format;
    // The base name reaches up to the last dot: "trip.01.jpg" with name suffix "_rect" and format
    // "png" becomes "trip.01_rect.png".
    return QDir(dir).filePath(info.completeBaseName() + name_suffix + "." + suffix);
}

failure preview_views(const pair_pipeline& pipeline, int max_width, image_plane views[6], double* scale)
{
    const int width = pipeline.width(), height = pipeline.height();
    if (pipeline.rectified_right()[0].empty() || width < 1 || height < 1) return failure(failure_code::warp);
    // Capped at 1, so small images are not enlarged. An image 6000 x 4000 with max_width 1200
    // gives 0.2 and views of 1200 x 800; a max_width below 1 counts as 1.
    const double s = std::min(1.0, double(std::max(1, max_width)) / width);
    const int w = std::max(1, int(std::lround(width * s))), h = std::max(1, int(std::lround(height * s)));
    const image_plane* sides[2] = {pipeline.rectified_left(), pipeline.rectified_right()};
    try {
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 3; ++k) {
                image_plane& out = views[side * 3 + k];
                if (!out.alloc(h, w)) return no_memory(QString());
                // The target header has exactly the size and type asked for, so the reduced
                // samples land in the view's own memory. Area averaging keeps fine detail from
                // turning into false patterns.
                cv::resize(cv::Mat(height, width, CV_16U, sides[side][k].data()), cv::Mat(h, w, CV_16U, out.data()),
                           cv::Size(w, h), 0, 0, cv::INTER_AREA);
            }
    } catch (const cv::Exception&) {
        return no_memory(QString());
    }
    *scale = s;
    return failure();
}

failure compose_preview(const pair_pipeline& pipeline, const image_plane views[6], double scale, preview_kind kind,
                        const stereo_settings& settings, image_plane out[3], stereo_frame* frame)
{
    // The frame rests on the estimate alone; the views are the rectified ones (the left photo
    // itself where the rectification leaves it).
    stereo_frame f{0, 0, 0, pipeline.width(), pipeline.height()};
    // Planned with the settings passed in, at full size, so the preview shows the same window a
    // save with those settings would use.
    if (settings.window || settings.crop)
        if (const failure planned = stereo_frame_of(pipeline, QString(), &f, settings)) return planned;
    // In pixels of the full images, not of the reduced views.
    if (frame) *frame = f;
    // The frame on the reduced views.
    const int w = views[0].cols, h = views[0].rows;
    // Each figure is rounded by itself, so their sums can overshoot the reduced views. The offsets
    // are held inside the image first, which leaves at least one column and row for the size.
    stereo_frame small;
    small.left_x = std::min(w - 1, int(std::lround(f.left_x * scale)));
    small.right_x = std::min(w - 1, int(std::lround(f.right_x * scale)));
    small.top = std::min(h - 1, int(std::lround(f.top * scale)));
    // Both views must hold the frame. At scale 0.25 with views 1500 wide, a left_x of 302 rounds
    // to 76 and a width of 5698 to 1425, which would end at 1501; the limit makes the width 1424.
    small.width = std::max(1, std::min({int(std::lround(f.width * scale)), w - small.left_x, w - small.right_x}));
    small.height = std::max(1, std::min(int(std::lround(f.height * scale)), h - small.top));
    try {
        if (kind == preview_kind::anaglyph) {
            image_plane own[2][3];
            const image_plane* left = view_of(views, small.left_x, small, w, h, own[0]);
            const image_plane* right = view_of(views + 3, small.right_x, small, w, h, own[1]);
            if (!left || !right || !alloc_planes(out, small.height, small.width)) return no_memory(QString());
            // The kind comes from the pipeline's settings, not from the stereo settings passed in,
            // which decide the frame and the gap.
            const int anaglyph = pipeline.settings().anaglyph_kind;
            if (!anaglyph_kind_known(anaglyph)) return failed_with(failure_code::anaglyph_kind, QString());
            compose_anaglyph(anaglyph, left, right, out);
            return failure();
        }
        const bool cross = kind == preview_kind::cross;
        // Scaled like the views to keep its proportion; a narrow gap may round to 0 and vanish
        // from the preview.
        const int gap = std::max(0, int(std::lround(settings.gap * scale)));
        // The right view's planes start at views + 3. As in write_stereo, planes and column change
        // places together for the cross-eyed order.
        if (!side_by_side(cross ? views + 3 : views, cross ? small.right_x : small.left_x, cross ? views : views + 3,
                          cross ? small.left_x : small.right_x, small, gap, out))
            return no_memory(QString());
    } catch (const std::bad_alloc&) {
        return no_memory(QString());
    }
    return failure();
}
