#pragma once
// Opening and viewing a pair: which photos are shown, loading them into the pipeline and the
// panes, the pyramids and prior prepared on a thread of their own while the user looks, and
// the view's geometry (zoom, scroll, the check line).
#include "pipeline/failure.h"
#include "pipeline/pair_settings.h"
#include "view/view_geometry.h"

#include <QString>
#include <functional>
#include <thread>

class pair_pipeline;
class settings_store;
class version_record;
class window_host;

class pair_controller {
public:
    pair_controller(window_host& host, pair_pipeline& pipeline, settings_store& settings,
                    const version_record& version);
    // Joins the pyramid builder.
    ~pair_controller();
    pair_controller(const pair_controller&) = delete;
    pair_controller& operator=(const pair_controller&) = delete;

    // Asks for a pair in the file dialog (one or two files at a time, or one stereo file: an
    // MPO or JPS file, or an image chosen under the type "One file, side by side") and loads
    // it; false when cancelled or when it could not be loaded.
    bool select_pair();
    // Loads a pair; by_name puts the name that sorts first on the left, otherwise first is the
    // left image. The pair shown stays when the new one cannot be read.
    bool load_pair(QString first, QString second, bool by_name = true);
    // Loads the pair of one stereo file (swapped: its views the other way round), as load_pair.
    bool load_one_file(const QString& path, bool swapped = false);
    // The files of the pair shown; false without one.
    bool current_files(QString& left, QString& right) const;
    // Nothing shown: the pair, its textures and the view's geometry go (the builder is joined).
    void forget();
    bool loading() const { return loading_pair; }

    // The settings of the store, for the pipeline's next steps (once the pyramid builder, which
    // reads the settings it started with, has ended).
    void apply_settings();
    // Waits for the pyramids of the pair shown; false (said once) when they could not be built.
    bool finish_pyramids();
    // The same wait without a word, for the worker of a run that owns the pipeline meanwhile
    // (the window does not wait for a pair just opened: the run does); then the settings of
    // pair_settings. finish_pyramids afterwards, on the window's thread, says a failure.
    void settle_on_worker(const pair_settings& settings);

    short view_mode() const;
    void set_view_mode(short mode);
    bool images_shown() const;
    // A pair is shown and none is being read in its place: a job may start on it.
    bool images_ready_for_work() const { return images_shown() && !loading_pair; }
    image_view& geometry() { return screen; }
    overview_view& overview() { return index; }

    // Navigation (pane_type: a pane_kind); true when the key was one of the view's.
    bool handle_key(short pane_type, int key);
    void pan(short pane_type, int dx, int dy);
    void zoom(short pane_type, int wheel_delta);
    // Centres both image panes on the image position under (x, y) of the overview.
    void centre_at_overview(int x, int y);
    void jump_to(int x, int y);
    // What the pointer is over, in image coordinates, with both images' samples there; empty
    // while the geometry is being set up or over no pane.
    QString readout(short pane_type, int x, int y) const;

    bool check_line_shown() const { return check_line; }
    void show_check_line(bool shown) { check_line = shown; }
    int check_line_row() const { return check_row; }
    // Moves the check line (when it is shown) and redraws the image panes.
    void move_check_line(int row);

private:
    // Reads a pair through read (into the pipeline, the pair shown staying on failure) and
    // shows it under the names given.
    bool show_pair(const std::function<failure()>& read, const QString& left, const QString& right);
    // The textures and the view's geometry of the pair just loaded; false (display_failure
    // says why) when the display cannot show it.
    bool show_images();
    // Starts building the pyramids of the pair just loaded, on a thread of their own.
    void start_pyramid_builder();

    window_host& host;
    pair_pipeline& pipeline;
    settings_store& settings;
    const version_record& version;
    // The files of the pair shown (left, right); empty without one.
    QString file_names[2];
    image_view screen;
    overview_view index;
    // A pair is shown as soon as it is decoded; its pyramids and prior are prepared here
    // meanwhile (the pipeline's prepare_search). Joined before the pipeline is asked for
    // anything else.
    std::thread pyramid_builder;
    failure pyramid_failure;  // set by the builder; read after the join
    bool pyramid_failure_said = false;
    bool loading_pair = false;
    QString display_failure;
    bool check_line = false;
    int check_row = 0;
    int wheel_rest = 0;  // wheel turns not yet a zoom step
};
