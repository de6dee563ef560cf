// A pair from one file (MPO, JPS, an image of both views side by side) and the photos' EXIF
// in the images written.
#include "photo_files/stereo_file.h"
#include "../common/stereo_fixtures.h"
#include "photo_files/image_files.h"
#include "photo_files/mpo_file.h"
#include "photo_files/photo_exif.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

using namespace stereo_fixtures;

namespace {

// A flat JPEG of one colour (blue, green, red as OpenCV orders them), width x 16.
QByteArray flat_jpeg(cv::Scalar bgr, int width = 32)
{
    // The block is 16 rows high and of one colour, so JPEG loss can shift the colour a little but
    // leaves no edge that would ring into the centre, where colour_of reads.
    std::vector<uchar> bytes;
    cv::imencode(".jpg", cv::Mat(16, width, CV_8UC3, bgr), bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The 8-bit red, green and blue of a view at its centre.
cv::Vec3i colour_of(const image_plane* view)
{
    // view points at three planes in a row: red, green, blue. Samples are 16-bit, an 8-bit value v
    // being stored as v * 257, so the division brings 51400 back to 200 and 65535 to 255.
    const int y = view[0].rows / 2, x = view[0].cols / 2;
    return {view[0].get(y, x) / 257, view[1].get(y, x) / 257, view[2].get(y, x) / 257};
}

// Three steps per channel cover what JPEG coding and rounding change; reddish and bluish differ by
// far more than that, so one cannot pass for the other.
bool near(cv::Vec3i a, cv::Vec3i b)
{
    return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
}

// The same two colours twice: as OpenCV takes them (blue first) for making images, and as
// colour_of returns them (red first) for the checks. Change both lines together.
const cv::Scalar reddish(30, 90, 200), bluish(210, 120, 40);
const cv::Vec3i reddish_rgb(200, 90, 30), bluish_rgb(40, 120, 210);

}  // namespace

TEST(stereo_file, an_mpo_file_gives_its_first_two_views_in_the_order_their_attributes_give)
{
    QTemporaryDir dir;
    // One file per row. numbers goes to make_mpo as the images' view numbers, with the first
    // number for the first JPEG, the reddish one.
    struct row {
        const char* what;
        std::vector<uint32_t> numbers;
        bool left_is_first;
    } rows[] = {
        {"numbered from the left", {1, 2}, true},
        {"numbered the other way", {2, 1}, false},
        {"without attributes: the index's order", {}, true},
        {"a third image is not a view of the pair", {1, 2, 3}, true},
    };
    for (const row& r : rows) {
        // The first view is 40 columns wide and the second 32, so the pair only comes out with
        // equal widths if the loader evens them out.
        std::vector<QByteArray> jpegs = {flat_jpeg(reddish, 40), flat_jpeg(bluish)};
        // Green is near neither expected colour, so taking this third image for a view fails the
        // colour checks.
        if (r.numbers.size() == 3) jpegs.push_back(flat_jpeg(cv::Scalar(0, 255, 0)));
        const QString path = dir.filePath("pair.mpo");
        ASSERT_TRUE(write_bytes(path, make_mpo(jpegs, {r.numbers})));
        // Planes 0 to 2 are the left view's red, green and blue and planes 3 to 5 the right
        // view's, which is why planes + 3 stands for the right view throughout.
        image_plane planes[6];
        QByteArray exif[2];
        pair_load_failure failure;
        ASSERT_TRUE(load_one_file_planes(path, false, false, planes, exif, &failure))
            << r.what << ": " << failure.why.english().toStdString();
        const cv::Vec3i left = colour_of(planes), right = colour_of(planes + 3);
        // With numbers {2, 1} the reddish first image is view 2, the right one, so the left view
        // has to be the bluish second image.
        EXPECT_TRUE(near(left, r.left_is_first ? reddish_rgb : bluish_rgb)) << r.what << ": left " << left;
        EXPECT_TRUE(near(right, r.left_is_first ? bluish_rgb : reddish_rgb)) << r.what << ": right " << right;
        // The smaller view is expanded to the larger one's size, as a pair of files is.
        EXPECT_EQ(planes[0].cols, 40) << r.what;
        EXPECT_EQ(planes[3].cols, 40) << r.what;
        // swapped takes them the other way round.
        ASSERT_TRUE(load_one_file_planes(path, false, true, planes, exif, &failure)) << r.what;
        // planes still held the unswapped pair when this load began, so the check also shows that
        // a load replaces what the planes held.
        EXPECT_TRUE(near(colour_of(planes), r.left_is_first ? bluish_rgb : reddish_rgb)) << r.what << ": swapped";
    }
}

namespace {
// The index entry of the second image of a file of make_mpo: its attribute, then its size.
int second_entry(const QByteArray& mpo)
{
    // The length 4 has to be given, as the bytes include a zero that would otherwise end the
    // string. Index entries are 16 bytes long: a first entry found at 100 puts the second at 116
    // and its size field at 120. The result is -1 if the bytes do not occur.
    const int first = mpo.indexOf(QByteArray("\x20\x02\x00\x02", 4));
    return first < 0 ? -1 : first + 16;
}
}  // namespace

TEST(stereo_file, a_damaged_or_unusual_mpo_file_says_what_is_wrong)
{
    QTemporaryDir dir;
    const std::vector<QByteArray> two = {flat_jpeg(reddish), flat_jpeg(bluish)};
    QByteArray preview = make_mpo(two);
    // Four bytes replace four, so every offset in the index still holds and only the type of the
    // second image differs from a good file.
    preview.replace(second_entry(preview), 4, QByteArray("\x00\x01\x00\x02", 4));
    // says is compared with the whole English message, so a change of wording in the reader has to
    // be made here too.
    struct row {
        const char* what;
        QByteArray file;
        const char* says;
    } rows[] = {
        {"one image", make_mpo({flat_jpeg(reddish)}), "This MPO file holds only one image; a stereo pair needs two."},
        {"a second image typed as a preview", preview,
         "This MPO file holds only one view and 1 preview image(s); a stereo pair needs two views."},
        {"a wrong offset", make_mpo(two, {{}, -1, -1, 7}),
         "The index of this MPO file points at no image for its image 2 (a wrong offset)."},
        {"an offset beyond the end", make_mpo(two, {{}, -1, -1, 100000}),
         "The index of this MPO file places its image 2 outside the file."},
        {"a truncated second image", make_mpo(two, {{}, -1, -1, 0, 200}),
         "The MPO file ends before its image 2 does (the file is cut short)."},
        {"an index that claims more images than it lists", make_mpo(two, {{}, 3}),
         "The index of the images in this MPO file is damaged."},
        {"no index at all", flat_jpeg(reddish), "This MPO file has no index of its images (no MP index)."},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n rest", 14),
         "This is not an MPO file: it does not start with a JPEG image."},
    };
    for (const row& r : rows) {
        const QString path = dir.filePath("damaged.mpo");
        ASSERT_TRUE(write_bytes(path, r.file));
        // Declared anew for each row: the planes start empty, and the emptiness checked at the end
        // is the work of this row's load alone.
        image_plane planes[6];
        QByteArray exif[2];
        pair_load_failure failure;
        EXPECT_FALSE(load_one_file_planes(path, false, false, planes, exif, &failure)) << r.what;
        EXPECT_EQ(failure.why.english(), r.says) << r.what;
        EXPECT_EQ(failure.file, path) << r.what;
        // Planes 0 and 3 are the first of each view. Checking both catches a load that fills the
        // left view and then fails on the right one.
        EXPECT_TRUE(planes[0].empty() && planes[3].empty()) << r.what << ": no half pair is left";
    }
}

// Every cut and every changed byte of the index is read within the file's bytes: the
// sanitizer build would catch a read beyond them.
TEST(stereo_file, no_cut_or_changed_byte_of_an_mpo_file_leads_the_reader_outside_it)
{
    // The unharmed file has to be read first; otherwise the refusals below could come from a bad
    // fixture and not from the cut.
    const QByteArray good = make_mpo({flat_jpeg(reddish), flat_jpeg(bluish)}, {{1, 2}});
    mpo_image views[2];
    ASSERT_TRUE(
        read_mpo_views(reinterpret_cast<const unsigned char*>(good.constData()), size_t(good.size()), views, nullptr));
    // The first 206 bytes are tried one at a time, both for cuts and for changed bytes. Past them
    // the cuts go 37 bytes apart, which keeps the test short.
    const int index_end = 2 + 4 + 200;
    // length stays below the full size, so each file tried lacks at least its last byte and has to
    // be refused.
    for (int length = 0; length < good.size(); length += length < index_end ? 1 : 37) {
        // The copy is exactly as long as the cut, so a read one byte too far leaves the allocation
        // instead of landing in the rest of good. At length 0 the vector is empty and data() may
        // be null, so the reader has to go by the size.
        std::vector<unsigned char> cut(good.begin(), good.begin() + length);
        reason why;
        EXPECT_FALSE(read_mpo_views(cut.data(), cut.size(), views, &why)) << "cut at " << length;
        EXPECT_FALSE(why.empty()) << "cut at " << length;
    }
    for (int at = 0; at < index_end; ++at)
        for (unsigned char value : {0x00, 0x7F, 0xFF}) {
            // Copied afresh from good each time, so exactly one byte differs: 206 places with
            // three values each, 618 files.
            std::vector<unsigned char> changed(good.begin(), good.end());
            changed[size_t(at)] = value;
            // A changed byte may or may not spoil the file, so either outcome is accepted; only
            // when views are returned do their ranges have to lie in the file.
            if (!read_mpo_views(changed.data(), changed.size(), views, nullptr)) continue;
            for (const mpo_image& v : views)
                EXPECT_LE(v.offset + v.size, changed.size()) << "byte " << at << " set to " << int(value);
        }
}

TEST(stereo_file, an_image_of_both_views_side_by_side_splits_in_the_order_it_holds_them)
{
    QTemporaryDir dir;
    // Five columns of 16-bit samples with three distinct channels: two of the left part, a
    // middle column that belongs to neither view, two of the right part.
    cv::Mat both(2, 5, CV_16UC3);
    // OpenCV stores blue first: the left part's (100, 200, 300) is red 300, green 200, blue 100,
    // as the checks below expect.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            both.at<cv::Vec3w>(y, x) = x < 2    ? cv::Vec3w(100, 200, 300)
                                       : x == 2 ? cv::Vec3w(9, 9, 9)
                                                : cv::Vec3w(4000, 5000, 6000);
    // PNG keeps 16-bit samples without loss, so these values can be compared exactly, unlike those
    // of the JPEG files.
    ASSERT_TRUE(cv::imwrite(dir.filePath("both.png").toStdString(), both));
    // PNG bytes under a .jps name: they are decoded by what they are, while the name alone makes
    // the order cross-eyed, as its row expects with the setting off.
    ASSERT_TRUE(QFile::copy(dir.filePath("both.png"), dir.filePath("both_png_named.jps")));
    // A JPS file is a JPEG of both views, cross-eyed whatever the setting says.
    cv::Mat wide(16, 64, CV_8UC3, reddish);
    // The rectangle is a view into wide's own samples, so setTo paints the right half of wide
    // itself.
    wide(cv::Rect(32, 0, 32, 16)).setTo(bluish);
    // OpenCV picks the encoder from the file's extension and knows no .jps, hence the write as
    // .jpg and the rename.
    ASSERT_TRUE(cv::imwrite(dir.filePath("wide.jpg").toStdString(), wide));
    ASSERT_TRUE(QFile::rename(dir.filePath("wide.jpg"), dir.filePath("wide.jps")));
    // JPS files whose descriptor says how they hold their views: the separation, the flags
    // (half height 1, half width 2, left first 4), the layout (side by side 2, over and under
    // 3) and the media type (stereo 1).
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", wide, jpeg));
    // Writes wide with a descriptor of the given flags and layout. A failed ASSERT in here leaves
    // only the lambda, not the test; the load of the missing file would then fail in its turn. The
    // QFile closes at the end of the lambda, so the bytes are on disk before the file is read.
    const auto write_jps = [&](const char* name, unsigned char flags, unsigned char layout) {
        QByteArray payload("_JPSJPS_", 8);
        // The first two bytes are a big-endian length, 4, of the four that follow: a zero, the
        // flags, the layout and the media type.
        const char block[] = {0, 4, 0, char(flags), char(layout), 1, 0, 0};
        payload.append(block, int(sizeof block));
        std::vector<unsigned char> out;
        ASSERT_TRUE(jpeg_with_segments(jpeg, {{0xE3, payload}}, &out));
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(out.data()), qint64(out.size()));
    };
    write_jps("parallel.jps", 4, 2);
    write_jps("cross.jps", 0, 2);
    // Flags 6: left view first and half width. Each 32-column half has to come out 64 columns
    // wide.
    write_jps("squeezed.jps", 4 | 2, 2);
    // The same image under a plain .jpg name has no descriptor, so here the order and the half
    // width can only come from the settings passed in.
    ASSERT_TRUE(QFile::copy(dir.filePath("wide.jps"), dir.filePath("squeezed.jpg")));

    // Rows where cross_eyed disagrees with left_part_is_left show the file winning over the
    // setting: parallel.jps is read left first although the setting says cross-eyed.
    struct row {
        const char* name;
        bool cross_eyed;  // the settings' order
        bool half_width;  // and width of the views
        bool left_part_is_left;
        int width;  // of each view read (0: the five columns' two)
        bool told;  // the file says which view is the left one
    } rows[] = {
        {"both.png", false, false, true, 0, false},    {"both.png", true, false, false, 0, false},
        {"wide.jps", false, false, false, 32, false},  {"both_png_named.jps", false, false, false, 0, false},
        {"parallel.jps", true, false, true, 32, true}, {"cross.jps", false, false, false, 32, true},
        {"squeezed.jps", true, false, true, 64, true}, {"squeezed.jpg", false, true, true, 64, false},
    };
    for (const row& r : rows) {
        image_plane planes[6];
        QByteArray exif[2];
        pair_load_failure failure;
        one_file_order order;
        ASSERT_TRUE(load_one_file_planes(dir.filePath(r.name), r.cross_eyed, false, planes, exif, &failure,
                                         r.half_width, &order))
            << r.name << ": " << failure.why.english().toStdString();
        EXPECT_EQ(order.told, r.told) << r.name;
        // Only the squeezed rows expect 64 columns, twice the 32 of a half, so the width doubles
        // as the expected flag.
        EXPECT_EQ(order.squeezed, r.width == 64) << r.name;
        // These pointers follow the halves of the image, not the eyes. In a cross-eyed file the
        // left half is the right eye's view, so it is found at planes + 3.
        const image_plane* left_part = r.left_part_is_left ? planes : planes + 3;
        const image_plane* right_part = r.left_part_is_left ? planes + 3 : planes;
        if (QString(r.name).startsWith("both")) {
            // Five columns give views of 5 / 2 = 2 columns. An ASSERT, as the loop below reads
            // columns 0 and 1 of row 1 and must not run on smaller planes.
            ASSERT_EQ(planes[0].cols, 2) << r.name << ": the middle column belongs to neither view";
            ASSERT_EQ(planes[0].rows, 2) << r.name;
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(left_part[0].get(1, x), 300) << r.name << " red";
                EXPECT_EQ(left_part[1].get(1, x), 200) << r.name << " green";
                EXPECT_EQ(left_part[2].get(1, x), 100) << r.name << " blue";
                EXPECT_EQ(right_part[0].get(0, x), 6000) << r.name;
            }
        } else {
            EXPECT_EQ(planes[0].cols, r.width) << r.name;
            EXPECT_EQ(planes[0].rows, 16) << r.name;
            EXPECT_TRUE(near(colour_of(left_part), reddish_rgb)) << r.name;
            EXPECT_TRUE(near(colour_of(right_part), bluish_rgb)) << r.name;
        }
    }
    {
        // A layout other than side by side is refused, saying which.
        write_jps("over_under.jps", 4, 3);
        image_plane planes[6];
        QByteArray exif[2];
        pair_load_failure failure;
        EXPECT_FALSE(load_one_file_planes(dir.filePath("over_under.jps"), false, false, planes, exif, &failure));
        EXPECT_EQ(failure.why.english(),
                  "The JPS file says it holds its views over and under, which Epilune does not read: only views side "
                  "by side.");
        EXPECT_TRUE(planes[0].empty());
    }
    // One column and three rows: half of one column is 0, so no view is left to read.
    ASSERT_TRUE(cv::imwrite(dir.filePath("narrow.png").toStdString(), cv::Mat(3, 1, CV_8UC3, reddish)));
    image_plane planes[6];
    QByteArray exif[2];
    pair_load_failure failure;
    EXPECT_FALSE(load_one_file_planes(dir.filePath("narrow.png"), false, false, planes, exif, &failure));
    EXPECT_EQ(failure.why.english(), "The image is too narrow to hold two views side by side.");
}

TEST(photo_exif,
     every_jpeg_tiff_and_png_written_keeps_the_photos_exif_upright_with_no_maker_note_nor_the_photos_thumbnail)
{
    QTemporaryDir dir;
    // A photo taken turned (orientation 6: its samples are shown turned a quarter clockwise).
    cv::Mat photo(16, 24, CV_8UC3, reddish);
    // The white corner marks which way is up. A quarter turn clockwise takes row y, column x to
    // row x, column 15 - y, so rows and columns 0 to 3 land in rows 0 to 3, columns 12 to 15, and
    // (1, 14) lies inside.
    photo(cv::Rect(0, 0, 4, 4)).setTo(cv::Scalar(255, 255, 255));
    const QString source = dir.filePath("photo.jpg");
    ASSERT_TRUE(cv::imwrite(source.toStdString(), photo));
    give_exif(source, "Epilune Test Camera", 6);
    // These two checks guard the fixture: without a turned photo that has its own thumbnail, the
    // checks on the written files would prove nothing.
    ASSERT_EQ(exif_tags(source)["Exif.Image.Orientation"], "6");
    ASSERT_EQ(exif_tags(source).count("Exif.Thumbnail.Compression"), 1u);

    image_plane rgb[3];
    ASSERT_TRUE(load_image(source, &rgb[0], &rgb[1], &rgb[2]));
    ASSERT_EQ(rgb[0].cols, 16) << "the samples are read upright";
    ASSERT_EQ(rgb[0].get(1, 14), 65535) << "the white corner turned to the top right";
    // The EXIF travels apart from the samples: read here as bytes from the photo, then handed to
    // save_image, which has to adapt it to the upright image.
    const QByteArray exif = read_photo_exif(source);
    ASSERT_FALSE(exif.isEmpty());
    for (const char* name : {"out.jpg", "out.tif", "out.png"}) {
        const QString path = dir.filePath(name);
        reason why;
        ASSERT_TRUE(save_image(path, &rgb[0], &rgb[1], &rgb[2], &why, exif))
            << name << ": " << why.english().toStdString();
        // Looking up a missing tag with [] yields an empty string, and so a failed comparison, but
        // also adds the tag to the map. Tags that must be absent are therefore tested with count,
        // before any [] on the same name.
        std::map<std::string, std::string> tags = exif_tags(path);
        EXPECT_EQ(tags["Exif.Image.Make"], "Epilune Test Camera") << name;
        EXPECT_EQ(tags["Exif.Image.Model"], "Rig 2") << name;
        EXPECT_EQ(tags["Exif.Photo.DateTimeOriginal"], "2024:05:06 07:08:09") << name;
        EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitudeRef"], "N") << name;
        EXPECT_EQ(tags["Exif.Image.Orientation"], "1") << name << ": the samples are upright already";
        // The size of the upright image, 16 x 24, and not the photo's 24 x 16.
        EXPECT_EQ(tags["Exif.Photo.PixelXDimension"], "16") << name;
        EXPECT_EQ(tags["Exif.Photo.PixelYDimension"], "24") << name;
        EXPECT_EQ(tags.count("Exif.Photo.MakerNote"), 0u) << name;
        // A JPEG holds a thumbnail of its own image (upright, 16 x 24, the white corner at the
        // top right), with the resolution EXIF asks of it; the others none.
        const bool jpeg = QString(name).endsWith(".jpg");
        EXPECT_EQ(tags.count("Exif.Thumbnail.Compression"), jpeg ? 1u : 0u) << name;
        if (jpeg) {
            EXPECT_EQ(tags["Exif.Thumbnail.Compression"], "6") << "a JPEG thumbnail";
            EXPECT_EQ(tags.count("Exif.Thumbnail.XResolution"), 1u);
            // release() hands the image over to the unique_ptr, which frees it at the end of the
            // block.
            std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.toStdString()).release());
            image->readMetadata();
            const Exiv2::DataBuf thumb = Exiv2::ExifThumbC(image->exifData()).copy();
            // The inner Mat only wraps the thumbnail's bytes without copying them, so thumb has to
            // outlive the decoding. The cast is there because Mat takes no const pointer; imdecode
            // does not write to its input. The final 1 asks for a colour image.
            const cv::Mat small =
                cv::imdecode(cv::Mat(1, int(thumb.size_), CV_8U, const_cast<Exiv2::byte*>(thumb.pData_)), 1);
            ASSERT_EQ(small.cols, 16) << "the image's thumbnail, not the photo's";
            ASSERT_EQ(small.rows, 24);
            // Blue tells the two colours apart best: 255 in the white corner against 30 in the
            // reddish rest, so 200 leaves ample room for JPEG loss.
            EXPECT_GT(small.at<cv::Vec3b>(1, 14)[0], 200) << "upright: the white corner at the top right";
        }
        // The image is whole and upright, its samples those written (JPEG within its loss).
        const cv::Mat back = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.cols, 16) << name;
        ASSERT_EQ(back.rows, 24) << name;
        // Both depths are compared in 8-bit steps. A 16-bit 65535 becomes 65535 / 257 = 255 and
        // has to match exactly; an 8-bit 250 becomes 250 * 257 / 257 = 250, which is within 6 of
        // 255.
        const int scale = back.depth() == CV_16U ? 1 : 257, tolerance = back.depth() == CV_16U ? 0 : 6;
        const cv::Vec3i corner =
            back.depth() == CV_16U ? cv::Vec3i(back.at<cv::Vec3w>(1, 14)) : cv::Vec3i(back.at<cv::Vec3b>(1, 14));
        EXPECT_NEAR(corner[2] * scale / 257, rgb[0].get(1, 14) / 257, tolerance) << name << ": the white corner";
    }
    // A photo without EXIF gives files without it.
    image_plane plain[3];
    const QString bare = dir.filePath("bare.png");
    ASSERT_TRUE(cv::imwrite(bare.toStdString(), photo));
    ASSERT_TRUE(read_photo_exif(bare).isEmpty());
    // An empty QByteArray is how save_image is told there is no EXIF; the result must then have no
    // tag at all, not even an orientation or a thumbnail.
    ASSERT_TRUE(save_image(dir.filePath("bare_out.jpg"), &rgb[0], &rgb[1], &rgb[2], nullptr, read_photo_exif(bare)));
    EXPECT_TRUE(exif_tags(dir.filePath("bare_out.jpg")).empty());
}

TEST(image_files, a_file_cut_short_while_it_is_read_is_refused_and_never_faults_the_process)
{
    // The file loses its second half between the size read and the bytes: a mapped file would
    // fault the process there (SIGBUS).
    QTemporaryDir dir;
    cv::Mat noise(400, 600, CV_16UC3);
    // The generator has a fixed seed, so each run writes the same file. The upper bound is
    // exclusive: samples reach 65535.
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 65536);
    std::vector<uchar> tiff;
    // TIFF compression 1 is none, so the samples take 600 x 400 x 6 = 1440000 bytes and a cut at
    // half the file falls well inside them.
    ASSERT_TRUE(cv::imencode(".tif", noise, tiff, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"photo.jpg", flat_jpeg(reddish, 640)},
        {"photo.tif", QByteArray(reinterpret_cast<const char*>(tiff.data()), int(tiff.size()))},
        {"pair.mpo", make_mpo({flat_jpeg(reddish, 640), flat_jpeg(bluish, 640)})},
    };
    for (const auto& r : rows) {
        const QString path = dir.filePath(r.name);
        ASSERT_TRUE(write_bytes(path, r.bytes)) << r.name;
        int cut = 0;
        // The hook runs when the loader opens a file and cuts it at that moment. It holds
        // references to this round's path, r and cut.
        set_file_opened_hook([&](const QString& opened) {
            // Other files opened meanwhile are left alone, and only a truncate that succeeded is
            // counted.
            if (opened == path && ::truncate(QFile::encodeName(path).constData(), r.bytes.size() / 2) == 0) ++cut;
        });
        image_plane planes[6];
        reason why;
        bool loaded = false;
        if (QString(r.name).endsWith(".mpo")) {
            QByteArray exif[2];
            pair_load_failure failure;
            loaded = load_one_file_planes(path, false, false, planes, exif, &failure);
            why = failure.why;
        } else {
            loaded = load_image(path, &planes[0], &planes[1], &planes[2], &why);
        }
        // Taken off before the round ends, as the lambda refers to variables that die with it.
        set_file_opened_hook(nullptr);
        // Exactly one: 0 would mean the loader never met a shortened file, and 2 that it opened
        // the file twice.
        EXPECT_EQ(cut, 1) << r.name << ": the file was not cut while it was read";
        EXPECT_FALSE(loaded) << r.name << ": a photo cut short while it was read was loaded";
        // The reason has to say that the file changed; a general decoding error would not do, even
        // though the load failed.
        EXPECT_EQ(why.id, reason_id::file_changed) << r.name << ": " << why.english().toStdString();
        EXPECT_TRUE(planes[0].empty()) << r.name;
    }
}

TEST(image_files, a_tiff_of_a_compression_the_reader_does_not_know_is_refused_and_not_loaded_black)
{
    QTemporaryDir dir;
    cv::Mat tiny(2, 3, CV_8UC3, cv::Scalar(10, 120, 240));
    std::vector<uchar> tiff;
    ASSERT_TRUE(cv::imencode(".tif", tiny, tiff, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    // The patch below reads and writes the bytes in little-endian order, so a big-endian file
    // would be searched wrongly.
    ASSERT_EQ(tiff[0], 'I') << "little-endian TIFF expected from OpenCV";
    // The compression tag (259) of the first directory set to a code no reader knows.
    const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
    const size_t count = tiff[directory] | tiff[directory + 1] << 8;
    bool patched = false;
    for (size_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag (2), type (2), count
        // (4), value (4). The value thus starts at byte 8 of the entry.
        uchar* e = &tiff[directory + 2 + i * 12];
        if ((e[0] | e[1] << 8) != 259) continue;
        // Low byte first: 0x39 + 0x30 * 256 = 57 + 12288 = 12345, the number the message has to
        // quote.
        e[8] = 0x39;  // 12345
        e[9] = 0x30;
        patched = true;
    }
    // Without this an unpatched file would simply load, and the failure below would point at the
    // reader and not at the fixture.
    ASSERT_TRUE(patched);
    const QString path = dir.filePath("odd.tif");
    ASSERT_TRUE(write_bytes(path, QByteArray(reinterpret_cast<const char*>(tiff.data()), int(tiff.size()))));
    image_plane p[3];
    reason why;
    EXPECT_FALSE(load_image(path, &p[0], &p[1], &p[2], &why));
    EXPECT_EQ(why.english().toStdString(),
              "The TIFF file is compressed in a way (12345) that this program cannot read.");
    // The same file uncompressed still loads, with its samples.
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(dir.filePath("plain.tif")).toStdString(), tiny));
    ASSERT_TRUE(load_image(dir.filePath("plain.tif"), &p[0], &p[1], &p[2], &why)) << why.english().toStdString();
    // The colour was given blue first, as (10, 120, 240), so plane 0, red, holds 240 and plane 2,
    // blue, holds 10, each times 257.
    EXPECT_EQ(p[0].get(1, 2), 240 * 257);
    EXPECT_EQ(p[2].get(0, 0), 10 * 257);
}

TEST(image_files, headers_that_claim_huge_images_are_refused_from_the_header_before_any_decoding)
{
    QTemporaryDir dir;
    // An MPO whose second view's frame header claims 65000 x 65000 (its first is small): the
    // pair is refused for its memory from that header, before either view is decoded.
    QByteArray huge = flat_jpeg(bluish);
    int frame = -1;
    // The search starts after the 2-byte start marker and stops at the first FF C0. The bound i +
    // 9 keeps bytes up to frame + 8, which are overwritten below, inside the array.
    for (int i = 2; i + 9 < huge.size() && frame < 0; ++i)
        if (quint8(huge[i]) == 0xFF && quint8(huge[i + 1]) == 0xC0) frame = i;
    ASSERT_GT(frame, 0) << "no baseline frame header in the fixture";
    // After the marker (2 bytes), the length (2) and the sample precision (1) come height and
    // width, two bytes each, high byte first: 0xFD * 256 + 0xE8 = 64768 + 232 = 65000.
    huge[frame + 5] = char(0xFD);  // height 65000
    huge[frame + 6] = char(0xE8);
    huge[frame + 7] = char(0xFD);  // width 65000
    huge[frame + 8] = char(0xE8);
    const QString mpo = dir.filePath("huge.mpo");
    ASSERT_TRUE(write_bytes(mpo, make_mpo({flat_jpeg(reddish), huge})));
    image_plane planes[6];
    QByteArray exif[2];
    pair_load_failure failure;
    EXPECT_FALSE(load_one_file_planes(mpo, false, false, planes, exif, &failure));
    // The reason tells a refusal for memory from a failed decoding, which the patched header would
    // also bring about, as the data behind it is still that of a 32 x 16 image.
    EXPECT_EQ(failure.why.id, reason_id::pair_memory) << failure.why.english().toStdString();
    EXPECT_EQ(failure.why.values.value(0), "65000");

    // A PNG whose second chunk claims 2 GB: its size comes from its header chunk alone.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The header chunk's 13 bytes are width (4), height (4) and five more; the last be32(0) fills
    // the place of the chunk's checksum.
    png += be32(13) + "IHDR" + be32(640) + be32(480) + QByteArray("\x08\x02\x00\x00\x00", 5) + be32(0);
    // The chunk claims 2147483647 bytes and has 40, so a reader that allocates or skips by the
    // claimed length before giving the size would go wrong here.
    png += be32(0x7fffffff) + "IDAT" + QByteArray(40, 'x');
    const QString path = dir.filePath("long_chunk.png");
    ASSERT_TRUE(write_bytes(path, png));
    int width = 0, height = 0;
    ASSERT_TRUE(image_file_size(path, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST(stereo_file, an_index_that_gives_an_image_a_few_bytes_too_few_still_finds_it_whole)
{
    QTemporaryDir dir;
    QByteArray mpo = make_mpo({flat_jpeg(reddish), flat_jpeg(bluish)});
    // The size follows the 4-byte attribute. If second_entry finds nothing it gives -1, so size_at
    // is 3 and the check on the next line stops the test.
    const int size_at = second_entry(mpo) + 4;
    ASSERT_GT(size_at, 4);
    // The bytes go through quint8 because char may be signed: a byte of 0x80 or more would
    // otherwise spread its sign over the higher bits.
    const quint32 size = quint8(mpo[size_at]) << 24 | quint8(mpo[size_at + 1]) << 16 | quint8(mpo[size_at + 2]) << 8 |
                         quint8(mpo[size_at + 3]);
    // A JPEG closes with a 2-byte end marker, so a size two short leaves just that marker out and
    // the reader has to look past the size it was given.
    mpo.replace(size_at, 4, be32(size - 2));
    const QString path = dir.filePath("short.mpo");
    ASSERT_TRUE(write_bytes(path, mpo));
    image_plane planes[6];
    QByteArray exif[2];
    pair_load_failure failure;
    ASSERT_TRUE(load_one_file_planes(path, false, false, planes, exif, &failure))
        << failure.why.english().toStdString();
    EXPECT_TRUE(near(colour_of(planes + 3), bluish_rgb));
}

TEST(stereo_file, a_stereo_file_is_told_by_what_it_holds_whatever_its_name)
{
    QTemporaryDir dir;
    const QByteArray stereo = make_mpo({flat_jpeg(reddish, 40), flat_jpeg(bluish, 40)});
    // The same file, its second image typed as a large thumbnail: a photo with a preview.
    QByteArray with_thumbnail = stereo;
    const int first = with_thumbnail.indexOf(QByteArray("\x20\x02\x00\x02", 4));
    ASSERT_GT(first, 0);
    // The search goes on behind the first attribute, so it cannot match inside it.
    const int second = with_thumbnail.indexOf(QByteArray("\x00\x02\x00\x02", 4), first + 4);
    ASSERT_GT(second, first);
    with_thumbnail.replace(second, 4, QByteArray("\x00\x01\x00\x02", 4));
    // Both views side by side (cross-eyed: the left view on the right) with a JPS descriptor.
    cv::Mat halves(16, 64, CV_8UC3, bluish);
    // The reddish half, on the right, is the left eye's view: the load below passes cross_eyed as
    // false, so only the descriptor can bring it to planes 0 to 2.
    halves(cv::Rect(32, 0, 32, 16)).setTo(reddish);
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", halves, encoded));
    QByteArray jps(reinterpret_cast<const char*>(encoded.data()), int(encoded.size()));
    // 8 + 2 + 4 = 14 bytes. Flags of 0 mean the left view does not come first.
    const QByteArray descriptor = QByteArray("_JPSJPS_", 8) + be16(4) + be32(0x00000001);
    // Inserted right after the 2-byte start marker. A segment's length counts its own two bytes,
    // hence 14 + 2 = 16.
    jps.insert(2, QByteArray("\xFF\xE3", 2) + be16(uint16_t(descriptor.size() + 2)) + descriptor);
    // The expected colours show which path was taken: preview.jpg gives reddish twice, since both
    // halves come from its flat first image and the bluish preview is left out.
    const struct {
        const char* name;
        QByteArray bytes;
        cv::Vec3i left, right;
    } rows[] = {
        {"stereo.jpg", stereo, reddish_rgb, bluish_rgb},            // an MPO named as a JPEG
        {"preview.jpg", with_thumbnail, reddish_rgb, reddish_rgb},  // halves of the photo
        {"views.mpo", jps, reddish_rgb, bluish_rgb},                // a JPS named as an MPO
    };
    for (const auto& r : rows) {
        const QString path = dir.filePath(r.name);
        ASSERT_TRUE(write_bytes(path, r.bytes)) << r.name;
        image_plane planes[6];
        QByteArray exif[2];
        pair_load_failure failure;
        ASSERT_TRUE(load_one_file_planes(path, false, false, planes, exif, &failure))
            << r.name << ": " << failure.why.english().toStdString();
        EXPECT_TRUE(near(colour_of(planes), r.left)) << r.name << ": left " << colour_of(planes);
        EXPECT_TRUE(near(colour_of(planes + 3), r.right)) << r.name << ": right " << colour_of(planes + 3);
    }
}

TEST(image_files, a_bigtiff_is_read_as_a_tiff)
{
    // A 2 x 1 BigTIFF (64-bit offsets) of three distinct channel values, written by hand.
    QByteArray file("II\x2B\0\x08\0\0\0", 8);
    // Lowest byte first: le(258, 2) gives 02 01.
    auto le = [](quint64 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The tags stand in ascending order, as TIFF requires. Values that fit into 8 bytes are held
    // in the entry itself: the three bit depths of tag 258 are 16-bit eights packed side by side.
    const struct {
        quint16 tag, type;
        quint64 count, value;
    } entries[] = {
        {256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 3, 0x0008000800080000ull >> 16},
        {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 16, 1, 0},
        {277, 3, 1, 3}, {278, 3, 1, 1}, {279, 16, 1, 6},
        {284, 3, 1, 1},
    };
    const quint64 directory = 16, count = sizeof(entries) / sizeof(entries[0]);
    // The samples follow the directory: 16 for the header, 8 for the count, 10 entries of 20 bytes
    // and 8 for the next directory's offset make 232. Adding an entry moves this by itself.
    const quint64 data_at = directory + 8 + count * 20 + 8;
    file += le(directory, 8) + le(count, 8);
    // Each entry is 2 + 2 + 8 + 8 = 20 bytes. Tag 273, the place of the samples, has 0 in the
    // table and gets data_at here.
    for (const auto& e : entries)
        file += le(e.tag, 2) + le(e.type, 2) + le(e.count, 8) + le(e.tag == 273 ? data_at : e.value, 8);
    // An offset of 0 ends the chain of directories.
    file += le(0, 8);
    file += QByteArray("\x0a\x78\xf0\x14\x82\xc8", 6);  // red, green, blue of two samples
    QTemporaryDir dir;
    const QString path = dir.filePath("big.tif");
    ASSERT_TRUE(write_bytes(path, file));
    image_plane p[3];
    reason why;
    ASSERT_TRUE(load_image(path, &p[0], &p[1], &p[2], &why)) << why.english().toStdString();
    ASSERT_EQ(p[0].cols, 2);
    ASSERT_EQ(p[0].rows, 1);
    EXPECT_EQ(p[0].get(0, 0), 0x0a * 257);
    EXPECT_EQ(p[1].get(0, 0), 0x78 * 257);
    // Blue of the second sample is the last of the six bytes, so this check fails if the samples
    // are read from a wrong place or the channels are mixed up.
    EXPECT_EQ(p[2].get(0, 1), 0xc8 * 257);
}
