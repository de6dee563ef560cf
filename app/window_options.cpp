// Options dialog, help window.
#include "app/rectify_window.h"
#include "support/gui/zevq_help_viewer.h"
#include "support/gui/zevq_property_dialog.h"
#include "support/zevq_properties.h"
#include "table/rectify_table.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

bool rectify_window::edit_options()
{
    const int language = properties->item(env::language).getInteger();
    if (!showZevProperty_ZC(version.GetCompany(), version.getApplication(), properties, 12)) return false;
    properties->setRegEnv(version.GetCompany(), version.getApplication());
    if (properties->item(env::language).getInteger() != language) {
        apply_menu_texts();
        apply_dock_titles_and_fonts();
        point_table->fill_table();
        refresh_status_labels();
    }
    return true;
}

void rectify_window::show_help()
{
    const bool japanese = properties->item(env::language).getInteger() == env::language_japanese;
    const QString path = QFileInfo(QCoreApplication::applicationDirPath()).filePath() + QDir::separator() +
                         (japanese ? "epilune_jp_index.qhc" : "epilune_en_index.qhc");
    qDebug() << path;
    delete help_viewer;
    help_viewer = nullptr;
    help_viewer = new zevq_HelpViewer(path, "Epilune", nullptr, japanese);
    help_viewer->resize(1000, 800);
    help_viewer->show();
}
