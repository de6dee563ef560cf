#pragma once
// What a pane needs of the window that owns it. The window implements this; the pane never
// sees the window class itself, so the display library stays below the application.
#include <QString>

class control_points;
class settings_store;
class image_view;
class overview_view;
template <typename T>
class sample_matrix;
class QCursor;

// The three panes: the left and the right image, and the overview of the left image.
enum pane_kind : short { pane_left = 1, pane_right = 2, pane_overview = 3 };
// What the image panes show.
enum view_kind : short { no_view = 0, loaded_view = 1, rectified_view = 2 };

class pane_owner {
public:
    virtual ~pane_owner() = default;

    virtual bool images_shown() const = 0;
    virtual bool search_running() const = 0;
    virtual bool is_loading_pair() const = 0;
    virtual short current_pointer_mode() const = 0;
    virtual const QCursor& hit_pointer() const = 0;
    virtual settings_store* settings() const = 0;
    virtual control_points* point_set() const = 0;
    virtual image_view* screen_geometry() const = 0;
    virtual overview_view* index_geometry() const = 0;
    // The three planes (red, green, blue) the pane of this type shows as texture index: the
    // loaded (0) or the rectified (1) left image for the left and the index pane, the right
    // one for the right pane; false when there are none, or while a worker may replace them.
    virtual bool planes_of(short pane_type, int index, const sample_matrix<unsigned short>* planes[3]) const = 0;
    virtual bool check_line_visible() const = 0;
    virtual int check_line_position() const = 0;

    // Input forwarded by the panes (pane_type: a pane_kind).
    virtual bool handle_view_key(short pane_type, int key) = 0;
    virtual void pan_view(short pane_type, int dx, int dy) = 0;
    virtual void zoom_view(short pane_type, int wheel_delta) = 0;
    // Centres both image panes on the image position under (x, y) of the index pane
    // (viewport position, y upwards).
    virtual void centre_view_at_index(int x, int y) = 0;
    virtual void toggle_view_mode() = 0;
    virtual void show_pointer_readout(short pane_type, int x, int y) = 0;
    virtual void move_check_line(int row) = 0;
    virtual bool hit_and_match(int x, int y) = 0;
};
