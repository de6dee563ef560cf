#pragma once
// Image operations on three-plane 16-bit images.
#include "support/image_plane.h"
#include "pair_model/lens_model.h"

class image_op {
public:
    virtual ~image_op() = default;
    // The input and output images: three planes each (red, green, blue), not owned.
    void storeIn(image_plane* planes) { in = planes; }
    void storeOut(image_plane* planes) { out = planes; }
    virtual bool Proc() = 0;

protected:
    image_plane* in = nullptr;
    image_plane* out = nullptr;
};

// Projective warp: every output sample (x, y) takes the input at the inverse homography's
// image of (x, y), by bicubic interpolation; samples whose source lies outside the input
// are 0 (black). The output keeps its size. procOption is reserved (no effect).
class projective_warp : public image_op {
public:
    bool procOption = false;

    void Init();
    void setTransform(const double M[3][3]);
    void setInvTransform(const double M[3][3]);
    // The lens correction of side that comes before the homography: each output sample then
    // takes the input where the lens put the inverse homography's image of it.
    void setLens(const lens_model& lens, int side)
    {
        lens_ = lens;
        side_ = side;
    }
    // False when the images are missing or empty, the inverse is not finite, or OpenCV fails.
    bool Proc() override;

private:
    double forward[3][3] = {};
    double inverse[3][3] = {};
    lens_model lens_;
    int side_ = 0;
};

