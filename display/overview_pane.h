#pragma once
// The overview (pane_overview): always the whole left image, with the outline of the part the
// image panes show; a click or a drag with the left button centres them there.
#include "display/rectify_pane.h"

class overview_pane : public rectify_pane {
public:
    using rectify_pane::rectify_pane;

    const pane_view* record() const override;
    void draw_index_rectangle();

protected:
    bool shows_loaded_image() const override { return true; }
    void draw_overlays() override;
    float empty_grey() const override { return 0.28f; }
    bool fetches_full_resolution() const override { return false; }
    void follow_resize() override;
    void left_press(int x, int y, bool focusing) override;
    void left_drag(int x, int y) override;
};
