// How long the window's thread goes without answering while a user opens the 24-megapixel
// benchmark pair, runs Stereo Rectification with 2000 control points and looks at the result,
// under each rectification model; and how soon Stop ends a run.
// Run under an X server:
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bin/stall_probe [--shot FILE]
// A timer on the window's thread ticks every 10 ms; the longest gap between two ticks is its
// longest stall. A watchdog thread samples the window thread's stack while a stall lasts, and
// every stall over 100 ms is printed with those samples. The lines that count:
//   stall MODEL PHASE longest_ms X            (one per phase and model)
//   stop MODEL STEP ms X                      (Stop answered to the run ended)
#include "app/measure_controller.h"
#include "app/rectify_progress_dialog.h"
#include "app/rectify_window.h"
#include "app/run_worker.h"
#include "bench_common.h"
#include "gui/dialogs.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"
#include "window_wait.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stack samples of the stall under way, taken in a signal handler on the window thread.
constexpr int most_samples = 4, most_frames = 48;
void* sample_frames[most_samples][most_frames];
int sample_depth[most_samples];
std::atomic<int> samples_taken{0};

void take_sample(int)
{
    const int k = samples_taken.load();
    if (k >= most_samples) return;
    sample_depth[k] = backtrace(sample_frames[k], most_frames);
    samples_taken.store(k + 1);
}

std::string frame_name(void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_sname) return "?";
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    std::free(plain);
    // Template arguments and parameter lists only make the lines long.
    const auto paren = name.find('(');
    return paren == std::string::npos ? name : name.substr(0, paren);
}

class stall_watch {
public:
    std::string phase = "idle";
    std::map<std::string, double> longest;  // by phase

    stall_watch() : gui(pthread_self())
    {
        std::signal(SIGUSR2, take_sample);
        // The first backtrace loads the unwinder: not inside a signal handler.
        void* warm[4];
        backtrace(warm, 4);
        last_tick.store(now_ns());
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
        ticker.start(10);
        watchdog = std::thread([this] { watch(); });
    }
    ~stall_watch()
    {
        quit.store(true);
        watchdog.join();
    }
    void enter(const std::string& next)
    {
        tick();
        phase = next;
    }

private:
    void tick()
    {
        const std::int64_t t = now_ns();
        const double gap = double(t - last_tick.load()) / 1e6;
        double& worst = longest[phase];
        if (gap > worst) worst = gap;
        if (gap > 100) {
            std::printf("  stall %.0f ms in %s\n", gap, phase.c_str());
            const int n = samples_taken.load();
            for (int k = 0; k < n; ++k) {
                std::printf("    sample %d:", k + 1);
                int shown = 0;
                for (int f = 2; f < sample_depth[k] && shown < 14; ++f) {
                    const std::string name = frame_name(sample_frames[k][f]);
                    if (name == "?") continue;
                    std::printf(" < %s", name.c_str());
                    ++shown;
                }
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        samples_taken.store(0);
        sampled_at.store(0);
        // The printing above is the probe's own time, not the window's.
        last_tick.store(now_ns());
    }
    void watch()
    {
        while (!quit.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            const std::int64_t t = now_ns(), since = t - last_tick.load();
            // A sample 60 ms into a stall and then every 60 ms, so that a long one shows where
            // its time goes.
            if (since > 60'000'000 && t - sampled_at.load() > 60'000'000 && samples_taken.load() < most_samples) {
                sampled_at.store(t);
                pthread_kill(gui, SIGUSR2);
            }
        }
    }
    pthread_t gui;
    QTimer ticker;
    std::atomic<std::int64_t> last_tick{0}, sampled_at{0};
    std::atomic<bool> quit{false};
    std::thread watchdog;
};

void settle(int ms)
{
    wait_until([] { return false; }, ms);
}

const char* stage_phase(int stage)
{
    switch (run_stage(stage)) {
        case run_stage::lay_out:
            return "search";
        case run_stage::search:
            return "estimate";
        case run_stage::estimate:
            return "images";
        default:
            return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString shot;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--shot") shot = argv[i + 1];
    dialogs::set_message_answerer([](const dialogs::message_request& r) {
        // The stop question is answered Yes; anything else (an offer of another model
        // included) is only said, so that every run keeps its model.
        if (r.icon == QMessageBox::Question && r.action.isEmpty() && (r.buttons & QMessageBox::Yes))
            return QMessageBox::Yes;
        std::fprintf(stderr, "message: %s\n", r.text.toLocal8Bit().constData());
        return QMessageBox::Ok;
    });
    const QString left = QString::fromStdString(bench_data("pipe_left.jpg"));
    const QString right = QString::fromStdString(bench_data("pipe_right.jpg"));
    rectify_window window;
    window.resize(1500, 1100);
    window.show();
    if (!wait_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000)) {
        std::fprintf(stderr, "the window never appeared\n");
        return 1;
    }
    settle(500);
    settings_store& p = *window.settings();
    p.item(setting::control_point_count).setValue(2000);
    p.item(setting::template_half_size).setValue(17);
    p.item(setting::search_range_x).setValue(720);
    p.item(setting::search_range_y).setValue(64);
    p.item(setting::pyramid_search).setValue(true);
    p.item(setting::match_gray).setValue(false);

    stall_watch watch;
    std::vector<std::string> report;
    const struct {
        const char* name;
        int model;
    } models[] = {{"right_only", setting::right_only},
                  {"both_images", setting::both_images},
                  {"lens_corrected", setting::lens_corrected},
                  {"automatic", setting::automatic}};
    bool ok = true;
    for (const auto& m : models) {
        p.item(setting::rectification_model).setValue(m.model);
        watch.longest.clear();
        const std::string prefix = std::string(m.name) + " ";
        std::printf("%s\n", m.name);
        watch.enter(prefix + "open");
        if (!window.load_image_pair(left, right)) {
            std::fprintf(stderr, "the benchmark pair did not load\n");
            return 1;
        }
        settle(1000);
        // The phases follow the stages as the window hears of them.
        watch.enter(prefix + "lay_out");
        if (!window.measure_control_points(true)) return 1;
        run_worker* worker = window.measurer().worker();
        QObject::connect(worker, &run_worker::stageEnded, [&watch, prefix](int stage) {
            if (const char* next = stage_phase(stage)) watch.enter(prefix + next);
        });
        QObject::connect(worker, &run_worker::runCompleted, [&watch, prefix] { watch.enter(prefix + "result"); });
        if (!wait_until([&] { return !window.search_running() && window.rectified_ready(); }, 600000)) {
            std::fprintf(stderr, "the window did not rectify the benchmark pair\n");
            ok = false;
        }
        settle(2000);
        watch.enter("idle");
        for (const char* phase : {"open", "lay_out", "search", "estimate", "images", "result"}) {
            char line[160];
            std::snprintf(line, sizeof line, "stall %s %s longest_ms %.0f", m.name, phase,
                          watch.longest[prefix + phase]);
            report.push_back(line);
        }

        // Stop pressed during the search, and again during the estimate.
        for (const char* step : {"search", "estimate"}) {
            watch.enter(prefix + "stop_" + step);
            if (!window.measure_control_points(true)) return 1;
            run_worker* w = window.measurer().worker();
            std::atomic<bool> searched_enough{false};
            const bool in_search = std::string(step) == "search";
            QObject::connect(w, &run_worker::pointSearched, [&searched_enough] { searched_enough = true; });
            QObject::connect(w, &run_worker::stageEnded, [&searched_enough, in_search](int stage) {
                if (!in_search && stage == int(run_stage::search)) searched_enough = true;
            });
            if (!in_search) searched_enough = false;
            wait_until([&] { return searched_enough.load() || !window.search_running(); }, 600000);
            if (in_search) settle(300);
            QElapsedTimer clock;
            clock.start();
            emit window.measurer().progress()->stopPressed();
            wait_until([&] { return !window.search_running(); }, 60000);
            char line[160];
            std::snprintf(line, sizeof line, "stop %s %s ms %lld", m.name, step, (long long)clock.elapsed());
            report.push_back(line);
            settle(500);
        }
        char line[160];
        std::snprintf(line, sizeof line, "stall %s stop longest_ms %.0f", m.name,
                      std::max(watch.longest[prefix + "stop_search"], watch.longest[prefix + "stop_estimate"]));
        report.push_back(line);
        watch.enter("idle");
        // The last run was stopped: the result is shown again for the screenshot.
        if (!window.measure_control_points(true) ||
            !wait_until([&] { return !window.search_running() && window.rectified_ready(); }, 600000))
            ok = false;
        settle(1500);
    }
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    if (!shot.isEmpty()) {
        settle(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    }
    return ok ? 0 : 1;
}
