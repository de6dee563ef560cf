#pragma once
// The pane of the left or the right image (pane_left, pane_right): the loaded or the rectified
// image, the control points' marks where the view's homography takes them, the check line; a
// click toggles the view (or probes a point), the wheel zooms.
#include "display/rectify_pane.h"

class image_pane : public rectify_pane {
public:
    using rectify_pane::rectify_pane;

    const pane_view* record() const override;
    void draw_marks();
    void draw_mark(const control_point& point);
    void draw_check_line();

protected:
    bool shows_loaded_image() const override;
    void draw_overlays() override;
    float empty_grey() const override { return 0.38f; }
    bool fetches_full_resolution() const override { return true; }
    void follow_resize() override;
    void left_press(int x, int y, bool focusing) override;
    void wheel_turned(int delta) override;
};
