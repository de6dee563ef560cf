// Pane geometry: drawing mapping and its inverse, shared view of both panes, index rectangle.
#include "view/view_geometry.h"

#include <gtest/gtest.h>

namespace {

struct view_case {
    int zoom_steps;
    int shift_x, shift_y;
    int drag_x, drag_y;
};

image_view make_view(QSize pane, int w, int h)
{
    image_view sp;
    sp.setFlipRatio(16, pane);
    sp.initFlip(w, h);
    sp.setSingleViewports();
    sp.setSingleConversion();
    return sp;
}

}  // namespace

TEST(geometry, screen_to_image_to_screen_returns_the_same_position)
{
    const view_case cases[] = {{0, 0, 0, 0, 0}, {-12, 0, 0, 0, 0}, {-30, 2, -1, 13, -7}, {20, 0, 0, 0, 0},
                               {-80, -3, 4, 0, 0}, {90, 1, 1, -5, 9}};
    for (const auto& c : cases) {
        image_view sp = make_view(QSize(397, 301), 612, 459);
        sp.zViewShift(c.zoom_steps);
        sp.xyViewShift(c.shift_x, c.shift_y);
        sp.xyViewStep(c.drag_x, c.drag_y);
        for (double x : {0.0, 17.25, 200.5, 396.0}) {
            for (double y : {0.0, 33.75, 300.0}) {
                double px, py, sx, sy;
                sp.leftPane.viewportToPixelCoo(x, y, &px, &py);
                sp.leftPane.texToScreenCoo(px, py, &sx, &sy);
                EXPECT_NEAR(sx, x, 1e-9) << "zoom " << c.zoom_steps;
                EXPECT_NEAR(sy, y, 1e-9) << "zoom " << c.zoom_steps;
            }
        }
        EXPECT_EQ(sp.rightPane.scale, sp.leftPane.scale) << "panes must move together";
        EXPECT_EQ(sp.rightPane.centreX, sp.leftPane.centreX);
        EXPECT_EQ(sp.rightPane.texS0, sp.leftPane.texS0);
        EXPECT_GE(sp.leftPane.scale, image_view::min_scale);
        EXPECT_LE(sp.leftPane.scale, image_view::max_scale);
    }
}

TEST(geometry, recentre_fits_the_whole_image_and_one_to_one_is_one_sample_per_point)
{
    image_view sp = make_view(QSize(400, 400), 800, 200);
    EXPECT_DOUBLE_EQ(sp.leftPane.scale, 0.5) << "width limits the fit";
    EXPECT_DOUBLE_EQ(sp.leftPane.quadX0, 0.0);
    EXPECT_DOUBLE_EQ(sp.leftPane.quadX1, 400.0);
    EXPECT_DOUBLE_EQ(sp.leftPane.quadY0, 150.0) << "centred vertically, aspect kept";
    EXPECT_DOUBLE_EQ(sp.leftPane.quadY1, 250.0);
    EXPECT_EQ(sp.leftPane.texT1, 0.0) << "top image row at the top of the quad";
    EXPECT_EQ(sp.leftPane.texT0, 200.0);
    sp.viewOneToOne();
    EXPECT_EQ(sp.leftPane.scale, 1.0);
    EXPECT_DOUBLE_EQ(sp.leftPane.texS1 - sp.leftPane.texS0, 400.0);
    sp.jumpToPoint(100, 50);
    double px, py;
    sp.leftPane.viewportToPixelCoo(200, 200, &px, &py);
    EXPECT_DOUBLE_EQ(px, 100.5) << "jumpToPoint centres the sample";
    EXPECT_DOUBLE_EQ(py, 50.5);
    sp.zViewShift(-1000);
    EXPECT_EQ(sp.leftPane.scale, image_view::max_scale);
    sp.zViewShift(1000);
    EXPECT_EQ(sp.leftPane.scale, image_view::min_scale);
}

TEST(geometry, index_rectangle_shrinks_when_the_panes_zoom_in)
{
    image_view sp = make_view(QSize(300, 200), 612, 459);
    overview_view fp;
    fp.setFlipRatio(QSize(350, 220));
    fp.initFlip(612, 459, 612, 459);
    fp.setSingleViewports(QSize(350, 220));
    fp.setSingleConversion();
    // The pane is height-limited for this image, so the rectangle's height tells the zoom.
    auto height_on_index = [&] {
        double x0, y0, x1, y1;
        fp.texToScreenCoo(sp.leftPane.texS0, sp.leftPane.texT0, &x0, &y0);
        fp.texToScreenCoo(sp.leftPane.texS1, sp.leftPane.texT1, &x1, &y1);
        return y1 - y0;
    };
    const double whole = height_on_index();
    double x0, y0, x1, y1;
    fp.texToScreenCoo(0.0, 459.0, &x0, &y0);
    fp.texToScreenCoo(612.0, 0.0, &x1, &y1);
    EXPECT_NEAR(whole, y1 - y0, 1e-9) << "recentred panes show the whole image";
    sp.zViewShift(-12);
    EXPECT_NEAR(height_on_index(), whole / 2, 1e-9);
}

TEST(geometry, a_fitted_view_refits_on_resize_until_the_user_zooms_or_scrolls)
{
    // Each row leaves the view by one navigation, then resizes the pane from 400 x 300 to
    // 800 x 300; the image is 800 x 200, so only a fitted view doubles its scale.
    struct row {
        const char* what;
        void (*act)(image_view&);
        bool refits;
    };
    const row rows[] = {
        {"nothing", [](image_view&) {}, true},
        {"recentre after a zoom",
         [](image_view& sp) {
             sp.zViewShift(-3);
             sp.flipRecenter();
         },
         true},
        {"zoom", [](image_view& sp) { sp.zViewShift(-1); }, false},
        {"scroll", [](image_view& sp) { sp.xyViewShift(1, 0); }, false},
        {"drag", [](image_view& sp) { sp.xyViewStep(3, 2); }, false},
        {"one to one", [](image_view& sp) { sp.viewOneToOne(); }, false},
        {"jump to a point", [](image_view& sp) { sp.jumpToPoint(10, 10); }, false},
    };
    for (const row& r : rows) {
        image_view sp = make_view(QSize(400, 300), 800, 200);
        r.act(sp);
        const double before = sp.leftPane.scale;
        sp.resizeWindow(QSize(800, 300));
        EXPECT_EQ(sp.leftPane.viewportWidth, 800) << r.what;
        if (r.refits) {
            EXPECT_DOUBLE_EQ(sp.leftPane.scale, 1.0) << r.what << ": the whole image fits the wider pane";
            EXPECT_DOUBLE_EQ(sp.leftPane.quadX0, 0.0) << r.what;
            EXPECT_DOUBLE_EQ(sp.leftPane.quadX1, 800.0) << r.what;
            EXPECT_EQ(sp.rightPane.scale, sp.leftPane.scale) << r.what;
        } else {
            EXPECT_DOUBLE_EQ(sp.leftPane.scale, before) << r.what << ": the user's zoom is kept";
        }
    }
}

TEST(geometry, scrolling_stops_where_the_image_edge_meets_the_pane_edge)
{
    // 400 x 400 pane over an 800 x 200 image.
    image_view fitted = make_view(QSize(400, 400), 800, 200);
    const double fitted_x = fitted.leftPane.centreX, fitted_y = fitted.leftPane.centreY;
    fitted.xyViewShift(0, 3);
    EXPECT_EQ(fitted.leftPane.centreY, fitted_y) << "an image lower than the pane does not scroll up or down";
    fitted.xyViewShift(3, 0);
    EXPECT_EQ(fitted.leftPane.centreX, fitted_x) << "a fitted image does not scroll sideways";

    image_view one = make_view(QSize(400, 400), 800, 200);
    one.viewOneToOne();
    for (int i = 0; i < 20; ++i) one.xyViewShift(1, 0);
    EXPECT_DOUBLE_EQ(one.leftPane.centreX, 200.0) << "the left edge stops at the pane's left edge";
    for (int i = 0; i < 20; ++i) one.xyViewStep(50, 0);
    EXPECT_DOUBLE_EQ(one.leftPane.centreX, 600.0) << "dragging stops at the right edge";

    // A jump may centre a point near the edge; scrolling then goes inwards, never further out.
    one.jumpToPoint(10, 100);
    const double jumped = one.leftPane.centreX;
    one.xyViewStep(-5, 0);
    EXPECT_EQ(one.leftPane.centreX, jumped) << "further out is refused";
    one.xyViewStep(5, 0);
    EXPECT_DOUBLE_EQ(one.leftPane.centreX, jumped + 5) << "inwards goes on";
}
