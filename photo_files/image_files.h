#pragma once
// Image files as three 16-bit planes (red, green, blue; samples 0..65535).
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

// How images are encoded: the bits per sample of PNG and TIFF files (16, or 8 rounded from the
// 16-bit samples), and the quality and colour resolution (4:4:4 where full_chroma, else
// 4:2:0) of JPEG files.
struct encode_options {
    int bits = 16;
    int jpeg_quality = 95;
    bool jpeg_full_chroma = false;
};

// True when every sample of the planes is an 8-bit level as load_image scales one (a multiple
// of 257): the photos they were read from held 8 bits a sample. The first sample that is not
// ends the look, so a 16-bit photo tells at once.
bool planes_hold_8_bit_samples(const image_plane* planes, int count);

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

// Width and height from the file's header, without decoding it; false when the header
// cannot be read that way or the path is not a supported image file.
bool image_file_size(const QString& path, int* width, int* height);
// True for a regular file that starts with the signature of JPEG, PNG, TIFF, BMP or WebP,
// the formats the program reads; no decoder sees any other file.
bool supported_image_file(const QString& path);

// File-dialog filter of the formats that can be read (for_open: with the stereo files, and an
// entry for one image holding both views side by side) or written, PNG and TIFF named by the
// bits they are written with (16, 8, or 0 where that follows the photos).
QString image_file_filter(bool for_open, int bits = 16);
// The entry (counted from 0 in the ";;" list) of image_file_filter(true) under which one image
// is opened as both views side by side.
constexpr int side_by_side_filter_entry = 2;

// Bytes the program keeps for a loaded pair of width x height: the loaded and the prepared
// rectified planes of both images and the four pyramid levels (rounded and real planes).
double pair_memory_need(int width, int height);
// Physical memory of the machine in bytes (0 when unknown).
double physical_memory();

// Tunes the memory allocator for work on large images, once at program start: blocks of up
// to 32 MiB come from the heap and freed memory is handed back to the system only beyond
// 256 MiB. Image planes are larger and still go back at once; the many medium-sized working
// buffers of matching and warping (OpenCV's among them) are then reused instead of being
// returned and faulted in again on every call.
void tune_allocator_for_images();
// Gives the freed memory of the heap back to the system (after a large passing need).
void trim_heap();
