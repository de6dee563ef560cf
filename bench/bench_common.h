#pragma once
// Shared set-up of the benchmarks: where the benchmark pair lies, and the pair loaded the
// way the program keeps it.
#include "measure/pyramid.h"
#include "photo_files/image_files.h"

#include <cstdlib>
#include <fstream>
#include <string>

// The allocator tuned as the programs tune it, before anything runs, for ours and for the
// reference alike: otherwise the timing of either depends on what ran before it.
inline const bool allocator_tuned = (tune_allocator_for_images(), true);

inline std::string bench_data(const char* name)
{
    const char* dir = std::getenv("EPILUNE_BENCH_DATA");
    return std::string(dir ? dir : "bench-data") + "/" + name;
}

struct loaded_pair {
    image_plane planes[6];
    bool load(const char* left, const char* right)
    {
        return load_image(QString::fromStdString(bench_data(left)), &planes[0], &planes[1], &planes[2]) &&
               load_image(QString::fromStdString(bench_data(right)), &planes[3], &planes[4], &planes[5]);
    }
};

// Peak resident memory of this process so far, in MiB.
inline double peak_rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    return 0;
}
