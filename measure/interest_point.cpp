#include "measure/interest_point.h"

#include <algorithm>
#include <utility>

void sobel_gradients(const int32_t* g, int w, int h, int32_t* gx)
{
    std::fill(gx, gx + size_t(w) * size_t(h), 0);
    for (int r = 1; r + 1 < h; ++r) {
        const int32_t* up = g + size_t(r - 1) * w;
        const int32_t* mid = g + size_t(r) * w;
        const int32_t* down = g + size_t(r + 1) * w;
        int32_t* out = gx + size_t(r) * w;
        for (int c = 1; c + 1 < w; ++c)
            out[c] = 2 * (mid[c + 1] - mid[c - 1]) + up[c + 1] + down[c + 1] - up[c - 1] - down[c - 1];
    }
}

void gradient_energy(const int32_t* g, int w, int h, int32_t* score)
{
    std::vector<int32_t> gx(size_t(w) * size_t(h));
    sobel_gradients(g, w, h, gx.data());
    // Window sums of gx^2 from a summed-area table. The squares are whole numbers and their
    // sums stay far below 2^53, so these sums equal the ones added up in double precision
    // window by window, and so do the rounded means.
    const size_t W = size_t(w) + 1;
    std::vector<int64_t> table(W * (size_t(h) + 1), 0);
    for (int r = 0; r < h; ++r) {
        int64_t row = 0;
        for (int c = 0; c < w; ++c) {
            const int64_t v = gx[size_t(r) * w + c];
            row += v * v;
            table[(size_t(r) + 1) * W + size_t(c) + 1] = table[size_t(r) * W + size_t(c) + 1] + row;
        }
    }
    for (int r = 0; r < h; ++r) {
        const int y0 = std::max(0, r - 3), y1 = std::min(h - 1, r + 3);
        for (int c = 0; c < w; ++c) {
            const int x0 = std::max(0, c - 3), x1 = std::min(w - 1, c + 3);
            const int64_t sum = table[(size_t(y1) + 1) * W + size_t(x1) + 1] - table[size_t(y0) * W + size_t(x1) + 1] -
                                table[(size_t(y1) + 1) * W + size_t(x0)] + table[size_t(y0) * W + size_t(x0)];
            const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
            score[size_t(r) * w + c] = int32_t(double(sum) / n + 0.5);
        }
    }
}

// The quicksort, finishing only the segments that reach into the first `keep` places: a
// segment wholly behind them never moves an element in front of it, so those places end
// exactly as a complete sort leaves them.
static void sort_front_by_score(score_triple* t, int n, int keep)
{
    while (n > 1 && keep > 0) {
        std::swap(t[0], t[n / 2]);
        const int32_t pivot = t[0].score;
        int i = 0, j = n;
        for (;;) {
            do {
                --j;
            } while (t[j].score < pivot);
            do {
                ++i;
            } while (i < j && t[i].score > pivot);
            if (i >= j) break;
            std::swap(t[i], t[j]);
        }
        std::swap(t[0], t[j]);
        const int left = j, right = n - j - 1;
        if (left < right) {
            sort_front_by_score(t, left, keep);
            t += j + 1;
            keep -= j + 1;
            n = right;
        } else {
            sort_front_by_score(t + j + 1, right, keep - (j + 1));
            n = left;
        }
    }
}

void sort_by_score(score_triple* t, int n)
{
    sort_front_by_score(t, n, n);
}

int select_strong_points(const int32_t* score, int w, int h, uint8_t* marks)
{
    const int total = w * h;
    std::vector<score_triple> triples(static_cast<size_t>(total));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) triples[size_t(r) * w + c] = {c, r, score[size_t(r) * w + c]};
    double share = 10.0;
    if (share < 0 || share > 100) share = 100;
    const int n = int(double(float(total) * float(share)) / 100.0);
    sort_front_by_score(triples.data(), total, n);
    const int min_score = 1, half_width = 10;
    std::fill(marks, marks + total, uint8_t(0));
    std::vector<uint8_t> blocked(size_t(total), 0);
    int marked = 0;
    for (int k = 0; k < n; ++k) {
        const score_triple& t = triples[size_t(k)];
        const size_t at = size_t(t.y) * w + t.x;
        if (blocked[at] || t.score < std::max(min_score, 1)) continue;
        marks[at] = 1;
        ++marked;
        for (int x = std::max(0, t.x - half_width); x <= std::min(w - 1, t.x + half_width); ++x)
            blocked[size_t(t.y) * w + x] = 1;
    }
    return marked;
}

bool find_interest_point(const image_plane& red, const image_plane& green, const image_plane& blue,
                         int left, int right, int top, int bottom, int* x, int* y)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int width = red.cols, height = red.rows;
    if (width < 1 || height < 1) return false;
    left = std::clamp(left, 0, width - 1);
    right = std::clamp(right, 0, width - 1);
    top = std::clamp(top, 0, height - 1);
    bottom = std::clamp(bottom, 0, height - 1);
    sample_matrix<unsigned short> crops[3];
    if (!red.cropImage(top, bottom, left, right, &crops[0]) || !green.cropImage(top, bottom, left, right, &crops[1]) ||
        !blue.cropImage(top, bottom, left, right, &crops[2]))
        return false;
    const int w = crops[0].cols, h = crops[0].rows;
    std::vector<int32_t> gray(size_t(w) * size_t(h)), score(gray.size());
    std::vector<uint8_t> marks(gray.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int32_t R = crops[0].rowIndex[r][c] >> 8, G = crops[1].rowIndex[r][c] >> 8,
                          B = crops[2].rowIndex[r][c] >> 8;
            gray[size_t(r) * w + c] = R + 2 * G + B;
        }
    gradient_energy(gray.data(), w, h, score.data());
    if (select_strong_points(score.data(), w, h, marks.data()) == 0) return false;
    const int cx = w / 2, cy = h / 2;
    long best = -1;
    int bx = 0, by = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            if (!marks[size_t(r) * w + c]) continue;
            const long d = long(c - cx) * (c - cx) + long(r - cy) * (r - cy);
            if (best < 0 || d < best) {
                best = d;
                bx = c;
                by = r;
            }
        }
    *x = left + bx;
    *y = top + by;
    return true;
}
