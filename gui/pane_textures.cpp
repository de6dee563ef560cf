#include "gui/pane_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstdint>
#include <vector>

void pane_textures::init()
{
    texture[0] = texture[1] = 0;
    texture_valid[0] = texture_valid[1] = false;
    step[0] = step[1] = 1;
}

void pane_textures::init_texture()
{
    Delete();
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    texture[0] = names[0];
    texture[1] = names[1];
}

void pane_textures::Delete()
{
    for (int i = 0; i < 2; ++i) {
        if (texture[i]) {
            GLuint name = texture[i];
            glDeleteTextures(1, &name);
        }
        texture[i] = 0;
        texture_valid[i] = false;
        step[i] = 1;
    }
}

int max_rectangle_texture_size()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &size);
    while (glGetError() != GL_NO_ERROR) {
    }
    return size;
}

int preview_step(int width, int height, int preview_side)
{
    const int side = std::max(width, height);
    if (preview_side < 1 || side <= preview_side) return 1;
    return (side + preview_side - 1) / preview_side;
}

int texture_rows_per_part(int texel_width)
{
    return std::max(1, (1 << 21) / std::max(1, texel_width));
}

bool allocate_free_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                           const sample_matrix<unsigned short>& blue, reason* error, int step)
{
    auto fail = [error](const reason& why) {
        if (error) *error = why;
        return false;
    };
    const int w = red.cols, h = red.rows;
    if (w <= 0 || h <= 0) return fail(reason_id::image_empty);
    if (green.cols != w || green.rows != h || blue.cols != w || blue.rows != h) return fail(reason_id::planes_differ);
    const int limit = max_rectangle_texture_size();
    if (w > limit || h > limit)
        return fail(reason(reason_id::texture_too_large,
                           {QString::number(w), QString::number(h), QString::number(limit), QString::number(limit)}));
    step = std::max(1, step);
    const int tw = (w + step - 1) / step, th = (h + step - 1) / step;
    while (glGetError() != GL_NO_ERROR) {
    }
    // The screen shows 8 bits per channel, so the texture keeps 8: half the memory and the
    // upload time of 16-bit texels, the same colours on the screen.
    // Texels go up as B, G, R, X bytes: the layout the driver keeps, so it copies them as they are.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB8, tw, th, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    if (glGetError() != GL_NO_ERROR) return fail(reason_id::texture_failed);
    return true;
}

bool upload_texture_rows(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                         const sample_matrix<unsigned short>& blue, int step, int first, int rows)
{
    const int w = red.cols, h = red.rows;
    step = std::max(1, step);
    const int tw = (w + step - 1) / step;
    // Interleaved in strips, so that no second full-size copy of the image is made.
    const int strip = std::max(1, std::min(rows, texture_rows_per_part(tw) / 2));
    std::vector<std::uint32_t> buffer(size_t(strip) * size_t(tw));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int t0 = first; t0 < first + rows; t0 += strip) {
        const int n = std::min(strip, first + rows - t0);
        // On one thread: the window's thread uploads while a search or the pyramids hold every
        // core, and a team of threads would wait for the slowest of them at every strip.
        for (int r = 0; r < n; ++r) {
            std::uint32_t* out = buffer.data() + size_t(r) * size_t(tw);
            if (step == 1) {
                const unsigned short* pr = red.row_index[t0 + r];
                const unsigned short* pg = green.row_index[t0 + r];
                const unsigned short* pb = blue.row_index[t0 + r];
                for (int x = 0; x < w; ++x) out[x] = texel_of(pr[x], pg[x], pb[x]);
                continue;
            }
            // The sample at the middle of each block: as cheap as the preview must be, and no
            // coarser than what the screen shows of a full-resolution texture at that scale.
            const int y = std::min(h - 1, (t0 + r) * step + step / 2);
            const unsigned short* pr = red.row_index[y];
            const unsigned short* pg = green.row_index[y];
            const unsigned short* pb = blue.row_index[y];
            for (int tx = 0; tx < tw; ++tx) {
                const int x = std::min(w - 1, tx * step + step / 2);
                out[tx] = texel_of(pr[x], pg[x], pb[x]);
            }
        }
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, t0, tw, n, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer.data());
    }
    return glGetError() == GL_NO_ERROR;
}

bool create_free_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                         const sample_matrix<unsigned short>& blue, int flags, reason* error, int step)
{
    (void)flags;
    if (!allocate_free_texture(red, green, blue, error, step)) return false;
    step = std::max(1, step);
    const int th = (red.rows + step - 1) / step;
    if (!upload_texture_rows(red, green, blue, step, 0, th)) {
        if (error) *error = reason(reason_id::texture_upload_failed);
        return false;
    }
    return true;
}
