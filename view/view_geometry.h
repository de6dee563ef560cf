#pragma once
// Geometry of the image panes: which part of the image a pane shows, at what scale, and
// the mapping between image positions and the pane's projection coordinates.
//
// Image positions are (x = column, y = row) with y growing downwards, in texels: sample
// (i, j) covers [i, i + 1] x [j, j + 1]. Projection coordinates equal viewport pixels with
// the origin at the bottom-left (y upwards), which is also how positions from the pointer
// arrive (pane height - toolkit y). The scale s is screen points per image sample.
#include <QSize>

class pane_view {
public:
    // Record read by the drawing.
    int viewport_width = 0, viewport_height = 0;
    double ortho_left = 0, ortho_right = 1, ortho_bottom = 0, ortho_top = 1;
    double quad_x0 = 0, quad_x1 = 0, quad_y0 = 0, quad_y1 = 0;
    double tex_s0 = 0, tex_s1 = 0, tex_t0 = 0, tex_t1 = 0;

    // View state.
    int image_width = 0, image_height = 0;
    double scale = 1.0;
    double centre_x = 0, centre_y = 0;

    bool initialised() const { return image_width > 0 && image_height > 0; }
    // Recomputes the record from the view state and viewport size.
    void update_record();

    // Viewport position (y upwards) to image position; true when it lies on the image.
    bool viewport_to_image(double x, double y, double* px, double* py) const;
    // Centre of sample (x, y) to projection coordinates, rounded to whole points.
    void image_to_screen(int x, int y, int* sx, int* sy) const;
    // Texel position to projection coordinates.
    void image_to_screen(double x, double y, double* sx, double* sy) const;
    // Viewport row (y upwards, as pane height - toolkit y) to the projection's y of the
    // centre of that pixel row.
    void viewport_to_screen_y(int y, double* sy) const;
};

// The two side-by-side image panes: they share one zoom and one scroll position.
class image_view {
public:
    static constexpr double min_scale = 1.0 / 32.0;  // 32 samples per screen point
    static constexpr double max_scale = 64.0;        // 64 screen points per sample
    static constexpr int steps_per_octave = 12;      // zoom_steps(-12) doubles the scale
    // A key press or a wheel notch zooms by a quarter octave (about 19 %).
    static constexpr int steps_per_press = 3;

    pane_view left_pane, right_pane;
    bool updating = false;
    int area_type = 0;
    // True while the view shows the whole image as fit_and_centre left it: a resize then fits
    // the image again. Zooming or scrolling ends it; fit_and_centre starts it.
    bool fitted = false;

    // Set-up after a pair is loaded.
    void set_flip_ratio(int type, QSize pane_size);
    void init_flip(int width, int height);
    void set_single_viewports();
    void set_single_conversion();
    void switch_area_type(int type, QSize pane_size);
    // A new pane size; refits the image while the view is fitted, keeps the scale otherwise.
    void resize_window(QSize pane_size);
    void de_init();

    // Navigation. Negative steps zoom in; each step is a factor of 2^(1/12).
    void zoom_steps(int steps);
    // One eighth of the visible extent per unit: x +1 shows more to the left, y +1 more below.
    void shift_view(int dx, int dy);
    // Drag by screen points: x positive moves the view right, y positive moves it up.
    void drag_view(int dx, int dy);
    void one_to_one();
    void fit_and_centre();
    void jump_to_point(int x, int y);

private:
    QSize pane;
    void sync();  // copies the left pane's view into the right one and refreshes both
    void clamp_centre();
    // Moves the view by (dx, dy) image samples, as far as the image's edges allow.
    void scroll_by(double dx, double dy);
};

// The index pane: always the whole image, centred, aspect kept.
class overview_view : public pane_view {
public:
    void set_flip_ratio(QSize pane_size);
    void init_flip(int width, int height, int view_width, int view_height);
    void set_single_viewports(QSize pane_size);
    void set_single_conversion();
    void resize_window(QSize pane_size);
    void de_init();

private:
    void fit();
};
