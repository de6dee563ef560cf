// epilune-batch: rectifies pairs of photos from the command line, with the settings the window
// stores (or an INI file of settings by name), and optionally a JSON report.
#include "batch/batch_files.h"
#include "batch/batch_jobs.h"
#include "batch/batch_run.h"
#include "batch/library_warnings.h"
#include "photo_files/image_files.h"
#include "photo_files/whole_file.h"
#include "pipeline/pair_pipeline.h"
#include "support/file_names.h"
#include "support/settings_store.h"
#include "support/version_record.h"

#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace {

// Kept at file scope because Qt's message handler is a plain function pointer that cannot carry
// state of its own. It stays false until main has checked the arguments that come before --quiet
// is read, so a warning raised while the list of pairs is read still prints.
bool quiet_warnings = false;  // --quiet: Qt's warnings (its image readers' among them) are dropped too

// Debug and info messages are dropped in each case, warnings only when quiet_warnings is set.
// Critical and fatal messages pass even then, which keeps --quiet from hiding errors.
void drop_debug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg || (type == QtWarningMsg && quiet_warnings)) return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Hands back the exit status so that main can refuse and leave in one statement. Status 2 stands
// for a run refused before its first pair; status 1 is kept for pairs, child processes or a report
// that failed once work had begun.
int bad_arguments(const QString& text)
{
    std::fprintf(stderr, "epilune-batch: %s\nTry 'epilune-batch --help'.\n", qPrintable(text));
    return 2;
}

}  // namespace

// Works in two halves. The first only reads and checks, and leaves with status 2 on the first
// problem; the second rectifies, either here or in child processes, and passes each result through
// tell, which collects the report that is written last. A new check belongs in the first half,
// where refusing still costs nothing.
int main(int argc, char** argv)
{
    tune_allocator_for_images();
    // Registers the compiled-in resources explicitly, which Qt needs where they come from a static
    // library, since the linker may drop their automatic registration.
    Q_INIT_RESOURCE(epilune);
    QCoreApplication app(argc, argv);
    use_byte_exact_file_names();  // before the arguments are read
    qInstallMessageHandler(drop_debug);
    const version_record version = program_version();
    // This name differs from the one the stored settings are kept under, so the settings calls
    // below pass version.company and version.application explicitly instead of relying on the
    // application's name.
    QCoreApplication::setApplicationName("epilune-batch");
    QCoreApplication::setApplicationVersion(version.version_string());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Rectifies stereo pairs the way Epilune does: measures the control points, drops the worst until the "
        "largest residual is within the threshold, and writes the rectified right image (and an anaglyph).");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("LEFT RIGHT",
                                 "the two photos of a pair (the name that sorts first is the left one), or one stereo "
                                 "file: an MPO or JPS file, or an image of both views side by side");
    const QCommandLineOption pairs_opt(
        "pairs",
        "a text file of pairs, two paths per line (or one stereo file) separated by a tab, or by spaces with names "
        "holding spaces quoted as in a shell (\"...\", '...', \\); # comments",
        "LIST");
    const QCommandLineOption out_opt("out", "write the results into DIR instead of beside the photos", "DIR");
    const QCommandLineOption swap_opt("swap", "take the photo whose name sorts first as the right one");
    const QCommandLineOption anaglyph_opt("anaglyph", "also write the anaglyph of the stored anaglyph kind");
    const QCommandLineOption format_opt("format", "format of the written images: png, tif or jpg", "FORMAT");
    const QCommandLineOption layout_opt(
        "layout",
        "what is written of the rectified pair: right (the rectified right image), parallel or cross (both views side "
        "by side), half-parallel (side by side, each squeezed to half its width, as 3D TVs take them), over-under (the "
        "left view above the right one), mpo or jps",
        "LAYOUT", "right");
    const QCommandLineOption report_opt("report", "write a JSON report of every pair to FILE", "FILE");
    const QCommandLineOption settings_opt("settings", "a file of name=value lines (INI) overriding the stored settings",
                                          "FILE");
    const QCommandLineOption quiet_opt(
        "quiet", "print errors only (the warnings of the image libraries and of OpenCV are silenced too)");
    const QCommandLineOption jobs_opt("jobs", "rectify up to N pairs at once, each in a process of its own", "N", "1");
    const QCommandLineOption budget_opt(
        "memory-budget",
        "with --jobs: start no pair whose memory would take the running pairs beyond MB megabytes "
        "(default: this computer's memory)",
        "MB");
    parser.addOptions({pairs_opt, out_opt, swap_opt, anaglyph_opt, format_opt, layout_opt, report_opt, settings_opt,
                       quiet_opt, jobs_opt, budget_opt});
    // parse, unlike process, neither prints nor exits by itself, so a wrong option ends with this
    // program's message and status 2. In exchange --help and --version have to be handled by hand,
    // and before a pair is demanded, so that they work alone.
    if (!parser.parse(app.arguments())) return bad_arguments(parser.errorText());
    if (parser.isSet("help")) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("epilune-batch %s\n", qPrintable(version.version_string()));
        return 0;
    }

    // Each entry holds two names, or one for a stereo file; the code below tells the cases apart
    // by that count.
    QList<QStringList> pairs;
    // The files other than photos that the run reads, each with the words to call it by in a
    // message. They are gathered for check_run_outputs, so an option that reads a further file
    // must add it here.
    QList<batch_input> inputs;
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(pairs_opt)) {
        if (!positional.isEmpty())
            return bad_arguments("give either LEFT RIGHT (or one stereo file) or --pairs, not both");
        QString error;
        if (!read_pairs(parser.value(pairs_opt), &pairs, &error)) return bad_arguments(error);
        inputs.append({parser.value(pairs_opt), "the list of pairs"});
    } else if (positional.size() == 2) {
        // Compares the identities of the files and not the names as typed.
        if (file_identity(positional[0]) == file_identity(positional[1]))
            return bad_arguments("LEFT and RIGHT are the same photo: " + positional[0] + " and " + positional[1]);
        pairs.append(positional);
    } else if (positional.size() == 1) {
        pairs.append(positional);
    } else {
        return bad_arguments("two photos, one stereo file or --pairs LIST are needed");
    }
    batch_options options;
    options.out_dir = parser.value(out_opt);
    options.anaglyph = parser.isSet(anaglyph_opt);
    options.swap = parser.isSet(swap_opt);
    options.format = parser.value(format_opt).toLower();
    // Asks whether the option was given, not whether it is empty: an empty format means the
    // photo's own suffix only when --format is left out, and --format "" is refused.
    if (parser.isSet(format_opt) && options.format != "png" && options.format != "tif" && options.format != "jpg")
        return bad_arguments("the format must be png, tif or jpg");
    if (!stereo_layout_from_name(parser.value(layout_opt), &options.layout))
        return bad_arguments("the layout must be right, parallel, cross, half-parallel, over-under, mpo or jps");
    // MPO and JPS files hold JPEG images: another format would be a file of another type
    // under their name.
    if ((options.layout == stereo_layout::mpo || options.layout == stereo_layout::jps) && !options.format.isEmpty() &&
        options.format != "jpg")
        return bad_arguments(QStringLiteral("--layout %1 writes JPEG images; --format %2 does not apply to it")
                                 .arg(stereo_layout_name(options.layout), options.format));
    if (parser.isSet(out_opt)) {
        QString error;
        if (!check_output_folder(options.out_dir, &error)) return bad_arguments(error);
    }
    if (parser.isSet(report_opt)) {
        QString error;
        // Checked now although the report is written last, so that a bad target is found before
        // the pairs are worked through.
        if (!check_report_target(parser.value(report_opt), &error)) return bad_arguments(error);
    }
    const bool quiet = parser.isSet(quiet_opt);
    quiet_warnings = quiet;
    quiet_library_warnings(quiet);
    bool number_ok = false;
    const int jobs = parser.value(jobs_opt).toInt(&number_ok);
    // toInt clears number_ok for text such as "abc" or "2.5" and for numbers too large for an int,
    // so these are refused along with 0 and 257.
    if (!number_ok || jobs < 1 || jobs > 256) return bad_arguments("--jobs must be a whole number from 1 to 256");
    double budget = physical_memory();
    if (parser.isSet(budget_opt)) {
        const double mb = parser.value(budget_opt).toDouble(&number_ok);
        // Written as !(mb > 0) because a NaN fails every comparison: mb <= 0 would let it through.
        if (!number_ok || !(mb > 0)) return bad_arguments("--memory-budget must be a number of megabytes above 0");
        // The budget is held in bytes, like the default it replaces: 2048 becomes 2147483648.
        budget = mb * 1024.0 * 1024.0;
    }
    // A single pair runs in this process whatever --jobs says. A child is started with one pair
    // and without --jobs, so it takes the other branch and starts no children in turn.
    const bool in_parallel = jobs > 1 && pairs.size() > 1;
    options.progress = !quiet && !in_parallel && isatty(fileno(stderr));

    // The settings the window stores, then the overrides of a settings file by item name.
    settings_store settings;
    // The stored settings go in first; loaded after the file, they would undo its overrides.
    settings.load_stored(version.company, version.application);
    // Filled from the settings file and passed to the suffix check below; it stays empty without
    // --settings.
    QList<int> given;
    if (parser.isSet(settings_opt)) {
        const QString path = parser.value(settings_opt);
        QString error;
        if (!read_settings_file(path, &settings, &error, &given)) return bad_arguments(error);
        inputs.append({path, "the settings file"});
    }
    {
        QString error;
        if (!check_stored_name_suffixes(version.company, version.application, given, &error))
            return bad_arguments(error);
    }

    // Nothing is written before every name the run will write is known to leave the photos,
    // the list, the settings file and the other results alone.
    {
        QString error;
        if (!check_run_outputs(pairs, parser.value(report_opt), inputs, settings, options, &error))
            return bad_arguments(error);
    }

    QJsonArray reports;
    int failed = 0;
    // A pair in a line: its two names, or its one file.
    const auto pair_names = [&](int i, bool whole_path) {
        QStringList names;
        for (const QString& name : pairs[i]) names << (whole_path ? name : QFileInfo(name).fileName());
        return names.join(" + ");
    };
    // One line per pair, in the order of the pairs, from what the report holds of it.
    auto tell = [&](int i, const QJsonObject& report) {
        reports.append(report);
        if (!quiet && report.contains("warning"))
            std::fprintf(stderr, "[%d/%d] %s: warning: %s\n", i + 1, int(pairs.size()),
                         qPrintable(pair_names(i, false)), qPrintable(report["warning"].toString()));
        // A missing "ok" reads as false, so an incomplete report counts as a failure.
        if (report["ok"].toBool()) {
            if (!quiet) {
                const QJsonArray outputs = report["outputs"].toArray();
                const QJsonObject verdict = report["verdict"].toObject();
                std::printf(
                    "[%d/%d] %s: rectified, largest residual %.3f px (%d points used); unused matched "
                    "points P50 %.2f / P95 %.2f px (%d); features P50 %.2f / P95 %.2f px (%d) -> %s\n",
                    i + 1, int(pairs.size()), qPrintable(pair_names(i, false)), report["largest_residual"].toDouble(),
                    verdict["used"].toInt(), verdict["unused_p50"].toDouble(), verdict["unused_p95"].toDouble(),
                    verdict["unused_checked"].toInt(), verdict["features_p50"].toDouble(),
                    verdict["features_p95"].toDouble(), verdict["features_checked"].toInt(),
                    qPrintable(outputs.isEmpty() ? QString() : outputs[0].toString()));
            }
        } else {
            ++failed;
            // Printed even with --quiet, with the whole paths so the photos can be found. Line
            // breaks in the message become spaces to keep one line per pair.
            std::fprintf(stderr, "[%d/%d] %s: %s\n", i + 1, int(pairs.size()), qPrintable(pair_names(i, true)),
                         qPrintable(report["error"].toString().replace('\n', ' ')));
        }
        // Output to a pipe or file is buffered in blocks; without the flush these lines would show
        // up late and out of step with those on standard error.
        std::fflush(stdout);
    };
    if (in_parallel) {
        // Each pair in a process of its own (this program on that pair alone, with the same
        // settings and options), as many at once as --jobs and the memory budget allow.
        QStringList common;
        // An option that changes what is written must be repeated here, or it would be lost as
        // soon as --jobs is above 1.
        if (parser.isSet(out_opt)) common << "--out" << options.out_dir;
        if (options.swap) common << "--swap";
        if (options.anaglyph) common << "--anaglyph";
        // Passed on only when set, since the child would refuse an empty format.
        if (!options.format.isEmpty()) common << "--format" << options.format;
        common << "--layout" << stereo_layout_name(options.layout);
        if (parser.isSet(settings_opt)) common << "--settings" << parser.value(settings_opt);
        // The children keep their success lines to themselves; tell prints them here, numbered
        // across the whole run.
        common << "--quiet";
        const bool ran = run_pairs_in_processes(QCoreApplication::applicationFilePath(), common, pairs, jobs, budget,
                                                [&](int i, const QJsonObject& report) { tell(i, report); });
        // Leaves without writing the report.
        if (!ran) return 1;
    } else {
        // One pipeline for the run: a pair of the size of the last one is built into its memory.
        pair_pipeline pipeline;
        for (int i = 0; i < pairs.size(); ++i) {
            // value(1) gives an empty string when the entry has one name, which rectify_pair takes
            // as one stereo file; indexing with [1] would be out of range.
            const batch_result r = rectify_pair(pipeline, pairs[i][0], pairs[i].value(1), settings, options);
            QJsonObject report = r.report;
            // The outcome is added to the report because tell and the written JSON look for it
            // there.
            report["ok"] = r.ok;
            if (!r.ok) {
                report["error"] = r.error;
                report["error_code"] = r.error_code;
            }
            tell(i, report);
        }
    }
    if (parser.isSet(report_opt)) {
        const QByteArray json =
            QJsonDocument(QJsonObject{{"program", "epilune-batch " + version.version_string()}, {"pairs", reports}})
                .toJson();
        reason why;
        // The piece points into json's own buffer, so json must live until the call returns.
        if (!write_whole_file(parser.value(report_opt), {{json.constData(), size_t(json.size())}}, &why)) {
            std::fprintf(stderr, "epilune-batch: cannot write the report %s: %s\n",
                         qPrintable(parser.value(report_opt)), qPrintable(why.english()));
            // A report that cannot be written fails the run even if each pair succeeded; the
            // images already written stay.
            return 1;
        }
    }
    return failed == 0 ? 0 : 1;
}
