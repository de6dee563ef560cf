#pragma once
// The fundamental matrix by RANSAC over the seven-point solver, giving exactly what
// cv::findFundamentalMat(left, right, mask, cv::FM_RANSAC, threshold, confidence) gives: the
// same samples drawn in the same order, the same models, the same inliers and the same
// matrix, bit for bit. It is faster because the hypotheses are scored on all cores and a
// hypothesis is given up as soon as it can no longer beat the best one so far, which cannot
// change which hypothesis wins.
//
// Points are image positions (x = column, y = row); left[i] and right[i] are one match.
#include <opencv2/core.hpp>
#include <vector>

// Only from 15 matches up (below that OpenCV estimates by least median of squares instead):
// false with fewer, with left and right of different sizes, or where no sample gives a
// model. On success F is the matrix (3 x 3, CV_64F) and inliers[i] is 1 for the matches
// within threshold of their epipolar lines, 0 otherwise. F and inliers are left empty on
// failure.
bool ransac_fundamental(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right, double threshold,
                        double confidence, cv::Mat* F, std::vector<uchar>* inliers);
