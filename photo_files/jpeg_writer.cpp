#include "photo_files/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// The library reports an error by calling error_exit, which must not return: it jumps back to
// where the encoding started, instead of ending the program as the library's own does.
struct error_manager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

void leave_on_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<error_manager*>(info->err)->back, 1);
}

void no_message(j_common_ptr) {}

}  // namespace

bool encode_jpeg(const cv::Mat& bgr, int quality, bool full_chroma, std::vector<unsigned char>* out)
{
    if (bgr.empty() || bgr.type() != CV_8UC3) return false;
    jpeg_compress_struct info{};
    error_manager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave_on_error;
    errors.base.output_message = no_message;
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // Nothing with a destructor lives between here and a jump back.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        std::free(memory);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(bgr.cols);
    info.image_height = JDIMENSION(bgr.rows);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    if (full_chroma) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr<unsigned char>(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bool ok = true;
    try {
        out->assign(memory, memory + size);
    } catch (...) {
        ok = false;
    }
    std::free(memory);
    return ok && !out->empty();
}
