/*
 * Connects the shared pane drawing and input to the overview's own geometry. Drawing and resizing
 * go through the owner's index geometry, while a left press or drag hands its viewport position to
 * the owner, which moves the image panes. The outline is computed anew for each frame from the
 * left pane's current texture range.
 */
#include "display/overview_pane.h"

#include "view/view_geometry.h"

#include <GL/gl.h>

const pane_view* overview_pane::record() const
{
    return window ? window->index_geometry() : nullptr;
}

void overview_pane::draw_overlays()
{
    draw_index_rectangle();
}

void overview_pane::follow_resize()
{
    if (overview_view* fp = window->index_geometry()) fp->resize_window(size());
}

void overview_pane::left_press(int x, int y, bool)
{
    window->centre_view_at_index(x, y);
}

void overview_pane::left_drag(int x, int y)
{
    window->centre_view_at_index(x, y);
}

void overview_pane::draw_index_rectangle()
{
    if (!ready || !window) return;
    const image_view* sp = window->screen_geometry();
    const overview_view* fp = window->index_geometry();
    if (!sp || !fp) return;
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(line_width_min);
    glColor3f(1, 1, 0);
    double sx0, sy0, sx1, sy1;
    // The left pane's texture range is in image samples, so the overview's own mapping turns its
    // two opposite corners into the outline.
    fp->image_to_screen(sp->left_pane.tex_s0, sp->left_pane.tex_t0, &sx0, &sy0);
    fp->image_to_screen(sp->left_pane.tex_s1, sp->left_pane.tex_t1, &sx1, &sy1);
    // Lines through sample centres so that an outline on the image border stays visible.
    sx0 += 0.5;
    sy0 += 0.5;
    sx1 -= 0.5;
    sy1 -= 0.5;
    glBegin(GL_LINE_STRIP);
    glVertex3d(sx0, sy0, 0.1);
    glVertex3d(sx1, sy0, 0.1);
    glVertex3d(sx1, sy1, 0.1);
    glVertex3d(sx0, sy1, 0.1);
    glVertex3d(sx0, sy0, 0.1);
    glEnd();
}
