// Choosing and loading a pair, its pyramids, and the view's navigation and read-out.
#include "app/pair_controller.h"

#include "app/window_host.h"
#include "display/rectify_pane.h"
#include "gui/dialogs.h"
#include "photo_files/image_files.h"
#include "photo_files/image_pair.h"
#include "photo_files/stereo_file.h"
#include "pipeline/pair_pipeline.h"
#include "pipeline/pair_run.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "support/version_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>

pair_controller::pair_controller(window_host& host, pair_pipeline& pipeline, settings_store& settings,
                                 const version_record& version)
    : host(host), pipeline(pipeline), settings(settings), version(version)
{
}

pair_controller::~pair_controller()
{
    if (pyramid_builder.joinable()) pyramid_builder.join();
}

void pair_controller::apply_settings()
{
    // The builder reads the settings it started with: the next step's wait for it.
    finish_pyramids();
    pipeline.set_settings(read_pair_settings(settings));
}

bool pair_controller::finish_pyramids()
{
    if (pyramid_builder.joinable()) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        pyramid_builder.join();
        QGuiApplication::restoreOverrideCursor();
        if (pipeline.search_prepared() && pipeline.prior().attempted && !pipeline.prior().made)
            trace("*** No search prior: " + pipeline.prior_failure().english());
        if (pyramid_failure && !pyramid_failure_said) {
            pyramid_failure_said = true;
            host.warn(host.failure_words(pyramid_failure));
        }
    }
    return pipeline.search_prepared();
}

void pair_controller::settle_on_worker(const pair_settings& s)
{
    if (pyramid_builder.joinable()) pyramid_builder.join();
    pipeline.set_settings(s);
}

bool pair_controller::select_pair()
{
    QString dirs[2] = {settings.item(setting::left_image_dir).as_string(),
                       settings.item(setting::right_image_dir).as_string()};
    for (auto& d : dirs)
        if (d.isEmpty()) d = QCoreApplication::applicationDirPath() + QDir::separator() + "sample";
    const QString filter = host.filter_text(image_file_filter(true));
    // The type under which one image is opened as both views side by side.
    const QString side_by_side = filter.split(";;").value(side_by_side_filter_entry);
    QString selected_filter;
    QString first, second;
    int step = 0;
    for (;;) {
        // After one file, the dialog says that it asks for the other image of that pair.
        const QString caption = step == 0
                                    ? host.lookup_label("Operation", "SelectPair")
                                    : host.lookup_label("Operation", "SelectOther").arg(QFileInfo(first).fileName());
        const QStringList chosen = dialogs::getOpenFileNames(host.dialog_parent(), caption, dirs[step], filter,
                                                             &selected_filter, QFileDialog::ReadOnly);
        if (chosen.isEmpty()) return false;
        if (chosen.size() == 1) {
            if (step == 0) {
                // One file that holds a pair is the pair.
                if (is_stereo_file_name(chosen[0]) || selected_filter == side_by_side) return load_one_file(chosen[0]);
                first = chosen[0];
                step = 1;
                continue;
            }
            second = chosen[0];
            break;
        }
        if (chosen.size() == 2) {
            if (step == 0) {
                first = chosen[0];
                second = chosen[1];
                break;
            }
            host.warn(host.lookup_label("Warning", "SelectSecond"));
            continue;
        }
        host.warn(host.lookup_label("Warning", "MoreThan2"));
    }
    return load_pair(first, second);
}

bool pair_controller::current_files(QString& left, QString& right) const
{
    if (file_names[0].isEmpty()) return false;
    left = file_names[0];
    right = file_names[1];
    return true;
}

bool pair_controller::load_pair(QString first, QString second, bool by_name)
{
    QString names[2];
    if (by_name) {
        order_image_pair(first, second, &names[0], &names[1]);
    } else {
        names[0] = first;
        names[1] = second;
    }
    return show_pair([&] { return pair_run(pipeline).open(pair_source::two_photos(names[0], names[1]), true); },
                     names[0], names[1]);
}

bool pair_controller::load_one_file(const QString& path, bool swapped)
{
    return show_pair([&] { return pair_run(pipeline).open(pair_source::stereo_file(path, swapped), true); }, path,
                     path);
}

bool pair_controller::show_pair(const std::function<failure()>& read_pair, const QString& left, const QString& right)
{
    // One pair is read at a time: another asked for meanwhile (a drop) is refused.
    if (loading_pair) return false;
    host.show_loading(true);
    loading_pair = true;
    host.update_action_state();
    // No full resolution goes up from the planes the reader replaces.
    for (short kind : {pane_left, pane_right, pane_overview})
        if (rectify_pane* pane = host.pane(kind)) pane->cancel_upload();
    // The pair shown stays, with everything measured on it, until the new one is read in full.
    // The photos are decoded on a thread of their own while the window goes on answering;
    // the window leaves the pipeline alone meanwhile (loading() holds).
    const pair_settings now = read_pair_settings(settings);
    failure read;
    {
        QEventLoop wait;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            if (pyramid_builder.joinable()) pyramid_builder.join();  // it reads the planes replaced
            pipeline.set_settings(now);
            read = read_pair();
            done = true;
            QMetaObject::invokeMethod(&wait, "quit", Qt::QueuedConnection);
        });
        // The program may be quit meanwhile, which ends every event loop: the reader is waited
        // for all the same.
        if (!done) wait.exec();
        reader.join();
    }
    if (read) {
        loading_pair = false;
        host.show_loading(false);
        host.update_action_state();
        host.warn(host.failure_words(read));
        return false;
    }
    check_line = false;
    host.pair_replaced();
    file_names[0] = left;
    file_names[1] = right;
    screen.updating = true;
    host.arrange_panes();

    const bool ok = show_images();
    if (ok) {
        set_view_mode(loaded_view);
        // The keys scroll and zoom at once, without a click into a pane first.
        host.pane(pane_left)->setFocus();
        settings.item(setting::left_image_dir).set(QFileInfo(left).path());
        settings.item(setting::right_image_dir).set(QFileInfo(right).path());
        settings.save_stored(version.company, version.application);
    } else {
        forget();
    }
    host.redraw_panes();
    host.show_loading(false);
    loading_pair = false;
    host.pair_changed();
    if (!ok) {
        host.warn(display_failure);
        return false;
    }
    // Resizes while the pair was loading were passed over: the view takes the panes' final
    // sizes now.
    screen.resize_window(host.pane(pane_left)->size());
    index.resize_window(host.pane(pane_overview)->size());
    host.redraw_panes();
    // Only now, so that drawing the pair does not wait for cores the builder holds.
    start_pyramid_builder();
    return true;
}

bool pair_controller::show_images()
{
    screen.updating = true;
    rectify_pane* const left = host.pane(pane_left);
    rectify_pane* const right = host.pane(pane_right);
    rectify_pane* const overview = host.pane(pane_overview);
    for (auto* pane : {left, right, overview}) {
        pane->clear_viewport();
        pane->init_textures();
    }
    const image_plane* planes = pipeline.planes();
    const int W = planes[0].cols, H = planes[0].rows;
    // The rectified planes and textures are made when the rectified images are: nothing shows
    // them before, and a large pair would hold them for nothing.
    struct upload {
        rectify_pane* pane;
        const image_plane* planes;
    };
    // The overview draws the left pane's texture where their contexts share; otherwise it gets
    // a copy of its own.
    const bool shared = overview->show_loaded_of(left);
    // A large pair goes up as previews first, so that it is on the screen as soon as it is
    // decoded; each image pane fetches the full resolution when the view needs it.
    const int preview = preview_step(W, H);
    const upload uploads[3] = {{left, &planes[0]}, {right, &planes[3]}, {overview, &planes[0]}};
    for (const auto& u : uploads) {
        if (shared && u.pane == overview) continue;
        if (!u.pane->build_texture(u.planes[0], u.planes[1], u.planes[2], 0, preview)) {
            // The display cannot show this pair; the image that makes it too large is named.
            QString names[2];
            int own_w[2] = {0, 0}, own_h[2] = {0, 0};
            for (int image = 0; image < 2; ++image)
                if ((names[image] = file_names[image]).isEmpty() ||
                    !image_file_size(names[image], &own_w[image], &own_h[image]))
                    own_w[image] = own_h[image] = 0;
            const int largest = std::max(own_w[0], own_h[0]) >= std::max(own_w[1], own_h[1]) ? 0 : 1;
            display_failure = host.lookup_label("Warning", "LoadFailed") + names[largest] + "\n\n" +
                              host.user_text(u.pane->texture_error);
            screen.updating = false;
            return false;
        }
    }
    screen.set_flip_ratio(16, left->size());
    screen.init_flip(W, H);
    screen.set_single_viewports();
    screen.set_single_conversion();
    index.set_flip_ratio(overview->size());
    index.init_flip(W, H, W, H);
    index.set_single_viewports(overview->size());
    index.set_single_conversion();
    screen.updating = false;
    return true;
}

void pair_controller::start_pyramid_builder()
{
    // The pyramids and the prior follow while the user looks at the pair.
    pyramid_failure = failure();
    pyramid_failure_said = false;
    pipeline.set_settings(read_pair_settings(settings));
    pyramid_builder = std::thread([this] { pyramid_failure = pair_run(pipeline).prepare(); });
}

void pair_controller::forget()
{
    if (pyramid_builder.joinable()) pyramid_builder.join();
    loading_pair = false;
    pipeline.clear();
    file_names[0].clear();
    file_names[1].clear();
    screen.updating = true;
    set_view_mode(no_view);
    for (short kind : {pane_left, pane_right, pane_overview})
        if (rectify_pane* pane = host.pane(kind)) pane->delete_textures();
    screen.de_init();
    index.de_init();
    check_line = false;
    // The geometry ends idle again, so that resizes are followed at once.
    screen.updating = false;
}

short pair_controller::view_mode() const
{
    const rectify_pane* left = host.pane(pane_left);
    return left ? left->view_mode : short(no_view);
}

bool pair_controller::images_shown() const
{
    const short mode = view_mode();
    return mode == loaded_view || mode == rectified_view;
}

void pair_controller::set_view_mode(short mode)
{
    if (!host.pane(pane_left)) return;
    host.pane(pane_left)->view_mode = mode;
    host.pane(pane_right)->view_mode = mode;
    host.pane(pane_overview)->view_mode = loaded_view;
    host.redraw_panes();
    host.update_action_state();
}

bool pair_controller::handle_key(short pane_type, int key)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return false;
    // The arrow keys scroll as the numeric keys do.
    const std::pair<int, int> arrows[] = {
        {Qt::Key_Up, Qt::Key_8}, {Qt::Key_Down, Qt::Key_2}, {Qt::Key_Left, Qt::Key_4}, {Qt::Key_Right, Qt::Key_6}};
    for (const auto& arrow : arrows)
        if (key == arrow.first) key = arrow.second;
    switch (key) {
        case Qt::Key_Plus:
            screen.zoom_steps(-image_view::steps_per_press);
            break;
        case Qt::Key_Minus:
            screen.zoom_steps(image_view::steps_per_press);
            break;
        case Qt::Key_0:
        case Qt::Key_Home:
            screen.one_to_one();
            break;
        case Qt::Key_5:
            screen.fit_and_centre();
            break;
        case Qt::Key_1:
            screen.shift_view(1, 1);
            break;
        case Qt::Key_2:
            screen.shift_view(0, 1);
            break;
        case Qt::Key_3:
            screen.shift_view(-1, 1);
            break;
        case Qt::Key_4:
            screen.shift_view(1, 0);
            break;
        case Qt::Key_6:
            screen.shift_view(-1, 0);
            break;
        case Qt::Key_7:
            screen.shift_view(1, -1);
            break;
        case Qt::Key_8:
            screen.shift_view(0, -1);
            break;
        case Qt::Key_9:
            screen.shift_view(-1, -1);
            break;
        case Qt::Key_Escape:
            check_line = false;
            host.update_action_state();
            host.redraw_panes();
            host.set_pointer_mode(0);
            return true;
        default:
            return false;
    }
    host.redraw_panes();
    return true;
}

void pair_controller::pan(short pane_type, int dx, int dy)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return;
    screen.drag_view(-dx, dy);
    host.redraw_panes();
}

void pair_controller::centre_at_overview(int x, int y)
{
    if (!images_shown()) return;
    double px = 0, py = 0;
    index.viewport_to_image(x, y, &px, &py);
    const int ix = std::clamp(int(std::floor(px)), 0, std::max(index.image_width - 1, 0));
    const int iy = std::clamp(int(std::floor(py)), 0, std::max(index.image_height - 1, 0));
    screen.jump_to_point(ix, iy);
    host.redraw_panes();
}

void pair_controller::jump_to(int x, int y)
{
    if (!images_shown()) return;
    screen.jump_to_point(x, y);
    host.redraw_panes();
}

void pair_controller::zoom(short pane_type, int wheel_delta)
{
    if (!images_shown() || (pane_type != pane_left && pane_type != pane_right)) return;
    // A notch (120) is one key press; finer wheels add up until they make a step.
    wheel_rest += wheel_delta;
    const int per_step = 120 / image_view::steps_per_press;
    const int steps = wheel_rest / per_step;
    wheel_rest -= steps * per_step;
    if (steps == 0) return;
    screen.zoom_steps(-steps);
    host.redraw_panes();
}

QString pair_controller::readout(short pane_type, int x, int y) const
{
    // The planes are the reader's while a pair is read.
    if (screen.updating || loading_pair) return QString();
    double px = 0, py = 0;
    switch (pane_type) {
        case pane_left:
            screen.left_pane.viewport_to_image(x, y, &px, &py);
            break;
        case pane_right:
            screen.right_pane.viewport_to_image(x, y, &px, &py);
            break;
        case pane_overview:
            index.viewport_to_image(x, y, &px, &py);
            break;
        default:
            return QString();
    }
    const int ix = int(std::floor(px)), iy = int(std::floor(py));
    QString text = host.japanese() ? QString::asprintf("座標(%7.2f,%7.2f): 色", px, py)
                                   : QString::asprintf("Coo(%7.2f,%7.2f): Color", px, py);
    for (int image = 0; image < 2; ++image) {
        const image_plane* planes = &pipeline.planes()[image * 3];
        if (image == 1) text += "/";
        if (planes[0].is_inside(ix, iy))
            text +=
                QString::asprintf("[%d,%d,%d]", planes[0].get(iy, ix), planes[1].get(iy, ix), planes[2].get(iy, ix));
        else
            text += "[**,**,**]";
    }
    return text;
}

void pair_controller::move_check_line(int row)
{
    if (!check_line) return;
    check_row = row;
    host.pane(pane_left)->draw_pane();
    host.pane(pane_right)->draw_pane();
}
