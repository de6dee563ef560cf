#pragma once
// GL rectangle textures of one pane: texture 0 holds the loaded image, texture 1 the
// rectified one. Every call needs the pane's GL context to be current.
#include "core/sample_matrix.h"
#include "support/reason.h"

#include <QString>
#include <cstdint>

class pane_textures {
public:
    uint32_t texture[2] = {0, 0};
    bool texture_valid[2] = {false, false};
    // Image samples per texel along each axis: 1 at full resolution, more for a preview.
    int step[2] = {1, 1};

    void init();          // forget the names (no GL call)
    void init_texture();  // create both names in the current context
    void Delete();        // delete both names in the current context
};

// Largest width and height of a rectangle texture in the current context.
int max_rectangle_texture_size();

// One texel as the texture keeps it (B, G, R, X bytes in memory, 0xXXRRGGBB as a word): each
// 16-bit sample at its nearest 8-bit level, (v + 128) / 257, as an 8-bit file is written. The
// division is a multiplication: 257 * 65281 = 2^24 + 1, and the product's error never reaches
// the next whole number for 16-bit samples.
inline std::uint32_t texel_of(unsigned short red, unsigned short green, unsigned short blue)
{
    const std::uint32_t r = ((red + 128u) * 65281u) >> 24, g = ((green + 128u) * 65281u) >> 24,
                        b = ((blue + 128u) * 65281u) >> 24;
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

// Uploads three 16-bit planes (row 0 = top image row = texel row 0) into the bound
// GL_TEXTURE_RECTANGLE with 8 bits per channel, as the screen shows them (texel_of). With
// step above 1 each texel is the sample at the middle of a step x step block (at the right and
// bottom edges the last sample within the image): a preview of a large image. False, with the reason
// in *error when given, if the planes differ in size, are empty, exceed the texture limit at
// full resolution or the upload fails.
bool create_free_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                         const sample_matrix<unsigned short>& blue, int flags, reason* error = nullptr, int step = 1);

// The same upload in parts, for an image too large to go up in one event-loop turn: the
// bound texture made (empty) for the planes' size at step, false as create_free_texture
// says; then texel rows [first, first + rows) filled from the planes.
bool allocate_free_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                           const sample_matrix<unsigned short>& blue, reason* error = nullptr, int step = 1);
bool upload_texture_rows(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                         const sample_matrix<unsigned short>& blue, int step, int first, int rows);
// Texel rows of a texture texel_width wide that go up in one part: a few megabytes, which
// a software renderer takes in a few milliseconds.
int texture_rows_per_part(int texel_width);

// Samples per texel of the preview of a width x height image: the smallest whole number that
// brings its long side within preview_side (1: small enough to be shown as it is).
int preview_step(int width, int height, int preview_side = 2048);
