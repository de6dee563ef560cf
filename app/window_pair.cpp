// Choosing, loading and dropping a pair; view navigation and the pointer read-out.
#include "app/rectify_window.h"
#include "display/rectify_pane.h"
#include "support/control_points.h"
#include "support/gui/dialogs.h"
#include "support/image_files.h"
#include "support/image_pair.h"
#include "support/pair_files.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "support/view_geometry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <cmath>

void rectify_window::apply_settings()
{
    // The builder reads the settings it started with: the next step's wait for it.
    finish_pyramids();
    pipeline.set_settings(read_pair_settings(*properties));
}

bool rectify_window::finish_pyramids()
{
    start_pyramid_builder();  // a pair loaded without being shown through load_image_pair
    if (pyramid_builder.joinable()) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        pyramid_builder.join();
        QGuiApplication::restoreOverrideCursor();
        if (pipeline.search_prepared() && pipeline.prior_attempt() && !pipeline.prior())
            trace("*** No search prior: " + pipeline.prior_failure());
        if (pyramid_failure && !pyramid_failure_said) {
            pyramid_failure_said = true;
            warn(failure_words(pyramid_failure));
        }
    }
    return pipeline.search_prepared();
}

void rectify_window::warn(const QString& text)
{
    dialogs::warning(this, version.getApplication(), text);
}

bool rectify_window::select_image_pair()
{
    reset_state();
    QString dirs[2] = {properties->item(setting::left_image_dir).as_string(),
                       properties->item(setting::right_image_dir).as_string()};
    for (auto& d : dirs)
        if (d.isEmpty()) d = QCoreApplication::applicationDirPath() + QDir::separator() + "sample";
    const QString filter = filter_text(image_file_filter(true));
    QString selected_filter;
    QString first, second;
    int step = 0;
    for (;;) {
        // After one file, the dialog says that it asks for the other image of that pair.
        const QString caption = step == 0 ? lookup_label("Operation", "SelectPair")
                                          : lookup_label("Operation", "SelectOther").arg(QFileInfo(first).fileName());
        const QStringList files =
            dialogs::getOpenFileNames(this, caption, dirs[step], filter, &selected_filter, QFileDialog::ReadOnly);
        if (files.isEmpty()) return false;
        if (files.size() == 1) {
            if (step == 0) {
                first = files[0];
                step = 1;
                continue;
            }
            second = files[0];
            break;
        }
        if (files.size() == 2) {
            if (step == 0) {
                first = files[0];
                second = files[1];
                break;
            }
            warn(lookup_label("Warning", "SelectSecond"));
            continue;
        }
        warn(lookup_label("Warning", "MoreThan2"));
    }
    return load_image_pair(first, second);
}

bool rectify_window::swap_images()
{
    QString left, right;
    if (!images_shown() || search_thread || !dual_set->getCurrentFiles(left, right)) return false;
    reset_state();
    if (!load_image_pair(right, left, false)) return false;
    tell(lookup_label("Status", "Swapped").arg(QFileInfo(right).fileName()));
    return true;
}

bool rectify_window::load_image_pair(QString first, QString second, bool by_name)
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QWidget* cursor_widgets[4] = {this, panes[0], panes[1], index_pane};
    for (auto* w : cursor_widgets) w->setCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    loading_pair = true;

    QString names[2];
    if (by_name) {
        order_image_pair(first, second, &names[0], &names[1]);
    } else {
        names[0] = first;
        names[1] = second;
    }
    dual_set->setImagePair(names[0], names[1]);
    screen_para->updating = true;
    area_type = 16;
    arrange_side_by_side();

    const bool ok = load_images();
    if (ok) {
        set_view_mode(loaded_view);
        // The keys scroll and zoom at once, without a click into a pane first.
        panes[0]->setFocus();
        refresh_status_labels();
        update_action_state();
        redraw_panes();
        properties->item(setting::left_image_dir).Set(QFileInfo(names[0]).path());
        properties->item(setting::right_image_dir).Set(QFileInfo(names[1]).path());
        properties->save_stored(version.GetCompany(), version.getApplication());
    } else {
        set_view_mode(no_view);
        refresh_status_labels();
        update_action_state();
        redraw_panes();
    }
    QGuiApplication::restoreOverrideCursor();
    for (auto* w : cursor_widgets) w->setCursor(Qt::ArrowCursor);
    set_pointer_mode(pointer_mode);
    QCoreApplication::processEvents();
    loading_pair = false;
    if (ok) {
        // Resizes while the pair was loading were passed over: the view takes the panes'
        // final sizes now.
        screen_para->resizeWindow(panes[0]->size());
        flip_para->resizeWindow(index_pane->size());
        redraw_panes();
        // Only now, so that drawing the pair does not wait for cores the builder holds.
        start_pyramid_builder();
    }
    return ok;
}

bool rectify_window::loaded_planes_of(short pane_type, const sample_matrix<unsigned short>* planes[3]) const
{
    const image_plane* p = &loaded_planes[pane_type == pane_right ? 3 : 0];
    if (p[0].cols <= 0 || p[0].rows <= 0) return false;
    for (int k = 0; k < 3; ++k) planes[k] = &p[k];
    return true;
}

bool rectify_window::load_images()
{
    if (pyramid_builder.joinable()) pyramid_builder.join();  // it reads the planes replaced here
    pyramids_pending = false;                                // of the pair that goes
    screen_para->updating = true;
    bool result = false;
    [&] {
        QString names[2];
        for (int image = 0; image < 2; ++image)
            if (!dual_set->getCurrentFile(image, &names[image])) return;
        rectify_pane* all[3] = {panes[0], panes[1], index_pane};
        for (auto* pane : all) {
            pane->clear_viewport();
            pane->init_textures();
        }
        pipeline.set_settings(read_pair_settings(*properties));
        if (const failure f = pipeline.load(names[0], names[1])) {
            warn(failure_words(f));
            return;
        }
        const int W = loaded_planes[0].cols, H = loaded_planes[0].rows;
        // The image that makes the pair too large for the display is the one named.
        int own_w[2], own_h[2];
        for (int image = 0; image < 2; ++image)
            if (!image_file_size(names[image], &own_w[image], &own_h[image])) own_w[image] = own_h[image] = 0;
        const int largest = std::max(own_w[0], own_h[0]) >= std::max(own_w[1], own_h[1]) ? 0 : 1;
        // The rectified planes and textures are made when the rectified images are: nothing
        // shows them before, and a large pair would hold them for nothing.
        struct upload {
            rectify_pane* pane;
            const image_plane* planes;
            int index;
        };
        // The overview draws the left pane's texture where their contexts share; otherwise it
        // gets a copy of its own.
        const bool shared = index_pane->show_loaded_of(panes[0]);
        // A large pair goes up as previews first, so that it is on the screen as soon as it is
        // decoded; each image pane fetches the full resolution when the view needs it.
        const int preview = preview_step(W, H);
        const upload uploads[3] = {
            {panes[0], &loaded_planes[0], 0}, {panes[1], &loaded_planes[3], 0}, {index_pane, &loaded_planes[0], 0}};
        for (const auto& u : uploads) {
            if (shared && u.pane == index_pane) continue;
            if (!u.pane->build_texture(u.planes[0], u.planes[1], u.planes[2], u.index, preview)) {
                // The display cannot show this pair; say so instead of leaving empty panes.
                warn(lookup_label("Warning", "LoadFailed") + names[largest] + "\n\n" +
                     user_text(u.pane->texture_error));
                return;
            }
        }
        screen_para->setFlipRatio(16, panes[0]->size());
        screen_para->initFlip(W, H);
        screen_para->setSingleViewports();
        screen_para->setSingleConversion();
        flip_para->setFlipRatio(index_pane->size());
        flip_para->initFlip(W, H, W, H);
        flip_para->setSingleViewports(index_pane->size());
        flip_para->setSingleConversion();
        result = true;
    }();
    // The pyramids are built once the pair is on the screen (start_pyramid_builder).
    pyramids_pending = result;
    screen_para->updating = false;
    return result;
}

void rectify_window::start_pyramid_builder()
{
    if (!pyramids_pending) return;
    pyramids_pending = false;
    // The pyramids and the prior follow while the user looks at the pair.
    pyramid_failure = failure();
    pyramid_failure_said = false;
    pipeline.set_settings(read_pair_settings(*properties));
    pyramid_builder = std::thread([this] { pyramid_failure = pipeline.prepare_search(); });
}

void rectify_window::set_view_mode(short mode)
{
    if (!panes[0]) return;
    panes[0]->view_mode = mode;
    panes[1]->view_mode = mode;
    index_pane->view_mode = 1;
    redraw_panes();
    update_action_state();
}

void rectify_window::redraw_panes()
{
    rectify_pane* all[3] = {panes[0], panes[1], index_pane};
    for (auto* pane : all)
        if (pane && pane->isVisible()) pane->draw_pane();
}

bool rectify_window::handle_view_key(short pane_type, int key)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return false;
    // The arrow keys scroll as the numeric keys do.
    const std::pair<int, int> arrows[] = {
        {Qt::Key_Up, Qt::Key_8}, {Qt::Key_Down, Qt::Key_2}, {Qt::Key_Left, Qt::Key_4}, {Qt::Key_Right, Qt::Key_6}};
    for (const auto& arrow : arrows)
        if (key == arrow.first) key = arrow.second;
    switch (key) {
        case Qt::Key_Plus:
            screen_para->zViewShift(-1);
            break;
        case Qt::Key_Minus:
            screen_para->zViewShift(1);
            break;
        case Qt::Key_0:
        case Qt::Key_Home:
            screen_para->viewOneToOne();
            break;
        case Qt::Key_5:
            screen_para->flipRecenter();
            break;
        case Qt::Key_1:
            screen_para->xyViewShift(1, 1);
            break;
        case Qt::Key_2:
            screen_para->xyViewShift(0, 1);
            break;
        case Qt::Key_3:
            screen_para->xyViewShift(-1, 1);
            break;
        case Qt::Key_4:
            screen_para->xyViewShift(1, 0);
            break;
        case Qt::Key_6:
            screen_para->xyViewShift(-1, 0);
            break;
        case Qt::Key_7:
            screen_para->xyViewShift(1, -1);
            break;
        case Qt::Key_8:
            screen_para->xyViewShift(0, -1);
            break;
        case Qt::Key_9:
            screen_para->xyViewShift(-1, -1);
            break;
        case Qt::Key_Escape:
            check_line_shown = false;
            update_action_state();
            redraw_panes();
            set_pointer_mode(0);
            return true;
        default:
            return false;
    }
    redraw_panes();
    return true;
}

void rectify_window::pan_view(short pane_type, int dx, int dy)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return;
    screen_para->xyViewStep(-dx, dy);
    redraw_panes();
}

void rectify_window::centre_view_at_index(int x, int y)
{
    if (!images_shown()) return;
    double px = 0, py = 0;
    flip_para->viewportToPixelCoo(x, y, &px, &py);
    const int ix = std::clamp(int(std::floor(px)), 0, std::max(flip_para->imageWidth - 1, 0));
    const int iy = std::clamp(int(std::floor(py)), 0, std::max(flip_para->imageHeight - 1, 0));
    screen_para->jumpToPoint(ix, iy);
    redraw_panes();
}

void rectify_window::zoom_view(short pane_type, int wheel_delta)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return;
    screen_para->zViewShift(wheel_delta / -10);
    redraw_panes();
}

void rectify_window::toggle_view_mode()
{
    if (!rectified_ready) return;
    if (view_mode() == loaded_view)
        set_view_mode(rectified_view);
    else if (view_mode() == rectified_view)
        set_view_mode(loaded_view);
}

void rectify_window::show_pointer_readout(short pane_type, int x, int y)
{
    if (screen_para->updating) return;
    double px = 0, py = 0;
    switch (pane_type) {
        case 1:
            screen_para->leftPane.viewportToPixelCoo(x, y, &px, &py);
            break;
        case 2:
            screen_para->rightPane.viewportToPixelCoo(x, y, &px, &py);
            break;
        case 3:
            flip_para->viewportToPixelCoo(x, y, &px, &py);
            break;
        default:
            return;
    }
    const int ix = int(std::floor(px)), iy = int(std::floor(py));
    QString text = QString::asprintf("Coo(%7.2f,%7.2f)", px, py) + ": Color";
    for (int image = 0; image < 2; ++image) {
        const image_plane* planes = &loaded_planes[image * 3];
        if (image == 1) text += "/";
        if (planes[0].isInside(ix, iy))
            text +=
                QString::asprintf("[%d,%d,%d]", planes[0].Get(iy, ix), planes[1].Get(iy, ix), planes[2].Get(iy, ix));
        else
            text += "[**,**,**]";
    }
    setStatusLabel(0, text);
    status_labels[0]->setBackgroundRole(QPalette::Base);
}

void rectify_window::redraw_check_line_panes()
{
    if (!check_line_shown) return;
    panes[0]->draw_pane();
    panes[1]->draw_pane();
}

void rectify_window::move_check_line(int row)
{
    if (!check_line_shown) return;
    check_line_row = row;
    redraw_check_line_panes();
}

void rectify_window::dragEnterEvent(QDragEnterEvent* event)
{
    // Files are read, never moved: the file manager is offered a copy.
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setBackgroundRole(QPalette::Highlight);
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
    // The search reads the pair shown; another pair waits until it has ended.
    if (search_thread) {
        event->ignore();
        warn(lookup_label("Warning", "DropDuringSearch"));
        return;
    }
    if (urls.size() != 2) {
        warn(lookup_label("Warning", "DropWrong"));
        reset_state();
        return;
    }
    QString paths[2];
    bool files[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = urls[i].toLocalFile();
        files[i] = !paths[i].isEmpty() && QFileInfo(paths[i]).isFile();
        paths[i] = QFileInfo(paths[i]).absoluteFilePath();
    }
    if (files[0] && files[1]) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        reset_state();
        load_image_pair(paths[0], paths[1]);
    } else {
        warn(lookup_label("Warning", "DropWrong"));
    }
}
