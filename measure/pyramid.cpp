#include "measure/pyramid.h"

#include "support/control_points.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool pyramid_level_size(int level, int width, int height, int* levelWidth, int* levelHeight)
{
    if (level < 0 || level > 3 || width < 1 || height < 1) return false;
    if (level == 0) {
        *levelWidth = width;
        *levelHeight = height;
    } else {
        const double f = level == 1 ? 0.5 : (level == 2 ? 0.25 : 0.125);
        *levelWidth = int(std::ceil(width * f));
        *levelHeight = int(std::ceil(height * f));
    }
    return *levelWidth >= 1 && *levelHeight >= 1;
}

bool build_pyramid_level(int level, const image_plane* loaded, const pyramid_arrays& p)
{
    const int w = loaded[0].cols, h = loaded[0].rows;
    if (w <= 0 || h <= 0) return false;
    for (int k = 1; k < 6; ++k)
        if (loaded[k].cols != w || loaded[k].rows != h) return false;
    const int rate = control_point::level_block_side(level);
    int lw = 0, lh = 0;
    if (!pyramid_level_size(level, w, h, &lw, &lh)) return false;
    if (level == 0) return true;  // read from the loaded planes themselves
    for (int image = 0; image < 2; ++image) {
        const int idx = level * 2 + image;
        sample_matrix<double>* real[4] = {&p.red_real[idx], &p.green_real[idx], &p.blue_real[idx], &p.gray_real[idx]};
        // Planes of the right size are filled again where they are: a fresh block of this size
        // would cost a page fault for every page of it (every sample is written below). A plane
        // that cannot be had is freed whole, so that no half-allocated one is taken for ready.
        for (auto* m : real) m->state = -1;
        for (auto* m : real)
            if (!m->ReAlloc(lh, lw)) {
                m->free();
                return false;
            }
    }
    for (int image = 0; image < 2; ++image)
        if (!fill_pyramid_level(image, level, rate, lh, lw, loaded, p)) return false;
    return true;
}

bool fill_pyramid_level(int image, int level, int rate, int height, int width, const image_plane* loaded,
                        const pyramid_arrays& p)
{
    if (image < 0 || image > 1 || level < 1 || level > 3 || rate < 1) return false;
    const image_plane& R = loaded[image * 3];
    const image_plane& G = loaded[image * 3 + 1];
    const image_plane& B = loaded[image * 3 + 2];
    const int wi = R.cols, hi = R.rows;
    if (wi <= 0 || hi <= 0 || G.cols != wi || B.cols != wi || G.rows != hi || B.rows != hi) return false;
    const int idx = level * 2 + image;
    sample_matrix<double>&rr = p.red_real[idx], &gr = p.green_real[idx], &br = p.blue_real[idx], &yr = p.gray_real[idx];
    for (const auto* m : {&rr, &gr, &br, &yr})
        if (m->rows != height || m->cols != width) return false;

    // Sums of whole integers stay exact in double, so the means equal those of a direct
    // per-block summation; gray is formed from the channel sums (the same value, as the
    // weights are linear).
#pragma omp parallel
    {
        const size_t n_cols = size_t(width);
        std::vector<double> sr(n_cols), sg(n_cols), sb(n_cols);
#pragma omp for schedule(static)
        for (int r = 0; r < height; ++r) {
            const int y0 = r * rate, y1 = std::min(y0 + rate, hi);
            std::fill(sr.begin(), sr.end(), 0.0);
            std::fill(sg.begin(), sg.end(), 0.0);
            std::fill(sb.begin(), sb.end(), 0.0);
            for (int y = y0; y < y1; ++y) {
                const unsigned short* pr = R.rowIndex[y];
                const unsigned short* pg = G.rowIndex[y];
                const unsigned short* pb = B.rowIndex[y];
                if (rate == 1) {
                    for (int c = 0; c < width; ++c) {
                        sr[size_t(c)] += pr[c];
                        sg[size_t(c)] += pg[c];
                        sb[size_t(c)] += pb[c];
                    }
                    continue;
                }
                for (int c = 0; c < width; ++c) {
                    const int x0 = c * rate, x1 = std::min(x0 + rate, wi);
                    unsigned a = 0, g = 0, b = 0;
                    for (int x = x0; x < x1; ++x) {
                        a += pr[x];
                        g += pg[x];
                        b += pb[x];
                    }
                    sr[size_t(c)] += a;
                    sg[size_t(c)] += g;
                    sb[size_t(c)] += b;
                }
            }
            const int rows_in = y1 - y0;
            for (int c = 0; c < width; ++c) {
                const int cols_in = std::min(c * rate + rate, wi) - c * rate;
                const double n = double(rows_in) * cols_in;
                const double mr = sr[size_t(c)] / n, mg = sg[size_t(c)] / n, mb = sb[size_t(c)] / n;
                const double my = (0.587 * sg[size_t(c)] + 0.299 * sr[size_t(c)] + 0.114 * sb[size_t(c)]) / n;
                rr.rowIndex[r][c] = mr;
                gr.rowIndex[r][c] = mg;
                br.rowIndex[r][c] = mb;
                yr.rowIndex[r][c] = my;
            }
        }
    }
    rr.state = gr.state = br.state = yr.state = 0;
    return true;
}

bool pyramid_store::build(const image_plane* planes, int finest, int coarsest)
{
    loaded = planes;
    for (int level = finest; level <= coarsest; ++level)
        if (!build_pyramid_level(level, planes, arrays())) return false;
    return true;
}

void pyramid_store::release()
{
    for (int i = 0; i < 8; ++i)
        for (auto* m : {&red_real[i], &green_real[i], &blue_real[i], &gray_real[i]}) {
            m->free();
            m->state = -1;
        }
    loaded = nullptr;
}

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
    const sample_matrix<double>* all[4] = {p.red_real, p.green_real, p.blue_real, p.gray_real};
    out.held = &all[plane][level * 2 + image];
    out.rows = out.held->rows;
    out.cols = out.held->cols;
    return out;
}

void real_plane::copy_row(int y, int x, int n, double* out) const
{
    if (held) {
        std::copy_n(held->rowIndex[y] + x, n, out);
        return;
    }
    if (plane < 3) {
        const unsigned short* in = samples[plane]->rowIndex[y] + x;
        for (int i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    const unsigned short* r = samples[0]->rowIndex[y] + x;
    const unsigned short* g = samples[1]->rowIndex[y] + x;
    const unsigned short* b = samples[2]->rowIndex[y] + x;
    for (int i = 0; i < n; ++i) out[i] = gray_of_sample(r[i], g[i], b[i]);
}

double real_plane::at(int y, int x) const
{
    double v;
    copy_row(y, x, 1, &v);
    return v;
}
