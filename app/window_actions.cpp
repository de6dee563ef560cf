// Command slots and the rule that enables and checks the actions.
#include "app/convert_dialog.h"
#include "app/pair_controller.h"
#include "app/preview_dialog.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "gui/settings_dialog.h"
#include "pair_model/control_points.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <algorithm>
#include <iterator>

namespace {
// What an action needs to be enabled, kept as the action's data and read back in
// update_action_state.
constexpr int always_enabled = 0;
constexpr int needs_pair = 2;
}  // namespace

// Lists the actions that update_action_state governs. An action left out of this table is not
// greyed out while a search runs or a pair is read. The form must exist already; clearing the list
// first lets a second call rebuild it without duplicates.
void rectify_window::build_managed_actions()
{
    managed_actions.clear();
    window_form& f = *ui;
    const std::pair<QAction*, int> actions[] = {
        {f.action_file_select_image_pair, always_enabled},
        {f.action_file_swap_images, needs_pair},
        {f.action_file_save_image_pair, needs_pair},
        {f.action_file_save_anaglyph, needs_pair},
        {f.action_file_save_stereo_pair, needs_pair},
        {f.action_file_convert, always_enabled},
        {f.action_file_properties, always_enabled},
        {f.action_file_exit, always_enabled},
        {f.action_view_original_image, needs_pair},
        {f.action_view_rectified_images, needs_pair},
        {f.action_view_stereo_preview, needs_pair},
        {f.action_zoom_recneter, needs_pair},
        {f.action_zoom_real_size, needs_pair},
        {f.action_zoom_zoom_up, needs_pair},
        {f.action_zoom_zoom_down, needs_pair},
        {f.action_zoom_scroll_up, needs_pair},
        {f.action_zoom_scroll_down, needs_pair},
        {f.action_zoom_scroll_left, needs_pair},
        {f.action_zoom_scroll_right, needs_pair},
        {f.action_rectify_all_rectification, needs_pair},
        {f.action_rectify_generate_control_points, needs_pair},
        {f.action_rectify_stereo_rectification, needs_pair},
        {f.action_rectify_hit_and_match, needs_pair},
        {f.action_rectify_show_control_points, needs_pair},
        {f.action_rectify_horizontal_check_line, needs_pair},
        {f.action_help_about, always_enabled},
        {f.action_help_help, always_enabled},
    };
    for (const auto& a : actions) {
        a.first->setData(a.second);
        managed_actions.append(a.first);
    }
}

// Puts a selection of the commands on the tool bars. They are the same QAction objects as in the
// managed list, so one change of enabled or checked state shows wherever the action appears. Each
// call would add further separators, so it is meant to run once.
void rectify_window::fill_tool_bars()
{
    window_form& f = *ui;
    f.mainToolBar->addAction(f.action_file_select_image_pair);
    f.mainToolBar->addAction(f.action_file_swap_images);
    f.mainToolBar->addAction(f.action_file_save_image_pair);
    f.mainToolBar->addAction(f.action_file_properties);
    f.mainToolBar->addSeparator();
    f.viewToolBar->addAction(f.action_view_original_image);
    f.viewToolBar->addAction(f.action_view_rectified_images);
    f.viewToolBar->addAction(f.action_rectify_show_control_points);
    f.viewToolBar->addAction(f.action_rectify_horizontal_check_line);
    f.viewToolBar->addSeparator();
    f.zoomFrameToolBar->addAction(f.action_zoom_recneter);
    f.zoomFrameToolBar->addAction(f.action_zoom_real_size);
    f.zoomFrameToolBar->addAction(f.action_zoom_zoom_up);
    f.zoomFrameToolBar->addAction(f.action_zoom_zoom_down);
}

// Works out the state of the managed actions afresh in three passes, each overriding the one
// before: the general rule by kind, the exceptions that depend on the view and the rectified
// images, and last the block while the pipeline is busy. Changing that order would let an earlier
// rule undo a stricter one.
void rectify_window::update_action_state()
{
    // The panes and controllers can ask for an update before the form or the list is built.
    if (!ui || managed_actions.isEmpty()) return;
    const bool shown = images_shown();
    const short mode = view_mode();
    window_form& f = *ui;
    // Only the views and the overlays are states; a command's tool button springs back.
    const QAction* toggles[] = {f.action_view_original_image, f.action_view_rectified_images,
                                f.action_rectify_show_control_points, f.action_rectify_horizontal_check_line};
    for (QAction* action : managed_actions) {
        const int kind = action->data().toInt();
        action->setEnabled(kind == always_enabled || (kind == needs_pair && shown));
        action->setCheckable(std::find(std::begin(toggles), std::end(toggles), action) != std::end(toggles));
        // Start from unchecked; the four toggles get their real state below. setChecked emits
        // toggled but not triggered, so none of the command slots run from here.
        action->setChecked(false);
    }
    // The two view actions exclude each other through the mode: 1 checks the original, 2 the
    // rectified view, and another value leaves both unchecked.
    f.action_view_original_image->setChecked(mode == 1);
    f.action_view_rectified_images->setChecked(mode == 2);
    f.action_rectify_show_control_points->setChecked(point_set()->show_points);
    f.action_rectify_horizontal_check_line->setChecked(pair_control && pair_control->check_line_shown());
    // These five are listed as needing a pair, but a pair alone is not enough: with images shown
    // and nothing rectified yet, the loop above enabled them and this turns them off again.
    f.action_file_save_image_pair->setEnabled(rectified_ready());
    f.action_file_save_anaglyph->setEnabled(rectified_ready());
    f.action_file_save_stereo_pair->setEnabled(rectified_ready());
    f.action_view_rectified_images->setEnabled(rectified_ready());
    f.action_view_stereo_preview->setEnabled(rectified_ready());
    // A search or a pair being read owns the pipeline: no command may start meanwhile.
    if (search_running() || is_loading_pair()) {
        // Covers the actions marked always enabled too, Exit and Help among them. Nothing is
        // remembered here: the next update after the work has ended computes enabled and checked
        // states anew.
        for (QAction* action : managed_actions) {
            action->setEnabled(false);
            action->setChecked(false);
        }
    }
}

void rectify_window::on_action_file_select_image_pair_triggered()
{
    select_image_pair();
}

void rectify_window::on_action_file_swap_images_triggered()
{
    swap_images();
}

void rectify_window::on_action_file_save_image_pair_triggered()
{
    // Repeats the condition under which the action is enabled, so a call that arrives while the
    // action's state is out of date does nothing.
    if (images_shown() && rectified_ready()) save_rectified_image();
}

void rectify_window::on_action_file_save_anaglyph_triggered()
{
    if (images_shown() && rectified_ready()) save_anaglyph();
}

void rectify_window::on_action_file_save_stereo_pair_triggered()
{
    if (images_shown() && rectified_ready()) save_stereo_pair();
}

void rectify_window::on_action_file_convert_triggered()
{
    open_converter();
}

void rectify_window::on_action_view_stereo_preview_triggered()
{
    if (rectified_ready()) open_preview(true);
}

void rectify_window::on_action_file_properties_triggered()
{
    // The panes are redrawn only when edit_options returns true.
    if (edit_options()) redraw_panes();
}

void rectify_window::on_action_file_exit_triggered()
{
    // Goes through closeEvent, as closing the window by its frame does.
    close();
}

void rectify_window::on_action_view_original_image_triggered()
{
    if (!images_shown()) return;
    set_area_type(16);
    set_view_mode(loaded_view);
    redraw_panes();
    // Comes after the mode is set, because the check marks are read from it. Clicking a checkable
    // action flips its mark, so choosing the view already shown would uncheck it without this.
    update_action_state();
}

void rectify_window::on_action_view_rectified_images_triggered()
{
    if (!images_shown() || !rectified_ready()) return;
    set_area_type(16);
    set_view_mode(rectified_view);
    redraw_panes();
    update_action_state();
}

void rectify_window::on_action_rectify_all_rectification_triggered()
{
    // True goes on to rectify once the points are measured; the command below passes false and
    // ends with the points.
    if (images_shown()) measure_control_points(true);
}

void rectify_window::on_action_rectify_generate_control_points_triggered()
{
    if (images_shown()) measure_control_points(false);
}

void rectify_window::on_action_rectify_stereo_rectification_triggered()
{
    if (images_shown()) create_rectified_images();
}

void rectify_window::on_action_rectify_show_control_points_triggered()
{
    if (!images_shown()) return;
    // The flag lives in the point set, not in the action, whose check mark is then brought into
    // line by update_action_state.
    point_set()->show_points = !point_set()->show_points;
    update_action_state();
    redraw_panes();
}

void rectify_window::on_action_rectify_horizontal_check_line_triggered()
{
    if (!images_shown()) return;
    pair_control->show_check_line(!pair_control->check_line_shown());
    update_action_state();
    redraw_panes();
}

void rectify_window::on_action_rectify_hit_and_match_triggered()
{
    if (!images_shown()) return;
    set_pointer_mode(1);
    redraw_panes();
}

void rectify_window::on_action_zoom_real_size_triggered()
{
    // The zoom and scroll commands are handed on as key presses for pane type 1, so menu and
    // keyboard share the handling in handle_view_key. The scroll digits lie as on a numeric pad: 8
    // up, 2 down, 4 left, 6 right.
    if (images_shown()) handle_view_key(1, Qt::Key_Home);
}

void rectify_window::on_action_zoom_recneter_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_5);
}

void rectify_window::on_action_zoom_zoom_up_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_Plus);
}

void rectify_window::on_action_zoom_zoom_down_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_Minus);
}

void rectify_window::on_action_zoom_scroll_up_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_8);
}

void rectify_window::on_action_zoom_scroll_down_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_2);
}

void rectify_window::on_action_zoom_scroll_left_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_4);
}

void rectify_window::on_action_zoom_scroll_right_triggered()
{
    if (images_shown()) handle_view_key(1, Qt::Key_6);
}

void rectify_window::on_action_help_about_triggered()
{
    show_about_dialog(&version, properties.get());
}

void rectify_window::on_action_help_help_triggered()
{
    show_help();
}

convert_dialog* rectify_window::open_converter()
{
    // One dialog, kept while the window lives: it runs beside the window, which stays usable.
    if (!converter) {
        // The callback looks a text up by id and passes the English wording as the fallback. It
        // captures the window, so it must not be called after the window is gone. The batch
        // program's path is built from the folder of the running executable, not from the current
        // directory.
        converter = new convert_dialog(
            this, *properties,
            [this](const char* id, const char* english) {
                return read_catalogue_label("Convert", QString::fromLatin1(id), QString::fromUtf8(english));
            },
            QCoreApplication::applicationDirPath() + "/epilune-batch");
    }
    converter->show();
    // A dialog that is already open may lie behind other windows, and show alone would not bring
    // it forward.
    converter->raise();
    converter->activateWindow();
    return converter;
}

// Makes a new preview on every call and deletes the one before, so a pointer returned earlier is
// invalid after the next call.
preview_dialog* rectify_window::open_preview(bool modal)
{
    // Modal: nothing shown in it can go stale while it is open (no run starts, no pair opens).
    delete previewer;
    previewer = new preview_dialog(this, pipeline, *properties, [this](const char* id, const char* english) {
        return read_catalogue_label("Preview", QString::fromLatin1(id), QString::fromUtf8(english));
    });
    previewer->refresh();
    // Returns at once with the dialog open; the modal path below blocks in exec until it is closed
    // and then updates the actions.
    if (!modal) {
        previewer->show();
        return previewer;
    }
    previewer->exec();
    // The stereo window it may have set changes what is saved: the result's options changed.
    update_action_state();
    return previewer;
}
