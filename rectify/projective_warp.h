#pragma once
// Image operations on three-plane 16-bit images.
#include "pair_model/lens_model.h"
#include "support/image_plane.h"

#include <opencv2/core.hpp>

class image_op {
public:
    virtual ~image_op() = default;
    // The input and output images: three planes each (red, green, blue), not owned.
    void set_input(image_plane* planes) { in = planes; }
    void set_output(image_plane* planes) { out = planes; }
    virtual bool run() = 0;

protected:
    image_plane* in = nullptr;
    image_plane* out = nullptr;
};

// Projective warp: every output sample (x, y) takes the input at the inverse homography's
// image of (x, y), by bicubic interpolation; samples whose source lies outside the input
// are 0 (black). The output keeps its size.
class projective_warp : public image_op {
public:
    void init();
    void set_transform(const cv::Matx33d& M) { forward = M; }
    void set_inverse_transform(const cv::Matx33d& M) { inverse = M; }
    // The lens correction of side that comes before the homography: each output sample then
    // takes the input where the lens put the inverse homography's image of it.
    void set_lens(const lens_model& lens, int side)
    {
        lens_ = lens;
        side_ = side;
    }
    // False when the images are missing or empty, the inverse is not finite, or OpenCV fails.
    bool run() override;

private:
    cv::Matx33d forward, inverse;
    lens_model lens_;
    int side_ = 0;
};
