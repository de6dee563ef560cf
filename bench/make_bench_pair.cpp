// Makes the 24-megapixel benchmark pair from a real photo: the photo is enlarged and two
// crops 24 samples apart horizontally (and 6 vertically) become the left and right image,
// written as JPEG and as 16-bit PNG.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_bench_pair PHOTO OUTDIR\n");
        return 2;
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
