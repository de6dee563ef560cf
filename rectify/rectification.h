#pragma once
// The rectification of a pair from its used control points: the fundamental matrix and the
// rectifying homographies normalised so that the left image keeps its geometry (fundamental),
// the refinement of the right homography (right_homography), and the loop that drops the
// worst point until the largest residual is within the threshold (rejection_loop).
#include "rectify/fundamental.h"
#include "rectify/rejection_loop.h"
#include "rectify/right_homography.h"
