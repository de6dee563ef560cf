#include "photo_files/image_headers.h"

#include "photo_files/mpo_file.h"
#include "support/file_names.h"

#include <QFile>
#include <cstring>

namespace {

// Width and height of the first image of a TIFF file, from its first directory.
bool tiff_size(QFile& file, int* width, int* height)
{
    const QByteArray head = file.read(8);
    // A BigTIFF's directories are laid out otherwise: its size is not known before decoding.
    if (head.size() < 8 || head[2] == 0x2B || head[3] == 0x2B) return false;
    const bool big_endian = head.startsWith("MM");
    auto number = [big_endian](const QByteArray& b, int at, int bytes) {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint32 byte = quint8(b[at + (big_endian ? i : bytes - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    };
    if (!file.seek(number(head, 4, 4))) return false;
    const QByteArray count_bytes = file.read(2);
    if (count_bytes.size() < 2) return false;
    const int count = int(number(count_bytes, 0, 2));
    const QByteArray entries = file.read(qint64(count) * 12);
    if (entries.size() < count * 12) return false;
    for (int i = 0; i < count; ++i) {
        const int at = i * 12;
        const quint32 tag = number(entries, at, 2), type = number(entries, at + 2, 2);
        // A SHORT value sits in the first two bytes of the value field, a LONG fills it.
        const quint32 value = type == 3 ? number(entries, at + 8, 2) : type == 4 ? number(entries, at + 8, 4) : 0;
        if (value > quint32(std::numeric_limits<int>::max())) return false;
        if (tag == 256) *width = int(value);
        if (tag == 257) *height = int(value);
    }
    return true;
}

// Width and height of a PNG, BMP or JPEG file from its header alone, reading at most its first
// MiB: a damaged file's lengths never make the probe read or hold more.
bool header_size(QFile& file, const QByteArray& head, int* width, int* height)
{
    auto byte = [&head](int at) { return quint32(quint8(head[at])); };
    if (head.startsWith("\x89PNG")) {
        // The header chunk comes first: its width and height follow its length and type.
        if (head.size() < 24 || head.mid(12, 4) != "IHDR") return false;
        const quint32 w = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
        const quint32 h = byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23);
        if (w > quint32(std::numeric_limits<int>::max()) || h > quint32(std::numeric_limits<int>::max())) return false;
        *width = int(w);
        *height = int(h);
        return true;
    }
    if (head.startsWith("BM")) {
        if (head.size() < 26) return false;
        const quint32 info = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
        if (info == 12) {  // the old core header: 16-bit sizes
            *width = int(byte(18) | byte(19) << 8);
            *height = int(byte(20) | byte(21) << 8);
            return true;
        }
        const qint32 w = qint32(byte(18) | byte(19) << 8 | byte(20) << 16 | byte(21) << 24);
        const qint32 h = qint32(byte(22) | byte(23) << 8 | byte(24) << 16 | byte(25) << 24);
        // A negative height is an image stored top row first.
        if (w <= 0 || h == 0 || h == std::numeric_limits<qint32>::min()) return false;
        *width = w;
        *height = h < 0 ? -h : h;
        return true;
    }
    if (!file.seek(0)) return false;
    const QByteArray start = file.read(qint64(1) << 20);
    return jpeg_frame_size(reinterpret_cast<const unsigned char*>(start.constData()), size_t(start.size()), width,
                           height);
}

// Width and height of a WebP file from its first chunk: lossy (VP8), lossless (VP8L) or
// extended (VP8X, the canvas).
bool webp_size(const QByteArray& head, int* width, int* height)
{
    if (head.size() < 30) return false;
    auto byte = [&head](int at) { return int(quint8(head[at])); };
    const QByteArray chunk = head.mid(12, 4);
    if (chunk == "VP8 " && byte(23) == 0x9d && byte(24) == 0x01 && byte(25) == 0x2a) {
        *width = (byte(26) | byte(27) << 8) & 0x3fff;
        *height = (byte(28) | byte(29) << 8) & 0x3fff;
        return true;
    }
    if (chunk == "VP8L" && byte(20) == 0x2f) {
        const quint32 bits =
            quint32(byte(21)) | quint32(byte(22)) << 8 | quint32(byte(23)) << 16 | quint32(byte(24)) << 24;
        *width = int(bits & 0x3fff) + 1;
        *height = int((bits >> 14) & 0x3fff) + 1;
        return true;
    }
    if (chunk == "VP8X") {
        *width = (byte(24) | byte(25) << 8 | byte(26) << 16) + 1;
        *height = (byte(27) | byte(28) << 8 | byte(29) << 16) + 1;
        return true;
    }
    return false;
}

bool has_supported_signature(QFile& file)
{
    return supported_signature(file.peek(12));
}

}  // namespace

// The compressions of the TIFF files libtiff reads; OpenCV makes a black image of any other.
bool tiff_compression_known(quint32 code)
{
    static const quint32 known[] = {1,     2,     3,     4,     5,     6,     7,     8,     32766, 32773,
                                    32809, 32909, 32946, 34661, 34676, 34677, 34887, 34925, 50000, 50001};
    return std::find(std::begin(known), std::end(known), code) != std::end(known);
}

// The compression of the first image of a TIFF file held in memory; 1 (none) where its first
// directory does not say (or cannot be read: the decoder then says why).
quint32 tiff_compression(const unsigned char* data, size_t size)
{
    // A BigTIFF's directories are laid out otherwise: its decoder says what it cannot read.
    if (size < 8 || data[2] == 0x2B || data[3] == 0x2B) return 1;
    const bool big_endian = data[0] == 'M';
    auto number = [&](size_t at, int bytes) -> quint32 {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | data[at + size_t(big_endian ? i : bytes - 1 - i)];
        return v;
    };
    const size_t directory = number(4, 4);
    if (directory > size - 2) return 1;
    const size_t count = number(directory, 2);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = directory + 2 + i * 12;
        if (at + 12 > size) break;
        if (number(at, 2) == 259) return number(at + 2, 2) == 3 ? number(at + 8, 2) : number(at + 8, 4);
    }
    return 1;
}

// The signature at the start of the file, for the formats the program reads.
bool supported_signature(const QByteArray& head)
{
    return head.startsWith("\xff\xd8\xff") ||                                                     // JPEG
           head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) ||                                 // PNG
           head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||  // TIFF
           head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)) ||  // BigTIFF
           head.startsWith("BM") ||                                                               // BMP
           (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");                                 // WebP
}

bool supported_image_file(const QString& path)
{
    if (!is_regular_file(path)) return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && has_supported_signature(file);
}

bool image_file_size(const QString& path, int* width, int* height)
{
    if (!supported_image_file(path)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.peek(32);
    int w = 0, h = 0;
    if (head.startsWith("II") || head.startsWith("MM")) {
        if (!tiff_size(file, &w, &h)) return false;
    } else if (head.startsWith("RIFF")) {
        if (!webp_size(head, &w, &h)) return false;
    } else if (!header_size(file, head, &w, &h)) {
        return false;
    }
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}
