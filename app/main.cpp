#include "app/rectify_window.h"
#include "support/zevq_image_io.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tune_allocator_for_images();
    Q_INIT_RESOURCE(epilune);
    QApplication application(argc, argv);
    int code = 0;
    {
        rectify_window window;
        window.show();
        code = application.exec();
    }
    return code;
}
