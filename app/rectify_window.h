#pragma once
// The main window: owns every piece of state of the current pair (planes, pyramids, tags,
// geometry, settings, version record) and turns user actions into calls of the GUI-free
// libraries. Its member definitions are spread over files by concern:
//   window_state.cpp   construction, reset, teardown
//   window_form.cpp    actions, menus, tool bars
//   window_actions.cpp command slots and the action-state rule
//   window_texts.cpp   message catalogue texts
//   window_layout.cpp  splitter, docks, status bar, persistence
//   window_options.cpp options, help, About
//   window_pair.cpp    choosing, loading, dropping a pair; navigation and read-out
//   window_measure.cpp measuring, the search worker's results, the probe
//   window_rectify.cpp rectification, rectified images, saving
// The pair itself (planes, pyramids, prior, control points, estimate, rectified planes) is
// held and worked on by the pair pipeline; the window asks it for each step and shows.
#include "core/sample_matrix.h"
#include "display/pane_owner.h"
#include "pipeline/pair_pipeline.h"
#include "support/image_plane.h"
#include "support/version_record.h"
#include "table/table_owner.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <memory>
#include <string>
#include <thread>

class ImageSplitter;
class QAction;
class QLabel;
class QProgressBar;
class rectify_dock;
class rectify_pane;
class rectify_progress_dialog;
class point_search;
class rectify_table;
class window_form;
class overview_view;
class control_points;
struct search_prior;
class control_point;
class help_window;
class pair_files;
class settings_store;
class image_view;
struct rectify_result;
struct rectification_verdict;

// Reads the embedded version record, or the fallback record (company "Tavirel", product
// "Epilune") when it cannot be read; kind_code is 2 either way.
version_record read_version_record();

class rectify_window : public QMainWindow, public pane_owner, public table_owner {
    Q_OBJECT
public:
    explicit rectify_window(QWidget* parent = nullptr);
    ~rectify_window() override;
    rectify_window(const rectify_window&) = delete;
    rectify_window& operator=(const rectify_window&) = delete;

    // --- state (window_state.cpp)
    void reset_state();
    void create_library_objects();
    void release_library_objects();
    short view_mode() const;
    bool images_shown() const override;
    bool search_running() const override;
    void set_pointer_mode(short mode);

    // --- texts (window_texts.cpp)
    QString lookup_label(const QString& class_id, const QString& label_id) const override;
    QString read_catalogue_label(const QString& class_id, const QString& label_id, const QString& fallback) const;
    void apply_menu_texts();
    void apply_dock_titles_and_fonts();
    // What status label index (0..3) shows without a pair, in the language set.
    QString status_placeholder(int index) const;
    // A reason the libraries give in English, in the language set (as it is when the
    // catalogue does not know it).
    QString user_text(const QString& english) const;
    bool japanese() const;
    // A ";;"-separated file filter with its descriptions in the language set.
    QString filter_text(const QString& filters) const;

    // --- form and action state (window_actions.cpp)
    void build_managed_actions();
    void fill_tool_bars();
    void update_action_state() override;

    // --- layout (window_layout.cpp)
    void build_layout();
    void set_area_type(short type);
    void arrange_side_by_side();
    void equalize_panes();
    void refresh_status_labels();
    void setStatusLabel(int index, QString text);

    // --- options and help (window_options.cpp)
    bool edit_options();
    void show_help();

    // --- pair (window_pair.cpp)
    bool select_image_pair();
    // Loads a pair; by_name puts the name that sorts first on the left, otherwise first is the
    // left image.
    bool load_image_pair(QString first, QString second, bool by_name = true);
    // The pair shown again with left and right exchanged, measured afresh as a new pair.
    bool swap_images();
    bool load_images();
    // The settings of the store, for the pipeline's next steps (once the pyramid builder, which
    // reads the settings it started with, has ended).
    void apply_settings();
    // Waits for the pyramids of the pair shown; false (said once) when they could not be built.
    bool finish_pyramids();
    // Starts building the pyramids of the pair just loaded, on a thread of their own.
    void start_pyramid_builder();
    void set_view_mode(short mode);
    void redraw_panes() override;
    bool handle_view_key(short pane_type, int key) override;
    void pan_view(short pane_type, int dx, int dy) override;
    void zoom_view(short pane_type, int wheel_delta) override;
    void centre_view_at_index(int x, int y) override;
    void toggle_view_mode() override;
    void show_pointer_readout(short pane_type, int x, int y) override;
    void redraw_check_line_panes();
    void move_check_line(int row) override;

    // --- measuring (window_measure.cpp)
    // The pair's search prior, made on first use when the settings ask for one (busy cursor);
    // null without one or when it could not be made.
    const search_prior* pair_prior();
    bool measure_control_points(bool rectify_after);
    // Searches one point on the GUI thread (the probe); warns when the search cannot be had.
    bool match_tag(control_point* tag);
    // Starts searching every point on the search worker, with the progress dialog.
    bool start_tag_search(bool rectify_after);
    // Ends a running search (joining its worker) without its completion.
    void end_search();
    // A point the worker has searched: stored, drawn now and then, counted.
    void point_searched(int index, const control_point& point, bool searched);
    bool hit_and_match(int x, int y) override;
    void jump_to_tag(int index) override;
    bool edits_refused() override;

    // --- rectifying (window_rectify.cpp)
    bool rectify_tags(bool iterate) override;
    // Shows the figures of a rectification beside the table's title (details in its tooltip);
    // empty texts take them away.
    void show_result_summary(const QString& summary, const QString& details);
    // The figures of the stored rectification in the quality label: points matched, used and
    // in all, the used points' residual (median and largest), and the check on the matched
    // points not used. Null clears it.
    void show_quality(const rectification_verdict* verdict);
    // A message in the status bar for a few seconds.
    void tell(const QString& text);
    // The words of a failure in the language set, paragraphs apart.
    QString failure_words(const failure& f) const;
    bool create_rectified_images();
    // Warps the right image by the homography the tags hold and makes the textures of the
    // rectified pair (the left image is the loaded one); warns and returns false when that fails.
    bool warp_rectified_images();
    // The rectified images no longer match the tags: Save and the rectified view are off
    // until they are made again.
    void drop_rectified_images();
    bool save_rectified_image();
    bool save_anaglyph();
    // Proposed save name: the source's folder and base name, the suffix setting, its suffix.
    QString proposed_name(const QString& source, int suffix_item) const;
    // The save dialog with a catalogue caption and the proposed name, its suffix that of the
    // type chosen; empty when cancelled, when the name is one of the pair's photos (refused
    // with a warning before anything else is asked) or when the user keeps an existing file.
    QString ask_save_name(const char* caption_label, const QString& source, int suffix_item);
    // Warns and returns true when name is one of the photos of the pair shown.
    bool is_source_photo(const QString& name);
    // Writes three planes under name unless that is one of the pair's photos; warns on failure.
    bool write_planes(const QString& name, const image_plane* planes);

    // --- pane_owner / table_owner
    bool is_loading_pair() const override { return loading_pair; }
    short current_pointer_mode() const override { return pointer_mode; }
    const QCursor& hit_pointer() const override { return hit_cursor; }
    settings_store* settings() const override { return properties; }
    control_points* tag_set() const override { return tags; }
    image_view* screen_geometry() const override { return screen_para; }
    overview_view* index_geometry() const override { return flip_para; }
    bool check_line_visible() const override { return check_line_shown; }
    bool loaded_planes_of(short pane_type, const sample_matrix<unsigned short>* planes[3]) const override;
    int check_line_position() const override { return check_line_row; }

    // Members (the window owns all state of the current pair).
    window_form* ui = nullptr;
    ImageSplitter* image_splitter = nullptr;
    rectify_pane* panes[2] = {nullptr, nullptr};
    rectify_pane* index_pane = nullptr;
    rectify_table* point_table = nullptr;
    rectify_dock* index_dock = nullptr;
    rectify_dock* points_dock = nullptr;
    QLabel* status_labels[4] = {nullptr, nullptr, nullptr, nullptr};
    QProgressBar* status_progress = nullptr;
    // Room on the left of the status bar where messages show; the figures of the last
    // rectification stay on the right in quality_label.
    QLabel* message_room = nullptr;
    QLabel* quality_label = nullptr;
    QString result_summary;  // the figures of the last rectification, beside the table's title
    QList<QAction*> managed_actions;
    help_window* help_viewer = nullptr;
    point_search* search_thread = nullptr;  // the running search, if any
    bool search_paused = false;             // the stop question is open
    quint64 search_generation = 0;  // of the running search; earlier searches' calls are stale
    QElapsedTimer search_redrawn;   // since the panes last showed the marks during the search
    rectify_progress_dialog* progress_dialog = nullptr;
    version_record version;
    settings_store* properties = nullptr;
    pair_files* dual_set = nullptr;
    // The pair shown and everything measured on it.
    pair_pipeline pipeline;
    control_points* tags = nullptr;  // the pipeline's control points
    image_view* screen_para = nullptr;
    overview_view* flip_para = nullptr;
    image_plane* const loaded_planes = pipeline.planes();  // image * 3 + plane
    // A pair is shown as soon as it is decoded; its pyramids and prior are prepared here
    // meanwhile (the pipeline's prepare_search). Joined before the pipeline is asked for
    // anything else.
    std::thread pyramid_builder;
    bool pyramids_pending = false;  // a pair is loaded whose pyramids are not started yet
    failure pyramid_failure;        // set by the builder; read after the join
    bool pyramid_failure_said = false;
    bool shown_once = false;
    bool loading_pair = false;
    bool rectified_ready = false;
    short area_type = 0;
    short pointer_mode = 0;
    bool check_line_shown = false;
    int check_line_row = 0;
    QCursor hit_cursor;
    QFont font_jp_normal, font_jp_bold, font_en_normal, font_en_bold;

public slots:
    void imageSplitterMoved(int pos, int index);

private slots:
    void searchThreadStopPressed();
    void searchThreadCompleted(bool bCanceled);
    void on_action_file_select_image_pair_triggered();
    void on_action_file_swap_images_triggered();
    void on_action_file_save_image_pair_triggered();
    void on_action_file_save_anaglyph_triggered();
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
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void warn(const QString& text);
    void end_search_for_shutdown();
};
