// Pane geometry: drawing mapping and its inverse, shared view of both panes, index rectangle.
#include "view/view_geometry.h"

#include <gtest/gtest.h>

namespace {

// One navigation applied to a fresh view in the order zoom, shift, drag. Negative zoom steps
// enlarge the image, and positive ones shrink it.
struct view_case {
    int zoom_steps;
    int shift_x, shift_y;
    int drag_x, drag_y;
};

// Takes a new view through its set-up calls for a w x h image. The view comes back fitted and
// centred, which the tests below rely on when they expect fitted scales without any further call.
image_view make_view(QSize pane, int w, int h)
{
    image_view sp;
    sp.set_flip_ratio(16, pane);
    sp.init_flip(w, h);
    sp.set_single_viewports();
    sp.set_single_conversion();
    return sp;
}

}  // namespace

TEST(geometry, screen_to_image_to_screen_returns_the_same_position)
{
    // The large step counts, -80 and 90, push the scale far from the fit in both directions, since
    // twelve steps already change it by a factor of two.
    const view_case cases[] = {{0, 0, 0, 0, 0},  {-12, 0, 0, 0, 0},  {-30, 2, -1, 13, -7},
                               {20, 0, 0, 0, 0}, {-80, -3, 4, 0, 0}, {90, 1, 1, -5, 9}};
    for (const auto& c : cases) {
        image_view sp = make_view(QSize(397, 301), 612, 459);
        sp.zoom_steps(c.zoom_steps);
        sp.shift_view(c.shift_x, c.shift_y);
        sp.drag_view(c.drag_x, c.drag_y);
        // For the 397 x 301 pane, 396 and 300 are the last whole positions; the fractions check
        // that neither direction rounds to whole samples.
        for (double x : {0.0, 17.25, 200.5, 396.0}) {
            for (double y : {0.0, 33.75, 300.0}) {
                double px, py, sx, sy;
                sp.left_pane.viewport_to_image(x, y, &px, &py);
                sp.left_pane.image_to_screen(px, py, &sx, &sy);
                EXPECT_NEAR(sx, x, 1e-9) << "zoom " << c.zoom_steps;
                EXPECT_NEAR(sy, y, 1e-9) << "zoom " << c.zoom_steps;
            }
        }
        // These compare exactly, without a tolerance: both panes must hold the very same numbers
        // after every navigation, not merely close ones.
        EXPECT_EQ(sp.right_pane.scale, sp.left_pane.scale) << "panes must move together";
        EXPECT_EQ(sp.right_pane.centre_x, sp.left_pane.centre_x);
        EXPECT_EQ(sp.right_pane.tex_s0, sp.left_pane.tex_s0);
        EXPECT_GE(sp.left_pane.scale, image_view::min_scale);
        EXPECT_LE(sp.left_pane.scale, image_view::max_scale);
    }
}

TEST(geometry, recentre_fits_the_whole_image_and_one_to_one_is_one_sample_per_point)
{
    // The fit takes the smaller of 400 / 800 = 0.5 and 400 / 200 = 2. The image is then 400 x 100
    // on screen, which leaves (400 - 100) / 2 = 150 free on either side vertically.
    image_view sp = make_view(QSize(400, 400), 800, 200);
    EXPECT_DOUBLE_EQ(sp.left_pane.scale, 0.5) << "width limits the fit";
    EXPECT_DOUBLE_EQ(sp.left_pane.quad_x0, 0.0);
    EXPECT_DOUBLE_EQ(sp.left_pane.quad_x1, 400.0);
    EXPECT_DOUBLE_EQ(sp.left_pane.quad_y0, 150.0) << "centred vertically, aspect kept";
    EXPECT_DOUBLE_EQ(sp.left_pane.quad_y1, 250.0);
    EXPECT_EQ(sp.left_pane.tex_t1, 0.0) << "top image row at the top of the quad";
    EXPECT_EQ(sp.left_pane.tex_t0, 200.0);
    sp.one_to_one();
    EXPECT_EQ(sp.left_pane.scale, 1.0);
    // At scale 1 the 400 points of the pane's width cover 400 of the 800 samples.
    EXPECT_DOUBLE_EQ(sp.left_pane.tex_s1 - sp.left_pane.tex_s0, 400.0);
    // Sample 100 spans 100 to 101, so its middle, 100.5, must lie at the pane's middle (200, 200).
    // A jump is not held back by the image edge: 100.5 is less than half a pane from it.
    sp.jump_to_point(100, 50);
    double px, py;
    sp.left_pane.viewport_to_image(200, 200, &px, &py);
    EXPECT_DOUBLE_EQ(px, 100.5) << "jump_to_point centres the sample";
    EXPECT_DOUBLE_EQ(py, 50.5);
    // Far more steps than the range has, so the scale must stop exactly at its limit, first the
    // upper and then the lower one.
    sp.zoom_steps(-1000);
    EXPECT_EQ(sp.left_pane.scale, image_view::max_scale);
    sp.zoom_steps(1000);
    EXPECT_EQ(sp.left_pane.scale, image_view::min_scale);
}

TEST(geometry, index_rectangle_shrinks_when_the_panes_zoom_in)
{
    image_view sp = make_view(QSize(300, 200), 612, 459);
    overview_view fp;
    fp.set_flip_ratio(QSize(350, 220));
    fp.init_flip(612, 459, 612, 459);
    fp.set_single_viewports(QSize(350, 220));
    fp.set_single_conversion();
    // The pane is height-limited for this image, so the rectangle's height tells the zoom.
    auto height_on_index = [&] {
        // Maps two opposite corners of the part the pane shows into the index view. The lambda
        // reads sp afresh at each call, so it can be used before and after the zoom.
        double x0, y0, x1, y1;
        fp.image_to_screen(sp.left_pane.tex_s0, sp.left_pane.tex_t0, &x0, &y0);
        fp.image_to_screen(sp.left_pane.tex_s1, sp.left_pane.tex_t1, &x1, &y1);
        return y1 - y0;
    };
    const double whole = height_on_index();
    double x0, y0, x1, y1;
    // Row 459 comes first because tex_t0 holds the larger row and tex_t1 the top one; the
    // difference then has the same sign as in the lambda.
    fp.image_to_screen(0.0, 459.0, &x0, &y0);
    fp.image_to_screen(612.0, 0.0, &x1, &y1);
    EXPECT_NEAR(whole, y1 - y0, 1e-9) << "recentred panes show the whole image";
    // Twelve steps in double the scale. Height limits the fit here (200 / 459 is less than 300 /
    // 612), so the pane shows exactly half the rows afterwards.
    sp.zoom_steps(-12);
    EXPECT_NEAR(height_on_index(), whole / 2, 1e-9);
}

TEST(geometry, a_fitted_view_refits_on_resize_until_the_user_zooms_or_scrolls)
{
    // Each row leaves the view by one navigation, then resizes the pane from 400 x 300 to
    // 800 x 300; the image is 800 x 200, so only a fitted view doubles its scale.
    struct row {
        // act is a plain function pointer, so the lambdas in the table must not capture anything.
        const char* what;
        void (*act)(image_view&);
        bool refits;
    };
    // The scroll row expects the scale to be kept even though a fitted image has no room to move
    // sideways: the request itself ends the fitting.
    const row rows[] = {
        {"nothing", [](image_view&) {}, true},
        {"recentre after a zoom",
         [](image_view& sp) {
             // The zoom ends the fitted state and fit_and_centre() must bring it back, not just
             // restore the scale once.
             sp.zoom_steps(-3);
             sp.fit_and_centre();
         },
         true},
        {"zoom", [](image_view& sp) { sp.zoom_steps(-1); }, false},
        {"scroll", [](image_view& sp) { sp.shift_view(1, 0); }, false},
        {"drag", [](image_view& sp) { sp.drag_view(3, 2); }, false},
        {"one to one", [](image_view& sp) { sp.one_to_one(); }, false},
        {"jump to a point", [](image_view& sp) { sp.jump_to_point(10, 10); }, false},
    };
    for (const row& r : rows) {
        image_view sp = make_view(QSize(400, 300), 800, 200);
        r.act(sp);
        // Read after the navigation, because some of the actions change the scale themselves.
        const double before = sp.left_pane.scale;
        sp.resize_window(QSize(800, 300));
        EXPECT_EQ(sp.left_pane.viewport_width, 800) << r.what;
        if (r.refits) {
            // The new fit is the smaller of 800 / 800 = 1 and 300 / 200 = 1.5, so the image fills
            // the pane from 0 to 800.
            EXPECT_DOUBLE_EQ(sp.left_pane.scale, 1.0) << r.what << ": the whole image fits the wider pane";
            EXPECT_DOUBLE_EQ(sp.left_pane.quad_x0, 0.0) << r.what;
            EXPECT_DOUBLE_EQ(sp.left_pane.quad_x1, 800.0) << r.what;
            EXPECT_EQ(sp.right_pane.scale, sp.left_pane.scale) << r.what;
        } else {
            EXPECT_DOUBLE_EQ(sp.left_pane.scale, before) << r.what << ": the user's zoom is kept";
        }
    }
}

TEST(geometry, scrolling_stops_where_the_image_edge_meets_the_pane_edge)
{
    // 400 x 400 pane over an 800 x 200 image.
    image_view fitted = make_view(QSize(400, 400), 800, 200);
    // At scale 0.5 the pane has room for 800 x 800 samples: the width fits exactly and the 200
    // rows leave space, so neither direction has anything to scroll.
    const double fitted_x = fitted.left_pane.centre_x, fitted_y = fitted.left_pane.centre_y;
    fitted.shift_view(0, 3);
    EXPECT_EQ(fitted.left_pane.centre_y, fitted_y) << "an image lower than the pane does not scroll up or down";
    fitted.shift_view(3, 0);
    EXPECT_EQ(fitted.left_pane.centre_x, fitted_x) << "a fitted image does not scroll sideways";

    // At scale 1 the pane shows 400 of 800 columns, so scrolling can move the centre between 200
    // and 600.
    image_view one = make_view(QSize(400, 400), 800, 200);
    one.one_to_one();
    for (int i = 0; i < 20; ++i) one.shift_view(1, 0);
    EXPECT_DOUBLE_EQ(one.left_pane.centre_x, 200.0) << "the left edge stops at the pane's left edge";
    // 20 drags of 50 points ask for 1000 samples, well beyond the 400 between the two limits. A
    // positive drag raises centre_x, while a positive shift lowers it.
    for (int i = 0; i < 20; ++i) one.drag_view(50, 0);
    EXPECT_DOUBLE_EQ(one.left_pane.centre_x, 600.0) << "dragging stops at the right edge";

    // A jump may centre a point near the edge; scrolling then goes inwards, never further out.
    one.jump_to_point(10, 100);
    // The jump leaves the centre left of 200, outside the range scrolling can reach. The drags
    // after it must neither move it further out nor snap it back to 200: +5 gives just 5 more.
    const double jumped = one.left_pane.centre_x;
    one.drag_view(-5, 0);
    EXPECT_EQ(one.left_pane.centre_x, jumped) << "further out is refused";
    one.drag_view(5, 0);
    EXPECT_DOUBLE_EQ(one.left_pane.centre_x, jumped + 5) << "inwards goes on";
}
