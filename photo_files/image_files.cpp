/*
 * Builds the file dialog's format list, estimates the memory a loaded pair takes, reads the
 * machine's physical memory and adjusts the heap for image work. The two heap functions act only
 * with glibc and do nothing elsewhere.
 */
#include "photo_files/image_files.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>
#include <cmath>

QString image_file_filter(bool for_open, int bits)
{
    if (for_open)
        return QStringLiteral(
            "Images (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp *.mpo *.jps *.JPG *.JPEG *.PNG *.TIF *.TIFF *.BMP "
            "*.WEBP *.MPO *.JPS);;"
            "Stereo files (*.mpo *.jps *.MPO *.JPS);;"
            "One file, side by side (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp *.JPG *.JPEG *.PNG *.TIF *.TIFF "
            "*.BMP *.WEBP);;"
            "All Files (*)");
    // PNG and TIFF are named by the depth they are written in.
    const QString depth = bits == 16 ? QStringLiteral(" 16-bit") : bits == 8 ? QStringLiteral(" 8-bit") : QString();
    return QStringLiteral("PNG%1 (*.png);;TIFF%1 (*.tif *.tiff);;JPEG (*.jpg *.jpeg);;BMP (*.bmp);;WebP (*.webp)")
        .arg(depth);
}

double pair_memory_need(int width, int height)
{
    const double pixels = double(width) * double(height);
    const double planes = 2.0 * 2 * 3 * 2.0 * pixels;  // loaded + rectified, 2 images, 3 planes, 2 bytes
    double levels = 0.0;
    for (int level = 1; level < 4; ++level) {  // level 0 is read from the loaded planes
        const double f = 1.0 / (1 << level);
        levels += std::ceil(width * f) * std::ceil(height * f);
    }
    const double pyramids = 2.0 * levels * 3 * 4.0;  // 2 images, sums of 3 planes in 32 bits
    // For 4000 x 3000 the planes take 288 million bytes and the 3937500 cells of levels 1 to 3
    // another 94.5 million. Narrow sums would need half of the latter.
    return planes + pyramids;
}

double physical_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell, so both are tested before multiplying.
    return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

void tune_allocator_for_images()
{
#if defined(__GLIBC__)
    // Setting a threshold by hand also stops glibc from adjusting it as large blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

void trim_heap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
