/*
 * Builds the coarser levels of an image pair as integer sums over square blocks of samples, and
 * reads any level back as rows of doubles. Filling stores undivided sums together with the block
 * side and the extent of the last row and column; the row reader needs those to turn sums into
 * means, so a level must be filled before it is read. Level 0 is not summed: its views point
 * straight at the loaded planes. Sums lie at index level * 2 + image, loaded planes at image * 3 +
 * colour.
 */
#include "measure/pyramid.h"

#include "pair_model/control_points.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Sizes round up, so a partial block at the right or bottom edge gets its own cell: width 1001 at
// level 2 gives 250.25, hence 251. The outputs stay untouched when the arguments are rejected.
bool pyramid_level_size(int level, int width, int height, int* level_width, int* level_height)
{
    if (level < 0 || level > 3 || width < 1 || height < 1) return false;
    if (level == 0) {
        *level_width = width;
        *level_height = height;
    } else {
        const double f = level == 1 ? 0.5 : (level == 2 ? 0.25 : 0.125);
        *level_width = int(std::ceil(width * f));
        *level_height = int(std::ceil(height * f));
    }
    return *level_width >= 1 && *level_height >= 1;
}

bool level_sums::allocate(int r, int c, bool narrow)
{
    // Reuse keeps the old cell values, so the caller must fill the level again. The cell width has
    // to match too, since the byte size depends on it.
    if (block && rows == r && cols == c && narrow_ == narrow) return true;
    free();
    if (r < 1 || c < 1) return false;
    const size_t cell = narrow ? sizeof(uint16_t) : sizeof(uint32_t);
    // One block holds the three colour planes. The flag written to large has to be kept with the
    // block, because releasing it needs the same flag.
    block = allocate_plane_block(size_t(3) * size_t(r) * size_t(c) * cell, &large);
    if (!block) return false;
    rows = r;
    cols = c;
    narrow_ = narrow;
    return true;
}

void level_sums::free()
{
    release_plane_block(block, large);
    block = nullptr;
    narrow_ = false;
    rows = cols = rate = last_rows = last_cols = 0;
}

// Pass eight_bit only when every sample is a multiple of 257; narrow cells divide by that and
// would otherwise lose the remainder.
bool build_pyramid_level(int level, const image_plane* loaded, const pyramid_arrays& p, bool eight_bit)
{
    const int w = loaded[0].cols, h = loaded[0].rows;
    if (w <= 0 || h <= 0) return false;
    for (int k = 1; k < 6; ++k)
        if (loaded[k].cols != w || loaded[k].rows != h) return false;
    int lw = 0, lh = 0;
    if (!pyramid_level_size(level, w, h, &lw, &lh)) return false;
    if (level == 0) return true;  // read from the loaded planes themselves
    if (!p.sums) return false;
    // A level of the right size is filled again where it is: a fresh block of this size would
    // cost a page fault for every page of it (every cell is written below).
    for (int image = 0; image < 2; ++image)
        if (!p.sums[level * 2 + image].allocate(lh, lw, eight_bit)) return false;
    // Filling starts only after both images have their cells. After a false return the level's
    // contents must not be read.
    for (int image = 0; image < 2; ++image)
        if (!fill_pyramid_level(image, level, loaded, &p.sums[level * 2 + image])) return false;
    return true;
}

namespace {

template <typename T>
struct sum_planes {
    T* p[3];
};

// The cell sums of one image into planes of T: a sum of 64 samples of 16 bits stays far below
// 2^32, and narrow planes take the sums of 8-bit levels (every sample a multiple of 257).
template <typename T>
void fill_sums(const image_plane& R, const image_plane& G, const image_plane& B, int rate, int width, int height,
               sum_planes<T> planes)
{
    const int wi = R.cols, hi = R.rows;
    // With 64 samples to a cell, a narrow sum reaches at most 64 * 255 = 16320 and fits 16 bits.
    constexpr uint32_t unit = sizeof(T) == sizeof(uint16_t) ? 257u : 1u;
#pragma omp parallel for schedule(static)
    // Each cell row reads its own band of image rows and writes only its own cells, so the threads
    // need no locking.
    for (int r = 0; r < height; ++r) {
        const int y0 = r * rate, y1 = std::min(y0 + rate, hi);
        T* sr = planes.p[0] + size_t(r) * size_t(width);
        T* sg = planes.p[1] + size_t(r) * size_t(width);
        T* sb = planes.p[2] + size_t(r) * size_t(width);
        // The block may still hold an earlier image's sums, and the loop below adds to what is
        // there.
        std::fill(sr, sr + width, T(0));
        std::fill(sg, sg + width, T(0));
        std::fill(sb, sb + width, T(0));
        for (int y = y0; y < y1; ++y) {
            const unsigned short* pr = R.row_index[y];
            const unsigned short* pg = G.row_index[y];
            const unsigned short* pb = B.row_index[y];
            for (int c = 0; c < width; ++c) {
                const int x0 = c * rate, x1 = std::min(x0 + rate, wi);
                uint32_t a = 0, g = 0, b = 0;
                for (int x = x0; x < x1; ++x) {
                    a += pr[x];
                    g += pg[x];
                    b += pb[x];
                }
                // Dividing each row's share separately loses nothing in narrow cells, as every
                // sample is a multiple of the unit.
                sr[c] = T(sr[c] + a / unit);
                sg[c] = T(sg[c] + g / unit);
                sb[c] = T(sb[c] + b / unit);
            }
        }
    }
}

// Row y of plane k of the sums from cell at on, n cells, each divided as a cell's sums held in
// double are (whole cells by whole, those of the last column by last).
template <typename T>
void sums_row(const T* const planes[3], int plane, size_t at, int inner, int n, double whole, double last, double* out)
{
    constexpr uint32_t unit = sizeof(T) == sizeof(uint16_t) ? 257u : 1u;
    // Brings narrow sums back to the 16-bit scale, so both cell widths yield the same values.
    const auto value = [](T v) { return double(uint32_t(v) * unit); };
    if (plane < 3) {
        const T* in = planes[plane] + at;
        for (int i = 0; i < inner; ++i) out[i] = value(in[i]) / whole;
        for (int i = std::max(inner, 0); i < n; ++i) out[i] = value(in[i]) / last;
        return;
    }
    // Gray has no stored plane: it is weighted from the three colour sums, then divided once.
    const T* r = planes[0] + at;
    const T* g = planes[1] + at;
    const T* b = planes[2] + at;
    for (int i = 0; i < inner; ++i) out[i] = (0.587 * value(g[i]) + 0.299 * value(r[i]) + 0.114 * value(b[i])) / whole;
    for (int i = std::max(inner, 0); i < n; ++i)
        out[i] = (0.587 * value(g[i]) + 0.299 * value(r[i]) + 0.114 * value(b[i])) / last;
}

}  // namespace

bool fill_pyramid_level(int image, int level, const image_plane* loaded, level_sums* out)
{
    if (image < 0 || image > 1 || level < 1 || level > 3 || !out || out->empty()) return false;
    const int rate = control_point::level_block_side(level);
    const image_plane& R = loaded[image * 3];
    const image_plane& G = loaded[image * 3 + 1];
    const image_plane& B = loaded[image * 3 + 2];
    const int wi = R.cols, hi = R.rows;
    if (wi <= 0 || hi <= 0 || G.cols != wi || B.cols != wi || G.rows != hi || B.rows != hi) return false;
    const int width = out->cols, height = out->rows;
    // The cells must already be allocated to the rounded-up size; nothing is resized here.
    if (width != (wi + rate - 1) / rate || height != (hi + rate - 1) / rate) return false;
    out->rate = rate;
    // Samples covered by the last column, from 1 to rate: 1001 columns at rate 4 make 251 cells,
    // the last covering 1001 - 250 * 4 = 1.
    out->last_cols = wi - (width - 1) * rate;
    out->last_rows = hi - (height - 1) * rate;
    if (out->narrow())
        fill_sums<uint16_t>(R, G, B, rate, width, height,
                            {{out->narrow_plane(0), out->narrow_plane(1), out->narrow_plane(2)}});
    else
        fill_sums<uint32_t>(R, G, B, rate, width, height,
                            {{out->wide_plane(0), out->wide_plane(1), out->wide_plane(2)}});
    return true;
}

// Only the pointer to the planes is kept, so they must outlive reads of level 0. A failure stops
// at that level and leaves the earlier ones built.
bool pyramid_store::build(const image_plane* planes, int finest, int coarsest, bool eight_bit)
{
    loaded = planes;
    for (int level = finest; level <= coarsest; ++level)
        if (!build_pyramid_level(level, planes, arrays(), eight_bit)) return false;
    return true;
}

void pyramid_store::release()
{
    for (int i = 0; i < 8; ++i) {
        for (auto* m : {&red_real[i], &green_real[i], &blue_real[i], &gray_real[i]}) {
            m->free();
            m->state = -1;
        }
        sums[i].free();
    }
    loaded = nullptr;
}

// The result is a view into the store or the loaded planes, usable only while they stay in place.
// Indices out of range give a default view.
real_plane pyramid_plane(const pyramid_arrays& p, int plane, int level, int image)
{
    real_plane out;
    if (plane < 0 || plane > 3 || level < 0 || level > 3 || image < 0 || image > 1) return out;
    out.plane = plane;
    // Without loaded planes, level 0 is held like the others (small patches searched alone).
    if (level == 0 && p.loaded) {
        for (int k = 0; k < 3; ++k) out.samples[k] = &p.loaded[image * 3 + k];
        out.rows = p.loaded[image * 3].rows;
        out.cols = p.loaded[image * 3].cols;
        return out;
    }
    // Filled sums take precedence over the matrices of doubles.
    if (level > 0 && p.sums && !p.sums[level * 2 + image].empty()) {
        out.sums = &p.sums[level * 2 + image];
        out.rows = out.sums->rows;
        out.cols = out.sums->cols;
        return out;
    }
    const sample_matrix<double>* all[4] = {p.red_real, p.green_real, p.blue_real, p.gray_real};
    out.held = &all[plane][level * 2 + image];
    out.rows = out.held->rows;
    out.cols = out.held->cols;
    return out;
}

// No bounds are checked: y must be a valid row and x + n must not exceed the columns.
void real_plane::copy_row(int y, int x, int n, double* out) const
{
    if (held) {
        std::copy_n(held->row_index[y] + x, n, out);
        return;
    }
    if (sums) {
        // The cell means, divided exactly as the sums of a cell's samples held in double are.
        const size_t at = size_t(y) * size_t(sums->cols) + size_t(x);
        // Edge cells are divided by the samples they really cover. At rate 4 with one row and one
        // column left over, inner cells divide by 16, edge cells by 4 and the corner by 1.
        const double rows_in = y + 1 == sums->rows ? sums->last_rows : sums->rate;
        const double whole = rows_in * sums->rate;
        const int inner = std::min(n, sums->cols - 1 - x);  // cells before the last column
        const double last = rows_in * sums->last_cols;
        if (sums->narrow()) {
            const uint16_t* planes[3] = {sums->narrow_plane(0), sums->narrow_plane(1), sums->narrow_plane(2)};
            sums_row(planes, plane, at, inner, n, whole, last, out);
        } else {
            const uint32_t* planes[3] = {sums->wide_plane(0), sums->wide_plane(1), sums->wide_plane(2)};
            sums_row(planes, plane, at, inner, n, whole, last, out);
        }
        return;
    }
    if (plane < 3) {
        const unsigned short* in = samples[plane]->row_index[y] + x;
        for (int i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    const unsigned short* r = samples[0]->row_index[y] + x;
    const unsigned short* g = samples[1]->row_index[y] + x;
    const unsigned short* b = samples[2]->row_index[y] + x;
    for (int i = 0; i < n; ++i) out[i] = gray_of_sample(r[i], g[i], b[i]);
}

// Picks the source anew for every value, so runs of samples are better read through copy_row.
double real_plane::at(int y, int x) const
{
    double v;
    copy_row(y, x, 1, &v);
    return v;
}
