#pragma once
// The rectified pair written as stereo photographers use it: the rectified right image alone,
// both views side by side (parallel: the left view on the left; cross-eyed: on the right; with
// a gap of black between them), an MPO file or a JPS file (a JPEG of both views side by side,
// cross-eyed). The settings may set the stereo window (both views shifted apart so that the
// nearest used control point lies at a chosen crossed disparity, by default at the frame) and
// crop both views to the area valid in both rectified images; both apply to every output of
// two views (the anaglyph too), never to the right image alone.
//
// Positions are those of the rectified images (x = column, y = row). A crossed disparity is
// a point's rectified left x minus its rectified right x: above 0 it appears in front of the
// frame, below 0 behind it.
#include "pipeline/failure.h"
#include "pipeline/pair_settings.h"
#include "pipeline/stereo_frame.h"
#include "support/image_plane.h"

#include <QString>
#include <opencv2/core.hpp>
#include <vector>

class pair_pipeline;

// half_parallel: both views side by side, parallel, each squeezed to half its width (the frame
// 3D TVs take); over_under: the left view above the right one.
enum class stereo_layout { right, parallel, cross, mpo, jps, half_parallel, over_under };

// "right", "parallel", "cross", "mpo", "jps", "half-parallel", "over-under".
QString stereo_layout_name(stereo_layout layout);
// False for another name.
bool stereo_layout_from_name(const QString& name, stereo_layout* layout);
// The suffix the file of a layout always has ("mpo", "jps"); empty where it is the image
// format chosen.
QString stereo_layout_suffix(stereo_layout layout);
// The layout a file of that name is written in: MPO and JPS by their suffix, else the given
// one (side by side or a single image).
stereo_layout stereo_layout_for_name(const QString& name, stereo_layout otherwise);

// The frame of the pipeline's rectified pair, from its estimate, its used points and its
// settings (or the stereo settings given); a failure (save, naming name) when it cannot be
// planned.
failure stereo_frame_of(const pair_pipeline& pipeline, const QString& name, stereo_frame* frame);
failure stereo_frame_of(const pair_pipeline& pipeline, const QString& name, stereo_frame* frame,
                        const stereo_settings& settings);

// A preview of what is saved of both views, small enough to redraw as a stereo window is set
// by eye: the rectified views reduced once (preview_views: each at most max_width wide, the
// left in views[0..2] and the right in views[3..5], *scale the reduction), then drawn in the
// frame the given stereo settings plan on the full images (compose_preview): an anaglyph of
// the settings' kind, or both views side by side, parallel or cross-eyed.
enum class preview_kind { anaglyph, parallel, cross };
failure preview_views(const pair_pipeline& pipeline, int max_width, image_plane views[6], double* scale);
failure compose_preview(const pair_pipeline& pipeline, const image_plane views[6], double scale, preview_kind kind,
                        const stereo_settings& settings, image_plane out[3], stereo_frame* frame = nullptr);

// Writes the rectified pair under name in the layout (the image format of the layouts side by
// side and over and under from the name's suffix; MPO and JPS files are JPEGs), each view
// fitted into the settings' view size where they give one (scaled to fit, its aspect kept,
// centred on black), with the EXIF of the photos where the
// settings keep it: the right photo's in the right image, each photo's in its view of an MPO
// file, the left photo's elsewhere. Needs the pipeline warped with its left image (warp(true)),
// except for the right image alone. Never writes over a photo of the pair. *frame (when
// given) receives the frame used.
failure write_stereo(const pair_pipeline& pipeline, stereo_layout layout, const QString& name,
                     stereo_frame* frame = nullptr);

// The anaglyph of the views in the frame (the whole rectified images while neither window nor
// crop is set, exactly as pair_pipeline::anaglyph makes it).
failure stereo_anaglyph(const pair_pipeline& pipeline, image_plane out[3], const QString& name,
                        stereo_frame* frame = nullptr);

// The EXIF the pipeline's outputs carry for side 0 (left) or 1 (right): empty when the
// settings keep none.
QByteArray output_exif(const pair_pipeline& pipeline, int side);

// The name a rectified output is proposed or written under: the source's folder (or folder
// when given), its base name, the name suffix setting, and format (or the source's suffix).
QString output_name(const QString& source, const QString& name_suffix, const QString& folder = QString(),
                    const QString& format = QString());
