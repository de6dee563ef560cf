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
    thread_local std::vector<int32_t> gx;
    gx.resize(size_t(w) * size_t(h));
    sobel_gradients(g, w, h, gx.data());
    // Window sums of gx^2 from a summed-area table. The squares are whole numbers and their
    // sums stay far below 2^53, so these sums equal the ones added up in double precision
    // window by window, and so do the rounded means.
    const size_t W = size_t(w) + 1;
    thread_local std::vector<int64_t> table;
    table.resize(W * (size_t(h) + 1));
    std::fill(table.begin(), table.begin() + long(W), 0);  // the row above the first
    for (int r = 0; r < h; ++r) {
        table[(size_t(r) + 1) * W] = 0;  // the column left of the first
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

namespace {

// A pixel as the quicksort moves it: its score in the high half, its index in the low half,
// so that an exchange moves one word. Only the score is compared.
using packed_pixel = uint64_t;
inline int32_t score_of(packed_pixel p)
{
    return int32_t(uint32_t(p >> 32));
}
inline packed_pixel pack(int32_t score, uint32_t index)
{
    return (uint64_t(uint32_t(score)) << 32) | index;
}
inline int32_t score_of(const score_triple& t)
{
    return t.score;
}

// The quicksort, finishing only the segments that reach into the first `keep` places: a
// segment wholly behind them never moves an element in front of it, so those places end
// exactly as a complete sort leaves them.
template <typename T>
void sort_front_by_score(T* t, int n, int keep)
{
    while (n > 1 && keep > 0) {
        std::swap(t[0], t[n / 2]);
        const int32_t pivot = score_of(t[0]);
        int i = 0, j = n;
        for (;;) {
            do {
                --j;
            } while (score_of(t[j]) < pivot);
            do {
                ++i;
            } while (i < j && score_of(t[i]) > pivot);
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

}  // namespace

void sort_by_score(score_triple* t, int n)
{
    sort_front_by_score(t, n, n);
}

int select_strong_points(const int32_t* score, int w, int h, uint8_t* marks)
{
    const int total = w * h;
    thread_local std::vector<packed_pixel> pixels;
    pixels.resize(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) pixels[size_t(i)] = pack(score[i], uint32_t(i));
    double share = 10.0;
    if (share < 0 || share > 100) share = 100;
    const int n = int(double(float(total) * float(share)) / 100.0);
    sort_front_by_score(pixels.data(), total, n);
    const int min_score = 1, half_width = 10;
    std::fill(marks, marks + total, uint8_t(0));
    thread_local std::vector<uint8_t> blocked;
    blocked.assign(size_t(total), 0);
    int marked = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t s = score_of(pixels[size_t(k)]);
        const int at = int(uint32_t(pixels[size_t(k)]));
        if (blocked[size_t(at)] || s < std::max(min_score, 1)) continue;
        marks[at] = 1;
        ++marked;
        const int x = at % w, y = at / w;
        for (int c = std::max(0, x - half_width); c <= std::min(w - 1, x + half_width); ++c)
            blocked[size_t(y) * w + c] = 1;
    }
    return marked;
}

bool find_interest_point(const image_plane& red, const image_plane& green, const image_plane& blue, int left, int right,
                         int top, int bottom, int* x, int* y)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int width = red.cols, height = red.rows;
    if (width < 1 || height < 1) return false;
    left = std::clamp(left, 0, width - 1);
    right = std::clamp(right, 0, width - 1);
    top = std::clamp(top, 0, height - 1);
    bottom = std::clamp(bottom, 0, height - 1);
    const int w = right - left + 1, h = bottom - top + 1;
    thread_local std::vector<int32_t> gray, score;
    thread_local std::vector<uint8_t> marks;
    gray.resize(size_t(w) * size_t(h));
    score.resize(gray.size());
    marks.resize(gray.size());
    for (int r = 0; r < h; ++r) {
        const unsigned short* R = red.row_index[top + r] + left;
        const unsigned short* G = green.row_index[top + r] + left;
        const unsigned short* B = blue.row_index[top + r] + left;
        int32_t* out = gray.data() + size_t(r) * w;
        for (int c = 0; c < w; ++c) out[c] = (R[c] >> 8) + 2 * (G[c] >> 8) + (B[c] >> 8);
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
