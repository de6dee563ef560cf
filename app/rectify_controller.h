#pragma once
// Rectifying a pair and what follows from it: the estimate from the control points, the
// figures shown, the rectified images (shown and kept in step with the estimate) and saving
// the rectified right image or an anaglyph.
#include "pipeline/failure.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <functional>

class pair_controller;
class pair_pipeline;
class settings_store;
class window_host;
struct output_plan;
struct verdict_figures;
struct reason;
class image_plane;
class version_record;

// The file types of the Save Stereo Pair dialog, ";;"-separated, in English.
QString stereo_pair_filter();

class rectify_controller {
public:
    rectify_controller(window_host& host, pair_controller& pair, pair_pipeline& pipeline, settings_store& settings,
                       const version_record& version);

    // Shows what an estimate (made on the worker) came to: its figures, or why it failed,
    // offering the model that turns both images where the right image alone cannot do (and
    // then estimating again under it through estimate_again). warped: where the estimate made
    // the rectified images too, how that went; they are shown then.
    bool show_estimate(const failure& estimated, bool iterate, const failure* warped = nullptr);
    // Starts the estimate again from the points dropped and kept alike (iterate: with the
    // rejection loop), after the model changed; set by the window.
    std::function<bool(bool iterate)> estimate_again;
    // Writes a plan's files on the worker and calls written with how it went; set by the
    // window (without it, the files are written at once).
    std::function<bool(const output_plan& plan, std::function<void(const failure&)> written)> write_in_background;
    // Shows the rectified images the pipeline holds (warped on the worker); warns on failure.
    bool show_images(const failure& warped);
    // The rectified images no longer match the points: Save and the rectified view are off
    // until they are made again.
    void drop_images();
    bool images_ready() const { return ready; }
    // The rectification and its figures go (a new pair, a reset).
    void forget();
    // Settings that change what an estimate gives have changed since the rectification shown:
    // its figures say it is outdated, and a save asks first, until the pair is rectified again.
    void mark_outdated();
    bool outdated() const { return stale; }
    // The figures shown again, in the language set now.
    void refresh_figures();

    // The saves ask for their names, then write on the worker: true when the write started.
    bool save_right_image();
    bool save_anaglyph();
    // The rectified pair in the type chosen in the dialog (see stereo_pair_filter), with the
    // stereo window and crop of the settings.
    bool save_stereo_pair();
    // Proposed save name: the source's folder and base name, the suffix setting, its suffix.
    QString proposed_name(const QString& source, int suffix_item) const;

private:
    // The textures of the rectified pair; warns and returns false when they cannot be made.
    bool build_textures();
    // The rectified view, once its textures are made.
    void show_rectified_view();
    // The figures of a rectification beside the table's title and in the quality label.
    void show_figures(const verdict_figures* verdict);
    // The save dialog with a catalogue caption and the proposed name, its suffix that of the
    // type chosen; empty when cancelled, when the name is one of the pair's photos (refused
    // with a warning before anything else is asked) or when the user keeps an existing file.
    // kind: the kind of output, whose last folder and type the dialog proposes.
    QString ask_save_name(const char* caption_label, const QString& source, int suffix_item, const char* kind);
    // The same dialog for a proposal and filters of the caller's, *selected the type shown
    // first and then the type chosen.
    QString ask_name(const char* caption_label, QString proposal, const QString& filters, QString* selected,
                     const char* kind);
    // The model a reason names as the one that rectifies such a pair (a setting's
    // rectification_model value), -1 where it names none or the one in use, or the automatic
    // model (which tried them all) is in use.
    int model_named_by(const reason& why) const;
    // The message with a button that sets the model and rectifies again under it (iterate as
    // the estimate before); true when the user took it and the estimate started.
    bool offer_model(QMessageBox::Icon icon, const QString& words, int model, bool iterate);
    // The folder and type of a file of that kind just written, for the next save dialog.
    void remember_save(const char* kind, const QString& name);
    // Warns and returns true when name is one of the photos of the pair shown.
    bool is_source_photo(const QString& name);
    // Writes the outputs of the plan through the run (name: the one file it writes), on the
    // worker through write_in_background where set; says so and calls then once it is written,
    // warns on failure. False where the write could not be started.
    bool write_output(const output_plan& plan, const QString& name, std::function<void()> then = {});
    // Says that name was written.
    void saved(const QString& name);
    // The anaglyph (of the framed views) under name, as write_output.
    bool write_anaglyph(const QString& name, std::function<void()> then);

    window_host& host;
    pair_controller& pair;
    pair_pipeline& pipeline;
    settings_store& settings;
    const version_record& version;
    bool ready = false;  // the rectified images are made and follow the estimate
    bool stale = false;  // the settings changed since the rectification shown
    // Asks whether to save what was made with the settings before (when they changed since);
    // true to go on.
    bool save_anyway();
};
