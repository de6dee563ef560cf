// Commands whose work is not built yet: they are guarded and do nothing.
#include "app/rectify_window.h"
#include "display/rectify_pane.h"

bool rectify_window::rectify_tags(bool) { return false; }
bool rectify_window::create_rectified_images() { return false; }
bool rectify_window::save_rectified_image() { return false; }
bool rectify_window::save_anaglyph() { return false; }
