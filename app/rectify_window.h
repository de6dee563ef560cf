#pragma once
// The main window: lays out the panes, the overview, the control-point table and the status
// bar, and turns the user's actions into calls of its three controllers, which hold the
// pair's state and run its steps through the pair pipeline:
//   pair_controller     opening and viewing a pair (files, pyramids, the view's geometry)
//   measure_controller  measuring control points (the search worker, the probe)
//   rectify_controller  rectifying, the rectified images, saving
// The window's own definitions are spread over files by concern:
//   window_state.cpp   construction, reset, teardown, what the panes and the table ask
//   window_form.cpp    actions, menus, tool bars
//   window_actions.cpp command slots and the action-state rule
//   window_texts.cpp   message catalogue texts
//   window_layout.cpp  splitter, docks, status bar, persistence
//   window_options.cpp options, help, About
//   window_pair.cpp    drops, the pointer read-out, what the controllers ask of the window
#include "app/window_host.h"
#include "display/pane_owner.h"
#include "pipeline/pair_pipeline.h"
#include "support/version_record.h"
#include "table/table_owner.h"

#include <QCursor>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <memory>

class ImageSplitter;
class QAction;
class QLabel;
class rectify_dock;
class rectify_pane;
class rectify_table;
class window_form;
class help_window;
class convert_dialog;
class preview_dialog;
class settings_store;
class pair_controller;
class measure_controller;
class rectify_controller;
class run_worker;
class rectify_progress_dialog;

// Reads the embedded version record, or the fallback record (company "Tavirel", product
// "Epilune") when it cannot be read; kind_code is 2 either way.
version_record read_version_record();

class rectify_window : public QMainWindow, public pane_owner, public table_owner, private window_host {
    Q_OBJECT
public:
    explicit rectify_window(QWidget* parent = nullptr);
    ~rectify_window() override;
    rectify_window(const rectify_window&) = delete;
    rectify_window& operator=(const rectify_window&) = delete;

    // --- what a user can do, as the menus and tool bars do it
    // Asks for a pair in the file dialog and loads it.
    bool select_image_pair();
    // Loads a pair; by_name puts the name that sorts first on the left, otherwise first is the
    // left image.
    bool load_image_pair(const QString& first, const QString& second, bool by_name = true);
    // Loads the pair of one stereo file: an MPO or JPS file, or an image of both views side by
    // side (in the order the options set).
    bool load_stereo_file(const QString& path);
    // Opens what the command line or a file manager names: one stereo file, or the left and the
    // right photo in that order; any other number of files is warned about and the pair shown
    // stays. False where nothing was opened.
    bool open_files(const QStringList& paths);
    // The pair shown again with left and right exchanged, measured afresh as a new pair.
    bool swap_images();
    bool measure_control_points(bool rectify_after);
    bool create_rectified_images();
    bool save_rectified_image();
    bool save_anaglyph();
    // Saves the rectified pair in the type chosen in the save dialog: side by side (parallel or
    // cross-eyed), MPO, JPS, the rectified right image or the anaglyph.
    bool save_stereo_pair();
    void set_view_mode(short mode);
    void set_pointer_mode(short mode) override;
    // Nothing shown, nothing measured.
    void reset_state();

    // --- what the window shows, for tests and anyone who watches it
    window_form& form() const { return *ui; }
    // The message shown for a few seconds at the left of the status bar (empty without one).
    QString message() const;
    const QList<QAction*>& commands() const { return managed_actions; }
    rectify_pane* pane(short kind) const override;
    rectify_table* table() const { return point_table; }
    pair_pipeline& pair() { return pipeline; }
    control_points& points() { return *point_set(); }
    short view_mode() const;
    bool rectified_ready() const;
    short pointer_mode() const { return pointer; }
    pair_controller& viewer() const { return *pair_control; }
    measure_controller& measurer() const { return *measure_control; }
    rectify_controller& rectifier() const { return *rectify_control; }
    help_window* help() const { return help_viewer; }
    // The dialog that converts a folder or a list of stereo files, shown (made the first time).
    convert_dialog* open_converter();
    // The preview of what is saved of both views (modal, or left open for a caller that drives it).
    preview_dialog* open_preview(bool modal);
    QString status_placeholder(int index) const;
    void refresh_status_labels();
    // Shows text in status label index (0..3), cut to the longest beginning that fits (whole
    // in its tooltip).
    void set_status_label(int index, const QString& text);
    void apply_menu_texts();
    void apply_dock_titles_and_fonts();

    // --- pane_owner / table_owner
    bool images_shown() const override;
    bool search_running() const override;
    bool is_loading_pair() const override;
    short current_pointer_mode() const override { return pointer; }
    const QCursor& hit_pointer() const override { return hit_cursor; }
    settings_store* settings() const override { return properties.get(); }
    control_points* point_set() const override;
    image_view* screen_geometry() const override;
    overview_view* index_geometry() const override;
    bool planes_of(short pane_type, int index, const sample_matrix<unsigned short>* planes[3]) const override;
    bool check_line_visible() const override;
    int check_line_position() const override;
    bool handle_view_key(short pane_type, int key) override;
    void pan_view(short pane_type, int dx, int dy) override;
    void zoom_view(short pane_type, int wheel_delta) override;
    void centre_view_at_index(int x, int y) override;
    void toggle_view_mode() override;
    void show_pointer_readout(short pane_type, int x, int y) override;
    void move_check_line(int row) override;
    bool hit_and_match(int x, int y) override;
    QString lookup_label(const QString& class_id, const QString& label_id) const override;
    void update_action_state() override;
    void redraw_panes() override;
    bool recompute_rectification(bool iterate) override;
    void jump_to_control_point(int index) override;
    bool edits_refused() override;

public slots:
    void imageSplitterMoved(int pos, int index);

private slots:
    void on_action_file_select_image_pair_triggered();
    void on_action_file_swap_images_triggered();
    void on_action_file_save_image_pair_triggered();
    void on_action_file_save_anaglyph_triggered();
    void on_action_file_save_stereo_pair_triggered();
    void on_action_file_convert_triggered();
    void on_action_view_stereo_preview_triggered();
    void on_action_file_properties_triggered();
    void on_action_file_exit_triggered();
    void on_action_view_original_image_triggered();
    void on_action_view_rectified_images_triggered();
    void on_action_rectify_all_rectification_triggered();
    void on_action_rectify_generate_control_points_triggered();
    void on_action_rectify_stereo_rectification_triggered();
    void on_action_rectify_show_control_points_triggered();
    void on_action_rectify_horizontal_check_line_triggered();
    void on_action_rectify_hit_and_match_triggered();
    void on_action_zoom_real_size_triggered();
    void on_action_zoom_recneter_triggered();
    void on_action_zoom_zoom_up_triggered();
    void on_action_zoom_zoom_down_triggered();
    void on_action_zoom_scroll_up_triggered();
    void on_action_zoom_scroll_down_triggered();
    void on_action_zoom_scroll_left_triggered();
    void on_action_zoom_scroll_right_triggered();
    void on_action_help_about_triggered();
    void on_action_help_help_triggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // --- window_host
    QWidget* dialog_parent() override { return this; }
    QString application_name() const override { return version.application; }
    QString user_text(const reason& why) const override;
    QString failure_words(const failure& f) const override;
    QString filter_text(const QString& filters) const override;
    bool japanese() const override;
    void warn(const QString& text) override;
    void tell(const QString& text, int milliseconds = 15000) override;
    void refresh_table() override;
    void refresh_table_row(int index) override;
    void show_loading(bool loading) override;
    void arrange_panes() override;
    void pair_replaced() override;
    void pair_changed() override;
    void show_figures(const QString& summary, const QString& details, const QString& quality) override;

    // --- texts (window_texts.cpp)
    QString read_catalogue_label(const QString& class_id, const QString& label_id, const QString& fallback) const;
    int language() const;

    // --- form and action state (window_actions.cpp)
    void build_managed_actions();
    void fill_tool_bars();

    // --- layout (window_layout.cpp)
    void build_layout();
    void set_area_type(short type);
    void arrange_side_by_side();
    void equalize_panes();

    // --- options and help (window_options.cpp)
    bool edit_options();
    void show_help();

    // Widgets.
    window_form* ui = nullptr;
    ImageSplitter* image_splitter = nullptr;
    rectify_pane* panes[2] = {nullptr, nullptr};
    rectify_pane* index_pane = nullptr;
    rectify_table* point_table = nullptr;
    rectify_dock* index_dock = nullptr;
    rectify_dock* points_dock = nullptr;
    QLabel* status_labels[4] = {nullptr, nullptr, nullptr, nullptr};
    // Room on the left of the status bar where messages show; the figures of the last
    // rectification stay on the right in quality_label.
    QLabel* message_room = nullptr;
    QTimer message_timer;  // clears message_room
    QLabel* quality_label = nullptr;
    QString result_summary;  // the figures of the last rectification, beside the table's title
    QList<QAction*> managed_actions;
    help_window* help_viewer = nullptr;
    convert_dialog* converter = nullptr;
    preview_dialog* previewer = nullptr;
    QCursor hit_cursor;
    QFont font_jp_normal, font_jp_bold, font_en_normal, font_en_bold;
    short area_type = 0;
    short pointer = 0;
    bool shown_once = false;

    version_record version;
    std::unique_ptr<settings_store> properties;
    // The pair shown and everything measured on it, and the controllers that work on it.
    pair_pipeline pipeline;
    std::unique_ptr<pair_controller> pair_control;
    std::unique_ptr<rectify_controller> rectify_control;
    std::unique_ptr<measure_controller> measure_control;
    mutable control_points no_points;  // what point_set() gives while a pair is read
};
