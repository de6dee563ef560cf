#pragma once
// The EXIF of a photo, carried into the images written from it (through exiv2).
//
// It is kept as EXIF in its binary form: a TIFF header and its directories (little-endian),
// as an APP1 segment holds it after "Exif\0\0" and a PNG eXIf chunk holds it as it is. What
// is kept describes the photo: the camera, the exposure, the dates, the place (GPS), the
// author. Maker notes, the thumbnail and the tags that describe how the photo's own file laid
// out its samples are left out; they would be wrong or dead weight in an image made from it.
#include "support/reason.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

// The EXIF of the image file at path; empty when it has none or it cannot be read (a photo
// loads all the same).
QByteArray read_photo_exif(const QString& path);
// The same for an image file held in memory (a view of an MPO file).
QByteArray read_photo_exif(const unsigned char* data, size_t size);

// The EXIF for an image of width x height made from the photo's samples: its orientation is
// normal (the samples were turned upright when they were read) and its pixel dimensions are
// those of the image. A JPEG's (jpeg) also says where its chroma samples sit: centred, as the
// encoder places them, which EXIF requires of every JPEG. Empty for an empty exif.
// With a thumbnail (a small JPEG of the image, as cameras keep in their EXIF), it is the EXIF's
// thumbnail; the photo's own never is (it shows the photo, not the image made from it).
QByteArray exif_for_image(const QByteArray& exif, int width, int height, bool jpeg = false,
                          const std::vector<unsigned char>& thumbnail = {});

// Puts exif into the encoded TIFF file held in tiff (its samples stay as they are). False,
// with the reason in *why, when the library cannot: tiff is unchanged then, or empty when
// memory ran out once the library had made the new file.
bool put_exif_into_tiff(std::vector<unsigned char>* tiff, const QByteArray& exif, reason* why);
