#pragma once
// A real pair measured with the default settings, ready for rectification.
#include "../measure/measure_fixtures.h"
#include "measure/matching.h"
#include "measure/prior.h"
#include "measure/tags.h"
#include "support/zevq_fringe_tag.h"
#include "support/zevq_image_io.h"
#include "support/zevq_properties.h"

#include <gtest/gtest.h>

struct measured_pair {
    zevq_ImageMatrix planes[6];
    pyramid_store pyramids;
    zevq_FringesTag tags;
    search_prior prior;
    int width = 0, height = 0;

    bool measure(const zevq_Properties& settings)
    {
        if (!pyramids.build(planes)) return false;
        width = planes[0].cols;
        height = planes[0].rows;
        const measure_settings s = settings_for_image(read_measure_settings(settings), width, height);
        // As the window and the batch program do: the prior first, when the settings ask for it.
        prior = search_prior();
        if (s.search_prior != 0) build_search_prior(pyramids.arrays(), width, height, &prior);
        testing::internal::CaptureStdout();
        const bool laid = lay_out_tags(&tags, planes, s);
        testing::internal::GetCapturedStdout();
        if (!laid) return false;
        for (int i = 0; i < tags.getTags(); ++i) match_tag(pyramids.arrays(), s, tags.getNthTag(i), &prior);
        return true;
    }
    bool load(const QString& left, const QString& right, const zevq_Properties& settings)
    {
        return zevLoadImage_ZI(left, &planes[0], &planes[1], &planes[2]) &&
               zevLoadImage_ZI(right, &planes[3], &planes[4], &planes[5]) && measure(settings);
    }
};
