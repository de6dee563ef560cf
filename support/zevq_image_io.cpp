/*
 * Loads and saves images as three separate 16-bit planes, and answers questions about image files
 * and memory. Loading goes from checks on the file through its signature and a truncation test to
 * the OpenCV decoder, then splits the result into planes. Saving interleaves the planes again,
 * writes them under a temporary name and renames that file into place. Both return false on
 * failure, with the reason in why unless it is null.
 */
#include "support/zevq_image_io.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

bool fail(QString* why, const QString& text)
{
    if (why) *why = text;
    return false;
}

// Splits an interleaved BGR(A) or grey image into the three planes, widening 8-bit samples.
template <typename T>
void split_planes(const cv::Mat& image, zevq_ImageMatrix* red, zevq_ImageMatrix* green, zevq_ImageMatrix* blue,
                  unsigned scale)
{
    // Each row is written by one thread only, so the loop needs no locking.
    const int channels = image.channels();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.rows; ++y) {
        const T* in = image.ptr<T>(y);
        unsigned short* r = red->rowIndex[y];
        unsigned short* g = green->rowIndex[y];
        unsigned short* b = blue->rowIndex[y];
        if (channels == 1) {
            for (int x = 0; x < image.cols; ++x) r[x] = g[x] = b[x] = (unsigned short)(in[x] * scale);
        } else {
            // OpenCV orders colour samples blue, green, red. Stepping by the channel count passes
            // over a fourth sample, so alpha is dropped.
            for (int x = 0; x < image.cols; ++x, in += channels) {
                b[x] = (unsigned short)(in[0] * scale);
                g[x] = (unsigned short)(in[1] * scale);
                r[x] = (unsigned short)(in[2] * scale);
            }
        }
    }
}

// OpenCV decodes a JPEG that ends early with a grey lower part and only a warning; the
// image data must be followed by its end marker. Markers cannot occur inside the coded
// data (0xFF is stuffed there), so the last start-of-scan must have an end-of-image after it.
bool jpeg_is_cut_short(QFile& file)
{
    const qint64 size = file.size();
    const uchar* bytes = file.map(0, size);
    // A file that cannot be mapped counts as complete and is left to the decoder.
    if (!bytes) return false;
    // fromRawData does not copy, so data may be used only until unmap. Its length is an int, hence
    // the size limit in the caller.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), int(size));
    bool cut = false;
    if (data.startsWith("\xff\xd8")) {
        const int last_scan = data.lastIndexOf("\xff\xda");
        const int last_end = data.lastIndexOf("\xff\xd9");
        // With the last scan at byte 600, an end marker at 9000 means complete. If the last one is
        // at 400, as an embedded thumbnail could leave it, the main image was cut.
        cut = last_end < 0 || last_end < last_scan;
    }
    file.unmap(const_cast<uchar*>(bytes));
    return cut;
}

// The signature at the start of the file, for the formats the program reads.
bool has_supported_signature(QFile& file)
{
    // Twelve bytes reach the WEBP tag at offset 8, and peek does not move the read position. The
    // TIFF signatures need explicit lengths because they contain a NUL, where a plain literal
    // would end.
    const QByteArray head = file.peek(12);
    return head.startsWith("\xff\xd8\xff") ||                                                     // JPEG
           head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) ||                                 // PNG
           head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||  // TIFF
           head.startsWith("BM") ||                                                               // BMP
           (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");                                 // WebP
}

}  // namespace

bool supportedImageFile_ZI(const QString& path)
{
    if (!isRegularFile_ZI(path)) return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && has_supported_signature(file);
}

bool zevLoadImage_ZI(const QString& path, zevq_ImageMatrix* red, zevq_ImageMatrix* green, zevq_ImageMatrix* blue,
                     QString* why)
{
    // Freed before the checks, so a failed load does not leave the previous image behind.
    red->free();
    green->free();
    blue->free();
    const QFileInfo info(path);
    if (!info.exists()) return fail(why, QStringLiteral("The file does not exist."));
    if (!info.isFile() || !isRegularFile_ZI(path)) return fail(why, QStringLiteral("This is not a file."));
    if (!info.isReadable()) return fail(why, QStringLiteral("The file cannot be read (no permission)."));
    if (info.size() == 0) return fail(why, QStringLiteral("The file is empty."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(why, QStringLiteral("The file cannot be opened."));
    // Only the decoders of the formats the program lists may see a file: others (and some of
    // these on damaged input elsewhere) can abort the whole process.
    if (!has_supported_signature(file))
        return fail(why, QStringLiteral("This is not a JPEG, PNG, TIFF, BMP or WebP file."));
    if (info.size() < (qint64(1) << 31) && jpeg_is_cut_short(file))
        return fail(why, QStringLiteral("The JPEG file ends before its image data does (the file is cut short)."));
    file.close();
    cv::Mat image;
    try {
        // ANYDEPTH keeps 16-bit samples from being reduced to 8 bits, and ANYCOLOR lets a grey
        // file stay at one channel.
        image = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception& e) {
        return fail(why, QStringLiteral("The image could not be decoded: %1").arg(QString::fromStdString(e.what())));
    }
    // imread can also report failure by an empty matrix instead of an exception.
    if (image.empty())
        return fail(why, QStringLiteral("This is not an image file that can be read, or it is damaged."));
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4)
        return fail(why, QStringLiteral("Images with %1 channels are not supported.").arg(channels));
    if (image.depth() != CV_8U && image.depth() != CV_16U)
        return fail(why, QStringLiteral("Only images with 8 or 16 bits per sample are supported."));
    // A later allocation can fail after an earlier one succeeded, so all three planes are
    // released.
    if (!red->Alloc(image.rows, image.cols) || !green->Alloc(image.rows, image.cols) ||
        !blue->Alloc(image.rows, image.cols)) {
        red->free();
        green->free();
        blue->free();
        return fail(why, QStringLiteral("There is not enough memory for this image."));
    }
    // Factor 257 maps the 8-bit range exactly onto 16 bits: 0 stays 0, 128 becomes 32896 and 255
    // becomes 65535.
    if (image.depth() == CV_8U)
        split_planes<unsigned char>(image, red, green, blue, 257u);
    else
        split_planes<unsigned short>(image, red, green, blue, 1u);
    return true;
}

bool zevSaveImage_ZI(const QString& path, const zevq_ImageMatrix* red, const zevq_ImageMatrix* green,
                     const zevq_ImageMatrix* blue, QString* why)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool deep = suffix == "png" || suffix == "tif" || suffix == "tiff";
    const bool shallow = suffix == "jpg" || suffix == "jpeg" || suffix == "bmp" || suffix == "webp";
    if (!deep && !shallow) return fail(why, QStringLiteral("The name has no suffix of a format that can be written."));
    const int w = red->cols, h = red->rows;
    // Planes of unequal size are refused too, since the loop below indexes all three by red's
    // size.
    if (w <= 0 || h <= 0 || green->cols != w || blue->cols != w || green->rows != h || blue->rows != h)
        return fail(why, QStringLiteral("There is no image to write."));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) return fail(why, QStringLiteral("The folder cannot be written."));

    // The interleaved copy is kept between saves: a fresh block of this size would cost a page
    // fault for every page of it each time.
    thread_local cv::Mat kept;
    // create reallocates only when size or type changes and does not clear old contents, so the
    // loop must write every sample.
    kept.create(h, w, deep ? CV_16UC3 : CV_8UC3);
    // The threads must share this reference: naming the thread_local kept inside the parallel loop
    // would give each worker its own matrix.
    cv::Mat& image = kept;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const unsigned short* r = red->rowIndex[y];
        const unsigned short* g = green->rowIndex[y];
        const unsigned short* b = blue->rowIndex[y];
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
                // For example, 128 gives 0, 129 gives 1 and 65535 gives 65663 / 257 = 255. A level
                // v loaded as 257 * v comes back as v.
                out[0] = (unsigned char)((b[x] + 128u) / 257u);
                out[1] = (unsigned char)((g[x] + 128u) / 257u);
                out[2] = (unsigned char)((r[x] + 128u) / 257u);
            }
        }
    }
    // The temporary name keeps the suffix, which tells the codec the format.
    const QString temp = info.absolutePath() + "/." + info.completeBaseName() + ".epilune-" +
                         QString::number(quint64(QDateTime::currentMSecsSinceEpoch()), 36) + "-" +
                         QString::number(quint64(QCoreApplication::applicationPid())) + "." + info.suffix();
    // Lying in the target's folder, the temporary file can be renamed without crossing file
    // systems. The time and process number keep concurrent programs' names apart.
    const std::string temp_name = QFile::encodeName(temp).toStdString();
    bool written = false;
    QString reason = QStringLiteral("The file could not be written.");
    try {
        written = cv::imwrite(temp_name, image);
    } catch (const cv::Exception& e) {
        reason = QString::fromStdString(e.what());
    }
    if (!written) {
        std::remove(temp_name.c_str());
        return fail(why, reason);
    }
    // rename replaces an existing target in one step, so until then the old file stays intact.
    if (std::rename(temp_name.c_str(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        std::remove(temp_name.c_str());
        return fail(why, QStringLiteral("The file could not be put in place."));
    }
    return true;
}

bool sameFile_ZI(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // The canonical path of a missing file is empty, so two missing files are not the same.
    return !ca.isEmpty() && ca == cb;
}

bool isRegularFile_ZI(const QString& path)
{
    // stat, not open: opening a named pipe waits for a writer that never comes.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool imageFileSize_ZI(const QString& path, int* width, int* height)
{
    if (!supportedImageFile_ZI(path)) return false;
    QImageReader reader(path);
    // The reader takes the size without the pixels being loaded into planes; width and height stay
    // unchanged on failure.
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    *width = size.width();
    *height = size.height();
    return true;
}

QString imageFileFilter_ZI(bool forOpen)
{
    if (forOpen)
        return QStringLiteral(
            "Images (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp *.JPG *.JPEG *.PNG *.TIF *.TIFF *.BMP *.WEBP);;"
            "All Files (*)");
    // These are the suffixes zevSaveImage_ZI accepts.
    return QStringLiteral(
        "PNG 16-bit (*.png);;TIFF 16-bit (*.tif *.tiff);;JPEG (*.jpg *.jpeg);;BMP (*.bmp);;WebP (*.webp)");
}

void imageFileFilter_ZI(bool forOpen, QString& filter)
{
    filter = imageFileFilter_ZI(forOpen);
}

double pairMemoryNeed_ZI(int width, int height)
{
    // For 4000 x 3000, the planes take 24 * 12 million = 288 million bytes. The four levels hold
    // 15.9375 million pixels, at 80 bytes each 1275 million, so the total is 1563 million.
    const double pixels = double(width) * double(height);
    const double planes = 2.0 * 2 * 3 * 2.0 * pixels;  // loaded + rectified, 2 images, 3 planes, 2 bytes
    double levels = 0.0;
    for (int level = 0; level < 4; ++level) {
        const double f = 1.0 / (1 << level);
        levels += std::ceil(width * f) * std::ceil(height * f);
    }
    const double pyramids = 2.0 * levels * 4 * (2.0 + 8.0);  // 2 images, 4 planes, rounded + real
    return planes + pyramids;
}

double physicalMemory_ZI()
{
    // sysconf gives -1 when it cannot answer; the result 0 then means unknown.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

void tune_allocator_for_images()
{
#if defined(__GLIBC__)
    // Blocks below 32 MiB come from the heap instead of separate mappings, and up to 256 MiB free
    // at its top is kept, so repeated image buffers can reuse pages already faulted in.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
