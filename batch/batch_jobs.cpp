#include "batch/batch_jobs.h"

#include "support/image_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

double pair_process_need(const QString& left, const QString& right)
{
    int w[2] = {0, 0}, h[2] = {0, 0};
    if (!image_file_size(left, &w[0], &h[0]) || !image_file_size(right, &w[1], &h[1])) return 0.0;
    // The planes and pyramids, and half as much again for what passes: the features of the
    // search prior, the encoded file.
    return 1.5 * pair_memory_need(std::max(w[0], w[1]), std::max(h[0], h[1]));
}

bool run_pairs_in_processes(const QString& program, const QStringList& common, const QList<QStringList>& pairs,
                            int jobs, double budget, const std::function<void(int, const QJsonObject&)>& done)
{
    QTemporaryDir reports;
    if (!reports.isValid()) return false;
    const int n = int(pairs.size());
    std::vector<double> need(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) need[size_t(i)] = pair_process_need(pairs[i][0], pairs[i][1]);

    struct running {
        int index;
        std::unique_ptr<QProcess> process;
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
            auto process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            QStringList arguments = common;
            arguments << "--report" << report_file(next) << "--" << pairs[next][0] << pairs[next][1];
            process->start(program, arguments);
            in_use += need[size_t(next)];
            busy.push_back({next, std::move(process)});
            ++next;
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
                entry["right"] = pairs[i][1];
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
