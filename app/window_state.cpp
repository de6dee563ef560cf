// Construction, reset and teardown of the main window.
#include "app/elided_label.h"
#include "app/image_splitter.h"
#include "app/point_search.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "app/rectify_progress_dialog.h"
#include "support/control_points.h"
#include "support/gui/help_window.h"
#include "support/pair_files.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "support/view_geometry.h"
#include "table/rectify_table.h"

#include <omp.h>
#include <QLabel>
#include <QProgressBar>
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
    shown_once = false;
    loading_pair = false;
    version = read_version_record();
    create_library_objects();
    build_layout();

    for (int i = 0; i < 4; ++i) {
        status_labels[i] = new QLabel("Epilune", this);
        status_labels[i]->setFrameStyle(0x30);
        status_labels[i]->setObjectName(QString("status_label_%1").arg(i));
    }
    status_progress = new QProgressBar(this);
    status_progress->setFormat("%v");
    status_progress->setObjectName("status_progress");
    status_progress->setMaximumWidth(60);
    message_room = new QLabel(this);
    message_room->setObjectName("message_room");
    statusBar()->addWidget(message_room, 2);
    const int stretch[4] = {3, 2, 2, 1};
    for (int i = 0; i < 4; ++i) statusBar()->addPermanentWidget(status_labels[i], stretch[i]);
    quality_label = new elided_label(this);
    quality_label->setObjectName("quality_label");
    quality_label->setFrameStyle(0x30);
    // The figures are long: they take the room the status bar has and never widen the
    // window; the tooltip holds them all.
    quality_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    quality_label->setMinimumWidth(1);
    statusBar()->addPermanentWidget(quality_label, 4);
    statusBar()->addPermanentWidget(status_progress, 0);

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
    help_viewer = nullptr;

    // The libraries' traces go where the window's own lines go.
    set_trace_sink([](const QString& line) {
        std::printf("%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    std::printf("...Number of Available Processors: %d.\n", omp_get_num_procs());
    std::printf("...Maximum Number of Threads: %d.\n", omp_get_max_threads());
    std::fflush(stdout);
}

rectify_window::~rectify_window()
{
    end_search_for_shutdown();
    delete help_viewer;
    help_viewer = nullptr;
    release_library_objects();
    delete ui;
    ui = nullptr;
}

void rectify_window::end_search_for_shutdown()
{
    // The worker must not outlive the window: its destructor asks it to leave its loop and
    // joins it. The progress dialog is parentless, so it goes explicitly.
    end_search();
    delete progress_dialog;
    progress_dialog = nullptr;
}

void rectify_window::create_library_objects()
{
    properties = new settings_store;
    properties->load_stored(version.GetCompany(), version.getApplication());
    dual_set = new pair_files;
    dual_set->Clear();
    tags = &pipeline.points();
    tags->init();
    screen_para = new image_view;
    flip_para = new overview_view;
}

void rectify_window::release_library_objects()
{
    delete screen_para;
    screen_para = nullptr;
    delete flip_para;
    flip_para = nullptr;
    delete properties;
    properties = nullptr;
    delete dual_set;
    dual_set = nullptr;
    if (pyramid_builder.joinable()) pyramid_builder.join();
    pipeline.clear();
    tags = nullptr;
    set_pointer_mode(0);
}

void rectify_window::reset_state()
{
    end_search();  // it reads the pair that goes here
    if (pyramid_builder.joinable()) pyramid_builder.join();
    pyramids_pending = false;
    loading_pair = false;
    pipeline.clear();
    show_result_summary(QString(), QString());
    show_quality(nullptr);
    dual_set->Clear();
    rectified_ready = false;
    screen_para->updating = true;
    set_view_mode(no_view);
    set_pointer_mode(0);
    if (panes[0]) panes[0]->delete_textures();
    if (panes[1]) panes[1]->delete_textures();
    if (index_pane) index_pane->delete_textures();
    screen_para->deInit();
    flip_para->deInit();
    pointer_mode = 0;
    check_line_shown = false;
    // The reset ends with the geometry idle again, so that resizes are followed at once.
    screen_para->updating = false;
    update_action_state();
}

short rectify_window::view_mode() const
{
    return panes[0] ? panes[0]->view_mode : 0;
}

bool rectify_window::images_shown() const
{
    const short mode = view_mode();
    return mode == 1 || mode == 2;
}

bool rectify_window::search_running() const
{
    // Until the window has taken in its end, whether or not the worker has started or left.
    return search_thread != nullptr;
}

void rectify_window::set_pointer_mode(short mode)
{
    pointer_mode = mode;
    if (panes[0]) panes[0]->update_pointer();
    if (panes[1]) panes[1]->setCursor(Qt::ArrowCursor);
    if (index_pane) index_pane->setCursor(Qt::ArrowCursor);
}

void rectify_window::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    if (shown_once) redraw_panes();
}

void rectify_window::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}
