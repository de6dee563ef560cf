#pragma once
// What an image file's first bytes tell before any decoder sees it: whether it is of a format
// the program reads, its width and height, and a TIFF's compression.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>

// Width and height from the file's header, without decoding it; false when the header
// cannot be read that way or the path is not a supported image file.
bool image_file_size(const QString& path, int* width, int* height);
// True for a regular file that starts with the signature of JPEG, PNG, TIFF, BMP or WebP,
// the formats the program reads; no decoder sees any other file.
bool supported_image_file(const QString& path);

// The signature at the start of a file (its first 12 bytes or more) is that of a format the
// program reads.
bool supported_signature(const QByteArray& head);
// The compression of the first image of a TIFF file held in memory; 1 (none) where its first
// directory does not say (or cannot be read: the decoder then says why).
quint32 tiff_compression(const unsigned char* data, size_t size);
// The compressions of the TIFF files libtiff reads; OpenCV makes a black image of any other.
bool tiff_compression_known(quint32 code);
