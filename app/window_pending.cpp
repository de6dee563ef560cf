// Commands whose work is not built yet: they are guarded and do nothing.
#include "app/rectify_window.h"
#include "display/rectify_pane.h"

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
