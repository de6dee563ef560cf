#pragma once
// Pairs rectified side by side, each by a process of its own.
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <functional>

// Runs `program [common...] --report FILE -- LEFT RIGHT` (or `-- FILE` for a pair of one
// stereo file) for every pair, at most `jobs` at
// once and, beyond the first, only while the memory the running pairs need (from the image
// headers) stays within `budget` bytes. done(i, report) is called for every pair in the order
// of the pairs, with the pair's report entry (holding "ok", and "error" on failure). False
// when no temporary folder could be had for the reports. The processes end when this one
// does; on SIGINT or SIGTERM they are ended, the folder of their reports is removed, and this
// process ends by that signal.
bool run_pairs_in_processes(const QString& program, const QStringList& common, const QList<QStringList>& pairs,
                            int jobs, double budget, const std::function<void(int, const QJsonObject&)>& done);

// Memory a process rectifying this pair may need at its peak, from the headers of its photos
// (right empty: of its one stereo file; 0 when they cannot be read: such a pair fails early).
double pair_process_need(const QString& left, const QString& right);
