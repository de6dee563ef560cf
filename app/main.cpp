#include "app/rectify_window.h"
#include "support/zevq_file_names.h"
#include "support/zevq_image_io.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tune_allocator_for_images();
    Q_INIT_RESOURCE(epilune);
    QApplication application(argc, argv);
    // File names that are not UTF-8 are kept byte for byte.
    useByteExactFileNames_ZI();
    int code = 0;
    {
        rectify_window window;
        window.show();
        code = application.exec();
    }
    return code;
}
