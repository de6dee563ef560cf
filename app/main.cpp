#include "app/rectify_window.h"
#include "support/file_names.h"
#include "photo_files/image_files.h"
#include "support/trace.h"

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char* argv[])
{
    tune_allocator_for_images();
    Q_INIT_RESOURCE(epilune);
    QApplication application(argc, argv);
    // File names that are not UTF-8 are kept byte for byte.
    use_byte_exact_file_names();
    // The steps' traces and the toolkit's debug lines are for finding faults: they are written
    // with --verbose or EPILUNE_VERBOSE=1 only.
    if (application.arguments().contains(QStringLiteral("--verbose")) ||
        qEnvironmentVariableIntValue("EPILUNE_VERBOSE") != 0) {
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
        code = application.exec();
    }
    return code;
}
