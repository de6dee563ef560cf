#include "view/view_geometry.h"

#include <algorithm>
#include <cmath>

void pane_view::update_record()
{
    ortho_left = 0;
    ortho_right = std::max(viewport_width, 1);
    ortho_bottom = 0;
    ortho_top = std::max(viewport_height, 1);
    if (!initialised()) {
        quad_x0 = quad_x1 = quad_y0 = quad_y1 = 0;
        tex_s0 = tex_s1 = tex_t0 = tex_t1 = 0;
        return;
    }
    // Visible part of the image: the viewport mapped back, clipped to the image.
    const double halfW = viewport_width / 2.0 / scale, halfH = viewport_height / 2.0 / scale;
    tex_s0 = std::clamp(centre_x - halfW, 0.0, double(image_width));
    tex_s1 = std::clamp(centre_x + halfW, 0.0, double(image_width));
    tex_t1 = std::clamp(centre_y - halfH, 0.0, double(image_height));  // top row
    tex_t0 = std::clamp(centre_y + halfH, 0.0, double(image_height));  // bottom row
    image_to_screen(tex_s0, tex_t0, &quad_x0, &quad_y0);
    image_to_screen(tex_s1, tex_t1, &quad_x1, &quad_y1);
}

bool pane_view::viewport_to_image(double x, double y, double* px, double* py) const
{
    *px = centre_x + (x - viewport_width / 2.0) / scale;
    *py = centre_y - (y - viewport_height / 2.0) / scale;
    return *px >= 0 && *py >= 0 && *px < image_width && *py < image_height;
}

void pane_view::image_to_screen(double x, double y, double* sx, double* sy) const
{
    *sx = viewport_width / 2.0 + (x - centre_x) * scale;
    *sy = viewport_height / 2.0 - (y - centre_y) * scale;
}

void pane_view::image_to_screen(int x, int y, int* sx, int* sy) const
{
    double fx, fy;
    image_to_screen(x + 0.5, y + 0.5, &fx, &fy);
    *sx = int(std::lround(fx));
    *sy = int(std::lround(fy));
}

void pane_view::viewport_to_screen_y(int y, double* sy) const
{
    // A pointer row y covers [y - 1, y] in the projection; its centre is where a line
    // through that row must lie to land on exactly one row of pixels.
    *sy = y - 0.5;
}

namespace {
double fit_scale(int imageW, int imageH, int viewW, int viewH)
{
    if (imageW <= 0 || imageH <= 0 || viewW <= 0 || viewH <= 0) return 1.0;
    return std::min(double(viewW) / imageW, double(viewH) / imageH);
}
}  // namespace

void image_view::set_flip_ratio(int type, QSize pane_size)
{
    area_type = type;
    pane = pane_size;
}

void image_view::init_flip(int width, int height)
{
    left_pane.image_width = std::max(width, 0);
    left_pane.image_height = std::max(height, 0);
    fit_and_centre();
}

void image_view::set_single_viewports()
{
    left_pane.viewport_width = pane.width();
    left_pane.viewport_height = pane.height();
    sync();
}

void image_view::set_single_conversion()
{
    sync();
}

void image_view::switch_area_type(int type, QSize pane_size)
{
    area_type = type;
    resize_window(pane_size);
}

void image_view::resize_window(QSize pane_size)
{
    pane = pane_size;
    if (fitted)
        fit_and_centre();
    else
        set_single_viewports();
}

void image_view::de_init()
{
    left_pane = pane_view();
    right_pane = pane_view();
    pane = QSize();
    fitted = false;
}

void image_view::zoom_steps(int steps)
{
    fitted = false;
    left_pane.scale =
        std::clamp(left_pane.scale * std::pow(2.0, -double(steps) / steps_per_octave), min_scale, max_scale);
    sync();
}

void image_view::shift_view(int dx, int dy)
{
    scroll_by(-dx * left_pane.viewport_width / 8.0 / left_pane.scale,
              dy * left_pane.viewport_height / 8.0 / left_pane.scale);
}

void image_view::drag_view(int dx, int dy)
{
    scroll_by(dx / left_pane.scale, -dy / left_pane.scale);
}

void image_view::scroll_by(double dx, double dy)
{
    fitted = false;
    // Scrolling stops where an edge of the image meets the pane's (an image smaller than the
    // pane does not scroll); a view already beyond, as after a jump to a point near the edge,
    // is not pulled back, only kept from going further out.
    const auto axis = [](double centre, double delta, int image, int viewport, double scale) {
        const double half = viewport / 2.0 / scale;
        double low = image / 2.0, high = image / 2.0;
        if (2.0 * half < image) {
            low = half;
            high = image - half;
        }
        return std::clamp(centre + delta, std::min(low, centre), std::max(high, centre));
    };
    left_pane.centre_x = axis(left_pane.centre_x, dx, left_pane.image_width, left_pane.viewport_width, left_pane.scale);
    left_pane.centre_y =
        axis(left_pane.centre_y, dy, left_pane.image_height, left_pane.viewport_height, left_pane.scale);
    sync();
}

void image_view::one_to_one()
{
    fitted = false;
    left_pane.scale = 1.0;
    sync();
}

void image_view::fit_and_centre()
{
    fitted = true;
    left_pane.viewport_width = pane.width();
    left_pane.viewport_height = pane.height();
    left_pane.scale = std::clamp(fit_scale(left_pane.image_width, left_pane.image_height, pane.width(), pane.height()),
                                 min_scale, max_scale);
    left_pane.centre_x = left_pane.image_width / 2.0;
    left_pane.centre_y = left_pane.image_height / 2.0;
    sync();
}

void image_view::jump_to_point(int x, int y)
{
    fitted = false;
    left_pane.centre_x = x + 0.5;
    left_pane.centre_y = y + 0.5;
    sync();
}

void image_view::clamp_centre()
{
    // Keep the view centre on the image so that the image can never be scrolled out of sight.
    left_pane.centre_x = std::clamp(left_pane.centre_x, 0.0, double(left_pane.image_width));
    left_pane.centre_y = std::clamp(left_pane.centre_y, 0.0, double(left_pane.image_height));
}

void image_view::sync()
{
    clamp_centre();
    left_pane.update_record();
    right_pane = left_pane;
}

void overview_view::set_flip_ratio(QSize pane_size)
{
    viewport_width = pane_size.width();
    viewport_height = pane_size.height();
}

void overview_view::init_flip(int width, int height, int view_width, int view_height)
{
    // The index pane always shows the whole image; the view size is that same image.
    image_width = std::max(width, 0);
    image_height = std::max(height, 0);
    (void)view_width;
    (void)view_height;
    fit();
}

void overview_view::set_single_viewports(QSize pane_size)
{
    set_flip_ratio(pane_size);
    fit();
}

void overview_view::set_single_conversion()
{
    fit();
}

void overview_view::resize_window(QSize pane_size)
{
    set_single_viewports(pane_size);
}

void overview_view::de_init()
{
    static_cast<pane_view&>(*this) = pane_view();
}

void overview_view::fit()
{
    scale = fit_scale(image_width, image_height, viewport_width, viewport_height);
    centre_x = image_width / 2.0;
    centre_y = image_height / 2.0;
    update_record();
}
