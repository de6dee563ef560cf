#pragma once
// Radial lens distortion of a pair, in the one-parameter division model:
//
//   undistorted = c + (distorted - c) / (1 + k * r^2),   r = |distorted - c| / R
//
// with c the image centre and R half its diagonal, so that k says the same thing at any pixel
// size. k < 0 is barrel distortion (straight lines bow outwards from the centre), k > 0
// pincushion; k = 0 leaves the image as it is. Each image of the pair has its own k.
#include <algorithm>
#include <cmath>

struct lens_model {
    double k[2] = {0, 0};  // left, right
    double cx = 0, cy = 0, radius = 1;

    // The model of a width x height pair with the given parameters.
    static lens_model for_image(int width, int height, double k_left = 0, double k_right = 0)
    {
        lens_model m;
        m.cx = width / 2.0;
        m.cy = height / 2.0;
        m.radius = std::max(1.0, std::hypot(width / 2.0, height / 2.0));
        m.k[0] = k_left;
        m.k[1] = k_right;
        return m;
    }
    bool none() const { return k[0] == 0 && k[1] == 0; }
    bool bends(int side) const { return side >= 0 && side < 2 && k[side] != 0; }

    // The undistorted position of an image sample of side (0 left, 1 right); false where the
    // model has no finite image of it (far outside the image of a strong pincushion).
    bool undistort(int side, double x, double y, double* ux, double* uy) const
    {
        const double dx = (x - cx) / radius, dy = (y - cy) / radius;
        const double d = 1.0 + k[side] * (dx * dx + dy * dy);
        if (!(d > 1e-6)) return false;
        *ux = cx + (x - cx) / d;
        *uy = cy + (y - cy) / d;
        return true;
    }
    // The image sample of side whose undistorted position is (ux, uy): the smaller root r of
    // k s r^2 - r + s = 0 for s = |undistorted - c| / R; false where there is none (the model
    // does not reach that far).
    bool distort(int side, double ux, double uy, double* x, double* y) const
    {
        const double dx = (ux - cx) / radius, dy = (uy - cy) / radius;
        const double s = std::sqrt(dx * dx + dy * dy);
        const double kk = k[side];
        double factor = 1.0;  // r / s
        if (kk != 0 && s > 0) {
            const double disc = 1.0 - 4.0 * kk * s * s;
            if (disc < 0) return false;
            factor = 2.0 / (1.0 + std::sqrt(disc));
        }
        *x = cx + dx * factor * radius;
        *y = cy + dy * factor * radius;
        return true;
    }
    // How far the model moves the image's corners (px): the largest over both images.
    double corner_shift(int side) const
    {
        double ux = 0, uy = 0;
        if (!undistort(side, 0, 0, &ux, &uy)) return INFINITY;
        return std::hypot(ux, uy);
    }
    // How far the photo's top row is from straight once the lens is corrected: the
    // undistorted row of its corner against that of its middle (px). A straight row of the
    // scene that runs along the photo's edge is bent by about as much in the photo.
    double row_bend(int side) const
    {
        double mx = 0, my = 0, ex = 0, ey = 0;
        if (!undistort(side, cx, 0, &mx, &my) || !undistort(side, 0, 0, &ex, &ey)) return INFINITY;
        return std::fabs(ey - my);
    }
};
