#include "photo_files/image_reading.h"

#include "photo_files/image_headers.h"
#include "photo_files/mpo_file.h"
#include "photo_files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

bool fail(reason* why, const reason& text)
{
    if (why) *why = text;
    return false;
}

// Splits columns x0..x0+width-1 of an interleaved BGR(A) or grey image into the three planes,
// widening 8-bit samples.
template <typename T>
void split_planes(const cv::Mat& image, int x0, image_plane* red, image_plane* green, image_plane* blue, unsigned scale)
{
    const int channels = image.channels(), width = red->cols;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.rows; ++y) {
        const T* in = image.ptr<T>(y) + size_t(x0) * size_t(channels);
        unsigned short* r = red->row_index[y];
        unsigned short* g = green->row_index[y];
        unsigned short* b = blue->row_index[y];
        if (channels == 1) {
            for (int x = 0; x < width; ++x) r[x] = g[x] = b[x] = (unsigned short)(in[x] * scale);
        } else {
            for (int x = 0; x < width; ++x, in += channels) {
                b[x] = (unsigned short)(in[0] * scale);
                g[x] = (unsigned short)(in[1] * scale);
                r[x] = (unsigned short)(in[2] * scale);
            }
        }
    }
}

std::function<void(const QString&)>& file_opened_hook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// That the image does not fit, with what it needs: width x height samples of bytes_per_sample
// bytes each (its three 16-bit planes take 6; decoding 8-bit colour before them, 3 more).
reason no_memory_for_image(int width, int height, int bytes_per_sample)
{
    const double mb = double(width) * double(height) * bytes_per_sample / (1024.0 * 1024.0);
    return reason(reason_id::image_memory_needed,
                  {QString::number(width), QString::number(height), QString::number(std::ceil(mb), 'f', 0)});
}

}  // namespace

namespace {

// Decoding with OpenCV, its failures as reasons; where the file's size is known, running out
// of memory says what the image needs.
bool decode_with(const std::function<cv::Mat()>& decoder, const std::function<bool(int*, int*)>& size, cv::Mat* image,
                 reason* why)
{
    try {
        *image = decoder();
    } catch (const cv::Exception& e) {
        int w = 0, h = 0;
        if (e.code == cv::Error::StsNoMem && size(&w, &h)) return fail(why, no_memory_for_image(w, h, 9));
        return fail(why, reason(reason_id::decode_failed, {QString::fromStdString(e.what())}));
    } catch (const std::bad_alloc&) {
        int w = 0, h = 0;
        if (size(&w, &h)) return fail(why, no_memory_for_image(w, h, 9));
        return fail(why, reason_id::image_memory);
    }
    if (image->empty()) return fail(why, reason_id::unreadable_image);
    const int channels = image->channels();
    if (channels != 1 && channels != 3 && channels != 4)
        return fail(why, reason(reason_id::channels, {QString::number(channels)}));
    if (image->depth() != CV_8U && image->depth() != CV_16U) return fail(why, reason_id::bit_depth);
    return true;
}

}  // namespace

bool readable_file(const QString& path, reason* why)
{
    const QFileInfo info(path);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ELOOP) return fail(why, reason_id::link_loop);
        if (errno == EACCES) return fail(why, reason_id::folder_no_permission);
        if (errno == ENAMETOOLONG) return fail(why, reason_id::name_too_long);
        return fail(why, reason_id::file_missing);
    }
    if (!S_ISREG(st.st_mode)) return fail(why, reason_id::not_a_file);
    if (!info.isReadable()) return fail(why, reason_id::no_read_permission);
    if (info.size() == 0) return fail(why, reason_id::file_empty);
    return true;
}

void set_file_opened_hook(std::function<void(const QString&)> hook)
{
    file_opened_hook() = std::move(hook);
}

bool read_whole_file(const QString& path, std::vector<unsigned char>* bytes, reason* why)
{
    if (!readable_file(path, why)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(why, reason_id::cannot_open);
    const qint64 size = file.size();
    if (file_opened_hook()) file_opened_hook()(path);
    try {
        bytes->resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return fail(why, reason_id::image_memory);
    }
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(bytes->data()) + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    if (done < size) {
        bytes->clear();
        return fail(why, reason_id::file_changed);
    }
    return true;
}

namespace {

// Decodes an image file held in memory, after the checks that keep every other file from a
// decoder; size: its width and height where they can be told (for the words of a failure).
bool decode_bytes(const unsigned char* data, size_t size, const std::function<bool(int*, int*)>& image_size,
                  cv::Mat* image, reason* why)
{
    // Only the decoders of the formats the program lists may see a file: others (and some of
    // these on damaged input elsewhere) can abort the whole process.
    const QByteArray head =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(std::min<size_t>(size, 12)));
    if (!supported_signature(head)) return fail(why, reason_id::not_an_image_format);
    // OpenCV decodes a JPEG that ends early with a grey lower part and only a warning; the
    // image data must be followed by its end marker.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8 && !jpeg_has_end(data, size))
        return fail(why, reason_id::jpeg_cut_short);
    if (head.startsWith("II") || head.startsWith("MM")) {
        const quint32 compression = tiff_compression(data, size);
        if (!tiff_compression_known(compression))
            return fail(why, reason(reason_id::tiff_compression, {QString::number(compression)}));
    }
    if (size > size_t(std::numeric_limits<int>::max())) return fail(why, reason_id::image_memory);
    const cv::Mat bytes(1, int(size), CV_8U, const_cast<unsigned char*>(data));
    return decode_with([&] { return cv::imdecode(bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR); }, image_size,
                       image, why);
}

// The orientation an EXIF segment of a JPEG gives its image: 1 where no segment names one, 0
// where that cannot be told for sure (a segment that cannot be read, or several of them).
int jpeg_orientation(const unsigned char* data, size_t size)
{
    int found = 1, segments = 0;
    for (size_t at = 2; at + 4 <= size && data[at] == 0xFF;) {
        const unsigned marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the image data begins: no EXIF after it
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return 0;
        const unsigned char* seg = data + at + 4;
        const size_t n = length - 2;
        if (marker == 0xE1 && n >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            if (++segments > 1) return 0;
            const unsigned char* tiff = seg + 6;
            const size_t tn = n - 6;
            if (tn < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M'))) return 0;
            const bool big = tiff[0] == 'M';
            auto number = [&](size_t p, int bytes) {
                size_t v = 0;
                for (int i = 0; i < bytes; ++i) v = v << 8 | tiff[p + size_t(big ? i : bytes - 1 - i)];
                return v;
            };
            const size_t ifd = number(4, 4);
            if (ifd + 2 > tn) return 0;
            const size_t count = number(ifd, 2);
            if (ifd + 2 + count * 12 > tn) return 0;
            for (size_t i = 0; i < count; ++i) {
                const size_t e = ifd + 2 + i * 12;
                if (number(e, 2) != 0x0112) continue;
                if (number(e + 2, 2) != 3 || number(e + 4, 4) != 1) return 0;
                found = int(number(e + 8, 2));
            }
        }
        at += 2 + length;
    }
    return found;
}

struct jpeg_errors {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

void jpeg_leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<jpeg_errors*>(info->err)->back, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Decodes a JPEG of one or three components whose orientation is normal straight into the
// planes, a few rows at a time, with the decoder and the settings OpenCV decodes it with: the
// same samples, without an interleaved image of the photo's size beside the planes. False
// where it leaves the file to OpenCV (any other JPEG, or one the decoder stops on: OpenCV
// then says why); the planes may then hold anything.
bool decode_jpeg_into_planes(const unsigned char* data, size_t size, image_plane* red, image_plane* green,
                             image_plane* blue)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF || !jpeg_has_end(data, size)) return false;
    if (jpeg_orientation(data, size) != 1) return false;
    jpeg_decompress_struct info{};
    jpeg_errors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_leave;
    errors.base.output_message = jpeg_quiet;
    // Nothing with a destructor lives between here and a jump back.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // A motion-JPEG frame without its Huffman tables is OpenCV's to complete.
    if ((info.num_components != 1 && info.num_components != 3) || !info.ac_huff_tbl_ptrs[0]) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = info.num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    const int w = int(info.output_width), h = int(info.output_height), channels = info.output_components;
    if (w <= 0 || h <= 0 || !red->alloc(h, w) || !green->alloc(h, w) || !blue->alloc(h, w)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                JDIMENSION(w * channels), info.rec_outbuf_height);
    while (info.output_scanline < info.output_height) {
        const int y0 = int(info.output_scanline);
        const int got = int(jpeg_read_scanlines(&info, rows, JDIMENSION(info.rec_outbuf_height)));
        for (int i = 0; i < got; ++i) {
            const unsigned char* in = rows[i];
            unsigned short* r = red->row_index[y0 + i];
            unsigned short* g = green->row_index[y0 + i];
            unsigned short* b = blue->row_index[y0 + i];
            if (channels == 1) {
                for (int x = 0; x < w; ++x) r[x] = g[x] = b[x] = (unsigned short)(in[x] * 257u);
            } else {
                for (int x = 0; x < w; ++x, in += 3) {
                    r[x] = (unsigned short)(in[0] * 257u);
                    g[x] = (unsigned short)(in[1] * 257u);
                    b[x] = (unsigned short)(in[2] * 257u);
                }
            }
        }
        if (got == 0) longjmp(errors.back, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Reads the image file at path whole into memory and decodes it from there.
bool read_image_file(const QString& path, cv::Mat* image, reason* why)
{
    std::vector<unsigned char> bytes;
    if (!read_whole_file(path, &bytes, why)) return false;
    return decode_bytes(
        bytes.data(), bytes.size(), [&](int* w, int* h) { return image_file_size(path, w, h); }, image, why);
}

// Columns x0..x0+width-1 of the decoded image into three planes.
bool planes_from_image(const cv::Mat& image, int x0, int width, image_plane* red, image_plane* green, image_plane* blue,
                       reason* why)
{
    if (!red->alloc(image.rows, width) || !green->alloc(image.rows, width) || !blue->alloc(image.rows, width)) {
        red->free();
        green->free();
        blue->free();
        return fail(why, no_memory_for_image(width, image.rows, 6));
    }
    if (image.depth() == CV_8U)
        split_planes<unsigned char>(image, x0, red, green, blue, 257u);
    else
        split_planes<unsigned short>(image, x0, red, green, blue, 1u);
    return true;
}

}  // namespace

bool load_image(const QString& path, image_plane* red, image_plane* green, image_plane* blue, reason* why)
{
    // Planes of the image's size are filled again where they are (a batch of photos of one
    // camera so takes no fresh memory from pair to pair); others are given back before the
    // decoder takes its own.
    int w = 0, h = 0;
    if (!image_file_size(path, &w, &h) || red->cols != w || red->rows != h) {
        red->free();
        green->free();
        blue->free();
    }
    std::vector<unsigned char> bytes;
    if (read_whole_file(path, &bytes, why)) {
        if (decode_jpeg_into_planes(bytes.data(), bytes.size(), red, green, blue)) return true;
        cv::Mat image;
        if (decode_bytes(
                bytes.data(), bytes.size(), [&](int* w, int* h) { return image_file_size(path, w, h); }, &image, why) &&
            planes_from_image(image, 0, image.cols, red, green, blue, why))
            return true;
    }
    red->free();
    green->free();
    blue->free();
    return false;
}

bool load_side_by_side(const QString& path, bool left_view_on_the_right, image_plane* planes, reason* why,
                       bool half_width)
{
    for (int k = 0; k < 6; ++k) planes[k].free();
    cv::Mat image;
    if (!read_image_file(path, &image, why)) return false;
    if (image.cols < 2) return fail(why, reason_id::side_by_side_narrow);
    // An odd middle column belongs to neither view.
    const int half = image.cols / 2, right_start = image.cols - half;
    const int starts[2] = {left_view_on_the_right ? right_start : 0, left_view_on_the_right ? 0 : right_start};
    for (int view = 0; view < 2; ++view) {
        image_plane* p = &planes[view * 3];
        bool made = false;
        if (half_width) {
            // A squeezed view is stretched back to twice its width on its own, so that no
            // sample of the other view reaches it.
            cv::Mat wide;
            try {
                cv::resize(image.colRange(starts[view], starts[view] + half), wide, cv::Size(2 * half, image.rows), 0,
                           0, cv::INTER_CUBIC);
            } catch (const cv::Exception&) {
                for (int k = 0; k < 6; ++k) planes[k].free();
                return fail(why, reason_id::image_memory);
            }
            made = planes_from_image(wide, 0, wide.cols, &p[0], &p[1], &p[2], why);
        } else {
            made = planes_from_image(image, starts[view], half, &p[0], &p[1], &p[2], why);
        }
        if (!made) {
            for (int k = 0; k < 6; ++k) planes[k].free();
            return false;
        }
    }
    return true;
}

bool decode_image(const unsigned char* data, size_t size, image_plane* red, image_plane* green, image_plane* blue,
                  reason* why)
{
    red->free();
    green->free();
    blue->free();
    if (decode_jpeg_into_planes(data, size, red, green, blue)) return true;
    cv::Mat image;
    return decode_bytes(
               data, size, [](int*, int*) { return false; }, &image, why) &&
           planes_from_image(image, 0, image.cols, red, green, blue, why);
}

bool planes_hold_8_bit_samples(const image_plane* planes, int count)
{
    // In runs of rows on every core; the first sample that is not a level ends every run.
    constexpr size_t run = size_t(1) << 16;
    bool deep = false;
    for (int k = 0; k < count && !deep; ++k) {
        const size_t n = size_t(planes[k].rows) * size_t(planes[k].cols);
        const unsigned short* v = planes[k].data();
        if (!v) continue;
        const long runs = long((n + run - 1) / run);
#pragma omp parallel for schedule(dynamic, 16)
        for (long r = 0; r < runs; ++r) {
            bool seen;
#pragma omp atomic read
            seen = deep;
            if (seen) continue;
            const size_t end = std::min(n, size_t(r + 1) * run);
            unsigned off = 0;
            for (size_t i = size_t(r) * run; i < end; ++i) off |= unsigned(v[i] % 257 != 0);
            if (off) {
#pragma omp atomic write
                deep = true;
            }
        }
    }
    return !deep;
}
