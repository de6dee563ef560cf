#include "batch/batch_jobs.h"

#include "photo_files/image_files.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

// A pair's process ends with this one, however this one ends (a kill among others), so that
// no pair goes on writing after the run is over.
class pair_process : public QProcess {
public:
    pair_process() : parent_(::getpid()) {}

protected:
    void setupChildProcess() override
    {
        // In the child, before the program starts: the parent may have ended already.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent_) ::_exit(1);
    }

private:
    pid_t parent_;
};

// The signal that asked the run to stop (SIGINT, SIGTERM or SIGHUP), or 0. The handler only sets it:
// the loop that waits for the processes ends them, removes the folder of their reports and
// then ends this process by the same signal.
volatile sig_atomic_t stop_signal = 0;

void ask_to_stop(int signal)
{
    stop_signal = signal;
}

// Catches SIGINT, SIGTERM and SIGHUP (the terminal closed) while it lives, and puts the
// former handling back.
struct stop_on_signals {
    static constexpr int caught[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction former[3];
    stop_on_signals()
    {
        struct sigaction action {};
        action.sa_handler = ask_to_stop;
        sigemptyset(&action.sa_mask);
        for (int k = 0; k < 3; ++k) ::sigaction(caught[k], &action, &former[k]);
    }
    ~stop_on_signals()
    {
        for (int k = 0; k < 3; ++k) ::sigaction(caught[k], &former[k], nullptr);
    }
};

// The folder of a run's reports is named after the run's process, so that a later run finds
// the folders of runs killed outright (SIGKILL leaves a process no moment to remove its own)
// and removes them.
const QString reports_prefix = QStringLiteral("epilune-batch-jobs-");

void remove_folders_of_killed_runs()
{
    const QDir temp(QDir::tempPath());
    const QStringList names =
        temp.entryList({reports_prefix + "*"}, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        bool number = false;
        const pid_t pid = pid_t(name.mid(reports_prefix.size()).section('-', 0, 0).toInt(&number));
        // Only this user's folders, of runs that no longer live.
        if (!number || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const QString path = temp.filePath(name);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        QDir(path).removeRecursively();
    }
}

}  // namespace

double pair_process_need(const QString& left, const QString& right)
{
    int w[2] = {0, 0}, h[2] = {0, 0};
    // One stereo file (right empty) counts as a pair of its own size: at most twice a view.
    if (!image_file_size(left, &w[0], &h[0]) || !image_file_size(right.isEmpty() ? left : right, &w[1], &h[1]))
        return 0.0;
    // The planes and pyramids, and half as much again for what passes: the features of the
    // search prior, the encoded file.
    return 1.5 * pair_memory_need(std::max(w[0], w[1]), std::max(h[0], h[1]));
}

bool run_pairs_in_processes(const QString& program, const QStringList& common, const QList<QStringList>& pairs,
                            int jobs, double budget, const std::function<void(int, const QJsonObject&)>& done)
{
    stop_on_signals stopping;
    remove_folders_of_killed_runs();
    QTemporaryDir reports(QDir(QDir::tempPath()).filePath(reports_prefix + QString::number(::getpid()) + "-XXXXXX"));
    if (!reports.isValid()) return false;
    const int n = int(pairs.size());
    std::vector<double> need(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) need[size_t(i)] = pair_process_need(pairs[i][0], pairs[i].value(1));

    struct running {
        int index;
        std::unique_ptr<pair_process> process;
    };
    std::vector<running> busy;
    std::vector<QJsonObject> results(static_cast<size_t>(n));
    std::vector<bool> finished(static_cast<size_t>(n), false);
    int next = 0, told = 0;
    double in_use = 0.0;
    auto report_file = [&](int i) { return reports.filePath(QString("pair-%1.json").arg(i)); };

    while (told < n) {
        // Start what fits: the first of the waiting pairs always runs when nothing else does.
        while (next < n && int(busy.size()) < jobs && (busy.empty() || in_use + need[size_t(next)] <= budget)) {
            auto process = std::make_unique<pair_process>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            QStringList arguments = common;
            arguments << "--report" << report_file(next) << "--" << pairs[next];
            process->start(program, arguments);
            in_use += need[size_t(next)];
            busy.push_back({next, std::move(process)});
            ++next;
        }
        if (const int signal = stop_signal) {
            for (running& r : busy) {
                r.process->kill();
                r.process->waitForFinished(-1);
            }
            reports.remove();
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
        // Wait for one to end.
        for (size_t k = 0; k < busy.size();) {
            QProcess& p = *busy[k].process;
            if (p.state() != QProcess::NotRunning && !p.waitForFinished(20)) {
                ++k;
                continue;
            }
            const int i = busy[k].index;
            QJsonObject entry;
            QFile file(report_file(i));
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray();
                if (!list.isEmpty()) entry = list[0].toObject();
            }
            if (entry.isEmpty()) {
                // The process ended without a word on its pair: say how it ended.
                entry["left"] = pairs[i][0];
                entry["right"] = pairs[i].value(1, pairs[i][0]);
                entry["ok"] = false;
                entry["error"] = p.error() == QProcess::FailedToStart
                                     ? QStringLiteral("The process for this pair could not be started.")
                                 : p.exitStatus() == QProcess::CrashExit
                                     ? QStringLiteral("The process for this pair ended abnormally.")
                                     : QStringLiteral("The process for this pair ended with status %1 and no result.")
                                           .arg(p.exitCode());
            }
            results[size_t(i)] = entry;
            finished[size_t(i)] = true;
            in_use -= need[size_t(i)];
            busy.erase(busy.begin() + long(k));
            break;
        }
        while (told < n && finished[size_t(told)]) {
            done(told, results[size_t(told)]);
            ++told;
        }
    }
    return true;
}
