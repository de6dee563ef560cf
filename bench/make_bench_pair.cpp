// Makes the 24-megapixel benchmark pair from a real photo: the photo is enlarged and two
// crops 24 samples apart horizontally (and 6 vertically) become the left and right image,
// written as JPEG and as 16-bit PNG.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

// The whole pipeline needs a real stereo geometry (two crops of one photo differ by a pure
// shift, for which the fundamental matrix is undetermined): a real pair enlarged to w x h,
// written as NAME_left.jpg and NAME_right.jpg.
bool make_pipeline_pair(const cv::Mat& left, const cv::Mat& right, int w, int h, const std::string& out,
                        const std::string& name)
{
    const double scale = std::max(double(w) / left.cols, double(h) / left.rows);
    cv::Mat big_left, big_right;
    cv::resize(left, big_left, cv::Size(), scale, scale, cv::INTER_CUBIC);
    cv::resize(right, big_right, cv::Size(), scale, scale, cv::INTER_CUBIC);
    const cv::Rect crop((big_left.cols - w) / 2, (big_left.rows - h) / 2, w, h);
    return cv::imwrite(out + "/" + name + "_left.jpg", big_left(crop), {cv::IMWRITE_JPEG_QUALITY, 92}) &&
           cv::imwrite(out + "/" + name + "_right.jpg", big_right(crop), {cv::IMWRITE_JPEG_QUALITY, 92});
}

// The pair at 24 megapixels (pipe_*) and at 50 (pipe50_*, the size of a high-resolution
// camera's photo).
bool make_pipeline_pairs(const char* left_path, const char* right_path, const std::string& out)
{
    const cv::Mat left = cv::imread(left_path, cv::IMREAD_COLOR), right = cv::imread(right_path, cv::IMREAD_COLOR);
    if (left.empty() || right.empty()) return false;
    return make_pipeline_pair(left, right, 6000, 4000, out, "pipe") &&
           make_pipeline_pair(left, right, 8640, 5760, out, "pipe50");
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: make_bench_pair PHOTO OUTDIR [PAIR_LEFT PAIR_RIGHT]\n");
        return 2;
    }
    if (argc == 5 && !make_pipeline_pairs(argv[3], argv[4], argv[2])) {
        std::fprintf(stderr, "cannot make the pipeline pair\n");
        return 1;
    }
    const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int w = 6000, h = 4000, dx = 24, dy = 6;
    const double scale = std::max(double(w + dx) / photo.cols, double(h + dy) / photo.rows);
    cv::Mat big;
    cv::resize(photo, big, cv::Size(), scale, scale, cv::INTER_CUBIC);
    const std::string out = argv[2];
    const cv::Mat left = big(cv::Rect(0, 0, w, h)), right = big(cv::Rect(dx, dy, w, h));
    cv::Mat left16, right16;
    left.convertTo(left16, CV_16U, 257.0);
    right.convertTo(right16, CV_16U, 257.0);
    const bool ok = cv::imwrite(out + "/left.jpg", left, {cv::IMWRITE_JPEG_QUALITY, 92}) &&
                    cv::imwrite(out + "/right.jpg", right, {cv::IMWRITE_JPEG_QUALITY, 92}) &&
                    cv::imwrite(out + "/left16.png", left16) && cv::imwrite(out + "/right16.png", right16);
    return ok ? 0 : 1;
}
