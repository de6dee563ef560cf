#include "measure/pyramid.h"

#include "support/zevq_fringe_tag.h"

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

bool build_pyramid_level(int level, const zevq_ImageMatrix* loaded, const pyramid_arrays& p)
{
    const int w = loaded[0].cols, h = loaded[0].rows;
    if (loaded[3].cols != w || loaded[3].rows != h || w <= 0 || h <= 0) return false;
    const int rate = zevq_FringeTag::resampleRateForPyramid(level);
    int lw = 0, lh = 0;
    if (!pyramid_level_size(level, w, h, &lw, &lh)) return false;
    for (int image = 0; image < 2; ++image) {
        const int idx = level * 2 + image;
        zevq_Matrix<unsigned short>* rounded[4] = {&p.red[idx], &p.green[idx], &p.blue[idx], &p.gray[idx]};
        zevq_Matrix<double>* real[4] = {&p.red_real[idx], &p.green_real[idx], &p.blue_real[idx], &p.gray_real[idx]};
        // Planes of the right size are filled again where they are: a fresh block of this size
        // would cost a page fault for every page of it (every sample is written below). A plane
        // that cannot be had is freed whole, so that no half-allocated one is taken for ready.
        for (auto* m : rounded) m->state = -1;
        for (auto* m : real) m->state = -1;
        for (auto* m : rounded)
            if (!m->ReAlloc(lh, lw)) {
                m->free();
                return false;
            }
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

bool fill_pyramid_level(int image, int level, int rate, int height, int width, const zevq_ImageMatrix* loaded,
                        const pyramid_arrays& p)
{
    if (image < 0 || image > 1 || level < 0 || level > 3 || rate < 1) return false;
    const zevq_ImageMatrix& R = loaded[image * 3];
    const zevq_ImageMatrix& G = loaded[image * 3 + 1];
    const zevq_ImageMatrix& B = loaded[image * 3 + 2];
    const int wi = R.cols, hi = R.rows;
    if (wi <= 0 || hi <= 0 || G.cols != wi || B.cols != wi || G.rows != hi || B.rows != hi) return false;
    const int idx = level * 2 + image;
    zevq_Matrix<unsigned short>&ro = p.red[idx], &go = p.green[idx], &bo = p.blue[idx], &yo = p.gray[idx];
    zevq_Matrix<double>&rr = p.red_real[idx], &gr = p.green_real[idx], &br = p.blue_real[idx], &yr = p.gray_real[idx];
    if (ro.rows != height || ro.cols != width) return false;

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
                ro.rowIndex[r][c] = (unsigned short)std::floor(mr + 0.5);
                go.rowIndex[r][c] = (unsigned short)std::floor(mg + 0.5);
                bo.rowIndex[r][c] = (unsigned short)std::floor(mb + 0.5);
                yo.rowIndex[r][c] = (unsigned short)std::floor(my + 0.5);
            }
        }
    }
    ro.state = go.state = bo.state = yo.state = 0;
    rr.state = gr.state = br.state = yr.state = 0;
    return true;
}

bool pyramid_store::build(const zevq_ImageMatrix* loaded)
{
    for (int level = 0; level < 4; ++level)
        if (!build_pyramid_level(level, loaded, arrays())) return false;
    return true;
}
