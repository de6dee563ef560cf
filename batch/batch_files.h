#pragma once
// What the batch program reads and checks before it writes anything: the list of pairs, the
// settings file, the output folder, and the names every pair of the run will write. Each
// function returns false with a message for the user (naming the file, and the line where
// there is one) in *error.
#include "batch/batch_run.h"

#include <QList>
#include <QString>
#include <QStringList>

class settings_store;

// Pairs of a list file: two paths per line (or one, a stereo file holding both views),
// separated by a tab or, as a shell would split them, by spaces (with quotes and backslashes
// for names holding spaces); a '#' that starts a name starts a comment; relative paths are
// taken from the list's folder. Paths are read as the bytes they are (see
// use_byte_exact_file_names). False for an unreadable list, one that is not a regular file of
// at most 1 MiB, a line that holds more than two paths (or leaves a quote open), a line
// naming one photo twice, and a list without pairs.
bool read_pairs(const QString& path, QList<QStringList>* pairs, QString* error);

// Applies a settings file of "name=value" lines to settings, by item name. "[section]"
// headers, blank lines and lines starting with ';' or '#' are passed over; a value may be
// enclosed in double quotes (\" and \\ inside them stand for " and \). False for a file that
// cannot be read or is not a regular file of at most 1 MiB, any other line, an unknown name
// or a value the item refuses; settings may then hold the values of the lines before. *given
// (when not null) receives the indices of the items the file sets.
bool read_settings_file(const QString& path, settings_store* settings, QString* error, QList<int>* given = nullptr);

// False when the stored value of a name suffix would lead files out of their folder and the
// settings file does not replace it (its index is not in given): the settings then hold the
// default, and a run must not quietly write under another name than the one the user set.
bool check_stored_name_suffixes(const QString& company, const QString& application, const QList<int>& given,
                                QString* error);

// False unless path names an existing folder that can be written into.
bool check_output_folder(const QString& path, QString* error);

// False unless the report can be made at path: a regular file or nothing there (never a
// folder, a device or a named pipe, which the report would replace), in a folder that exists
// and can be written.
bool check_report_target(const QString& path, QString* error);

// One file the run reads that its outputs must leave alone (the list, the settings file).
struct batch_input {
    QString path, role;  // role: in words, as in "the list of pairs"
};

// Plans every pair (see plan_pair) and compares every file the run would write (rectified
// images or stereo pairs, anaglyphs, the report when report is not empty) with every photo, with the extra
// inputs, and with each other, as the same file whichever way it is spelled. False when one
// would overwrite another, or a name is too long for the file system.
bool check_run_outputs(const QList<QStringList>& pairs, const QString& report, const QList<batch_input>& inputs,
                       const settings_store& settings, const batch_options& options, QString* error);
