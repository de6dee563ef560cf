#pragma once
// RGB PNG encoding (16 or 8 bits per sample) that uses every core: the rows are cut into bands, each band is
// filtered and deflated on its own, and the pieces are joined into one zlib stream (each
// band but the last ends on a byte boundary with a sync flush, as parallel gzip tools do).
// Any PNG reader decodes the result to exactly the samples given. Filter (Sub), level
// (fastest) and strategy (run lengths) are those of OpenCV's PNG writer, so the files are of
// about the same size, only made faster.
#include "support/image_plane.h"

#include <cstddef>
#include <functional>
#include <vector>

// A whole chunk: length, type, data, and the CRC of type and data.
std::vector<unsigned char> png_chunk(const char type[4], const unsigned char* data, size_t size);

// The file's bytes as pieces to be written one after the other, with bits (16, or 8: each
// sample the nearest 8-bit level of the 16-bit one) per sample. False when memory or the
// compressor fails; the planes must be of equal, non-empty size.
// The first piece holds the signature and the header chunk, so that a chunk that must come
// before the image data can be appended to it.
bool encode_png(const image_plane& red, const image_plane& green, const image_plane& blue,
                std::vector<std::vector<unsigned char>>* pieces, int rows_per_band = 0, int bits = 16);

// Receives the bytes of a file in order, piece after piece; false stops the encoding.
using png_sink = std::function<bool(const unsigned char* data, size_t size)>;
// The same file handed to the sink as it is made: the signature with the header chunk first
// (a chunk that must come before the image data may follow it), then each band's data as the
// bands before it are handed, then the end. Only a band per worker is held at a time. False
// when memory, the compressor or the sink fails.
bool encode_png_stream(const image_plane& red, const image_plane& green, const image_plane& blue, const png_sink& sink,
                       int rows_per_band = 0, int bits = 16);
