#pragma once
// Control points and the point set with its stored rectification.
//
// Positions are integer columns (x) and rows (y) of the full-resolution images, origin at
// the top-left sample. Tags are indexed row by row: index = row * grid_columns + column.
#include "pair_model/lens_model.h"
#include "support/arithmetic.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

class control_point {
public:
    enum status : int16_t { NotSearched = 1, NoTexture = 2, LowCorrelation = 3, Matched = 4, Outlier = 5 };

    int32_t left_x = 0, left_y = 0;
    int32_t level_left_x = 0, level_left_y = 0;
    int32_t right_x = 0, right_y = 0;
    int32_t level_right_x = 0, level_right_y = 0;
    bool used = true;
    bool reselected = false;
    // Found again after a rectification, on the row it gives: such a point helps the estimate
    // but is no evidence for it.
    bool refound = false;
    double correlation = 0.0;
    int16_t match_status = 0;
    int32_t disparity_x = 0, disparity_y = 0;
    bool outlier = false;
    // The right position refined to a fraction of a pixel (right_x/right_y hold it rounded);
    // without a refinement the whole-pixel position stands.
    bool sub_pixel = false;
    double sub_right_x = 0.0, sub_right_y = 0.0;

    double right_xf() const { return sub_pixel ? sub_right_x : double(right_x); }
    double right_yf() const { return sub_pixel ? sub_right_y : double(right_y); }

    // Back to a fresh point: used, not highlighted, no correlation, not an outlier, status 0.
    void init();
    // Level-0 search positions from the image positions.
    void set_level_positions();
    QString status_text() const;
    static QString status_text_of(int status);
    // Block side of pyramid level 0..3: 1, 2, 4, 8 (0 for any other level).
    static int level_block_side(int level);
};

class control_points {
public:
    int32_t grid_rows = 0;
    int32_t grid_columns = 0;
    bool show_points = true;

    // Drops every point and any stored rectification.
    void init();
    // Exactly count fresh points afterwards (count below 0 counts as 0).
    void resize(int count);
    // Column first; null outside the grid.
    control_point* point_at(int column, int row);
    control_point* point(int index);
    const control_point* point(int index) const;
    int count() const { return int(points.size()); }
    int used_count() const;
    void set_all_used(bool used);
    void flip_used(int index);
    void flip_highlight(int index);

    // The lens correction the rectification applies before its homographies (none unless
    // set); kept when a rectification is cleared, dropped by init.
    void set_lens(const lens_model& lens) { lens_ = lens; }
    const lens_model& lens() const { return lens_; }
    // Rectification: H1 maps left image points, H2 right image points, after the lens
    // correction.
    void store_rectification(const cv::Matx33d& H1, const cv::Matx33d& H2);
    void clear_rectification();
    // True while a rectification is stored.
    bool rectified() const { return has_rectification; }
    // side 0 = left (H1), 1 = right (H2). False without a stored rectification or for another
    // side; M untouched then. The inverse fails also for a singular homography.
    bool homography(int side, cv::Matx33d* M) const;
    bool inverse_homography(int side, cv::Matx33d* M) const;
    // Maps (x, y) by the lens correction and the homography of that side; false when none is
    // stored or the point maps to infinity.
    bool rectify_position(int side, double x, double y, double& out_x, double& out_y) const;
    // The inverse: the image sample of that side whose rectified position is (x, y); false
    // when none is stored, the homography is singular, or the point has no image sample.
    bool image_position(int side, double x, double y, double& out_x, double& out_y) const;
    // Rectified right point minus rectified left point, x and y; (0, 0) without a rectification.
    point_2d rectified_disparity(double left_x, double left_y, double right_x, double right_y) const;
    // Residual of a used point: |vertical disparity after rectification|, at its sub-pixel
    // right position where it has one.
    // Mean residual over the used points (0 when none) and the largest with its point index (the
    // first on ties; index -1 and result 0 when there is no used point or no rectification).
    double average_residual() const;
    double largest_residual(int& index) const;
    int log_lines() const { return log.size(); }
    QString log_line(int line) const { return line >= 0 && line < log.size() ? log[line] : QString(); }

private:
    std::vector<control_point> points;
    cv::Matx33d h[2];  // zero without a rectification
    bool has_rectification = false;
    lens_model lens_;
    QStringList log;
};
