#pragma once
// The window's form: actions, menus, tool bars, menu bar and status bar. Texts of menus and
// actions are replaced by the message catalogue when the window is built; only object
// names, icons, shortcuts, fonts and the structure are fixed here.
class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QWidget;
class rectify_window;

class window_form {
public:
    QAction* action_file_select_image_pair = nullptr;
    QAction* action_file_swap_images = nullptr;
    QAction* action_file_save_image_pair = nullptr;
    QAction* action_file_save_anaglyph = nullptr;
    QAction* action_file_save_stereo_pair = nullptr;
    QAction* action_file_convert = nullptr;
    QAction* action_view_stereo_preview = nullptr;
    QAction* action_file_properties = nullptr;
    QAction* action_file_exit = nullptr;
    QAction* action_view_original_image = nullptr;
    QAction* action_view_rectified_images = nullptr;
    QAction* action_zoom_recneter = nullptr;
    QAction* action_zoom_real_size = nullptr;
    QAction* action_zoom_zoom_up = nullptr;
    QAction* action_zoom_zoom_down = nullptr;
    QAction* action_zoom_scroll_up = nullptr;
    QAction* action_zoom_scroll_down = nullptr;
    QAction* action_zoom_scroll_left = nullptr;
    QAction* action_zoom_scroll_right = nullptr;
    QAction* action_rectify_all_rectification = nullptr;
    QAction* action_rectify_generate_control_points = nullptr;
    QAction* action_rectify_stereo_rectification = nullptr;
    QAction* action_rectify_hit_and_match = nullptr;
    QAction* action_rectify_show_control_points = nullptr;
    QAction* action_rectify_horizontal_check_line = nullptr;
    QAction* action_help_about = nullptr;
    QAction* action_help_help = nullptr;

    QWidget* centralwidget = nullptr;
    QStatusBar* statusbar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolBar* viewToolBar = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuControl = nullptr;
    QMenu* menuZoom = nullptr;
    QMenu* menuRectify = nullptr;
    QMenu* menuRectifyAnalyze = nullptr;
    QToolBar* zoomFrameToolBar = nullptr;

    void setup_form(rectify_window* window);
};
