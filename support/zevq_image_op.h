#pragma once
// Image operations on three-plane 16-bit images.
#include "support/zevq_image_matrix.h"

class zevq_ImageOp {
public:
    virtual ~zevq_ImageOp() = default;
    // The input and output images: three planes each (red, green, blue), not owned.
    void storeIn(zevq_ImageMatrix* planes) { in = planes; }
    void storeOut(zevq_ImageMatrix* planes) { out = planes; }
    virtual bool Proc() = 0;

protected:
    zevq_ImageMatrix* in = nullptr;
    zevq_ImageMatrix* out = nullptr;
};

// Projective warp: every output sample (x, y) takes the input at the inverse homography's
// image of (x, y), by bicubic interpolation; samples whose source lies outside the input
// are 0 (black). The output keeps its size. procOption is reserved (no effect).
class zevq_ImageOpProjective : public zevq_ImageOp {
public:
    bool procOption = false;

    void Init();
    void setTransform(const double M[3][3]);
    void setInvTransform(const double M[3][3]);
    // False when the images are missing or empty, the inverse is not finite, or OpenCV fails.
    bool Proc() override;

private:
    double forward[3][3] = {};
    double inverse[3][3] = {};
};

