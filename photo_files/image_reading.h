#pragma once
// Image files read into three 16-bit planes (red, green, blue; samples 0..65535): the checks
// that keep any other file from a decoder, the decoders, and sizes told from headers alone.
#include "photo_files/image_headers.h"
#include "support/image_plane.h"
#include "support/reason.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

// Reads JPEG, PNG, TIFF, BMP and WebP (told by the file's signature, not its name; nothing
// else reaches a decoder), 8 or 16 bits per sample. 8-bit samples are scaled by 257 (255
// becomes 65535); a grey image gives three equal planes; alpha is dropped; EXIF orientation
// is applied. False, with the reason in
// *why when given, for a missing, unreadable or undecodable file; the planes are left empty.
bool load_image(const QString& path, image_plane* red, image_plane* green, image_plane* blue, reason* why = nullptr);

// False, with the reason (missing, a folder or device, no permission, empty ...), unless
// path leads to a regular file that can be read and is not empty.
bool readable_file(const QString& path, reason* why = nullptr);

// The whole file at path, read into memory of the program's own (never mapped, so that a file
// another program cuts short meanwhile cannot fault the process): false, with the reason,
// where readable_file refuses it, it cannot be read, there is no memory for it, or it became
// shorter while it was read.
bool read_whole_file(const QString& path, std::vector<unsigned char>* bytes, reason* why = nullptr);
// Called with the path once read_whole_file has opened a file and taken its size, before it
// reads it (null: nothing). For tests that change a file at that moment.
void set_file_opened_hook(std::function<void(const QString& path)> hook);

// Reads an image file that holds both views of a stereo pair side by side into six planes
// (image * 3 + plane, image 0 the left view): each view is half the width (an odd middle
// column belongs to neither); the left view is the left half, or the right half with
// left_view_on_the_right (cross-eyed). Views squeezed to half their width (half_width, as 3D
// TVs take them) are stretched back to twice it. False, with the reason, as load_image, and for
// an image narrower than two samples; the planes are left empty.
bool load_side_by_side(const QString& path, bool left_view_on_the_right, image_plane* planes, reason* why = nullptr,
                       bool half_width = false);

// Decodes an image file held in memory (one image of an MPO file) as load_image reads one.
bool decode_image(const unsigned char* data, size_t size, image_plane* red, image_plane* green, image_plane* blue,
                  reason* why = nullptr);

// True when every sample of the planes is an 8-bit level as load_image scales one (a multiple
// of 257): the photos they were read from held 8 bits a sample. The first sample that is not
// ends the look, so a 16-bit photo tells at once.
bool planes_hold_8_bit_samples(const image_plane* planes, int count);
