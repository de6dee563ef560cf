// Construction, reset and teardown of the main window; what the panes and the table ask.
#include "app/elided_label.h"
#include "app/image_splitter.h"
#include "app/measure_controller.h"
#include "app/pair_controller.h"
#include "app/rectify_controller.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "gui/help_window.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "table/rectify_table.h"
#include "view/view_geometry.h"

#include <omp.h>
#include <QLabel>
#include <QStatusBar>
#include <cstdio>

version_record read_version_record()
{
    return program_version();
}

rectify_window::rectify_window(QWidget* parent) : QMainWindow(parent)
{
    ui = new window_form;
    ui->setup_form(this);
    version = read_version_record();
    properties = std::make_unique<settings_store>();
    properties->load_stored(version.company, version.application);
    pipeline.points().init();
    window_host& host = *this;
    pair_control = std::make_unique<pair_controller>(host, pipeline, *properties, version);
    rectify_control = std::make_unique<rectify_controller>(host, *pair_control, pipeline, *properties, version);
    measure_control =
        std::make_unique<measure_controller>(host, *pair_control, *rectify_control, pipeline, *properties);
    build_layout();

    for (int i = 0; i < 4; ++i) {
        status_labels[i] = new QLabel("Epilune", this);
        status_labels[i]->setFrameStyle(0x30);
        status_labels[i]->setObjectName(QString("status_label_%1").arg(i));
        // The fields share the bar by their stretch alone, so that a new text never moves them.
        status_labels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // A message longer than its field ends in an ellipsis, so that it is not read as whole
    // (the tooltip holds it all).
    message_room = new elided_label(this);
    message_room->setObjectName("message_room");
    message_room->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    message_timer.setSingleShot(true);
    connect(&message_timer, &QTimer::timeout, message_room, [this] {
        message_room->clear();
        message_room->setToolTip(QString());
    });
    statusBar()->addWidget(message_room, 2);
    const int stretch[4] = {2, 3, 3, 1};
    for (int i = 0; i < 4; ++i) statusBar()->addPermanentWidget(status_labels[i], stretch[i]);
    quality_label = new elided_label(this);
    quality_label->setObjectName("quality_label");
    quality_label->setFrameStyle(0x30);
    // The figures are long: they take the room the status bar has and never widen the
    // window; the tooltip holds them all.
    quality_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    quality_label->setMinimumWidth(1);
    statusBar()->addPermanentWidget(quality_label, 4);

    set_pointer_mode(0);
    reset_state();
    panes[0]->setup_pane(pane_left);
    panes[1]->setup_pane(pane_right);
    index_pane->setup_pane(pane_overview);
    apply_menu_texts();
    apply_dock_titles_and_fonts();
    refresh_status_labels();

    setAcceptDrops(true);
    panes[0]->setAcceptDrops(true);
    panes[1]->setAcceptDrops(true);
    point_table->setAcceptDrops(true);
    index_pane->setAcceptDrops(false);

    // For someone following a run (--verbose): what the searches may run on.
    trace(QString::asprintf("...Number of Available Processors: %d.", omp_get_num_procs()));
    trace(QString::asprintf("...Maximum Number of Threads: %d.", omp_get_max_threads()));
}

rectify_window::~rectify_window()
{
    // The search worker and the pyramid builder must not outlive the window.
    measure_control.reset();
    delete help_viewer;
    help_viewer = nullptr;
    rectify_control.reset();
    pair_control.reset();
    // Cleared only when the controllers that refer to it are gone.
    pipeline.clear();
    delete ui;
    ui = nullptr;
}

// Returns the window to having no pair. The actions are updated last, so that they reflect the
// emptied state and not the pair that was there.
void rectify_window::reset_state()
{
    measure_control->end_search();  // it reads the pair that goes here
    pair_control->forget();
    rectify_control->forget();
    set_pointer_mode(0);
    update_action_state();
}

// Gives the text that stands in the message room now; it is empty again once the timer has run
// out.
QString rectify_window::message() const
{
    return message_room->text();
}

short rectify_window::view_mode() const
{
    return pair_control->view_mode();
}

bool rectify_window::images_shown() const
{
    return pair_control->images_shown();
}

bool rectify_window::rectified_ready() const
{
    return rectify_control->images_ready();
}

bool rectify_window::search_running() const
{
    // The null test covers the time before the constructor has made the controller and after the
    // destructor has dropped it.
    return measure_control && measure_control->running();
}

bool rectify_window::is_loading_pair() const
{
    return pair_control->loading();
}

void rectify_window::set_pointer_mode(short mode)
{
    // Stored before the panes are told. Only the left pane then chooses its pointer through
    // update_pointer(); the right pane and the overview have the plain arrow in whatever mode.
    pointer = mode;
    if (panes[0]) panes[0]->update_pointer();
    if (panes[1]) panes[1]->setCursor(Qt::ArrowCursor);
    if (index_pane) index_pane->setCursor(Qt::ArrowCursor);
}

// Returns null for a kind it does not know, so a caller with an unchecked value has to test the
// result.
rectify_pane* rectify_window::pane(short kind) const
{
    switch (kind) {
        case pane_left:
            return panes[0];
        case pane_right:
            return panes[1];
        case pane_overview:
            return index_pane;
        default:
            return nullptr;
    }
}

control_points* rectify_window::point_set() const
{
    // While a search runs the pipeline's points are its worker's: the window shows copies.
    // While a pair is read they are the reader's, which forgets them: the window shows none.
    if (pair_control && pair_control->loading()) return &no_points;
    return measure_control ? measure_control->shown_points() : &const_cast<pair_pipeline&>(pipeline).points();
}

image_view* rectify_window::screen_geometry() const
{
    return &pair_control->geometry();
}

overview_view* rectify_window::index_geometry() const
{
    return &pair_control->overview();
}

bool rectify_window::planes_of(short pane_type, int index, const sample_matrix<unsigned short>* planes[3]) const
{
    // The loaded planes are read-only for every job on the worker; the rectified ones are
    // made again by its estimates, and a pair being read replaces both.
    if (is_loading_pair() || (index == 1 && search_running())) return false;
    const image_plane* p = index == 0                ? &pipeline.planes()[pane_type == pane_right ? 3 : 0]
                           : pane_type == pane_right ? pipeline.rectified_right()
                                                     : pipeline.rectified_left();
    if (!p) return false;
    if (p[0].cols <= 0 || p[0].rows <= 0) return false;
    for (int k = 0; k < 3; ++k) planes[k] = &p[k];
    return true;
}

bool rectify_window::check_line_visible() const
{
    return pair_control->check_line_shown();
}

int rectify_window::check_line_position() const
{
    return pair_control->check_line_row();
}

bool rectify_window::handle_view_key(short pane_type, int key)
{
    return pair_control->handle_key(pane_type, key);
}

void rectify_window::pan_view(short pane_type, int dx, int dy)
{
    pair_control->pan(pane_type, dx, dy);
}

void rectify_window::zoom_view(short pane_type, int wheel_delta)
{
    pair_control->zoom(pane_type, wheel_delta);
}

void rectify_window::centre_view_at_index(int x, int y)
{
    pair_control->centre_at_overview(x, y);
}

void rectify_window::toggle_view_mode()
{
    // Without rectified images there is nothing to switch to. A mode that is neither of the two
    // below is left unchanged.
    if (!rectified_ready()) return;
    if (view_mode() == loaded_view)
        set_view_mode(rectified_view);
    else if (view_mode() == rectified_view)
        set_view_mode(loaded_view);
}

void rectify_window::move_check_line(int row)
{
    pair_control->move_check_line(row);
}

bool rectify_window::hit_and_match(int x, int y)
{
    return measure_control->probe(x, y);
}

bool rectify_window::recompute_rectification(bool iterate)
{
    return measure_control->estimate(iterate);
}

void rectify_window::jump_to_control_point(int index)
{
    const control_points& points = pipeline.points();
    // With 5 points the indexes 0 to 4 pass; -1 or 5 is ignored without a message. The jump goes
    // by the point's coordinates in the left image.
    if (index < 0 || index >= points.count()) return;
    pair_control->jump_to(points.point(index)->left_x, points.point(index)->left_y);
}

bool rectify_window::edits_refused()
{
    if (is_loading_pair()) return true;
    return measure_control->edits_refused();
}

void rectify_window::set_view_mode(short mode)
{
    pair_control->set_view_mode(mode);
}

void rectify_window::redraw_panes()
{
    rectify_pane* all[3] = {panes[0], panes[1], index_pane};
    // Panes that are missing or hidden are passed over, so this can be called while only part of
    // the layout is in view.
    for (auto* pane : all)
        if (pane && pane->isVisible()) pane->draw_pane();
}

void rectify_window::refresh_table()
{
    point_table->refresh_table();
}

void rectify_window::refresh_table_row(int index)
{
    point_table->refresh_row(index);
}

void rectify_window::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // The window paints itself first, then the panes are drawn afresh. As long as shown_once is
    // false, painting the window does not reach the panes.
    if (shown_once) redraw_panes();
}
