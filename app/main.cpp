#include "app/rectify_window.h"
#include "photo_files/image_files.h"
#include "support/file_names.h"
#include "support/trace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    tune_allocator_for_images();
    Q_INIT_RESOURCE(epilune);
    QApplication application(argc, argv);
    // File names that are not UTF-8 are kept byte for byte.
    use_byte_exact_file_names();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rectifies a stereo pair of photographs."));
    parser.addHelpOption();
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("write the traces of the steps on standard output"));
    parser.addOption(verbose);
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("the left and the right photo of a pair, or one stereo file (MPO, JPS, "
                                                "or an image of both views side by side)"),
                                 QStringLiteral("[LEFT RIGHT | FILE]"));
    parser.process(application);
    // The steps' traces and the toolkit's debug lines are for finding faults: they are written
    // with --verbose or EPILUNE_VERBOSE=1 only.
    if (parser.isSet(verbose) || qEnvironmentVariableIntValue("EPILUNE_VERBOSE") != 0) {
        set_trace_sink([](const QString& line) {
            std::printf("%s\n", line.toLocal8Bit().constData());
            std::fflush(stdout);
        });
    } else {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }
    int code = 0;
    {
        rectify_window window;
        window.show();
        // Files named on the command line (or by a file manager) open once the window is up.
        const QStringList files = parser.positionalArguments();
        if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.open_files(files); });
        code = application.exec();
    }
    return code;
}
