/*
 * Builds the fixed skeleton of the main window: its actions, menus, tool bars, menu bar and status
 * bar. The actions come first, because the menus filled later refer to them through the form's
 * member pointers. Each object gets a parent that leads up to the window, so Qt deletes it with
 * the window and the form's pointers own nothing. Each one also gets an object name, which the
 * last step uses to link signals to the window's slots. The window's build_layout relies on this
 * result: it replaces the central widget and adds to one of the menus.
 */
#include "app/window_form.h"

#include "app/rectify_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

// A null icon or font_family leaves that property untouched, so the item has no picture or is
// drawn in the font of the menu showing it. The name is decoded as Latin-1, so it must not hold
// UTF-8 text beyond ASCII.
QAction* make_action(rectify_window* window, const char* name, const char* icon, const char* font_family)
{
    // The window as parent both owns the action and puts it in the object tree that
    // connectSlotsByName searches.
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    if (icon) {
        QIcon i;
        // The icon is given as a bare file name within the resource prefix: "zoom_up.png" becomes
        // ":/images/zoom_up.png".
        i.addFile(QString(":/images/%1").arg(icon), QSize(), QIcon::Normal, QIcon::Off);
        action->setIcon(i);
    }
    if (font_family) {
        QFont f;
        f.setFamily(QString::fromLatin1(font_family));
        action->setFont(f);
    }
    return action;
}

// Only the family is set on the font, so a widget given it still takes its size and weight from
// its parent or the application.
QFont family(const QString& name)
{
    QFont f;
    f.setFamily(name);
    return f;
}

}  // namespace

// Call it once per window, with a window that is not null, and before build_layout, which uses the
// menus made here. A second call would create a second set of objects and overwrite the pointers
// to the first.
void window_form::setup_form(rectify_window* window)
{
    // A name the caller has already given is kept.
    if (window->objectName().isEmpty()) window->setObjectName("rectify_window");
    // Only a starting size: the first showEvent restores the stored geometry or, if there is none,
    // sizes the window from the screen.
    window->resize(561, 418);
    window->setFont(family(QString::fromUtf8("メイリオ")));
    window->setAcceptDrops(true);
    // build_layout sets the same icon again, so a change here alone does not last.
    window->setWindowIcon(QIcon(":/images/rectify1.png"));

    // The string must match the name a slot is written for. It is compared at run time, so a
    // misspelling compiles and merely leaves the action unconnected.
    action_file_select_image_pair =
        make_action(window, "action_file_select_image_pair", "file_open_files.png", "Arial");
    action_file_swap_images = make_action(window, "action_file_swap_images", "file_swap_images.png", nullptr);
    action_file_save_image_pair = make_action(window, "action_file_save_image_pair", "file_save_files.png", nullptr);
    action_file_save_anaglyph = make_action(window, "action_file_save_anaglyph", "file_save_anaglyph.png", nullptr);
    action_file_save_stereo_pair = make_action(window, "action_file_save_stereo_pair", nullptr, nullptr);
    action_file_convert = make_action(window, "action_file_convert", nullptr, nullptr);
    action_file_properties = make_action(window, "action_file_properties", "file_options.png", "Arial");
    action_file_exit = make_action(window, "action_file_exit", nullptr, "Arial");
    action_view_original_image = make_action(window, "action_view_original_image", "show_first.png", nullptr);
    action_view_rectified_images = make_action(window, "action_view_rectified_images", "show_second.png", nullptr);
    action_view_stereo_preview = make_action(window, "action_view_stereo_preview", nullptr, nullptr);
    action_zoom_recneter = make_action(window, "action_zoom_recneter", "zoom_recenter.png", nullptr);
    action_zoom_real_size = make_action(window, "action_zoom_real_size", "zoom_real.png", nullptr);
    action_zoom_zoom_up = make_action(window, "action_zoom_zoom_up", "zoom_up.png", nullptr);
    action_zoom_zoom_down = make_action(window, "action_zoom_zoom_down", "zoom_down.png", nullptr);
    action_zoom_scroll_up = make_action(window, "action_zoom_scroll_up", nullptr, nullptr);
    action_zoom_scroll_down = make_action(window, "action_zoom_scroll_down", nullptr, nullptr);
    action_zoom_scroll_left = make_action(window, "action_zoom_scroll_left", nullptr, nullptr);
    action_zoom_scroll_right = make_action(window, "action_zoom_scroll_right", nullptr, nullptr);
    action_rectify_all_rectification = make_action(window, "action_rectify_all_rectification", nullptr, nullptr);
    action_rectify_generate_control_points =
        make_action(window, "action_rectify_generate_control_points", nullptr, nullptr);
    action_rectify_stereo_rectification = make_action(window, "action_rectify_stereo_rectification", nullptr, nullptr);
    action_rectify_hit_and_match = make_action(window, "action_rectify_hit_and_match", nullptr, nullptr);
    action_rectify_show_control_points =
        make_action(window, "action_rectify_show_control_points", "show_wiper_tags.png", nullptr);
    action_rectify_horizontal_check_line =
        make_action(window, "action_rectify_horizontal_check_line", "show_wiper_hor.png", nullptr);
    action_help_about = make_action(window, "action_help_about", nullptr, nullptr);
    action_help_help = make_action(window, "action_help_help", nullptr, nullptr);

    // A short-lived placeholder: build_layout puts the image splitter in its place, which deletes
    // this widget, and then sets the pointer to null. Don't keep a copy of it.
    centralwidget = new QWidget(window);
    centralwidget->setObjectName("centralwidget");
    window->setCentralWidget(centralwidget);
    statusbar = new QStatusBar(window);
    statusbar->setObjectName("statusbar");
    statusbar->setFont(family(QString::fromUtf8("ＭＳ Ｐゴシック")));
    window->setStatusBar(statusbar);
    mainToolBar = new QToolBar(window);
    // saveState and restoreState tell tool bars apart by object name. Renaming one makes its
    // stored position in the user's settings unusable.
    mainToolBar->setObjectName("mainToolBar");
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    viewToolBar = new QToolBar(window);
    viewToolBar->setObjectName("viewToolBar");
    viewToolBar->setFont(family(QString::fromUtf8("ＭＳ Ｐゴシック")));
    window->addToolBar(Qt::TopToolBarArea, viewToolBar);
    menubar = new QMenuBar(window);
    menubar->setObjectName("menubar");
    menubar->setGeometry(QRect(0, 0, 561, 21));
    menubar->setFont(family("Arial"));
    menuFile = new QMenu(menubar);
    menuFile->setObjectName("menuFile");
    menuFile->setFont(family("Arial"));
    menuView = new QMenu(menubar);
    menuView->setObjectName("menuView");
    menuHelp = new QMenu(menubar);
    menuHelp->setObjectName("menuHelp");
    menuControl = new QMenu(menubar);
    menuControl->setObjectName("menuControl");
    menuZoom = new QMenu(menubar);
    menuZoom->setObjectName("menuZoom");
    menuRectify = new QMenu(menubar);
    menuRectify->setObjectName("menuRectify");
    // The parent here is menuRectify, not the menu bar, so the submenu lives and dies with the
    // menu that opens it.
    menuRectifyAnalyze = new QMenu(menuRectify);
    menuRectifyAnalyze->setObjectName("menuRectifyAnalyze");
    window->setMenuBar(menubar);
    // The third bar added to the top area, so it follows mainToolBar and viewToolBar until a
    // stored window state rearranges them. All three are still empty here; build_layout calls
    // fill_tool_bars later.
    zoomFrameToolBar = new QToolBar(window);
    zoomFrameToolBar->setObjectName("zoomFrameToolBar");
    zoomFrameToolBar->setFont(family(QString::fromUtf8("ＭＳ Ｐゴシック")));
    window->addToolBar(Qt::TopToolBarArea, zoomFrameToolBar);

    // The order of these calls, not the order of creation above, sets the order of the titles in
    // the bar.
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuZoom->menuAction());
    menubar->addAction(menuRectify->menuAction());
    // Nothing is added to menuControl in this method; build_layout gives it the toggle actions of
    // the two docks.
    menubar->addAction(menuControl->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(action_file_select_image_pair);
    menuFile->addAction(action_file_swap_images);
    menuFile->addAction(action_file_save_image_pair);
    menuFile->addAction(action_file_save_anaglyph);
    menuFile->addAction(action_file_save_stereo_pair);
    menuFile->addAction(action_file_convert);
    menuFile->addSeparator();
    menuFile->addAction(action_file_properties);
    menuFile->addAction(action_file_exit);
    // A QMenu hides a separator at its end by default, so this one shows only if an action is
    // appended later.
    menuFile->addSeparator();
    menuView->addAction(action_view_original_image);
    menuView->addAction(action_view_rectified_images);
    menuView->addAction(action_view_stereo_preview);
    menuZoom->addAction(action_zoom_recneter);
    menuZoom->addAction(action_zoom_real_size);
    menuZoom->addSeparator();
    menuZoom->addAction(action_zoom_zoom_up);
    menuZoom->addAction(action_zoom_zoom_down);
    menuZoom->addSeparator();
    menuZoom->addAction(action_zoom_scroll_up);
    menuZoom->addAction(action_zoom_scroll_down);
    menuZoom->addAction(action_zoom_scroll_left);
    menuZoom->addAction(action_zoom_scroll_right);
    menuRectify->addAction(action_rectify_all_rectification);
    menuRectify->addSeparator();
    menuRectify->addAction(action_rectify_show_control_points);
    menuRectify->addAction(action_rectify_horizontal_check_line);
    // A submenu is inserted through its own menuAction, which fixes its place below the two show
    // actions.
    menuRectify->addAction(menuRectifyAnalyze->menuAction());
    menuRectifyAnalyze->addAction(action_rectify_generate_control_points);
    menuRectifyAnalyze->addAction(action_rectify_stereo_rectification);
    menuRectifyAnalyze->addSeparator();
    menuRectifyAnalyze->addAction(action_rectify_hit_and_match);
    menuHelp->addAction(action_help_help);
    menuHelp->addAction(action_help_about);

    // Designer texts; the catalogue replaces those of menus and actions at construction.
    window->setWindowTitle("Epilune");
    action_file_select_image_pair->setText("Select Stereo Images");
    // A shortcut works only while its action belongs to a widget. The menus filled above provide
    // that, so taking an action out of its menu can silence its key too.
    action_file_select_image_pair->setShortcut(QKeySequence("Ctrl+O"));
    action_file_swap_images->setText("Swap Left/Right");
    action_file_save_image_pair->setText("Save Rectified Right Image");
    action_file_save_image_pair->setShortcut(QKeySequence("Ctrl+S"));
    action_file_save_anaglyph->setText("Save Anaglyph Image");
    action_file_save_anaglyph->setShortcut(QKeySequence("Ctrl+Shift+S"));
    action_file_save_stereo_pair->setText("Save Stereo Pair");
    action_file_save_stereo_pair->setShortcut(QKeySequence("Ctrl+Alt+S"));
    action_file_convert->setText("Convert Stereo Files...");
    action_file_properties->setText("Option");
    action_file_properties->setShortcut(QKeySequence("F8"));
    action_file_exit->setText("Exit");
    action_file_exit->setShortcut(QKeySequence("Ctrl+Q"));
    action_view_original_image->setText("Original Images");
    action_view_rectified_images->setText("Rectified Images");
    action_view_stereo_preview->setText("Stereo Preview...");
    action_zoom_recneter->setText("Recenter");
    // The zoom keys have no modifier and follow the numeric keypad: 8, 2, 4 and 6 scroll around 5,
    // which recenters. A focused widget that claims plain keys, such as a text field, gets them
    // first.
    action_zoom_recneter->setShortcut(QKeySequence("5"));
    action_zoom_real_size->setText("Real");
    action_zoom_real_size->setShortcut(QKeySequence("0"));
    action_zoom_zoom_up->setText("Zoom Up");
    // Alone, "+" means the plus key; in a longer string such as "Ctrl+S" it joins modifier and
    // key.
    action_zoom_zoom_up->setShortcut(QKeySequence("+"));
    action_zoom_zoom_down->setText("Zoom Down");
    action_zoom_zoom_down->setShortcut(QKeySequence("-"));
    action_zoom_scroll_up->setText("Up");
    action_zoom_scroll_up->setShortcut(QKeySequence("8"));
    action_zoom_scroll_down->setText("Down");
    action_zoom_scroll_down->setShortcut(QKeySequence("2"));
    action_zoom_scroll_left->setText("Left");
    action_zoom_scroll_left->setShortcut(QKeySequence("4"));
    action_zoom_scroll_right->setText("Right");
    action_zoom_scroll_right->setShortcut(QKeySequence("6"));
    action_rectify_all_rectification->setText("Stereo Rectification");
    // The numbers in this text and the next match the order of the two entries in
    // menuRectifyAnalyze, so keep them in step when moving either.
    action_rectify_generate_control_points->setText("[1] Measure Control Points");
    action_rectify_stereo_rectification->setText("[2] Create Rectified Images");
    action_rectify_hit_and_match->setText("Hit and Match (Test)");
    action_rectify_show_control_points->setText("Show Control Points");
    action_rectify_horizontal_check_line->setText("Show Epipolar Line");
    action_help_about->setText("About Epilune...");
    action_help_help->setText("Help");
    action_help_help->setShortcut(QKeySequence("F1"));
    // The three bars share one title, so code must tell them apart by object name.
    mainToolBar->setWindowTitle("toolBar");
    viewToolBar->setWindowTitle("toolBar");
    zoomFrameToolBar->setWindowTitle("toolBar");
    menuFile->setTitle("File");
    menuView->setTitle("View");
    menuHelp->setTitle("Help");
    menuControl->setTitle("Control");
    menuZoom->setTitle("Zoom");
    menuRectify->setTitle("Rectify");
    menuRectifyAnalyze->setTitle("Analyze Mode");

    // This must come last, since it searches the window's existing descendants by object name. A
    // window slot called on_action_file_exit_triggered, for example, would be connected to the
    // triggered signal of action_file_exit. Objects made later, such as the splitter in
    // build_layout, need their own connect call.
    QMetaObject::connectSlotsByName(window);
}
