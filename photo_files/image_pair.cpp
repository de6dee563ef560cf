#include "photo_files/image_pair.h"

#include "photo_files/image_files.h"
#include "support/arithmetic.h"
#include "support/file_names.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <thread>

void order_image_pair(const QString& first, const QString& second, QString* left, QString* right)
{
    QStringList names{first, second};
    names.sort(Qt::CaseSensitive);
    *left = names[0];
    *right = names[1];
}

bool pair_too_large(int w, int h, const QString& name, pair_load_failure* failure)
{
    const double need = pair_memory_need(w, h), have = physical_memory();
    if (have <= 0 || need <= have * 0.9) return false;
    failure->file = name;
    failure->why =
        reason(reason_id::pair_memory, {QString::number(w), QString::number(h), QString::number(need / 1e9, 'f', 1),
                                        QString::number(have / 1e9, 'f', 1)});
    return true;
}

bool expand_to_common_size(image_plane* planes, const QString& name, pair_load_failure* failure)
{
    const int W = std::max(planes[0].cols, planes[3].cols), H = std::max(planes[0].rows, planes[3].rows);
    for (int image = 0; image < 2; ++image) {
        if (planes[image * 3].cols == W && planes[image * 3].rows == H) continue;
        for (int k = 0; k < 3; ++k) {
            if (planes[image * 3 + k].expand(H, W, 32767, false)) continue;
            for (int p = 0; p < 6; ++p) planes[p].free();
            const double mb = double(W) * double(H) * 6 / (1024.0 * 1024.0);
            *failure = {name, reason(reason_id::image_memory_needed,
                                     {QString::number(W), QString::number(H), QString::number(std::ceil(mb), 'f', 0)})};
            return false;
        }
    }
    return true;
}

bool load_pair_planes(const QString& left, const QString& right, image_plane* planes, pair_load_failure* failure)
{
    const QString names[2] = {left, right};
    // load_image keeps the planes of an image that has their size.
    int header_w[2] = {0, 0}, header_h[2] = {0, 0};
    for (int image = 0; image < 2; ++image) {
        image_file_size(names[image], &header_w[image], &header_h[image]);
        if (pair_too_large(std::max(header_w[0], header_w[1]), std::max(header_h[0], header_h[1]), names[image],
                           failure)) {
            for (int k = 0; k < 6; ++k) planes[k].free();
            return false;
        }
    }
    // Both files are decoded at once, each on a core of its own (a JPEG decoder uses one);
    // a failure is told for the left image first, as if they had been read in turn.
    bool loaded[2] = {false, false};
    reason why[2];
    auto load = [&](int image) {
        image_plane* p = &planes[image * 3];
        // load_image looks at what the name leads to before it opens anything, and says what it found.
        loaded[image] = names[image].isEmpty() || load_image(names[image], &p[0], &p[1], &p[2], &why[image]);
    };
    std::thread second([&] { load(1); });
    load(0);
    second.join();
    int widths[2] = {0, 0}, heights[2] = {0, 0};
    for (int image = 0; image < 2; ++image) {
        if (!loaded[image]) {
            if (why[image].empty())
                why[image] = QFileInfo(names[image]).exists() ? reason_id::not_a_file : reason_id::file_missing;
            for (int k = 0; k < 6; ++k) planes[k].free();
            *failure = {names[image], why[image]};
            return false;
        }
        widths[image] = planes[image * 3].cols;
        heights[image] = planes[image * 3].rows;
    }
    const int W = std::max(widths[0], widths[1]), H = std::max(heights[0], heights[1]);
    // The larger image is the one named when the pair is too large.
    const int largest = std::max(widths[0], heights[0]) >= std::max(widths[1], heights[1]) ? 0 : 1;
    if (pair_too_large(W, H, names[largest], failure)) {
        for (int k = 0; k < 6; ++k) planes[k].free();
        return false;
    }
    // The smaller image is the one enlarged.
    return expand_to_common_size(planes, names[1 - largest], failure);
}
