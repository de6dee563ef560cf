#pragma once
// Image files as three 16-bit planes: reading and writing them (image_reading.h,
// image_writing.h), the file dialog's filter of their formats, and the memory a pair of them
// takes.
#include "photo_files/image_reading.h"
#include "photo_files/image_writing.h"

#include <QString>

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
