#pragma once
// A real pair measured with the default settings by the pair pipeline, ready for rectification.
#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>
#include <string>

// A failed estimate as a test's message: its code and its detail.
inline std::string failure_said(const failure& f)
{
    return failure_code_name(f.code).toStdString() + " " + f.detail.english().toStdString();
}

struct measured_pair {
    pair_pipeline pipeline;
    // The planes to fill for a pair made in memory (then measure), image * 3 + plane.
    image_plane* const planes = pipeline.planes();
    control_points& points = pipeline.points();
    int width = 0, height = 0;

    // Measures the planes filled in place, as the programs measure a loaded pair.
    bool measure(const settings_store& settings) { return measure_from(pair_source::planes_filled(), settings); }
    bool load(const QString& left, const QString& right, const settings_store& settings)
    {
        return measure_from(pair_source::two_photos(left, right), settings);
    }

    // The estimate of the measured points, as the programs make it.
    failure estimate(bool iterate, std::vector<rejection_pass>* steps = nullptr)
    {
        return pair_run(pipeline).estimate(iterate, steps);
    }

private:
    bool measure_from(const pair_source& source, const settings_store& settings)
    {
        pipeline.set_settings(read_pair_settings(settings));
        pair_run run(pipeline);
        if (run.open(source)) return false;
        width = pipeline.width();
        height = pipeline.height();
        return !run.measure();
    }
};
