#pragma once
// A real pair measured with the default settings by the pair pipeline, ready for rectification.
#include "pipeline/pair_pipeline.h"
#include "support/settings_store.h"

#include <gtest/gtest.h>

struct measured_pair {
    pair_pipeline pipeline;
    // The planes to fill for a pair made in memory (then measure), image * 3 + plane.
    image_plane* const planes = pipeline.planes();
    control_points& tags = pipeline.points();
    int width = 0, height = 0;

    // Measures the planes filled in place, as the programs measure a loaded pair.
    bool measure(const settings_store& settings)
    {
        pipeline.set_settings(read_pair_settings(settings));
        return !pipeline.accept_planes() && run();
    }
    bool load(const QString& left, const QString& right, const settings_store& settings)
    {
        pipeline.set_settings(read_pair_settings(settings));
        return !pipeline.load(left, right) && run();
    }

private:
    bool run()
    {
        width = pipeline.width();
        height = pipeline.height();
        return !pipeline.prepare_search() && !pipeline.lay_out() && !pipeline.match_points();
    }
};
