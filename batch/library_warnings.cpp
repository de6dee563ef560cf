#include "batch/library_warnings.h"

#include <dlfcn.h>
#include <png.h>
#include <atomic>
#include <cstdio>
#include <opencv2/core/utils/logger.hpp>

namespace {

std::atomic<bool> quiet_png{false};

// What libpng's own handler prints, unless quiet.
void png_warning_unless_quiet(png_structp, png_const_charp text)
{
    if (!quiet_png.load(std::memory_order_relaxed)) std::fprintf(stderr, "libpng warning: %s\n", text);
}

}  // namespace

void quiet_library_warnings(bool quiet)
{
    quiet_png = quiet;
    if (quiet) cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

// OpenCV makes its PNG readers without a warning handler of its own, so libpng's prints to
// standard error whatever this program is told. This program's definition comes first in the
// dynamic linker's search (the executable exports it, see CMakeLists.txt) and hands every
// reader made that way the handler above; a reader made with a handler keeps it.
extern "C" png_structp png_create_read_struct(png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn,
                                              png_error_ptr warn_fn)
{
    using create_fn = png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
    static const create_fn library = reinterpret_cast<create_fn>(::dlsym(RTLD_NEXT, "png_create_read_struct"));
    if (!library) return nullptr;
    return library(version, error_ptr, error_fn, warn_fn ? warn_fn : png_warning_unless_quiet);
}
