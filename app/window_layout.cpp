// Splitter, docks, status bar, window title and the stored window geometry.
#include "app/image_splitter.h"
#include "app/measure_controller.h"
#include "app/pair_controller.h"
#include "app/rectify_dock.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "display/image_pane.h"
#include "display/overview_pane.h"
#include "gui/help_window.h"
#include "table/rectify_table.h"
#include "view/view_geometry.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSplitterHandle>
#include <QStatusBar>
#include <algorithm>

ImageSplitter::ImageSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

void ImageSplitter::resizeEvent(QResizeEvent*)
{
    if (owner) owner->imageSplitterMoved(0, 0);
}

rectify_dock::rectify_dock(const QString& title, rectify_window* window) : QDockWidget(title, window), owner(window) {}

void rectify_dock::moveEvent(QMoveEvent*) {}
void rectify_dock::resizeEvent(QResizeEvent* event)
{
    // The dock's own layout must still follow its size, or its widget would not resize.
    QDockWidget::resizeEvent(event);
}
void rectify_dock::showEvent(QShowEvent*) {}

namespace {
QFont status_font(int weight)
{
    QFont f("Arial", 10, weight, false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    f.setKerning(true);
    return f;
}
}  // namespace

void rectify_window::build_layout()
{
    font_jp_normal = status_font(50);
    font_jp_bold = status_font(75);
    font_en_normal = status_font(50);
    font_en_bold = status_font(75);

    image_splitter = new ImageSplitter(Qt::Horizontal);
    image_splitter->setObjectName("image_splitter");
    image_splitter->setOrientation(Qt::Horizontal);
    image_splitter->owner = this;
    panes[0] = new image_pane;
    panes[0]->setObjectName("pane_left");
    panes[0]->window = this;
    panes[1] = new image_pane;
    panes[1]->setObjectName("pane_right");
    panes[1]->window = this;
    image_splitter->insertWidget(0, panes[0]);
    image_splitter->insertWidget(1, panes[1]);
    image_splitter->setChildrenCollapsible(false);
    image_splitter->setCollapsible(0, true);
    image_splitter->setCollapsible(1, true);
    setCentralWidget(image_splitter);
    ui->centralwidget = nullptr;  // deleted by setCentralWidget
    connect(image_splitter, SIGNAL(splitterMoved(int, int)), this, SLOT(imageSplitterMoved(int, int)));
    panes[0]->show();
    panes[1]->show();

    index_dock = new rectify_dock(lookup_label("View", "Index"), this);
    index_dock->setObjectName("index_dock");
    index_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    // The overview shares the left pane's GL objects, so the left image is uploaded once.
    index_pane = new overview_pane(nullptr, panes[0]);
    index_pane->setObjectName("index_pane");
    index_pane->window = this;
    index_dock->setWidget(index_pane);
    addDockWidget(Qt::BottomDockWidgetArea, index_dock);
    ui->menuControl->addAction(index_dock->toggleViewAction());
    index_dock->setMinimumWidth(350);
    index_dock->setMaximumWidth(350);
    index_dock->setMinimumHeight(200);
    index_dock->setMaximumHeight(250);
    index_dock->setFloating(false);
    index_dock->show();

    points_dock = new rectify_dock(lookup_label("View", "Points"), this);
    points_dock->setObjectName("points_dock");
    points_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    point_table = new rectify_table(this);
    point_table->owner_window = this;
    points_dock->setWidget(point_table);
    addDockWidget(Qt::BottomDockWidgetArea, points_dock);
    ui->menuControl->addAction(points_dock->toggleViewAction());
    points_dock->setFloating(false);
    points_dock->show();

    build_managed_actions();
    fill_tool_bars();

    hit_cursor = QCursor(QPixmap(":/images/cursor_hit_and_match.png"), 16, 16);
    setWindowTitle(version.company + tr(" - ") + version.application + tr(" ") +
                   QString::asprintf("%d.%d", int(version.major), int(version.minor)));
    qDebug() << windowTitle();
    setWindowIcon(QIcon(":/images/rectify1.png"));
}

void rectify_window::set_area_type(short type)
{
    pair_control->geometry().updating = true;
    if (type == 16) {
        area_type = type;
        arrange_side_by_side();
    }
}

void rectify_window::equalize_panes()
{
    const QList<int> sizes = image_splitter->sizes();
    if (sizes.size() != 2) return;
    const int s = sizes[0] + sizes[1];
    if (s <= 0) return;
    image_splitter->setHandleWidth(1);
    image_splitter->setSizes({s / 2, s / 2});
    if (QSplitterHandle* handle = image_splitter->handle(1)) handle->setCursor(Qt::ArrowCursor);
}

void rectify_window::imageSplitterMoved(int, int)
{
    const QList<int> sizes = image_splitter->sizes();
    if (sizes.size() != 2) return;
    const int s = sizes[0] + sizes[1];
    if (s > 0) image_splitter->setSizes({s / 2, s / 2});
}

void rectify_window::arrange_side_by_side()
{
    pair_control->geometry().updating = true;
    for (auto* pane : panes) {
        pane->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        pane->show();
    }
    image_splitter->setOrientation(Qt::Horizontal);
    panes[1]->setFocusPolicy(Qt::StrongFocus);
    panes[1]->setMouseTracking(true);
    equalize_panes();
    panes[0]->setFocusPolicy(Qt::StrongFocus);
    panes[0]->setMouseTracking(true);
    image_splitter->updateGeometry();
    image_splitter->repaint();
    for (auto* pane : panes) {
        pane->adjustSize();
        pane->updateGeometry();
        pane->repaint();
    }
    pair_control->geometry().switch_area_type(area_type, panes[0]->size());
    update_action_state();
    pair_control->geometry().updating = false;
    // The panes' sizes above may be their size hints; the view takes their laid-out size.
    image_splitter->refresh();
    if (pair_control->geometry().left_pane.initialised()) pair_control->geometry().resize_window(panes[0]->size());
    redraw_panes();
}

void rectify_window::refresh_status_labels()
{
    // A field without a value shows what it is for, greyed, so that it is not read as one.
    if (!images_shown()) {
        for (int i = 0; i < 4; ++i) {
            set_status_label(i, status_placeholder(i));
            status_labels[i]->setEnabled(false);
        }
        return;
    }
    QString names[2];
    if (!pair_control->current_files(names[0], names[1])) names[0] = names[1] = QString();
    QString shown[2];
    for (int i = 0; i < 2; ++i) shown[i] = names[i].isEmpty() ? "********" : QFileInfo(names[i]).fileName();
    // Empty until the pointer moves over a pane: the field's name is no reading.
    set_status_label(0, QString());
    status_labels[0]->setEnabled(false);
    set_status_label(1, shown[0]);
    set_status_label(2, shown[1]);
    // A pair is shown, so it is the one pair of the set, in the user's language.
    set_status_label(3, lookup_label("Status", "Pair"));
    for (int i = 1; i < 4; ++i) {
        status_labels[i]->setEnabled(true);
        status_labels[i]->setBackgroundRole(QPalette::Base);
    }
    repaint();
}

void rectify_window::set_status_label(int index, const QString& text)
{
    if (index < 0 || index > 3 || !status_labels[index]) return;
    QLabel* label = status_labels[index];
    const int w = label->rect().width();
    const int n = text.length();
    if (n == 0) {
        label->clear();
        label->setToolTip(QString());
        return;
    }
    // A shortened text is whole in the tooltip.
    label->setToolTip(text);
    const QFontMetrics metrics(label->font());
    int k = 0;
    for (int m = n; m >= 1; --m) {
        if (metrics.horizontalAdvance(text.left(m)) < w) {
            k = m;
            break;
        }
    }
    if (k <= 2) {
        label->clear();
        return;
    }
    if (k == n) {
        label->setText(text);
        return;
    }
    const QString shortened = text.left(k - 1);
    label->setText(shortened);
    qDebug() << "[setStatusLabel]" + shortened;
}

void rectify_window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_once) return;
    QSettings settings(version.company, version.application);
    const QByteArray geometry = settings.value("geometry").toByteArray();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    } else {
        // A first start takes most of the screen, so that both photos and the table have room.
        const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 500);
        const QSize size(std::max(800, available.width() * 9 / 10), std::max(500, available.height() * 9 / 10));
        resize(size.boundedTo(available.size()));
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    const QByteArray state = settings.value("windowState").toByteArray();
    if (!state.isEmpty()) restoreState(state, 0);
    set_area_type(0);
    redraw_panes();
    shown_once = true;
    // The labels were filled before they had a width; fill them again now that they have one.
    statusBar()->layout()->activate();
    refresh_status_labels();
}

void rectify_window::closeEvent(QCloseEvent* event)
{
    // A search still running ends here, before the window goes away.
    measure_control->end_search();
    // Help belongs to this window: the program ends with it, not with the last window open.
    if (help_viewer) help_viewer->close();
    update_action_state();
    QSettings settings(version.company, version.application);
    settings.setValue("geometry", saveGeometry());
    settings.setValue("windowState", saveState(0));
    QMainWindow::closeEvent(event);
}
