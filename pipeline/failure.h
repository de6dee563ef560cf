#pragma once
// What a step of a pair failed with: a code and the values its words need. Every step of the
// pair pipeline reports this way; the words come from failure_words (in the user's language),
// never from the step itself.
#include "support/reason.h"

#include <QString>

enum class failure_code {
    none,
    load,              // file, reason: a photo could not be loaded
    pyramid_memory,    // file: the pyramids of the pair could not be had
    too_few_points,    // fewer control points than any estimate needs
    too_few_used,      // the rejection loop ran out of used points; limit: why the pair cannot be rectified
    needs_seven,       // the seven-point method needs exactly 7 used points; limit as above
    needs_eight,       // the other methods need 8 or more; limit as above
    fundamental,       // detail: the fundamental matrix could not be estimated; limit as above
    homographies,      // detail: no rectifying homographies; limit as above
    no_rectification,  // the estimate left no rectification to use (singular, no residual)
    search,            // reason: the search of the control points could not go on
    warp_memory,       // no memory for the rectified images
    warp,              // the rectified images could not be made
    source_photo,      // file: the name to write is one of the pair's photos
    save,              // file, reason: an image could not be written
    anaglyph_kind,     // kind: an anaglyph kind the program does not know
    anaglyph_memory,   // no memory for the anaglyph
    memory,            // the pair ran out of memory at a step that does not say which
    library,           // detail: OpenCV failed at a step that does not say how
    out_of_order,      // a step was asked for before the steps it rests on had run
};

struct failure {
    failure_code code = failure_code::none;
    QString file;   // the file the failure concerns
    reason why;     // why, as the libraries say it
    reason detail;  // more about a failed estimate, or a library's own words
    reason limit;   // why the pair itself cannot be rectified
    int kind = 0;   // the anaglyph kind

    failure() = default;
    explicit failure(failure_code c) : code(c) {}
    bool failed() const { return code != failure_code::none; }
    explicit operator bool() const { return failed(); }
};

inline failure failed_with(failure_code code, const QString& file = QString(), const reason& why = reason())
{
    failure f(code);
    f.file = file;
    f.why = why;
    return f;
}
