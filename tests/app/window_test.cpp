// The empty window, its commands, texts, options and persistence.
#include "app/image_splitter.h"
#include "app/rectify_dock.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "gui/help_window.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QHelpContentWidget>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>

namespace {

// Names come in the order of commands(), so a comparison with a fixed list checks that order as
// well as which commands are enabled.
QStringList enabled_actions(const rectify_window& w)
{
    QStringList names;
    for (QAction* a : w.commands())
        if (a->isEnabled()) names << a->objectName();
    return names;
}

// Flattens one menu level to comparable strings: a separator becomes "-", a submenu gives the
// object name of its menu, and other actions give their own. Submenus are not descended into, so
// their contents need a call of their own.
QStringList menu_entries(QMenu* menu)
{
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? "-" : a->menu() ? a->menu()->objectName() : a->objectName());
    return entries;
}

}  // namespace

// Checks the state right after the fixture's open_window(), with the settings cleared and no pair
// loaded. Commands are compared by object name, so the result does not depend on the display
// language.
TEST_F(window_test, starts_empty_with_only_the_always_enabled_commands)
{
    EXPECT_EQ(window->windowTitle(), "Tavirel - Epilune 1.3");
    EXPECT_EQ(window->view_mode(), 0);
    EXPECT_EQ(window->commands().size(), 27);
    EXPECT_EQ(enabled_actions(*window),
              QStringList({"action_file_select_image_pair", "action_file_convert", "action_file_properties",
                           "action_file_exit", "action_help_about", "action_help_help"}));
    const char* placeholders[4] = {"Coordinate and Color", "First Image", "Second Image", "Frame Position"};
    const QRect screen = window->screen()->availableGeometry();
    // The product is formed before the division, so whole-number arithmetic loses less than one
    // pixel: a 1920 pixel wide screen asks for at least 1536.
    EXPECT_GE(window->width(), screen.width() * 8 / 10) << "a first start takes most of the screen";
    EXPECT_GE(window->height(), screen.height() * 8 / 10);
    EXPECT_TRUE(screen.contains(window->geometry())) << "and stays on it";
    // The width at first start depends on the screen, so any beginning of the placeholder is
    // accepted here. The emptiness check is needed because startsWith() is true for an empty
    // string.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QString(placeholders[i])
                        .startsWith(window->findChild<QLabel*>(QString("status_label_%1").arg(i))->text()) &&
                    !window->findChild<QLabel*>(QString("status_label_%1").arg(i))->text().isEmpty())
            << "status label " << i << " shows a shortened placeholder at most";
    // At a known, wide size the full placeholders are expected. The labels are refreshed after the
    // resize has settled, so that their texts are worked out from the new widths.
    resize_window(QSize(1400, 500));
    window->refresh_status_labels();
    for (int i = 0; i < 4; ++i) {
        const QLabel* label = window->findChild<QLabel*>(QString("status_label_%1").arg(i));
        EXPECT_EQ(label->text(), placeholders[i]) << "status label " << i;
        EXPECT_FALSE(label->isEnabled()) << "status label " << i << ": a placeholder is greyed";
    }
    for (QAction* toggle : window->form().menuControl->actions()) EXPECT_TRUE(toggle->isEnabled());

    // The panes paint their empty grey levels.
    window->pane(pane_left)->render_frame();
    window->pane(pane_overview)->render_frame();
    const QImage left = window->pane(pane_left)->grabFrameBuffer();
    const QImage index = window->pane(pane_overview)->grabFrameBuffer();
    // Both expected greys are cut to whole numbers: 0.38 * 255 = 96.9 gives 96, and 0.28 * 255 =
    // 71.4 gives 71. The tolerance of 2 allows for rounding on the way through the frame buffer.
    EXPECT_NEAR(qRed(left.pixel(10, 10)), int(0.38 * 255), 2);
    EXPECT_NEAR(qRed(index.pixel(10, 10)), int(0.28 * 255), 2);
}

// Whole menus are compared, separators included, so adding, removing or moving an entry means
// changing the lists here too. The "-" that ends the File list is a real separator after the exit
// entry.
TEST_F(window_test, menus_hold_their_entries_in_order)
{
    const window_form& f = window->form();
    QStringList bar;
    for (QAction* a : f.menubar->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"File", "View", "Zoom", "Rectify", "Control", "Help"}));
    EXPECT_EQ(menu_entries(f.menuFile),
              QStringList({"action_file_select_image_pair", "action_file_swap_images", "action_file_save_image_pair",
                           "action_file_save_anaglyph", "action_file_save_stereo_pair", "action_file_convert", "-",
                           "action_file_properties", "action_file_exit", "-"}));
    EXPECT_EQ(menu_entries(f.menuRectify),
              QStringList({"action_rectify_all_rectification", "-", "action_rectify_show_control_points",
                           "action_rectify_horizontal_check_line", "menuRectifyAnalyze"}));
    EXPECT_EQ(menu_entries(f.menuRectifyAnalyze),
              QStringList({"action_rectify_generate_control_points", "action_rectify_stereo_rectification", "-",
                           "action_rectify_hit_and_match"}));
    EXPECT_EQ(f.action_rectify_generate_control_points->text(), "[1] Measure Control Points");
    EXPECT_EQ(f.action_file_properties->shortcut(), QKeySequence("F8"));
    EXPECT_EQ(f.action_zoom_scroll_up->shortcut(), QKeySequence("8"));
    EXPECT_EQ(f.menuControl->actions().size(), 2);
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->windowTitle(), "Index Image");
    EXPECT_EQ(window->findChild<QDockWidget*>("points_dock")->windowTitle(), "Control Points");
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window->findChild<QDockWidget*>("points_dock")->allowedAreas(), Qt::BottomDockWidgetArea);
    // Equal minimum and maximum fix the width at 350, while the height may still vary between 200
    // and 250.
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->minimumWidth(), 350);
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->maximumWidth(), 350);
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->minimumHeight(), 200);
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->maximumHeight(), 250);
}

// The same edit is made twice through the dialog seam, first rejected and then accepted, so the
// two runs differ in the dialog's result alone. Each answerer replaces the fixture's default,
// which would fail the test on any dialog.
TEST_F(window_test, options_switch_the_language_at_once_and_cancel_changes_nothing)
{
    dialogs::set_dialog_answerer([](QDialog& d) {
        auto* box = d.findChild<QComboBox*>("language");
        EXPECT_NE(box, nullptr) << "no language editor";
        // 59 is looked up as the entry's data, not as its position in the list, so reordering the
        // languages does not break the test. The box is really changed before Rejected is
        // returned; otherwise the cancel check would prove nothing.
        if (box) box->setCurrentIndex(box->findData(59));
        return int(QDialog::Rejected);
    });
    window->form().action_file_properties->trigger();
    EXPECT_EQ(window->settings()->item(setting::language).as_int(), setting::language_english)
        << "cancel changed a setting";
    EXPECT_EQ(window->form().menuFile->title(), "File");

    dialogs::set_dialog_answerer([](QDialog& d) {
        auto* box = d.findChild<QComboBox*>("language");
        if (box) box->setCurrentIndex(box->findData(59));
        return int(QDialog::Accepted);
    });
    window->form().action_file_properties->trigger();
    // These checks read the window that was already open, so menus, docks, table header and label
    // fonts must all have been updated in place.
    EXPECT_EQ(window->form().menuFile->title(), QString::fromUtf8("ファイル"));
    EXPECT_EQ(window->form().action_help_about->text(), QString::fromUtf8("Epiluneについて..."));
    EXPECT_EQ(window->form().menuRectifyAnalyze->title(), QString::fromUtf8("分析モード"));
    EXPECT_EQ(window->findChild<QDockWidget*>("index_dock")->windowTitle(), QString::fromUtf8("インデックス画像"));
    EXPECT_EQ(window->findChild<QDockWidget*>("points_dock")->windowTitle(), QString::fromUtf8("基準点"));
    EXPECT_EQ(window->table()->horizontalHeaderItem(9)->text(), QString::fromUtf8("右X（計算）"));
    EXPECT_TRUE(window->findChild<QLabel*>(QString("status_label_%1").arg(0))->font().bold());
    EXPECT_FALSE(window->findChild<QLabel*>(QString("status_label_%1").arg(1))->font().bold());

    // Stored: the next start comes up in Japanese.
    window.reset();
    // open_window() does not clear the settings, as SetUp() does, so the stored language survives.
    // The old window is reset first because the assignment in open_window() would otherwise build
    // the new one while the old still exists.
    open_window();
    EXPECT_EQ(window->form().menuHelp->title(), QString::fromUtf8("ヘルプ"));
}

// Changes position, size and dock visibility, then closes, destroys and reopens the window within
// one settings lifetime. After the restart the size and the hidden dock are compared, not the
// position.
TEST_F(window_test, geometry_and_dock_state_come_back_after_a_restart)
{
    window->move(120, 90);
    window->findChild<QDockWidget*>("points_dock")->hide();
    resize_window(QSize(1000, 640));
    // A window system may carry out a move some time after move() returns, so the geometry is
    // recorded once the position has arrived.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->pos() == QPoint(120, 90); }, 5000)) << "the window never moved";
    const QRect placed = window->geometry();
    window->close();
    window.reset();
    open_window();
    EXPECT_EQ(window->geometry().size(), placed.size());
    // isVisible() is also false for a child of a hidden window. It says something about the dock
    // here because open_window() has already shown the window.
    EXPECT_FALSE(window->findChild<QDockWidget*>("points_dock")->isVisible()) << "dock state was not restored";
}

// Compares the label with an ordinary QLabel of the same size, frame and text. text() must still
// return the full line, so the shortening may happen in painting only.
TEST_F(window_test, the_quality_figures_end_in_an_ellipsis_where_they_do_not_fit)
{
    QLabel* label = window->findChild<QLabel*>("quality_label");
    const QString text = "142 matched / 109 used / 156 points; residual P50 0.12 px, largest 0.88 px; unused 15.72 px";
    label->setFixedWidth(220);
    label->setText(text);
    EXPECT_EQ(label->text(), text) << "the label keeps the whole line";
    // Dark text pixels in the last columns before the frame: a line cut off runs into them,
    // a line that ends in an ellipsis stops short of them.
    auto ink_at_the_end = [](QLabel* l) {
        // Counts dark pixels in the four columns just inside the right frame. With a width of 220
        // and a frame of 1 these are columns 215 to 218; each comparison adds 1 or 0.
        const QImage image = l->grab().toImage();
        int ink = 0;
        for (int x = image.width() - l->frameWidth() - 4; x < image.width() - l->frameWidth(); ++x)
            for (int y = 0; y < image.height(); ++y) ink += qGray(image.pixel(x, y)) < 100;
        return ink;
    };
    // Sharing the parent gives the plain label the same inherited font and palette, so the two
    // pictures are comparable.
    QLabel plain(label->parentWidget());
    plain.setFrameStyle(label->frameStyle());
    plain.setFixedSize(label->size());
    plain.setText(text);
    // This is the control for the measurement: if the plain label left no ink at the edge, a count
    // of 0 for the real one would prove nothing.
    ASSERT_GT(ink_at_the_end(&plain), 0) << "the plain label should cut this line off";
    EXPECT_EQ(ink_at_the_end(label), 0);
    EXPECT_NE(label->grab().toImage(), plain.grab().toImage());
    label->setText(QString());
}

// Pins the exact cutting rule by measuring prefixes with the label's own font. The sample text has
// to be wider than the label, or the upper bound below cannot hold.
TEST_F(window_test, status_labels_shorten_to_the_prefix_that_fits)
{
    QLabel* label = window->findChild<QLabel*>(QString("status_label_%1").arg(1));
    const QString text = "a_very_long_file_name_that_cannot_fit_in_the_status_bar_at_all.jpg";
    window->set_status_label(1, text);
    const QString shown = label->text();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(text.startsWith(shown));
    const QFontMetrics m(label->font());
    // With n characters shown, n + 1 must still be narrower than the label and n + 2 must not. If
    // 20 characters are the longest prefix that fits, the label shows 19.
    EXPECT_LT(m.horizontalAdvance(text.left(shown.size() + 1)), label->rect().width())
        << "not one character shorter than the longest prefix that fits";
    EXPECT_GE(m.horizontalAdvance(text.left(shown.size() + 2)), label->rect().width());
    window->set_status_label(1, "");
    EXPECT_TRUE(label->text().isEmpty());
    label->setFixedWidth(12);
    window->set_status_label(1, text);
    EXPECT_TRUE(label->text().isEmpty()) << "a label narrower than three characters stays empty";
}

// Takes the rectangles of the four status labels and the quality label while empty, then compares
// them after a load and after a swap.
TEST_F(window_test, status_fields_keep_their_places_whatever_they_show)
{
    auto places = [this] {
        // Pending events and the layout are worked off before the rectangles are read. Otherwise a
        // move still waiting to happen would go unnoticed and the comparison would pass wrongly.
        QCoreApplication::processEvents();
        window->statusBar()->layout()->activate();
        std::vector<QRect> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(window->findChild<QLabel*>(QString("status_label_%1").arg(i))->geometry());
        out.push_back(window->findChild<QLabel*>("quality_label")->geometry());
        return out;
    };
    const std::vector<QRect> empty = places();
    // The copies give the pair one short and one long file name, so the two name fields get very
    // different texts. A failed copy shows up in the load below.
    QFile::copy(sample("rig_left.jpg"), dir.filePath("a.jpg"));
    QFile::copy(sample("rig_right.jpg"), dir.filePath("a_rather_longer_name_of_the_right_photo.jpg"));
    ASSERT_TRUE(
        window->load_image_pair(dir.filePath("a.jpg"), dir.filePath("a_rather_longer_name_of_the_right_photo.jpg")));
    EXPECT_EQ(places(), empty) << "the names of a pair moved the fields";
    ASSERT_TRUE(window->swap_images());
    // Without a message on display the last comparison would not test what it claims, so the test
    // stops here if there is none.
    ASSERT_FALSE(window->message().isEmpty());
    EXPECT_EQ(places(), empty) << "a message moved the fields";
}

TEST_F(window_test, splitter_keeps_two_equal_halves)
{
    window->findChild<ImageSplitter*>("image_splitter")->setSizes({100, 500});
    // QSplitter does not emit splitterMoved for setSizes(), so the slot is called by hand, as a
    // dragged handle would call it.
    window->imageSplitterMoved(100, 1);
    const QList<int> sizes = window->findChild<ImageSplitter*>("image_splitter")->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // An odd total cannot be halved exactly: 601 pixels split into 300 and 301.
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);
}

// Follows one Help window through opening, a click in its contents, a second request and the
// closing of the main window.
TEST_F(window_test, help_opens_one_window_on_the_collection_of_the_language)
{
    window->form().action_help_help->trigger();
    ASSERT_NE(window->help(), nullptr);
    EXPECT_TRUE(window->help()->isVisible());
    const QRect screen = window->help()->screen()->availableGeometry();
    // The frame is shrunk by 8 pixels on each side before the test, so an overhang of up to 8
    // pixels is tolerated.
    EXPECT_TRUE(screen.contains(window->help()->frameGeometry().adjusted(8, 8, -8, -8)))
        << "Help does not fit the screen";

    // One click on a contents entry opens its page.
    auto* contents = window->help()->findChild<QHelpContentWidget*>();
    auto* page = window->help()->findChild<QTextBrowser*>("help_page");
    ASSERT_TRUE(contents && page);
    // The help contents are filled in after the window opens, so both the entries and a first page
    // are awaited. Without that page, the comparison after the click would have no starting point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents->model()->rowCount() > 0 && !page->source().isEmpty(); }, 10000));
    // indexBelow() steps through the rows as displayed, so collapsed children would be passed
    // over. The loop then takes the first row after the top one.
    contents->expandAll();
    QModelIndex other;
    for (QModelIndex i = contents->model()->index(0, 0); i.isValid(); i = contents->indexBelow(i))
        if (i != contents->model()->index(0, 0)) {
            other = i;
            break;
        }
    ASSERT_TRUE(other.isValid()) << "the contents hold one entry only";
    const QUrl first = page->source();
    // Item views receive mouse events on their viewport, and visualRect() is in viewport
    // coordinates, so the click has to be sent there.
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, Qt::NoModifier, contents->visualRect(other).center());
    EXPECT_NE(page->source(), first) << "a single click left the page as it was";
    // Help is still open at this second request, so the count of visible help windows must stay at
    // 1.
    window->form().action_help_help->trigger();
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("help_window") && w->isVisible()) ++open;
    EXPECT_EQ(open, 1);

    // Quitting the window (Ctrl+Q) ends the program with Help open: Help closes with it.
    window->form().action_file_exit->trigger();
    // The fixture still holds the window object after the exit command, so its visibility can be
    // asked.
    EXPECT_FALSE(window->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->inherits("help_window") && w->isVisible()) << "Help stayed open after the window closed";
}

TEST_F(window_test, about_shows_the_version_record)
{
    QString text;
    dialogs::set_dialog_answerer([&text](QDialog& d) {
        // The text is copied out while the dialog exists; the checks run after the command has
        // returned.
        if (auto* label = d.findChild<QLabel*>("about_text")) text = label->text();
        return int(QDialog::Accepted);
    });
    window->form().action_help_about->trigger();
    EXPECT_TRUE(text.contains("Version 1.3.0")) << text.toStdString();
    EXPECT_TRUE(text.contains("Tavirel"));
    for (const char* stand_in : {"x64", "image", ".example"})
        EXPECT_FALSE(text.contains(stand_in)) << "About shows " << stand_in << ": " << text.toStdString();
    // The setting is written directly, without the options dialog, so About has to take up the
    // language when it is opened again.
    window->settings()->item(setting::language).setValue(setting::language_japanese);
    window->form().action_help_about->trigger();
    EXPECT_TRUE(text.contains(QString::fromUtf8("バージョン 1.3.0"))) << text.toStdString();
}

// The second call resets a window that has just been reset. The 6 commands are those listed by
// name in the first test.
TEST_F(window_test, reset_on_an_empty_window_is_harmless)
{
    window->reset_state();
    window->reset_state();
    EXPECT_EQ(window->view_mode(), 0);
    EXPECT_EQ(enabled_actions(*window).size(), 6);
}

// Runs the real program as a separate process, without the fixture, whose trace sink prints to
// standard output and would not show what the program does by itself.
TEST(window_process, prints_nothing_unless_verbose_and_then_the_two_start_up_lines_first)
{
    // Started as a user starts it, the window writes nothing on standard output; with --verbose
    // the traces start with what the searches may run on.
    const QString program = QCoreApplication::applicationDirPath() + "/epilune";
    // Asks the X server for its window tree, so this needs an X display and the xwininfo tool. If
    // the tool cannot start, its output is empty and the answer is false.
    const auto window_shown = [] {
        QProcess tree;
        tree.start("xwininfo", {"-root", "-tree"});
        tree.waitForFinished(10000);
        return tree.readAllStandardOutput().contains("Epilune");
    };
    for (const bool verbose : {false, true}) {
        QProcess p;
        p.start(program, verbose ? QStringList{"--verbose"} : QStringList());
        ASSERT_TRUE(p.waitForStarted(10000));
        // Quiet, it is up once its window is on the display; verbose, once it has written.
        QByteArray out;
        bool up = false;
        // Up to 300 rounds of at most 100 ms give about 30 s, plus the time spent in
        // window_shown(). The loop also ends as soon as the process does, so a crash at start is
        // reported without the full wait.
        for (int i = 0; i < 300 && !up && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(100);
            // Reading drains the process's buffer, so the pieces are collected; a line may arrive
            // split over two rounds.
            out += p.readAllStandardOutput();
            up = verbose ? out.count('\n') >= 2 : window_shown();
        }
        // A failure here leaves the test with the program possibly still running; the QProcess
        // destructor then kills it.
        ASSERT_TRUE(up) << "verbose " << verbose;
        p.terminate();
        p.waitForFinished(10000);
        // Output written between the last round and the exit is picked up too, so a late line also
        // breaks the quiet case.
        out += p.readAllStandardOutput();
        // The newline after the last line would give an empty extra entry; skipping empty parts
        // turns "a\nb\n" into two lines.
        const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        if (!verbose) {
            EXPECT_TRUE(lines.isEmpty()) << out.toStdString();
            continue;
        }
        // Guards the indexing of the first two lines below.
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(
            QRegularExpression("^\\.\\.\\.Number of Available Processors: \\d+\\.$").match(lines[0]).hasMatch());
        EXPECT_TRUE(QRegularExpression("^\\.\\.\\.Maximum Number of Threads: \\d+\\.$").match(lines[1]).hasMatch());
    }
}
