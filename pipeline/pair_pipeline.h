#pragma once
// One stereo pair from its files to its outputs, without a window: the window, the batch
// program and the tests all run a pair through this class, so that what is tested is what
// ships.
//
// The pipeline owns the pair's state: the loaded planes, the pyramids, the search prior, the
// control points with their stored rectification, the verdict and the rectified planes. Its
// steps run in this order, each on its own where a front end needs that (the window measures
// and rectifies on separate commands, probes single points, and recomputes after a Used
// click):
//
//   load -> prepare_search (coarse levels, prior, memory given back, fine levels)
//        -> lay_out -> match_points (or match_point one by one) -> rectify -> warp -> outputs
//
// Every step returns a failure value (code and values); none throws: running out of memory
// and OpenCV's exceptions become failures here. Positions are full-resolution pixels,
// x = column, y = row, origin at the top-left sample.
//
// What the steps leave is read through the pipeline's own types (pair_figures): the
// pyramids, the prior, the estimate and the lens are held in the measuring and rectifying
// code's types, which no front end sees.
#include "pair_model/control_points.h"
#include "photo_files/image_files.h"
#include "pipeline/failure.h"
#include "pipeline/pair_figures.h"
#include "pipeline/pair_settings.h"
#include "support/image_plane.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class settings_store;

struct match_callbacks {
    // After each point searched: how many are done of how many (called under a lock, from
    // whichever thread searched it).
    std::function<void(int done, int total)> progress;
    // Asked before each point (from whichever thread searches it); true leaves the points not
    // searched yet as they are, and the search ends without a failure.
    std::function<bool()> cancelled;
    // After each point searched, with its index and what the search left in it (searched
    // false: it could not be searched at all); called under the same lock as progress.
    std::function<void(int index, const control_point& point, bool searched)> searched;
    // Called before each point, outside the lock; returns when the search may go on.
    std::function<void()> hold;
};

class pair_pipeline {
public:
    pair_pipeline();
    ~pair_pipeline();
    pair_pipeline(const pair_pipeline&) = delete;
    pair_pipeline& operator=(const pair_pipeline&) = delete;

    // The settings of the next steps (a window applies changed options before a command).
    void set_settings(const pair_settings& settings) { settings_ = settings; }
    const pair_settings& settings() const { return settings_; }

    // --- steps
    // Loads both photos (left and right as given) and forgets everything of the pair before;
    // the pyramid memory is kept for a pair of the same size. On failure no pair is held.
    failure load(const QString& left, const QString& right);
    // Reads both photos in full before anything of the pair held changes, so that on failure
    // the pair held (and what was measured on it) stays as it was; the new planes are decoded
    // into those of the pair before (kept for this), while the pair held stays. On success as
    // load.
    failure load_replacing(const QString& left, const QString& right);
    // A pair from one stereo file (an MPO or JPS file, or one image of both views side by
    // side in the settings' order; see load_one_file_planes), as load and load_replacing;
    // swapped takes its views the other way round. Both file names are then path.
    failure load_one_file(const QString& path, bool swapped = false);
    failure load_one_file_replacing(const QString& path, bool swapped = false);
    // Takes planes filled in place through planes() (a pair made in memory) as the pair held,
    // under the given names; false-valued failure (load) when they are empty or differ in size.
    failure accept_planes(const QString& left = QString(), const QString& right = QString());
    // The pyramids and, when the settings ask for it, the search prior: the prior's features
    // need much memory for a moment, so they are found while only the coarse levels exist and
    // what they used is given back before the finer levels are built. A prior that cannot be
    // made is no failure (the search then starts at the left positions); prior_failure says why.
    failure prepare_search();
    // Makes the prior now when the settings ask for one and none was tried since the search was
    // prepared (the settings changed after the pair was loaded).
    void ensure_prior();
    // Lays the grid of control points over the pair (interest points where asked).
    failure lay_out();
    // One control point at (x, y) of the left image instead of the grid (the probe of a single
    // point), moved to an interest point near it where the settings ask for that.
    failure lay_out_one(int x, int y);
    // Searches one point (a copy of the pipeline's own, or one of them): reads only the
    // pyramids, the prior and the settings, so points may be searched on several threads.
    // A failure (no memory for the search ranges, or the search not prepared) leaves the point
    // unchanged; so does a point that cannot be searched at all (its template not wholly
    // inside the image), which is no failure: *searched (when given) tells the two apart.
    failure match_point(control_point* point, bool* searched = nullptr) const;
    // Searches every point on all cores; a failure (no memory for the search ranges) or a
    // cancel ends the search with what it found.
    failure match_points(const match_callbacks& callbacks = {});
    // The fundamental matrix and the homographies from the used points; with iterate, the
    // loop that drops the worst point until the residuals are within the threshold. On success
    // the verdict is judged; on failure the rectification is gone and the failure says, where
    // it can tell, why the pair cannot be rectified by warping its right image alone.
    // cancelled (when given) is asked before each pass of the loop; true stops the estimate
    // without a failure, the points (used marks, lens) as they were before it and no
    // rectification held.
    failure rectify(bool iterate, std::vector<rejection_pass>* steps = nullptr,
                    const std::function<bool()>& cancelled = {});
    // The rectified right image (and the left one with left_too) through the stored
    // homographies. Where the left homography is the identity and the left lens is not
    // corrected, the rectified left image is the loaded one: it is warped only where an output
    // needs its own planes (or left_changes()). With release_photos, each photo warped is
    // given back as soon as its rectified image is made (a run that only writes them: at most
    // one loaded photo of a pair whose both images turn is held beside both rectified ones);
    // a warp after that needs the pair loaded again.
    failure warp(bool left_too, bool release_photos = false);
    // True when the stored rectification changes the left image (both images are turned, or
    // its lens is corrected): its rectified image is then an output of its own.
    bool left_changes() const;
    // The anaglyph of the rectified pair in the settings' kind; name is the file it is for.
    failure anaglyph(image_plane out[3], const QString& name) const;
    // Writes three planes under name, unless that is one of the pair's photos; with exif (one
    // of the photos', see exif()) in the file where its format holds it.
    failure save(const QString& name, const image_plane* planes, const QByteArray& exif = QByteArray()) const;
    // How the images written of the pair are encoded, as the settings ask: with the depth "as
    // the photos", 8 bits where every sample of both loaded photos is an 8-bit level (scaled
    // by 257 when it was read), else 16.
    encode_options output_options() const;
    // True where a pair read from one file whose order the file does not tell (a JPS file
    // without a descriptor, an image side by side) has nearly all of its prior's matches
    // further left in the left view than in the right one, as views read the wrong way round
    // have them. The views are never swapped for it: the caller says so.
    bool views_look_reversed() const;
    // True when name leads to one of the pair's photos, which are never written.
    bool is_pair_photo(const QString& name) const;

    // --- state
    bool has_pair() const { return width_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    const QString& left_file() const { return left_file_; }
    const QString& right_file() const { return right_file_; }
    // True when the pair came from one stereo file (both names are that file's), its views
    // taken the other way round with views_swapped.
    bool one_file() const { return one_file_; }
    bool views_swapped() const { return views_swapped_; }
    // The EXIF of the photo of side 0 (left) or 1 (right), as read with the pair (see
    // photo_exif); empty where it has none.
    const QByteArray& exif(int side) const { return exif_[side]; }
    // The loaded planes, image * 3 + plane (red, green, blue); stable addresses.
    image_plane* planes() { return planes_; }
    const image_plane* planes() const { return planes_; }
    // The width in cells of pyramid level 0..3 of image 0 (left) or 1 (right) as held, 0 where
    // it is not held (level 0 never is: the search reads the loaded planes) or out of range.
    int pyramid_level_width(int level, int image) const;
    bool search_prepared() const { return prepared_; }
    // The prior of the pair as prepare_search (or ensure_prior) attempted it; not attempted
    // where the settings ask for none or the search is not prepared.
    prior_figures prior() const;
    const reason& prior_failure() const { return prior_failure_; }
    // Where the prior predicts the partner of the left point (x, y); invalid without a prior.
    partner_prediction predicted_partner(double x, double y) const;
    // How long the last prepare_search spent on the prior (ms).
    double prior_ms() const { return prior_ms_; }
    control_points& points() { return points_; }
    const control_points& points() const { return points_; }
    bool rectified() const { return points_.rectified(); }
    // The estimate of the last rectify (all zero where it failed).
    estimate_figures estimate() const;
    // The verdict of the last rectify that rectified the pair (that of no points otherwise).
    verdict_figures verdict() const;
    // The model the last rectify fitted (its name in English, as the settings name models),
    // and with the automatic model how it was chosen: why, and every model it tried.
    const char* form_name() const;
    model_choice_figures choice() const;
    // The lens of the pair as the last rectify estimated it (applied only with the model
    // that corrects it: points().lens() is what the rectification applies).
    lens_figures lens() const;
    // How far the estimated lens moves the rows of partners apart between the photos, over the
    // image at the disparities of the pair's matches (px).
    double lens_parting() const;
    // The rectified planes (image * 3 + plane); the left ones are the loaded planes unless
    // warp(true) made their own. Empty until warp.
    const image_plane* rectified_left() const;
    const image_plane* rectified_right() const { return rectified_ + 3; }
    // The rectified planes themselves, image * 3 + plane, for a caller that fills them in place.
    image_plane* rectified_planes() { return rectified_; }
    bool warped() const { return warped_; }
    // True when the left image has rectified planes of its own (warp(true)).
    bool left_warped() const { return left_warped_; }
    // Forgets the rectified planes (their memory too).
    void drop_rectified();
    // Gives back what only the search reads (the pyramids) once a run has estimated the pair;
    // the prior stays (it is small, and what it predicts is reported). A search after it
    // prepares the search again.
    void release_search();
    // Gives back the loaded planes of the left photo where no output of the run reads them
    // (the rectified right image alone, the left one unchanged); the depth "as the photos"
    // is judged before they go. The rectified left image is then empty, and another warp
    // with the left image needs the pair loaded again.
    void release_left_photo();
    // The points the rejection loop dropped are used again (before an estimate under other
    // settings: what one model could not explain, another may).
    void readmit_dropped_points();
    // The pair's photos are kept, its measurement forgotten: control points, estimate,
    // rectified planes.
    void forget_measurement();
    // No pair any more: every plane, level and point is given back.
    void clear();

private:
    // What the measuring and rectifying code keep of the pair, in their own types: the
    // pyramids, the prior, the estimate, the verdict, the model chosen and the lens.
    struct state;
    // The pyramids did not fit: the failure names what they need.
    failure no_memory_for_pyramids() const;
    failure guarded(const std::function<failure()>& step);
    // Finds and matches the prior's features on the levels built; a prior that cannot be made
    // is kept invalid with its reason.
    void make_prior();
    // Forgets the pair held (not the memory of its planes and levels) for the named files.
    void start_pair(const QString& left, const QString& right);
    // Reads a pair (of two files, or of one) and holds it; replacing reads it into the spare
    // planes first, so that the pair held stays on failure.
    failure take_pair(const QString& left, const QString& right, bool one_file, bool swapped, bool replacing);
    pair_settings settings_;
    QString left_file_, right_file_;
    int width_ = 0, height_ = 0;
    bool order_told_ = true;  // the pair's files say which view is the left one
    image_plane planes_[6];
    // Whether every sample of both photos is an 8-bit level, once judged (the narrow pyramid
    // sums and the depth "as the photos" rest on it; the left photo may be gone since).
    bool photos_8_bit() const;
    mutable int photos_8_bit_ = -1;  // -1 not judged yet
    bool left_released_ = false;
    // The planes of the pair before the one held, kept after load_replacing so that the next
    // such load decodes into memory that is already the program's (no page faults for it).
    image_plane spare_[6];
    QByteArray exif_[2], spare_exif_[2];
    bool one_file_ = false, views_swapped_ = false;
    std::unique_ptr<state> state_;
    bool prepared_ = false;
    reason prior_failure_;
    double prior_ms_ = 0;
    control_points points_;
    image_plane rectified_[6];
    bool warped_ = false, left_warped_ = false;
};
