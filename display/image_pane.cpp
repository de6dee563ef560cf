#include "display/image_pane.h"

#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "view/view_geometry.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace {
// Screen pixels a mark's arms keep however small the image is shown.
constexpr double least_mark_arm = 5.0;
}  // namespace

const pane_view* image_pane::record() const
{
    if (!window) return nullptr;
    const image_view* sp = window->screen_geometry();
    if (!sp) return nullptr;
    return pane_type == pane_left ? &sp->left_pane : &sp->right_pane;
}

bool image_pane::shows_loaded_image() const
{
    return view_mode == loaded_view;
}

void image_pane::draw_overlays()
{
    draw_marks();
    draw_check_line();
}

void image_pane::follow_resize()
{
    if (image_view* sp = window->screen_geometry()) sp->resize_window(size());
}

void image_pane::left_press(int x, int y, bool focusing)
{
    if (pane_type == pane_left && window->current_pointer_mode() == 1) {
        window->hit_and_match(x, y);
    } else if (!focusing) {
        // A click that only gives the pane the keys changes nothing.
        window->toggle_view_mode();
        update();
    }
}

void image_pane::wheel_turned(int delta)
{
    window->zoom_view(pane_type, delta);
}

void image_pane::draw_marks()
{
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    // Marks lie at z = 1 on top of the image; they are only ordered against each other.
    glDisable(GL_DEPTH_TEST);
    glDrawBuffer(GL_BACK);
    control_points* points = window ? window->point_set() : nullptr;
    if (!points || !points->show_points) return;
    for (int i = 0; i < points->count(); ++i) {
        const control_point* point = points->point(i);
        if (point && point->match_status >= 0 && point->match_status <= control_point::Outlier) draw_mark(*point);
    }
}

void image_pane::draw_mark(const control_point& point)
{
    const image_view* sp = window->screen_geometry();
    const settings_store* settings = window->settings();
    if (!sp || !settings) return;
    const pane_view& lp = sp->left_pane;
    // Sample positions; a rectified image shows its points where its homography takes them.
    double x = pane_type == pane_left ? point.left_x : point.right_x;
    double y = pane_type == pane_left ? point.left_y : point.right_y;
    if (view_mode == rectified_view) {
        const control_points* points = window->point_set();
        const double sx = pane_type == pane_left ? double(point.left_x) : point.right_xf();
        const double sy = pane_type == pane_left ? double(point.left_y) : point.right_yf();
        double rx = 0, ry = 0;
        if (!points || !points->rectify_position(pane_type == pane_left ? 0 : 1, sx, sy, rx, ry)) return;
        // A point the rectified image's frame leaves out has no place on it: drawn, it would
        // sit on the empty border around the image as if it were there.
        if (rx < 0 || ry < 0 || rx >= lp.image_width || ry >= lp.image_height) return;
        x = rx;
        y = ry;
    }
    double d = settings->item(setting::mark_size).as_int();
    // Texel coordinates of the sample centre, then whole screen points.
    auto screen = [&lp, cx = x + 0.5, cy = y + 0.5](double dx, double dy, int* out_x, int* out_y) {
        double fx, fy;
        lp.image_to_screen(cx + dx, cy + dy, &fx, &fy);
        *out_x = int(std::lround(fx));
        *out_y = int(std::lround(fy));
    };
    // The size is in samples, so that a mark covers the same detail at every zoom; where a
    // large photo is shown small it would shrink to a dot, so its arms keep a few screen
    // pixels at least.
    {
        double x0, y0, x1, y1;
        lp.image_to_screen(0.0, 0.0, &x0, &y0);
        lp.image_to_screen(1.0, 0.0, &x1, &y1);
        const double per_sample = std::hypot(x1 - x0, y1 - y0);
        if (per_sample > 0 && d * per_sample < least_mark_arm) d = least_mark_arm / per_sample;
    }
    int ax0, ay0, ax1, ay1, bx0, by0, bx1, by1;
    screen(-d, 0, &ax0, &ay0);
    screen(d, 0, &ax1, &ay1);
    screen(0, -d, &bx0, &by0);
    screen(0, d, &bx1, &by1);
    const mark_rgb c = mark_color(*settings, point.used, point.match_status);
    glDisable(GL_TEXTURE_RECTANGLE);
    glLineWidth(mark_line_width);
    glColor3f(c.r, c.g, c.b);
    glBegin(GL_LINES);
    glVertex3i(ax0, ay0, 1);
    glVertex3i(ax1, ay1, 1);
    glVertex3i(bx0, by0, 1);
    glVertex3i(bx1, by1, 1);
    glEnd();
    if (point.reselected) {
        int sx[4], sy[4];
        screen(-2 * d, -2 * d, &sx[0], &sy[0]);
        screen(2 * d, -2 * d, &sx[1], &sy[1]);
        screen(2 * d, 2 * d, &sx[2], &sy[2]);
        screen(-2 * d, 2 * d, &sx[3], &sy[3]);
        glLineWidth(highlight_line_width);
        glColor3f(1, 0, 1);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= 4; ++k) glVertex3i(sx[k % 4], sy[k % 4], 1);
        glEnd();
    }
}

void image_pane::draw_check_line()
{
    if (!window || !window->check_line_visible()) return;
    const image_view* sp = window->screen_geometry();
    if (!sp) return;
    double y = 0;
    sp->left_pane.viewport_to_screen_y(window->check_line_position(), &y);
    glDrawBuffer(GL_BACK);
    glDisable(GL_TEXTURE_RECTANGLE);
    glLineWidth(line_width_min);
    glColor3f(1, 1, 0);
    glBegin(GL_LINES);
    glVertex3d(sp->left_pane.ortho_left, y, 0.1);
    glVertex3d(sp->left_pane.ortho_right, y, 0.1);
    glEnd();
}
