#pragma once
// What every OpenGL pane does: it draws one textured rectangle with fixed-function OpenGL and
// rectangle textures, then the overlays of its kind (image_pane: the left or the right image
// with marks and check line; overview_pane: the overview of the left image with the outline of
// the part shown). All geometry comes from the owner's geometry objects; the pane only draws
// and forwards input.
#include "display/pane_owner.h"
#include "gui/pane_textures.h"

#include <QGLWidget>
#include <QPoint>
#include <QTimer>

class control_point;
class pane_view;

class rectify_pane : public QGLWidget {
    Q_OBJECT
public:
    bool ready = false;
    short pane_type = 0;
    pane_owner* window = nullptr;
    QPoint last_pos;
    bool dragging = false;
    short view_mode = no_view;  // a view_kind: loaded (texture 0) or rectified image (texture 1)
    pane_textures pane_texture;
    // The display could not take the loaded (0) or the rectified (1) image at full size.
    bool full_resolution_refused[2] = {false, false};
    bool line_widths_read = false;
    float line_width_min = 1.0f;
    float line_width_max = 1.0f;
    float mark_line_width = 2.0f;
    float highlight_line_width = 1.0f;
    reason texture_error;                         // why the last build_texture failed
    const rectify_pane* loaded_source = nullptr;  // whose texture 0 is drawn, if not its own

    // A pane made with share set draws in that pane's group of GL contexts, so that it can
    // show that pane's loaded texture (see show_loaded_of).
    explicit rectify_pane(QWidget* parent = nullptr, const QGLWidget* share = nullptr);
    ~rectify_pane() override;

    bool setup_pane(short type);
    void clear_viewport();
    void init_textures();
    // step above 1 makes a preview (create_free_texture); an image pane replaces the preview
    // by the full resolution once it is shown larger than the preview.
    bool build_texture(const sample_matrix<unsigned short>& red, const sample_matrix<unsigned short>& green,
                       const sample_matrix<unsigned short>& blue, int index, int step = 1);
    void delete_textures();
    // A full resolution going up in parts, one an event-loop turn: the preview stays on the
    // screen until the whole image has gone up.
    bool uploading() const { return upload.index >= 0; }
    // Gives up the full resolution going up of texture index (-1: either), before the planes
    // it reads change.
    void cancel_upload(int index = -1);
    // Shows the loaded texture of another pane of the same context group instead of one of its
    // own (the overview shows the left image); false when the contexts do not share, and the
    // pane then needs its own. Null goes back to its own.
    bool show_loaded_of(const rectify_pane* other);
    void draw_pane();
    // Draws the frame into the back buffer without showing it; false when nothing was drawn
    // (not set up, or a pair is loading).
    bool render_frame();
    void draw_empty();
    void draw_image();
    void resize_view();
    void update_pointer();

    // The geometry record this pane draws with (null before set-up or without an owner).
    virtual const pane_view* record() const = 0;

protected:
    // What the kind of pane adds: whether it shows the loaded image (texture 0) rather than
    // the rectified one, its overlays, its grey without a pair, whether it replaces a preview by
    // the full resolution when zoomed in, how its view follows a new size, and what a left
    // press, a drag with the left button held and the wheel do (positions: viewport, y upwards).
    virtual bool shows_loaded_image() const = 0;
    virtual void draw_overlays() = 0;
    virtual float empty_grey() const = 0;
    virtual bool fetches_full_resolution() const = 0;
    virtual void follow_resize() = 0;
    // focusing: the press is the one that gave this pane the keys.
    virtual void left_press(int x, int y, bool focusing) = 0;
    virtual void left_drag(int, int) {}
    virtual void wheel_turned(int) {}

    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    // Starts replacing the preview of texture index by the full resolution of planes, with a
    // first part at once (the whole of a small image).
    void start_upload(int index, const sample_matrix<unsigned short>* planes[3]);
    // The next part of the upload; true when it was the last, and the full resolution has
    // replaced the preview.
    bool upload_part();

    bool focused_by_press = false;  // the keys came with a mouse press not yet handled
    struct full_upload {
        int index = -1;  // of the texture it replaces; -1: none under way
        unsigned int name = 0;
        int next_row = 0;
        const sample_matrix<unsigned short>* planes[3] = {nullptr, nullptr, nullptr};
    } upload;
    QTimer upload_timer;
};

// Mark colours by use and status, from the settings (red, green, blue in 0..1).
struct mark_rgb {
    float r, g, b;
};
class settings_store;
mark_rgb status_color(const settings_store& settings, short status);
mark_rgb mark_color(const settings_store& settings, bool used, short status);
