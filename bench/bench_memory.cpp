// Peak memory of the loaded 24-megapixel pair with its pyramids and prepared rectified
// planes, beside what the program's data model needs for it.
#include "bench_common.h"

#include <cstdio>

int main()
{
    const double before = peak_rss_mb();
    loaded_pair pair;
    if (!pair.load("left.jpg", "right.jpg")) {
        std::fprintf(stderr, "benchmark pair missing\n");
        return 1;
    }
    pyramid_store p;
    if (!p.build(pair.planes)) return 1;
    image_plane rectified[6];
    for (auto& plane : rectified) {
        plane.alloc(pair.planes[0].rows, pair.planes[0].cols);
        plane.fill(16383);
    }
    const double need = pair_memory_need(pair.planes[0].cols, pair.planes[0].rows) / (1024.0 * 1024.0);
    std::printf("peak_rss_mb load %.1f\n", peak_rss_mb() - before);
    std::printf("need_mb load %.1f\n", need);
    return 0;
}
