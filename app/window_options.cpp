// Options dialog, help window.
#include "app/rectify_controller.h"
#include "app/rectify_window.h"
#include "gui/help_window.h"
#include "gui/settings_dialog.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScreen>

namespace {
// The values of the settings that change what a search or an estimate gives.
QStringList result_settings(const settings_store& settings)
{
    // Each value is kept as "name=value", so two lists taken at different times can be compared as
    // a whole. A setting in a group not named below never counts as a change to the results.
    QStringList values;
    for (int i = 0; i < settings.count(); ++i) {
        const setting_item& item = settings.item(i);
        if (item.group == "Measuring" || item.group == "Matching" || item.group == "Rectification")
            values << item.name + "=" + item.as_text();
    }
    return values;
}
}  // namespace

// Returns false when the dialog reports no acceptance; nothing is then saved or refreshed here.
bool rectify_window::edit_options()
{
    // The dialog is handed the live store, so the language and the result settings are copied
    // first; read afterwards, they could not show a change.
    const int language = properties->item(setting::language).as_int();
    const QStringList result_before = result_settings(*properties);
    if (!show_settings_dialog(version.company, version.application, properties.get(), 12)) return false;
    properties->save_stored(version.company, version.application);
    // Texts already set on widgets do not follow the setting, so each part that shows words is
    // filled again, but only for a new language.
    if (properties->item(setting::language).as_int() != language) {
        apply_menu_texts();
        apply_dock_titles_and_fonts();
        point_table->fill_table();
        refresh_status_labels();
        rectify_control->refresh_figures();
    }
    // A language change alone leaves the two lists equal, and the result is not marked as
    // outdated.
    if (result_settings(*properties) != result_before) rectify_control->mark_outdated();
    return true;
}

void rectify_window::show_help()
{
    const bool japanese = properties->item(setting::language).as_int() == setting::language_japanese;
    const QString path = QFileInfo(QCoreApplication::applicationDirPath()).filePath() + QDir::separator() +
                         (japanese ? "epilune_jp_index.qhc" : "epilune_en_index.qhc");
    qDebug() << path;
    delete help_viewer;
    // The destructor deletes this pointer too, so it must not keep the old address if making the
    // new window throws.
    help_viewer = nullptr;
    help_viewer = new help_window(path, "Epilune", nullptr, japanese);
    // 1000 x 800 where the screen has room; never larger than 90 % of it.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1000, 800);
    // With 1280 x 720 available, 90 % is 1152 x 648, and the window becomes 1000 x 648.
    help_viewer->resize(QSize(1000, 800).boundedTo(available.size() * 0.9));
    // Uses the size just set, so the resize has to come first.
    help_viewer->move(available.center() - QPoint(help_viewer->width() / 2, help_viewer->height() / 2));
    help_viewer->show();
}
