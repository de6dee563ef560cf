/*
 * Turns a reason's id into an English sentence in two steps. reason_pattern looks up the pattern,
 * a constant text with markers %1 to %9; fill_reason puts the values in by number; reason::english
 * joins the two. Nothing here keeps state, so the calls can come in any order. The number in a
 * marker is a position in reason::values counted from 1, so whoever builds a reason must add the
 * values in the order its pattern numbers them: neither function checks how many there are or what
 * they mean.
 */
#include "support/reason.h"

// The result points at a string literal: it lives as long as the program and must not be freed.
// Markers come back unfilled, so the text has to pass through fill_reason before it is shown. Keep
// the literals to Latin-1 characters, because reason::english decodes them with
// QString::fromLatin1, which would turn each byte of a UTF-8 character into a letter of its own.
const char* reason_pattern(reason_id id)
{
    // There is no default case, so a compiler that checks switches over enums can name an id that
    // was added to reason_id but given no words here. A default would silence that warning, and
    // the new id would read as no words at all.
    switch (id) {
        case reason_id::none:
            return nullptr;
        case reason_id::file_missing:
            return "The file does not exist.";
        case reason_id::not_a_file:
            return "This is not a file.";
        case reason_id::no_read_permission:
            return "The file cannot be read (no permission).";
        case reason_id::file_empty:
            return "The file is empty.";
        case reason_id::cannot_open:
            return "The file cannot be opened.";
        case reason_id::not_an_image_format:
            return "This is not a JPEG, PNG, TIFF, BMP or WebP file.";
        case reason_id::jpeg_cut_short:
            return "The JPEG file ends before its image data does (the file is cut short).";
        case reason_id::file_changed:
            return "The file became shorter while it was read (another program is changing it).";
        case reason_id::tiff_compression:
            return "The TIFF file is compressed in a way (%1) that this program cannot read.";
        case reason_id::decode_failed:
            return "The image could not be decoded: %1";
        case reason_id::unreadable_image:
            return "This is not an image file that can be read, or it is damaged.";
        case reason_id::channels:
            return "Images with %1 channels are not supported.";
        case reason_id::bit_depth:
            return "Only images with 8 or 16 bits per sample are supported.";
        case reason_id::image_memory:
            return "There is not enough memory for this image.";
        case reason_id::image_memory_needed:
            return "There is not enough memory for this image of %1 x %2 samples: it needs %3 MB.";
        case reason_id::pyramid_memory_needed:
            return "There is not enough memory for the pyramids of this pair of %1 x %2 samples: they need %3 MB.";
        case reason_id::link_loop:
            return "The name leads round a loop of symbolic links.";
        case reason_id::folder_no_permission:
            return "A folder on the way to the file cannot be entered (no permission).";
        // Four values in a fixed order: {"6000", "4000", "3.2", "2"} reads "The pair of 6000 x
        // 4000 samples needs 3.2 GB of memory, but this computer has 2 GB." With the last two
        // swapped the pattern would still fill, and state the wrong amounts.
        case reason_id::pair_memory:
            return "The pair of %1 x %2 samples needs %3 GB of memory, but this computer has %4 GB.";
        case reason_id::image_empty:
            return "The image is empty.";
        case reason_id::mpo_not_jpeg:
            return "This is not an MPO file: it does not start with a JPEG image.";
        case reason_id::mpo_no_index:
            return "This MPO file has no index of its images (no MP index).";
        case reason_id::mpo_index_damaged:
            return "The index of the images in this MPO file is damaged.";
        // The count goes in as bare text, so the words around it have to fit one and many alike:
        // "1 preview image(s)", "2 preview image(s)".
        case reason_id::mpo_one_view:
            return "This MPO file holds only one view and %1 preview image(s); a stereo pair needs two views.";
        case reason_id::mpo_one_image:
            return "This MPO file holds only one image; a stereo pair needs two.";
        case reason_id::mpo_image_outside:
            return "The index of this MPO file places its image %1 outside the file.";
        case reason_id::mpo_image_not_found:
            return "The index of this MPO file points at no image for its image %1 (a wrong offset).";
        case reason_id::mpo_image_cut_short:
            return "The MPO file ends before its image %1 does (the file is cut short).";
        case reason_id::side_by_side_narrow:
            return "The image is too narrow to hold two views side by side.";
        case reason_id::views_look_reversed:
            return "The views look reversed: nearly every feature lies further left in the left view than in the right "
                   "one, as it does when a file's views are read the wrong way round (or when its stereo window puts "
                   "the whole scene behind the frame). Where near things look far, swap the views.";
        case reason_id::jps_layout_unread:
            return "The JPS file says it holds %1, which Epilune does not read: only views side by side.";
        case reason_id::no_writable_suffix:
            return "The name has no suffix of a format that can be written.";
        case reason_id::nothing_to_write:
            return "There is no image to write.";
        case reason_id::folder_not_writable:
            return "The folder cannot be written.";
        case reason_id::encode_failed:
            return "The image could not be encoded.";
        case reason_id::write_memory:
            return "There is not enough memory to write this image.";
        case reason_id::disk_full:
            return "The disk is full.";
        case reason_id::file_too_large:
            return "The file is too large for this disk.";
        case reason_id::name_too_long:
            return "The name is too long.";
        // The full stop belongs to this pattern, so the value needs none of its own. decode_failed
        // and exif_not_written end with their marker instead and leave the ending to the value.
        case reason_id::write_failed:
            return "The file could not be written: %1.";
        case reason_id::exif_not_written:
            return "The photo's EXIF could not be written into the file: %1";
        case reason_id::stereo_window_no_points:
            return "No control point is used, so there is nothing to set the stereo window by.";
        case reason_id::stereo_window_too_far:
            return "The stereo window would move the views %1 px apart, as far as they are wide.";
        case reason_id::stereo_nothing_in_both:
            return "No part of the rectified images is valid in both, so nothing is left after cropping.";
        case reason_id::planes_differ:
            return "The colour planes differ in size.";
        case reason_id::texture_too_large:
            return "The image (%1 x %2) is larger than this display can show (at most %3 x %4 samples).";
        case reason_id::texture_failed:
            return "The display could not make a texture of this size.";
        case reason_id::texture_upload_failed:
            return "The image could not be sent to the display.";
        case reason_id::search_memory:
            return "there is not enough memory for the search ranges set";
        case reason_id::rectify_memory:
            return "There is not enough memory to rectify this pair.";
        // From here to the end the words start in lower case. fill_reason changes neither capitals
        // nor punctuation, so a caller that shows one of them as a sentence of its own has to see
        // to both.
        case reason_id::no_point_left_half:
            return "no point used lies in the left half of the image, so the rows there are not checked";
        case reason_id::no_point_right_half:
            return "no point used lies in the right half of the image, so the rows there are not checked";
        case reason_id::no_point_top_half:
            return "no point used lies in the top half of the image, so the rows there are not checked";
        case reason_id::no_point_bottom_half:
            return "no point used lies in the bottom half of the image, so the rows there are not checked";
        // Only "%1" is a marker here. The second '%' is followed by a space, so fill_reason copies
        // it: the value "35" gives "cover only 35% of the image".
        case reason_id::small_coverage:
            return "the points used cover only %1% of the image, so the rows elsewhere are not checked";
        case reason_id::small_common_coverage:
            return "the points used cover only %1% of the part of the image that both photos show, so the rows "
                   "elsewhere are not checked";
        case reason_id::few_agree:
            return "only %1 of %2 matched points agree with the result, so it may rest on a few chance matches";
        case reason_id::features_off:
            return "the features matched apart from the control points are %1 px off their rows (median)";
        // The quoted name repeats the words of a choice of the rectification_model setting. Change
        // the two together, or the advice names a model that the options do not show; the same
        // holds for the two patterns further down that quote a model.
        case reason_id::right_only_limit:
            return "no warp of the right image alone can bring the rows together: even under the best one, the "
                   "features matched apart from the control points stay %1 px off their rows (median), so the left "
                   "camera was turned or tilted against the right one. The rectification model \"Both images\" "
                   "warps both photos and rectifies such a pair";
        case reason_id::epipoles_inside:
            return "the epipole of the left and the right image lie inside them: the views differ too much, or the "
                   "camera moved towards the scene, or many points are matched wrongly. Photos taken side by side, "
                   "facing the same way, rectify best.";
        case reason_id::left_epipole_inside:
            return "the epipole of the left image lies inside it: the views differ too much, or the camera moved "
                   "towards the scene, or many points are matched wrongly. Photos taken side by side, facing the "
                   "same way, rectify best.";
        case reason_id::right_epipole_inside:
            return "the epipole of the right image lies inside it: the views differ too much, or the camera moved "
                   "towards the scene, or many points are matched wrongly. Photos taken side by side, facing the "
                   "same way, rectify best.";
        case reason_id::no_fundamental:
            return "no fundamental matrix was found";
        case reason_id::no_uncalibrated:
            return "the points do not admit an uncalibrated rectification";
        case reason_id::no_right_only_homography:
            return "no homography of the right image alone can rectify this pair; the rectification model \"Both "
                   "images\" warps both photos";
        case reason_id::lens_bends_rows:
            return "the lens bends the rows of the two photos apart by up to %1 px over the image, which no "
                   "homography straightens; the rectification model \"Both images, lens corrected\" rectifies such a "
                   "pair";
        case reason_id::no_camera_turn:
            return "the turn of the cameras could not be found from the points";
        case reason_id::model_right_sound:
            return "the right image alone rectifies the pair soundly, and its rows on the features held out of the "
                   "fit are within %1 px (median), which no other model can clearly better";
        // Two margins, each followed by the best score it is measured from: {"0.2", "0.8", "0.1",
        // "0.5"} reads "within 0.2 px of the best (0.8 px, root mean square) and within 0.1 px of
        // the best median (0.5 px)".
        case reason_id::model_within_margin:
            return "it is the simplest of the models that rectify the pair soundly and keep nearly as many control "
                   "points as each simpler one, whose rows on the features held out of the fit are within %1 px of "
                   "the best (%2 px, root mean square) and within %3 px of the best median (%4 px)";
        case reason_id::model_simplest_sound:
            return "it is the simplest of the models that rectify the pair soundly (too few features apart from the "
                   "control points to compare them)";
        case reason_id::model_only_sound:
            return "it is the only model that rectifies the pair soundly";
        case reason_id::model_none_sound:
            return "no model rectifies the pair soundly; of those that rectify it, its rows agree best";
        case reason_id::model_none_rectified:
            return "no model rectifies the pair";
        case reason_id::prior_images_empty:
            return "the images are empty";
        case reason_id::prior_images_small:
            return "the images are too small";
        case reason_id::prior_feature_memory:
            return "not enough memory for the features";
        case reason_id::prior_few_features:
            return "too few features were found";
        case reason_id::prior_few_matched:
            return "too few features could be matched";
        case reason_id::prior_no_geometry:
            return "the matched features agree on no geometry";
        case reason_id::prior_few_agree:
            return "too few matched features agree";
        // The value is the whole text. Without a value the words come out empty although the
        // reason itself does not count as empty, so test a reason by empty(), not by its words.
        case reason_id::library_words:
            return "%1";
    }
    // Reached only by a number outside the enum that was cast to reason_id; it then reads like
    // none.
    return nullptr;
}

// Markers are found by number and not by place, so a pattern may use them in another order or
// repeat one, as a translation may need to. Example: "only %1 of %2 matched points" with {"12",
// "80"} gives "only 12 of 80 matched points". Values without a marker are ignored.
QString fill_reason(const QString& pattern, const QStringList& values)
{
    // In one pass, so that a value holding "%2" (a library's words may) stays as it is.
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // The test of i + 1 comes first, so a '%' at the very end is copied and nothing is read
        // past the text. One digit from 1 to 9 makes a marker: "%0" stays as it is, and "%10" is
        // the first value followed by a 0.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const int k = pattern[i + 1].digitValue() - 1;
            // A marker without a value vanishes instead of failing: with one value, "%2" leaves
            // nothing in its place.
            out += k < values.size() ? values[k] : QString();
            // Steps over the digit as well; otherwise "%1" with the value "12" would come out as
            // "121".
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString reason::english() const
{
    const char* pattern = reason_pattern(id);
    // A null pattern must not reach fill_reason as words: none, and a number outside the enum,
    // give an empty QString here.
    return pattern ? fill_reason(QString::fromLatin1(pattern), values) : QString();
}
