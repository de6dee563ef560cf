#pragma once
// JPEG files as containers: their marker segments, the EXIF segment, and the multi-picture
// object (MPO) of stereo cameras: JPEG images one after the other, the first of which holds
// an index of them all (the MP index, in an APP2 segment named "MPF") and each of which may
// describe itself (its MP attributes, in an APP2 segment of its own).
//
// Every offset and size read from a file is untrusted: each is checked against the bytes at
// hand before anything is read through it.
#include "support/reason.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// A JPEG marker segment: marker (0xE1 for APP1 ...) and payload (without the length field).
struct jpeg_segment {
    unsigned char marker;
    QByteArray payload;
};

// One image of an MPO file: where its bytes are (from its start of image to its end of
// image) and what the index says of it.
struct mpo_image {
    size_t offset = 0, size = 0;
    uint32_t attribute = 0;  // flags and type code of the MP entry
    uint32_t viewpoint = 0;  // its MP individual number (views count from the left), 0 when not given
};

// The two views of an MPO file held in data: the first two images of its MP index that are
// not thumbnails, left then right. The order is the index's, unless both views are images of
// the multi-frame disparity type whose MP attributes number them the other way. False, with
// the reason in *why, for a file that does not start as a JPEG, has no MP index or a damaged
// one, holds fewer than two views, or whose index places a view outside the file, at bytes
// that are no image, or beyond the end of a file cut short.
bool read_mpo_views(const unsigned char* data, size_t size, mpo_image views[2], reason* why);

// The bytes of the JPEG image in data up to its end of image, checked: false when no end of
// image follows the last start of scan (the image is cut short). Markers cannot occur inside
// the coded data (0xFF is stuffed there), so this needs no decoding.
bool jpeg_has_end(const unsigned char* data, size_t size);

// True when the JPEG in data has an MP index that lists two images or more of the stereo
// (multi-frame disparity) type: an MPO file of a stereo camera, whatever its name. A photo
// whose index lists only a thumbnail or a gain map is not one. Nothing is decoded.
bool jpeg_indexes_stereo_views(const unsigned char* data, size_t size);
// True when the JPEG in data has a JPS descriptor (an APP3 segment named "_JPSJPS_").
bool jpeg_has_jps_descriptor(const unsigned char* data, size_t size);

// What a JPS descriptor says of the image: a stereo one, how its views are laid out
// (side_by_side, else over and under, interleaved or an anaglyph, which are not read here),
// which view comes first (left_first: the left view on the left or on top; without it the
// right one, cross-eyed, as JPS files are by convention) and whether the views are squeezed
// to half their width or height.
struct jps_descriptor {
    bool stereo = true;
    enum layout_kind { interleaved = 1, side_by_side = 2, over_under = 3, anaglyph = 4 } layout = side_by_side;
    bool left_first = false;
    bool half_width = false, half_height = false;
};
// The descriptor of the JPEG in data; false where it has none, or one too short to read.
bool read_jps_descriptor(const unsigned char* data, size_t size, jps_descriptor* descriptor);
// The APP3 segment of a stereo, full-size descriptor of views side by side, cross-eyed or
// parallel (left_first), as JPS files carry it.
jpeg_segment jps_descriptor_segment(bool left_first);

// The width and height of the JPEG image in data, from its frame header (the first start of
// frame among its marker segments), without decoding anything; false where the segments run
// out, or a scan starts, before a frame header is found.
bool jpeg_frame_size(const unsigned char* data, size_t size, int* width, int* height);

// The encoded JPEG with the segments put right after its start of image, and the encoder's
// JFIF segment (APP0) left out, as EXIF and MPO files have it; the JPEG as it is without
// segments. False for bytes that do not start as a JPEG or a payload too large for a segment.
bool jpeg_with_segments(const std::vector<unsigned char>& jpeg, const std::vector<jpeg_segment>& segments,
                        std::vector<unsigned char>* out);
// The APP1 segment of EXIF in its binary form (a TIFF header and its directories); false when
// it does not fit in a segment.
bool exif_segment(const QByteArray& exif, jpeg_segment* segment);

// An MPO file of two JPEG images, the left view first (the representative image) and the
// right one, both of the multi-frame disparity type, numbered 1 and 2 from the left. Each
// image takes the EXIF given for it (none where empty) before its MP segment. The bytes are
// the pieces to write one after the other. False for a JPEG that does not start as one, or
// an EXIF too large for a segment.
bool assemble_mpo(const std::vector<unsigned char>& left, const std::vector<unsigned char>& right,
                  const QByteArray& left_exif, const QByteArray& right_exif,
                  std::vector<std::vector<unsigned char>>* pieces);
