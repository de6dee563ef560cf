// The window on the 24-megapixel benchmark pair, run under an X server:
//   stage show_pair ours_ms X reference_ms Y ratio R
//       from asking for the pair to both images on the screen, against OpenCV decoding the
//       two files alone (medians; the two take turns)
//   stage table_2000 ours_ms X reference_ms Y ratio R
//       the control-point table filled with 2000 points, against a plain table widget filled
//       with as many cells of text
//   peak_rss_mb window X
//       the process after its first pair was loaded, measured and rectified
#include "app/pair_controller.h"
#include "app/rectify_window.h"
#include "bench_common.h"
#include "gui/dialogs.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"
#include "window_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    dialogs::set_message_answerer([](const dialogs::message_request& r) {
        std::fprintf(stderr, "message: %s\n", r.text.toLocal8Bit().constData());
        return QMessageBox::Ok;
    });
    const QString left = QString::fromStdString(bench_data("pipe_left.jpg"));
    const QString right = QString::fromStdString(bench_data("pipe_right.jpg"));
    rectify_window window;
    window.show();
    if (!wait_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000)) {
        std::fprintf(stderr, "the window never appeared\n");
        return 1;
    }
    wait_until([] { return false; }, 300);

    std::vector<double> ours, reference;
    auto show_pair = [&] {
        QElapsedTimer clock;
        clock.start();
        if (!window.load_image_pair(left, right)) return false;
        QCoreApplication::processEvents();
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);
        window.viewer().finish_pyramids();

        clock.restart();
        const cv::Mat l = cv::imread(bench_data("pipe_left.jpg"), cv::IMREAD_UNCHANGED);
        const cv::Mat r = cv::imread(bench_data("pipe_right.jpg"), cv::IMREAD_UNCHANGED);
        reference.push_back(double(clock.nsecsElapsed()) / 1e6);
        return !l.empty() && !r.empty();
    };
    if (!show_pair()) {
        std::fprintf(stderr, "the benchmark pair did not load\n");
        return 1;
    }

    // The first pair of the process measured and rectified, with the pipeline stage's settings.
    settings_store& p = *window.settings();
    p.item(setting::control_point_count).setValue(100);
    p.item(setting::template_half_size).setValue(17);
    p.item(setting::search_range_x).setValue(720);
    p.item(setting::search_range_y).setValue(64);
    p.item(setting::pyramid_search).setValue(true);
    p.item(setting::match_gray).setValue(false);
    if (!window.measure_control_points(true) ||
        !wait_until([&] { return !window.search_running() && window.rectified_ready(); }, 600000)) {
        std::fprintf(stderr, "the window did not rectify the benchmark pair\n");
        return 1;
    }
    const double peak = peak_rss_mb();

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    for (int i = 1; i < runs; ++i)
        if (!show_pair()) return 1;
    const double o = median(ours), ref = median(reference);
    std::printf("stage show_pair ours_ms %.1f reference_ms %.1f ratio %.2f\n", o, ref, o / ref);

    // The table of a large search: 2000 points, each row's 13 cells made afresh.
    window.points().resize(2000);
    std::vector<double> table_ours, table_reference;
    QTableWidget plain;
    plain.setColumnCount(rectify_table::column_count);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        window.table()->refresh_table();
        // Its rows past the first few hundred follow over the next turns: the table counts
        // once every row is filled.
        while (window.table()->filling()) QCoreApplication::processEvents();
        table_ours.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        plain.setRowCount(2000);
        for (int r = 0; r < 2000; ++r)
            for (int c = 0; c < rectify_table::column_count; ++c)
                plain.setItem(r, c, new QTableWidgetItem(QString::number(r * 0.5 + c, 'f', 2)));
        table_reference.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double to = median(table_ours), tr = median(table_reference);
    std::printf("stage table_2000 ours_ms %.1f reference_ms %.1f ratio %.2f\n", to, tr, to / tr);
    std::printf("peak_rss_mb window %.1f\n", peak);
    return 0;
}
