#pragma once
// Three 16-bit planes (red, green, blue; samples 0..65535) encoded and written as image files,
// with the EXIF of the photo they were made from.
#include "support/image_plane.h"
#include "support/reason.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

// How images are encoded: the bits per sample of PNG and TIFF files (16, or 8 rounded from the
// 16-bit samples), and the quality and colour resolution (4:4:4 where full_chroma, else
// 4:2:0) of JPEG files.
struct encode_options {
    int bits = 16;
    int jpeg_quality = 95;
    bool jpeg_full_chroma = false;
};

// Writes the three planes in the format of the name's suffix: PNG and TIFF keep 16 bits (or
// 8, as options say), JPEG, BMP and WebP get 8 bits rounded from the 16-bit samples. The file is encoded in
// memory and saved whole or not at all (see write_whole_file), so a failed save (a full disk
// among others: "The disk is full.") leaves any older file of that name untouched and no
// half-written file behind. With exif (a photo's, see photo_exif), JPEG, TIFF and PNG files
// hold it (PNG in an eXIf chunk), its orientation normal and its pixel dimensions the
// image's; without, the file is exactly what the encoder made. False, with the reason in *why
// when given, for a missing or unknown suffix, unequal or empty planes, or a folder that
// cannot be written.
bool save_image(const QString& path, const image_plane* red, const image_plane* green, const image_plane* blue,
                reason* why = nullptr, const QByteArray& exif = QByteArray(),
                const encode_options& options = encode_options());

// The file save_image would write, in memory, for format (a suffix: png, tif, jpg ...): the
// bytes are the pieces one after the other.
bool encode_image(const QString& format, const image_plane* red, const image_plane* green, const image_plane* blue,
                  const QByteArray& exif, std::vector<std::vector<unsigned char>>* pieces, reason* why = nullptr,
                  const encode_options& options = encode_options());
// The EXIF a JPEG image of the three planes holds, made from a photo's (see exif_for_image),
// with a thumbnail of the image (a JPEG of it at most 160 x 120, its aspect kept); empty for an
// empty photo_exif.
QByteArray jpeg_exif(const QByteArray& photo_exif, const image_plane* red, const image_plane* green,
                     const image_plane* blue);
// Saves encoded pieces whole or not at all under path (see write_whole_file).
bool save_pieces(const QString& path, const std::vector<std::vector<unsigned char>>& pieces, reason* why = nullptr);
// False, with the reason, unless the folder of path exists and can be written.
bool writable_folder_of(const QString& path, reason* why = nullptr);
