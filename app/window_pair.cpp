// The window's side of a pair: its commands handed to the controllers, drops, the pointer
// read-out, and the messages and busy states the controllers ask for.
#include "app/measure_controller.h"
#include "app/pair_controller.h"
#include "app/rectify_controller.h"
#include "app/rectify_dock.h"
#include "app/rectify_window.h"
#include "display/rectify_pane.h"
#include "gui/dialogs.h"
#include "photo_files/stereo_file.h"
#include "pipeline/failure_words.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <functional>

bool rectify_window::select_image_pair()
{
    // The pair shown stays until another one is chosen and read.
    return pair_control->select_pair();
}

bool rectify_window::load_image_pair(const QString& first, const QString& second, bool by_name)
{
    measure_control->end_search();  // it reads the pair that would go
    return pair_control->load_pair(first, second, by_name);
}

bool rectify_window::load_stereo_file(const QString& path)
{
    measure_control->end_search();  // it reads the pair that would go
    return pair_control->load_one_file(path);
}

bool rectify_window::swap_images()
{
    QString left, right;
    if (!images_shown() || search_running() || !pair_control->current_files(left, right)) return false;
    if (pipeline.one_file()) {
        if (!pair_control->load_one_file(left, !pipeline.views_swapped())) return false;
        tell(lookup_label("Status", "SwappedViews").arg(QFileInfo(left).fileName()));
        return true;
    }
    if (!pair_control->load_pair(right, left, false)) return false;
    tell(lookup_label("Status", "Swapped").arg(QFileInfo(right).fileName()));
    return true;
}

bool rectify_window::measure_control_points(bool rectify_after)
{
    return measure_control->measure(rectify_after);
}

bool rectify_window::create_rectified_images()
{
    return measure_control->make_images();
}

bool rectify_window::save_rectified_image()
{
    return rectify_control->save_right_image();
}

bool rectify_window::save_anaglyph()
{
    return rectify_control->save_anaglyph();
}

bool rectify_window::save_stereo_pair()
{
    return rectify_control->save_stereo_pair();
}

void rectify_window::warn(const QString& text)
{
    dialogs::warning(this, version.application, text);
}

void rectify_window::tell(const QString& text, int milliseconds)
{
    // In a field of its own, not as the status bar's message, which would hide the field and
    // let the others move into its room.
    message_room->setText(text);
    message_room->setToolTip(text);
    message_timer.start(milliseconds);
}

QString rectify_window::failure_words(const failure& f) const
{
    return failure_text(f, language());
}

void rectify_window::show_loading(bool loading)
{
    QWidget* cursor_widgets[4] = {this, panes[0], panes[1], index_pane};
    if (loading) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        for (auto* w : cursor_widgets) w->setCursor(Qt::BusyCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
        for (auto* w : cursor_widgets) w->setCursor(Qt::ArrowCursor);
        set_pointer_mode(pointer);
    }
    QCoreApplication::processEvents();
}

void rectify_window::arrange_panes()
{
    area_type = 16;
    arrange_side_by_side();
}

void rectify_window::pair_replaced()
{
    // What was said of the pair before ("The rectified images are made.", "Saved ...") is
    // not said of this one.
    message_timer.stop();
    message_room->clear();
    message_room->setToolTip(QString());
    rectify_control->forget();
    set_pointer_mode(0);
    point_table->refresh_table();
}

void rectify_window::pair_changed()
{
    refresh_status_labels();
    update_action_state();
}

void rectify_window::show_figures(const QString& summary, const QString& details, const QString& quality)
{
    result_summary = summary;
    apply_dock_titles_and_fonts();
    if (points_dock) points_dock->setToolTip(details);
    if (quality_label) {
        quality_label->setText(quality);
        quality_label->setToolTip(quality.isEmpty() ? QString() : details);
    }
}

void rectify_window::show_pointer_readout(short pane_type, int x, int y)
{
    const QString text = pair_control->readout(pane_type, x, y);
    if (text.isEmpty()) return;
    set_status_label(0, text);
    status_labels[0]->setEnabled(true);
    status_labels[0]->setBackgroundRole(QPalette::Base);
}

bool rectify_window::open_files(const QStringList& paths)
{
    if (search_running()) {
        warn(lookup_label("Warning", "DropDuringSearch"));
        return false;
    }
    if (paths.size() == 1) return load_stereo_file(QFileInfo(paths[0]).absoluteFilePath());
    if (paths.size() == 2)
        return load_image_pair(QFileInfo(paths[0]).absoluteFilePath(), QFileInfo(paths[1]).absoluteFilePath(), false);
    warn(lookup_label("Warning", "DropWrong"));
    return false;
}

void rectify_window::dragEnterEvent(QDragEnterEvent* event)
{
    // Files are read, never moved: the file manager is offered a copy.
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void rectify_window::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void rectify_window::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void rectify_window::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (!shown_once) return;
    // The program that the files came from waits until the drop returns: what follows (a
    // warning to answer, a pair to read) comes after it, from the event loop.
    const auto after_drop = [this](std::function<void()> step) {
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    };
    // The search reads the pair shown; another pair waits until it has ended.
    if (search_running()) {
        event->ignore();
        after_drop([this] { warn(lookup_label("Warning", "DropDuringSearch")); });
        return;
    }
    // One MPO or JPS file is a pair of its own.
    if (urls.size() == 1 && is_stereo_file_name(urls[0].toLocalFile()) && QFileInfo(urls[0].toLocalFile()).isFile()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        const QString path = QFileInfo(urls[0].toLocalFile()).absoluteFilePath();
        after_drop([this, path] {
            if (!search_running()) load_stereo_file(path);
        });
        return;
    }
    QString paths[2];
    bool files = urls.size() == 2;
    for (int i = 0; i < 2 && files; ++i) {
        paths[i] = urls[i].toLocalFile();
        files = !paths[i].isEmpty() && QFileInfo(paths[i]).isFile();
        paths[i] = QFileInfo(paths[i]).absoluteFilePath();
    }
    if (!files) {
        // The pair shown stays.
        event->ignore();
        after_drop([this] { warn(lookup_label("Warning", "DropWrong")); });
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QString first = paths[0], second = paths[1];
    after_drop([this, first, second] {
        if (!search_running()) load_image_pair(first, second);
    });
}
