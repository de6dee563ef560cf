// Commands whose work is not built yet: they are guarded and do nothing.
#include "app/rectify_window.h"
#include "display/rectify_pane.h"

bool rectify_window::select_image_pair() { reset_state(); return false; }
bool rectify_window::load_image_pair(QString, QString) { return false; }
bool rectify_window::load_images() { return false; }
bool rectify_window::build_pyramid_level(int) { return false; }
bool rectify_window::fill_pyramid_level(int, int, int, int, int) { return false; }
void rectify_window::set_view_mode(short mode)
{
    if (!panes[0]) return;
    panes[0]->view_mode = mode;
    panes[1]->view_mode = mode;
    index_pane->view_mode = 1;
    redraw_panes();
    update_action_state();
}
void rectify_window::redraw_panes()
{
    rectify_pane* all[3] = {panes[0], panes[1], index_pane};
    for (auto* p : all)
        if (p && p->isVisible()) p->draw_pane();
}
bool rectify_window::handle_view_key(short, int) { return false; }
void rectify_window::pan_view(short, int, int) {}
void rectify_window::zoom_view(short, int) {}
void rectify_window::toggle_view_mode() {}
void rectify_window::show_pointer_readout(short, int, int) {}
void rectify_window::redraw_check_line_panes() {}
void rectify_window::move_check_line(int) {}
bool rectify_window::measure_control_points(bool) { return false; }
bool rectify_window::create_tag(zevq_FringeTag*, int, int) { return true; }
bool rectify_window::search_tag(int) { return false; }
bool rectify_window::start_tag_search(bool) { return true; }
void rectify_window::wake_search_thread() {}
void rectify_window::hit_and_match(int, int) {}
void rectify_window::jump_to_tag(int) {}
bool rectify_window::rectify_tags(bool) { return false; }
bool rectify_window::create_rectified_images() { return false; }
bool rectify_window::save_rectified_image() { return false; }
bool rectify_window::save_anaglyph() { return false; }
void rectify_window::searchThreadSearchTag(int) {}
void rectify_window::searchThreadStopPressed() {}
void rectify_window::searchThreadCompleted(bool) {}
void rectify_window::dragEnterEvent(QDragEnterEvent*) {}
void rectify_window::dragMoveEvent(QDragMoveEvent*) {}
void rectify_window::dragLeaveEvent(QDragLeaveEvent*) {}
void rectify_window::dropEvent(QDropEvent*) {}
void rectify_window::warn(const QString&) {}
