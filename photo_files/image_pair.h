#pragma once
// Loading a stereo pair into six 16-bit planes (image * 3 + plane; image 0 left, 1 right),
// brought to one common size: the smaller image is expanded at the right and bottom with
// the mid-grey 32767.
#include "support/image_plane.h"
#include "support/reason.h"

#include <QString>

struct pair_load_failure {
    QString file;  // the file the failure concerns
    reason why;
};

// Left and right in the order the program uses: the name that sorts first is the left image.
void order_image_pair(const QString& first, const QString& second, QString* left, QString* right);

// Loads both files, refusing a pair whose planes and pyramids would not fit in the machine's
// memory (from the headers before decoding, and again from the decoded sizes). On false the
// planes are empty and failure says which file and why; the right image is not attempted
// when the left one fails.
bool load_pair_planes(const QString& left, const QString& right, image_plane* planes, pair_load_failure* failure);

// True, with the failure naming the file, when a pair of width x height would not fit in
// the machine's memory.
bool pair_too_large(int width, int height, const QString& name, pair_load_failure* failure);
// The smaller of the two images (planes 0-2, 3-5) expanded at the right and bottom with the
// mid-grey 32767 to the larger width and height of the two. False, with the failure naming
// name and what the image needs, when memory runs out: every plane is then given back.
bool expand_to_common_size(image_plane* planes, const QString& name, pair_load_failure* failure);
