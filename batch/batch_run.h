#pragma once
// Rectifying one pair without a window: the output names planned, the pair run through the
// pair pipeline that the window runs too, the report written from what it left.
#include "pipeline/stereo_output.h"

#include <QJsonObject>
#include <QString>

class pair_pipeline;
class settings_store;

struct batch_options {
    QString out_dir;  // empty: next to the right photo (the anaglyph next to the left one)
    QString format;   // empty: the right photo's suffix (jpg for an MPO or JPS file); else png, tif or jpg
    stereo_layout layout = stereo_layout::right;  // what is written of the rectified pair
    bool anaglyph = false;
    bool swap = false;      // the name that sorts first is the right photo instead of the left
    bool progress = false;  // draw a progress bar of the points on standard error
};

struct batch_result {
    bool ok = false;
    QString error;       // the program's own message, naming the file where there is one
    QString error_code;  // what failed, as the report names it ("load", "too_few_used", "doubtful", ...)
    QJsonObject report;  // everything the JSON report holds for this pair
};

// The files one pair reads and writes: left and right as the pair is ordered (the name that
// sorts first is the left photo, or the right one with options.swap; both the one file of a
// pair from one stereo file), the output of the layout (the rectified right image beside the
// right photo, or the stereo pair beside the left one), the rectified left image (with the
// layout of the right image alone, where the rectification model may warp the left image
// too; written only where it does), and the anaglyph (empty without options.anaglyph).
// rectify_pair writes no other names.
struct batch_files {
    QString left, right;
    bool one_file = false;
    QString output, rectified_left, anaglyph;
};
// The pair of first and second, or of the one stereo file first when second is empty. False,
// with the reason in *error, when a name suffix of the settings could lead a file out of its
// folder.
bool plan_pair(const QString& first, const QString& second, const settings_store& settings,
               const batch_options& options, batch_files* files, QString* error);

// Runs one pair (second empty: one stereo file) through the pipeline (which keeps its memory
// for the next pair of the same size) with the given settings and writes its outputs. Failures, running out of memory
// among them, end as the result's error; nothing is thrown.
batch_result rectify_pair(pair_pipeline& pipeline, const QString& first, const QString& second,
                          const settings_store& settings, const batch_options& options);
