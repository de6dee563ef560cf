#include "batch/batch_run.h"

#include "measure/matching.h"
#include "measure/prior.h"
#include "measure/pyramid.h"
#include "measure/tags.h"
#include "rectify/anaglyph.h"
#include "rectify/rectification.h"
#include "rectify/verdict.h"
#include "support/zevq_catalogue.h"
#include "support/zevq_file_names.h"
#include "support/zevq_fringe_tag.h"
#include "support/zevq_image_io.h"
#include "support/zevq_image_op.h"
#include "support/zevq_image_pair.h"
#include "support/zevq_properties.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <cstdio>
#include <new>
#include <opencv2/core.hpp>
#include <utility>

namespace {

QJsonArray matrix_json(const double M[3][3])
{
    QJsonArray rows;
    for (int r = 0; r < 3; ++r) rows.append(QJsonArray{M[r][0], M[r][1], M[r][2]});
    return rows;
}

QString label(const zevq_Properties& settings, const char* class_id, const char* label_id)
{
    return getClassLabel_ZC(class_id, label_id, settings.item(env::language).getInteger());
}

QString failure_text(const zevq_Properties& s, const rectify_result& r)
{
    const QString detail = r.detail.empty() ? QString() : "\n" + QString::fromStdString(r.detail);
    switch (r.failure) {
        case rectify_failure::too_few_tags:
            return label(s, "Warning", "NoEnoughPoint");
        case rectify_failure::too_few_used:
            return label(s, "Warning", "NoEnoughPoint") + "\n" + label(s, "Warning", "NoRectif");
        case rectify_failure::needs_seven:
            return label(s, "Warning", "Seven");
        case rectify_failure::needs_eight:
            return label(s, "Warning", "Eight");
        case rectify_failure::unknown_method:
        case rectify_failure::fundamental:
            return label(s, "Warning", "MatFail") + "\n" + label(s, "Warning", "MethodFail") + detail;
        case rectify_failure::homographies:
            return label(s, "Warning", "RectifyFail") + "\n" + label(s, "Warning", "MethodFail") + detail;
        case rectify_failure::singular:
        case rectify_failure::no_residual:
            return label(s, "Warning", "NoRectif");
        case rectify_failure::none:
            break;
    }
    return QString();
}

QString output_name(const QString& source, const QString& suffix_setting, const batch_options& o)
{
    const QFileInfo info(source);
    const QString dir = o.out_dir.isEmpty() ? info.absolutePath() : QDir(o.out_dir).absolutePath();
    const QString suffix = o.format.isEmpty() ? info.suffix() : o.format;
    return QDir(dir).filePath(info.completeBaseName() + suffix_setting + "." + suffix);
}

const char* const not_enough_memory = "There is not enough memory to rectify this pair.";

void draw_progress(int done, int total)
{
    const int width = 40, filled = total > 0 ? done * width / total : width;
    std::fprintf(stderr, "\r  [%s%s] %d/%d tags", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), done, total);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// The steps of rectify_pair for a pair whose file names are settled; may throw when memory
// runs out.
batch_result rectify_planned(const batch_files& files, const zevq_Properties& settings, const batch_options& options)
{
    batch_result out;
    QJsonObject& report = out.report;
    QJsonObject times;
    QElapsedTimer clock;
    auto lap = [&](const char* stage) {
        times[stage] = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
    };
    clock.start();

    const QString& left = files.left;
    const QString& right = files.right;
    report["left"] = left;
    report["right"] = right;
    report["swapped"] = options.swap;
    QJsonObject used_settings;
    for (int i = 0; i < settings.count(); ++i) {
        const zevq_EnvItem& item = settings.item(i);
        if (item.type != zevq_EnvItem::None) used_settings[item.name] = item.toText();
    }
    report["settings"] = used_settings;

    zevq_ImageMatrix planes[6];
    pair_load_failure failure;
    if (!loadImagePair_ZI(left, right, planes, &failure)) {
        out.error = "Failed to Load Image: " + failure.file + "\n" + failure.reason;
        return out;
    }
    const int width = planes[0].cols, height = planes[0].rows;
    report["width"] = width;
    report["height"] = height;
    lap("load_ms");

    // Kept from pair to pair: the next pair of the same size is built into the same memory,
    // without the page faults of fresh blocks (no more is held than one pair needs anyway).
    static pyramid_store pyramids;
    const measure_settings ms = settings_for_image(read_measure_settings(settings), width, height);
    // The features of the prior need much memory for a moment: they are found while only the
    // coarse levels they read exist, and what they used is given back before the finer
    // levels are built.
    const int coarse = ms.search_prior != 0 ? search_prior_level(width, height) : 0;
    if (!pyramids.build(planes, coarse, 3)) {
        out.error = "ERROR! Pyramid Images...Failed!";
        return out;
    }
    lap("pyramid_ms");
    search_prior prior;
    if (ms.search_prior != 0) {
        std::string why;
        const bool made = build_search_prior(pyramids.arrays(), width, height, &prior, &why);
        report["prior"] = QJsonObject{{"made", made},
                                      {"why", QString::fromStdString(why)},
                                      {"level", prior.level},
                                      {"features_left", prior.features_left},
                                      {"features_right", prior.features_right},
                                      {"matches", int(prior.matches.size())}};
        trim_heap();
        lap("prior_ms");
    }
    if (coarse > 0) {
        if (!pyramids.build(planes, 0, coarse - 1)) {
            out.error = "ERROR! Pyramid Images...Failed!";
            return out;
        }
        const double coarse_ms = times["pyramid_ms"].toDouble();
        lap("pyramid_ms");
        times["pyramid_ms"] = coarse_ms + times["pyramid_ms"].toDouble();
    }
    zevq_FringesTag tags;
    tags.init();
    if (!lay_out_tags(&tags, planes, ms)) {
        out.error = label(settings, "Warning", "NoEnoughPoint");
        return out;
    }
    lap("grid_ms");
    // Without a window to pace, the tags are searched on all cores at once; each search reads
    // only the pyramids and the prior and writes only its own tag, so the result is the same.
    const pyramid_arrays arrays = pyramids.arrays();
    const int count = tags.getTags();
    int done = 0;
#pragma omp parallel for schedule(dynamic)
    for (int i = 0; i < count; ++i) {
        match_tag(arrays, ms, tags.getNthTag(i), &prior);
        if (options.progress) {
#pragma omp critical(batch_progress)
            draw_progress(++done, count);
        }
    }
    lap("match_ms");

    rectify_result result;
    std::vector<rejection_step> steps;
    const bool rectified = rectify_tags(&tags, width, height, read_rectify_settings(settings), true, &result, &steps);
    lap("rectify_ms");
    QJsonArray iterations;
    for (const auto& s : steps)
        iterations.append(QJsonObject{{"iteration", s.iteration},
                                      {"used", s.used},
                                      {"total", s.total},
                                      {"average", s.average},
                                      {"largest", s.largest},
                                      {"worst", s.worst},
                                      {"dropped", s.dropped}});
    report["iterations"] = iterations;
    QJsonArray tag_list;
    for (int i = 0; i < tags.getTags(); ++i) {
        const zevq_FringeTag* t = tags.getNthTag(i);
        QJsonObject o{{"id", i + 1},
                      {"left", QJsonArray{t->leftX, t->leftY}},
                      {"right", QJsonArray{t->rightX, t->rightY}},
                      {"right_subpixel", QJsonArray{t->rightXf(), t->rightYf()}},
                      {"status", t->matchStatus},
                      {"status_text", t->getMatchStatusString()},
                      {"correlation", t->correlation},
                      {"used", t->used},
                      {"outlier", t->outlier}};
        if (prior.valid) {
            const prior_prediction p = predict_partner(prior, t->leftX, t->leftY);
            if (p.valid)
                o["predicted"] = QJsonObject{{"position", QJsonArray{p.x, p.y}},
                                             {"uncertainty", p.uncertainty},
                                             {"local", p.local},
                                             {"mapping", QJsonArray{p.a[0][0], p.a[0][1], p.a[1][0], p.a[1][1]}}};
        }
        if (rectified && t->used) {
            double rx = 0, ry = 0;
            tags.getRectifySide(1, t->rightXf(), t->rightYf(), rx, ry);
            const zevq_Dbl2D d = tags.getRectifyDisparity(t->leftX, t->leftY, t->rightXf(), t->rightYf());
            o["rectified_right"] = QJsonArray{rx, ry};
            o["disparity"] = QJsonArray{d.x, d.y};
        }
        tag_list.append(o);
    }
    report["tags"] = tag_list;
    std::vector<feature_pair> features;
    for (const auto& m : prior.matches) features.push_back({m.lx, m.ly, m.rx, m.ry});
    if (!rectified) {
        out.error = failure_text(settings, result);
        // The loop may have run out of points only because the pair admits no rectification of
        // the right image alone: that is what the user needs to hear.
        const std::string limit = right_only_limit(features, width, height, prior_row_tolerance(prior));
        if (!limit.empty()) {
            QString text = QString::fromStdString(limit);
            text[0] = text[0].toUpper();
            out.error += "\n" + text + ".";
        }
        return out;
    }
    report["fundamental"] = matrix_json(result.F);
    report["H1"] = matrix_json(result.H1);
    report["H2"] = matrix_json(result.H2);
    report["right_homography"] = read_rectify_settings(settings).refine_right ? "refined" : "as derived";
    int worst = -1;
    report["average_residual"] = tags.getAverageRectifyDisparity();
    report["largest_residual"] = tags.getMaxRectifyDisparity(worst);
    const rectification_verdict verdict =
        judge_rectification(tags, width, height, features, prior_row_tolerance(prior));
    report["verdict"] = QJsonObject{{"weak", verdict.weak},
                                    {"reason", QString::fromStdString(verdict.reason)},
                                    {"used", verdict.used},
                                    {"matched", verdict.matched},
                                    {"hull_share", verdict.hull_share},
                                    {"unused_checked", verdict.unused_checked},
                                    {"unused_p50", verdict.unused_p50},
                                    {"unused_p95", verdict.unused_p95},
                                    {"features_checked", verdict.features_checked},
                                    {"features_p50", verdict.features_p50},
                                    {"features_p95", verdict.features_p95}};

    // The rectified images, as the window makes them: both sides through their homography.
    zevq_ImageMatrix rectified_planes[6];
    for (int side = 0; side < 2; ++side) {
        if (side == 0 && !options.anaglyph) continue;  // the left one is needed for the anaglyph only
        for (int k = 0; k < 3; ++k)
            if (!rectified_planes[side * 3 + k].Alloc(height, width)) {
                out.error = not_enough_memory;
                return out;
            }
        double M[3][3], Minv[3][3];
        zevq_ImageOpProjective warp;
        warp.Init();
        warp.storeIn(&planes[side * 3]);
        warp.storeOut(&rectified_planes[side * 3]);
        if (!tags.ReturnRectify(side, M) || !tags.ReturnInvRectify(side, Minv)) {
            out.error = "ERROR! Image Alignment Failed.";
            return out;
        }
        warp.setTransform(M);
        warp.setInvTransform(Minv);
        warp.procOption = false;
        if (!warp.Proc()) {
            out.error = "ERROR! Image Alignment Failed.";
            return out;
        }
    }
    lap("warp_ms");

    QJsonArray written;
    auto write = [&](const QString& name, const zevq_ImageMatrix* p) {
        if (sameFile_ZI(name, left) || sameFile_ZI(name, right)) {
            out.error =
                "Failed to Save Image: " + name + "\n" + QStringLiteral("This is one of the photos of the pair.");
            return false;
        }
        QString why;
        if (!zevSaveImage_ZI(name, &p[0], &p[1], &p[2], &why)) {
            out.error = "Failed to Save Image: " + name + "\n" + why;
            return false;
        }
        written.append(name);
        return true;
    };
    const bool saved = write(files.rectified, &rectified_planes[3]);
    lap("save_ms");
    if (saved && options.anaglyph) {
        const int kind = settings.item(env::anaglyph_kind).getInteger();
        zevq_ImageMatrix anaglyph[3];
        bool allocated = true;
        for (auto& p : anaglyph) allocated = allocated && p.Alloc(height, width);
        if (!allocated)
            out.error = not_enough_memory;
        else if (!compose_anaglyph(kind, &rectified_planes[0], &rectified_planes[3], anaglyph))
            out.error = QStringLiteral("Unknown anaglyph kind %1.").arg(kind);
        else
            write(files.anaglyph, anaglyph);
        lap("anaglyph_ms");
    }
    report["outputs"] = written;
    report["times"] = times;
    // The result is written, but a rectification that rests on too little is no success.
    if (out.error.isEmpty() && verdict.weak)
        out.error = "The rectification is doubtful: " + QString::fromStdString(verdict.reason) + ".";
    out.ok = out.error.isEmpty();
    return out;
}

}  // namespace

bool plan_pair(const QString& first, const QString& second, const zevq_Properties& settings,
               const batch_options& options, batch_files* files, QString* error)
{
    orderImagePair_ZI(first, second, &files->left, &files->right);
    if (options.swap) std::swap(files->left, files->right);
    // The settings refuse such suffixes; this keeps a caller that fills them in otherwise
    // from writing elsewhere.
    for (int index : {int(env::rectified_name_suffix), int(env::anaglyph_name_suffix)}) {
        const zevq_EnvItem& item = settings.item(index);
        if (!safeNameSuffix_ZI(item.getString())) {
            *error = QStringLiteral("The setting %1 (\"%2\") may not hold '/', '\\', \"..\" or control characters.")
                         .arg(item.name, item.getString());
            return false;
        }
    }
    files->rectified = output_name(files->right, settings.item(env::rectified_name_suffix).getString(), options);
    files->anaglyph = options.anaglyph
                          ? output_name(files->left, settings.item(env::anaglyph_name_suffix).getString(), options)
                          : QString();
    return true;
}

batch_result rectify_pair(const QString& first, const QString& second, const zevq_Properties& settings,
                          const batch_options& options)
{
    batch_result out;
    batch_files files;
    if (!plan_pair(first, second, settings, options, &files, &out.error)) return out;
    // The steps report their own failures; what is left to end here is running out of memory
    // (or OpenCV refusing), which must fail this pair, not end the program.
    try {
        return rectify_planned(files, settings, options);
    } catch (const std::bad_alloc&) {
        out.error = not_enough_memory;
    } catch (const cv::Exception& e) {
        out.error = e.code == cv::Error::StsNoMem ? QString(not_enough_memory)
                                                  : "OpenCV failed: " + QString::fromStdString(e.what()).trimmed();
    } catch (const std::exception& e) {
        out.error = "The rectification failed: " + QString::fromLocal8Bit(e.what());
    }
    out.report = QJsonObject{{"left", files.left}, {"right", files.right}};
    return out;
}
