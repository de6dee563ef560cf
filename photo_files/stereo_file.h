#pragma once
// A stereo pair held in one file: the MPO file of a stereo camera (its first two views),
// a JPS file (a JPEG of both views side by side, cross-eyed by convention: the right half is
// the left view), or any image of both views side by side, parallel or cross-eyed.
#include "photo_files/image_pair.h"

#include <QByteArray>
#include <QString>

enum class one_file_kind { mpo, jps, side_by_side };

// What a file holds, told by its name's suffix (.mpo, .jps, in any case); any other image
// holds both views side by side.
one_file_kind one_file_kind_of(const QString& path);
// True for the names of MPO and JPS files, which always hold a pair.
bool is_stereo_file_name(const QString& path);
// What a file holds, told by its content where that tells (an MP index of stereo views makes
// an MPO file, a JPS descriptor a JPS file, whatever the name), else by its name as
// one_file_kind_of.
one_file_kind one_file_kind_of_content(const QString& path);

// Loads both views of the file (of the kind its content tells, one_file_kind_of_content) into six planes (image * 3 +
// plane; 0 left, 1 right) brought to one size as a pair of files is, and the EXIF of each view (of its own image in an
// MPO file, the file's otherwise; empty where there is none). A side-by-side image has its left view on the right with
// cross_eyed; a JPS file always has. swapped takes the views the other way round. On false the planes are empty and
// failure names the file and says why: for a damaged or unusual MPO file, which of its images is missing, cut short or
// misplaced.
// A JPS file with a descriptor (read_jps_descriptor) is read as it says: its views parallel
// or cross-eyed, squeezed to half their width or not; a JPS file whose descriptor lays out its
// views otherwise is refused. Without a descriptor, a JPS file is cross-eyed and any side-by-
// side image is read with half_width as asked. *order (where given) tells whether the file
// says which view is the left one (an MPO file, a JPS descriptor) or that is the convention's
// or the settings' guess.
struct one_file_order {
    bool told = false;      // by the file itself
    bool squeezed = false;  // the views were stretched back from half their width
};
bool load_one_file_planes(const QString& path, bool cross_eyed, bool swapped, image_plane* planes, QByteArray exif[2],
                          pair_load_failure* failure, bool half_width = false, one_file_order* order = nullptr);
