#include "app/rectify_window.h"
#include "support/file_names.h"
#include "support/image_files.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tune_allocator_for_images();
    Q_INIT_RESOURCE(epilune);
    QApplication application(argc, argv);
    // File names that are not UTF-8 are kept byte for byte.
    use_byte_exact_file_names();
    int code = 0;
    {
        rectify_window window;
        window.show();
        code = application.exec();
    }
    return code;
}
