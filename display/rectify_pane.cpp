/*
 * Draws a pane with OpenGL: the subclass's view record maps a texture onto a quad, then the
 * subclass adds its overlays. A texture may start as a preview holding fewer texels than the image
 * has samples. Once the zoom calls for more, draw_image() starts a full-size upload into a second
 * texture, which a timer fills in parts until it takes the preview's place. Mouse positions are
 * turned to y-upwards before they go to the owner window or the subclass. Painting waits for
 * setup_pane(), which sets ready.
 */
#include "display/rectify_pane.h"

#include "display/pane_owner.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "view/view_geometry.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Errors stay recorded until they are read, one flag per call, so the loop runs until none is
// left. Otherwise a later check could blame its own calls for an older error.
void drain_gl_errors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

mark_rgb rgb_of(const QColor& c)
{
    return {float(c.redF()), float(c.greenF()), float(c.blueF())};
}
}  // namespace

mark_rgb status_color(const settings_store& settings, short status)
{
    // A status outside 1 to 5 gets white, so callers need not check the range.
    switch (status) {
        case 1:
            return rgb_of(settings.item(setting::color_not_searched).as_color());
        case 2:
            return rgb_of(settings.item(setting::color_no_candidate).as_color());
        case 3:
            return rgb_of(settings.item(setting::color_low_correlation).as_color());
        case 4:
            return rgb_of(settings.item(setting::color_matched).as_color());
        case 5:
            return rgb_of(settings.item(setting::color_outlier).as_color());
        default:
            return {1.0f, 1.0f, 1.0f};
    }
}

mark_rgb mark_color(const settings_store& settings, bool used, short status)
{
    // Tested before the used flag: an unused outlier keeps the outlier colour, while an unused
    // point with status 4 gets the unused colour instead of the matched one.
    if (status == control_point::Outlier) return rgb_of(settings.item(setting::color_outlier).as_color());
    if (used) return status_color(settings, status);
    return rgb_of(settings.item(setting::color_unused).as_color());
}

rectify_pane::rectify_pane(QWidget* parent, const QGLWidget* share) : QGLWidget(parent, share)
{
    pane_texture.init();
    // A zero interval fires once the event loop has handled its pending events, so input and
    // painting get their turn between two parts.
    upload_timer.setInterval(0);
    connect(&upload_timer, &QTimer::timeout, this, [this] {
        // True comes only with the part that completes the texture; the parts before it change
        // nothing on screen and need no repaint.
        if (upload_part()) update();
    });
}

rectify_pane::~rectify_pane()
{
    // Texture names can only be deleted with their context current. The unfinished upload holds a
    // name that pane_texture does not know, so it is cancelled separately.
    if (isValid()) {
        makeCurrent();
        cancel_upload();
        pane_texture.Delete();
    }
}

void rectify_pane::cancel_upload(int index)
{
    // An upload index below zero means that none is under way. A negative argument cancels
    // whichever upload runs, another one only the upload for that texture.
    if (upload.index < 0 || (index >= 0 && index != upload.index)) return;
    upload_timer.stop();
    if (upload.name && isValid()) {
        makeCurrent();
        const GLuint name = upload.name;
        glDeleteTextures(1, &name);
    }
    upload = full_upload();
}

void rectify_pane::start_upload(int index, const sample_matrix<unsigned short>* planes[3])
{
    // There is one upload record, so a start for one texture drops an unfinished upload for the
    // other.
    cancel_upload();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    GLint filter = GL_NEAREST;
    // The preview is bound for a moment to read its filter, so that the full texture looks the
    // same even if the smoothing setting has changed since. The new name must be bound again
    // before the parameters are set, as they go to the bound texture.
    glBindTexture(GL_TEXTURE_RECTANGLE, pane_texture.texture[index]);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &filter);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
    if (!allocate_free_texture(*planes[0], *planes[1], *planes[2], &texture_error, 1)) {
        // The display has no room for the full image: the preview stays, and is not asked for
        // again until the next image.
        glDeleteTextures(1, &name);
        full_resolution_refused[index] = true;
        drain_gl_errors();
        return;
    }
    upload.index = index;
    upload.name = name;
    upload.next_row = 0;
    // Only the pointers are kept: the planes must stay alive and unchanged in size until the
    // upload ends or is cancelled.
    for (int k = 0; k < 3; ++k) upload.planes[k] = planes[k];
    // The first part goes up at once and the timer brings the rest. An image that fits in one part
    // is complete on return.
    upload_part();
}

bool rectify_pane::upload_part()
{
    if (upload.index < 0 || !isValid()) return false;
    makeCurrent();
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, upload.name);
    const sample_matrix<unsigned short>* const* p = upload.planes;
    // The last part is cut to what is left: 1000 rows in parts of 300 go up as 300, 300, 300 and
    // 100.
    const int rows = std::min(texture_rows_per_part(p[0]->cols), p[0]->rows - upload.next_row);
    if (!upload_texture_rows(*p[0], *p[1], *p[2], 1, upload.next_row, rows)) {
        // The index is saved because cancel_upload() resets the record. The refusal flag keeps
        // draw_image() from starting the same upload again at every repaint; the preview stays in
        // use.
        const int index = upload.index;
        cancel_upload();
        full_resolution_refused[index] = true;
        drain_gl_errors();
        return false;
    }
    upload.next_row += rows;
    if (upload.next_row < p[0]->rows) {
        if (!upload_timer.isActive()) upload_timer.start();
        return false;
    }
    upload_timer.stop();
    const int index = upload.index;
    // The preview is deleted only now that every row of its successor is there, so the pane never
    // shows a half-filled texture.
    GLuint preview = pane_texture.texture[index];
    glDeleteTextures(1, &preview);
    pane_texture.texture[index] = upload.name;
    pane_texture.texture_valid[index] = true;
    pane_texture.step[index] = 1;
    // The name now belongs to pane_texture, so the record is just reset; cancel_upload() would
    // delete the texture that was handed over.
    upload = full_upload();
    return true;
}

bool rectify_pane::setup_pane(short type)
{
    pane_type = type;
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(50, 50);
    // Clicks must be able to give the focus, since focusInEvent() and mousePressEvent() together
    // tell a focusing click from a plain one.
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held too, for the pointer readout and the check line.
    setAttribute(Qt::WA_MouseTracking, true);
    pane_texture.init();
    dragging = false;
    makeCurrent();
    pane_texture.Delete();
    glEnable(GL_TEXTURE_RECTANGLE);
    glClearColor(0, 0, 0, 1);
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    ready = true;
    return true;
}

void rectify_pane::clear_viewport()
{
    makeCurrent();
    glClearColor(0, 0, 0, 1);
    glViewport(0, 0, width(), height());
}

void rectify_pane::init_textures()
{
    drain_gl_errors();
    makeCurrent();
    glEnable(GL_TEXTURE_RECTANGLE);
    pane_texture.init_texture();
    drain_gl_errors();
}

bool rectify_pane::build_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                                 const sample_matrix<unsigned short>& blue, int index, int step)
{
    if (index < 0 || index > 1) return false;
    // An upload still running for this index reads the former planes and would later replace the
    // texture built here.
    cancel_upload(index);
    drain_gl_errors();
    const bool smooth =
        window && window->settings() && window->settings()->item(setting::texture_smoothing).as_int() != 0;
    makeCurrent();
    glEnable(GL_TEXTURE_RECTANGLE);
    drain_gl_errors();
    glBindTexture(GL_TEXTURE_RECTANGLE, pane_texture.texture[index]);
    drain_gl_errors();
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    texture_error = reason();
    const bool ok = create_free_texture(red, green, blue, 0, &texture_error, step);
    pane_texture.texture_valid[index] = ok;
    // draw_image() divides by the step, so it is kept at 1 or more, also after a failure.
    pane_texture.step[index] = ok ? std::max(1, step) : 1;
    // The refusal concerned the former image; the new one may fit.
    full_resolution_refused[index] = false;
    drain_gl_errors();
    return ok;
}

bool rectify_pane::show_loaded_of(const rectify_pane* other)
{
    // Another pane's texture names mean something here only if the two contexts share their
    // objects. Without sharing the pane falls back to its own texture and returns false; a null
    // argument selects its own texture too and returns true. The other pane is not owned and must
    // outlive its use in draw_image().
    if (other && !isSharing()) {
        loaded_source = nullptr;
        return false;
    }
    loaded_source = other;
    return true;
}

void rectify_pane::delete_textures()
{
    if (!isValid()) return;
    cancel_upload();
    makeCurrent();
    pane_texture.Delete();
}

void rectify_pane::draw_pane()
{
    // When nothing was rendered the buffers are not swapped, so an undrawn back buffer never comes
    // to the front.
    if (render_frame()) swapBuffers();
}

bool rectify_pane::render_frame()
{
    if (!ready || !window) return false;
    // Asked before the loading test, so a pane without a pair still paints its grey while one is
    // loading. With images shown, loading suspends drawing.
    if (!window->images_shown()) {
        makeCurrent();
        draw_empty();
        return true;
    }
    if (window->is_loading_pair()) return false;
    makeCurrent();
    draw_image();
    draw_overlays();
    return true;
}

void rectify_pane::draw_empty()
{
    if (!ready) return;
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_RECTANGLE);
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float g = empty_grey();
    glColor4f(g, g, g, 1);
    glClearColor(g, g, g, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    // The widths are read once, here because the query needs a current context. A range of 1 to 10
    // gives marks 2 and highlights 4; if the query stores nothing, the range of 1 to 1 stands.
    if (!line_widths_read) {
        GLfloat range[2] = {1.0f, 1.0f};
        glGetFloatv(GL_LINE_WIDTH_RANGE, range);
        line_width_min = range[0];
        line_width_max = range[1];
        mark_line_width = std::max(range[0], 2.0f);
        highlight_line_width = std::min(range[1], 4.0f);
        line_widths_read = true;
    }
}

void rectify_pane::draw_image()
{
    if (!ready || !window || !window->images_shown()) return;
    const pane_view* rec = record();
    if (!rec) return;
    const bool show_loaded = shows_loaded_image();
    const int shown = show_loaded ? 0 : 1;
    // A preview gives way to the full resolution once a texel would cover more than one screen
    // pixel (the overview never needs it).
    if (!(show_loaded && loaded_source) && fetches_full_resolution() && pane_texture.step[shown] > 1 &&
        pane_texture.texture_valid[shown] && !full_resolution_refused[shown] && upload.index != shown &&
        rec->scale * devicePixelRatioF() * pane_texture.step[shown] > 1.01) {
        // With step 4 and a device ratio of 1, scale 0.3 gets here, as 0.3 * 4 = 1.2 is above
        // 1.01; at scale 0.25 the product is 1.0 and the preview is enough.
        const sample_matrix<unsigned short>* planes[3] = {nullptr, nullptr, nullptr};
        // When the planes cannot be had now, no refusal is noted, so a later repaint asks again.
        if (window->planes_of(pane_type, shown, planes)) {
            start_upload(shown, planes);
            makeCurrent();
        }
    }
    // Texture and step are read after the upload was started, because a small image may already
    // have replaced its preview.
    const rectify_pane* holder = show_loaded && loaded_source ? loaded_source : this;
    const int index = show_loaded ? 0 : 1;
    const GLuint tex = holder->pane_texture.texture[index];
    // Rectangle textures are addressed in texels, not from 0 to 1. With step 4, sample 400 lies at
    // texel 100.
    const double k = 1.0 / holder->pane_texture.step[index];  // texels per image sample
    glViewport(0, 0, rec->viewport_width, rec->viewport_height);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The texture is modulated by the current colour: white leaves its values as they are, while
    // the grey left by draw_empty() would darken the image.
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(rec->ortho_left, rec->ortho_right, rec->ortho_bottom, rec->ortho_top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_RECTANGLE, tex);
    glBegin(GL_QUADS);
    glTexCoord2d(rec->tex_s0 * k, rec->tex_t1 * k);
    glVertex3d(rec->quad_x0, rec->quad_y1, 0);
    glTexCoord2d(rec->tex_s0 * k, rec->tex_t0 * k);
    glVertex3d(rec->quad_x0, rec->quad_y0, 0);
    glTexCoord2d(rec->tex_s1 * k, rec->tex_t0 * k);
    glVertex3d(rec->quad_x1, rec->quad_y0, 0);
    glTexCoord2d(rec->tex_s1 * k, rec->tex_t1 * k);
    glVertex3d(rec->quad_x1, rec->quad_y1, 0);
    glEnd();
}

void rectify_pane::resize_view()
{
    if (!window || !window->images_shown()) return;
    image_view* sp = window->screen_geometry();
    if (!sp || sp->updating) return;
    makeCurrent();
    glClearColor(0, 0, 0, 1);
    glViewport(0, 0, width(), height());
    follow_resize();
    update();
}

void rectify_pane::update_pointer()
{
    if (dragging)
        setCursor(Qt::ClosedHandCursor);
    else if (window && window->current_pointer_mode() == 1)
        setCursor(window->hit_pointer());
    else
        setCursor(Qt::ArrowCursor);
}

void rectify_pane::initializeGL()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glClearColor(0, 0, 0, 1);
}

// Only queues a paint event, so that drawing and swapping happen in one place, paintEvent().
void rectify_pane::paintGL()
{
    update();
}

void rectify_pane::paintEvent(QPaintEvent*)
{
    if (ready) draw_pane();
}

void rectify_pane::showEvent(QShowEvent*)
{
    updateGL();
}

void rectify_pane::resizeEvent(QResizeEvent* event)
{
    // The GL surface must follow the widget; the view itself follows only with a pair shown.
    QGLWidget::resizeEvent(event);
    if (window && window->images_shown()) resize_view();
}

void rectify_pane::closeEvent(QCloseEvent*)
{
    delete_textures();
}

void rectify_pane::keyPressEvent(QKeyEvent* event)
{
    if (!window || !window->images_shown()) return;
    // A key the window does not use goes to QWidget, which lets it pass on to the parent.
    if (!window->handle_view_key(pane_type, event->key())) QWidget::keyPressEvent(event);
}

void rectify_pane::mousePressEvent(QMouseEvent* event)
{
    // Taken and cleared before the early return, so that a focusing click ignored during a search
    // cannot make a later click count as focusing.
    const bool focusing = std::exchange(focused_by_press, false);
    if (!window || !window->images_shown() || window->search_running() || window->is_loading_pair()) return;
    const int x = event->x();
    // Qt counts y from the top, the view from the bottom: in a pane 600 high, 100 becomes 500.
    const int y = height() - event->y();
    if (event->button() == Qt::LeftButton) {
        left_press(x, y, focusing);
    } else if (event->button() == Qt::RightButton) {
        dragging = true;
        last_pos = event->pos();
        update();
    }
}

void rectify_pane::focusInEvent(QFocusEvent* event)
{
    QGLWidget::focusInEvent(event);
    // Qt delivers this event before the press that caused it, so mousePressEvent() finds the flag
    // set. Focus gained in another way, such as by Tab, clears it.
    focused_by_press = event->reason() == Qt::MouseFocusReason;
}

void rectify_pane::mouseReleaseEvent(QMouseEvent* event)
{
    if (window && window->images_shown() && event->button() == Qt::RightButton) dragging = false;
}

void rectify_pane::mouseMoveEvent(QMouseEvent* event)
{
    if (!window || !window->images_shown()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int x = event->x();
    const int y = height() - event->y();
    window->show_pointer_readout(pane_type, x, y);
    // The pan steps stay in widget direction, y downwards, unlike the readout position. Panning
    // goes on during a search, the left drag does not.
    if (dragging) window->pan_view(pane_type, event->x() - last_pos.x(), event->y() - last_pos.y());
    if ((event->buttons() & Qt::LeftButton) && !window->search_running()) left_drag(x, y);
    // Stored at every move, so each pan gets the step since the last event: x at 10, 14 and 20
    // pans by 4, then 6.
    last_pos = event->pos();
    if (window->check_line_visible()) window->move_check_line(y);
}

void rectify_pane::wheelEvent(QWheelEvent* event)
{
    // Qt gives the angle in eighths of a degree, 120 for a notch of most wheels.
    if (window && window->images_shown()) wheel_turned(event->angleDelta().y());
}
