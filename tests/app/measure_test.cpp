// Measuring in the window: the paced search, its stop question, the probe and the table.
#include "app/rectify_progress_dialog.h"
#include "app/run_worker.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "table/rectify_table.h"
#include "view/view_geometry.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <memory>
#include "gui/help_window.h"

class measure_test : public window_test {
protected:
    void SetUp() override
    {
        window_test::SetUp();
        window->settings()->item(setting::control_point_count).setValue(12);
        ASSERT_TRUE(window->load_image_pair(sample("left.jpg"), sample("right.jpg")));
    }
    bool wait_for_search_end(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return !window->measurer().worker(); }, ms);
    }
    int count_status(int status) const
    {
        int n = 0;
        for (int i = 0; i < window->points().count(); ++i) n += window->points().point(i)->match_status == status;
        return n;
    }
    // Starts the search and holds it after the first point done (the points are searched on
    // all cores in any order; the worker starts once the event loop runs), so that what comes
    // next finds it in the middle however fast the machine is; false when it did not get there.
    bool start_held_search()
    {
        window->form().action_rectify_generate_control_points->trigger();
        run_worker* search = window->measurer().worker();
        if (!search) return false;
        auto first = std::make_shared<std::atomic<bool>>(true);
        QObject::connect(
            search, &run_worker::pointSearched, search,
            [search, first](int, const control_point&, bool) {
                if (first->exchange(false)) search->set_paused(true);
            },
            Qt::DirectConnection);
        return QTest::qWaitFor([this] { return count_status(control_point::NotSearched) < window->points().count(); },
                               10000);
    }
};

TEST_F(measure_test, a_full_search_matches_every_point_and_fills_the_table)
{
    testing::internal::CaptureStdout();
    window->form().action_rectify_generate_control_points->trigger();
    EXPECT_TRUE(window->search_running()) << "the search should be running";
    // The points are searched on the worker, not on the window's thread.
    std::atomic<int> on_window_thread{0}, searched{0};
    QThread* const window_thread = window->thread();
    QObject::connect(
        window->measurer().worker(), &run_worker::pointSearched, window->measurer().worker(),
        [&, window_thread](int, const control_point&, bool) {
            ++searched;
            on_window_thread += QThread::currentThread() == window_thread;
        },
        Qt::DirectConnection);
    for (QAction* a : window->commands()) EXPECT_FALSE(a->isEnabled()) << "enabled during the search";
    ASSERT_TRUE(wait_for_search_end());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>> Grid Interval="), std::string::npos);
    const int total = window->points().count();
    ASSERT_GE(total, 12);
    EXPECT_EQ(searched, total);
    EXPECT_EQ(on_window_thread, 0) << "points were searched on the window's thread";
    EXPECT_EQ(count_status(control_point::NotSearched), 0) << "a tag was left unsearched";
    EXPECT_GT(count_status(control_point::Matched), total / 2);
    // Every point was counted, then the estimate followed on the worker.
    const rectify_progress_dialog* progress = window->measurer().progress();
    EXPECT_EQ(progress->progress_bar->maximum(), total - 1);
    EXPECT_EQ(progress->progress_bar->value(), total - 1) << "a point searched was not counted";
    EXPECT_EQ(progress->loading_frame_label->text(), QString("Estimating the Rectification..."));
    EXPECT_TRUE(progress->progress_stop_button->isEnabled()) << "the estimate cannot be stopped";
    EXPECT_FALSE(window->measurer().progress()->isVisible());
    EXPECT_TRUE(window->form().action_rectify_all_rectification->isEnabled()) << "actions come back after the search";

    // The table lists every point as the search left it, whether or not the rectification that
    // follows succeeded; its last five columns hold the residuals of the matched points when
    // there is a rectification, and are empty otherwise.
    rectify_table* table = window->table();
    ASSERT_EQ(table->rowCount(), total);
    const bool rectified = window->points().rectified();
    for (int row = 0; row < total; ++row) {
        const control_point* point = window->points().point(row);
        EXPECT_EQ(table->item(row, 0)->text(), QString::number(row + 1));
        EXPECT_EQ(table->item(row, 5)->text(), point->status_text()) << "row " << row;
        EXPECT_EQ(table->item(row, 6)->text(), point->used ? "Used" : "Removed");
        const bool matched =
            point->match_status == control_point::Matched || point->match_status == control_point::Outlier;
        // Every point compared shows its correlation, whether the estimate used it or not.
        const bool compared = matched || point->match_status == control_point::LowCorrelation;
        EXPECT_EQ(table->item(row, 7)->text(), compared ? QString::asprintf("%.2f", point->correlation) : "---")
            << "row " << row;
        for (int c = 9; c < 13; ++c)
            EXPECT_EQ(table->item(row, c)->text() == "---", !(rectified && (point->used || matched)))
                << "row " << row << " column " << c;
        // Whether the fundamental matrix fits a point: said only of the points the last estimate
        // was made from, in words that do not call a used point an outlier.
        const QString fit = !(rectified && point->used) ? "---" : point->outlier ? "Left out" : "Fits";
        EXPECT_EQ(table->item(row, 8)->text(), fit) << "row " << row;
    }
    // A click highlights, a click on Used takes the point out, a row outside does nothing.
    table->rectifyCellClicked(0, 2);
    EXPECT_TRUE(window->points().point(0)->reselected);
    const bool used = window->points().point(0)->used;
    table->rectifyCellClicked(0, table->used_column);
    EXPECT_NE(window->points().point(0)->used, used);
    // The estimate after the click runs on the worker, and the points wait for it.
    EXPECT_TRUE(window->search_running()) << "the estimate after a Used click ran on the window's thread";
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_NE(window->points().point(0)->used, used) << "the estimate undid the click";
    table->rectifyCellClicked(total, 2);
    table->rectifyCellClicked(-1, 2);
    // A double click centres the view on the point's left point.
    table->rectifyCellDblClicked(total - 1, 1);
    const control_point* last = window->points().point(total - 1);
    EXPECT_NEAR(window->viewer().geometry().left_pane.centre_x, last->left_x + 0.5, 1.0);
}

TEST_F(measure_test, the_table_follows_the_search_point_by_point_one_line_a_row)
{
    window->settings()->item(setting::control_point_count).setValue(60);
    // The first point searched holds the rest, so the table is looked at in the middle.
    ASSERT_TRUE(start_held_search());
    run_worker* search = window->measurer().worker();
    rectify_table* table = window->table();
    const auto searched_row = [&] {
        for (int i = 0; i < window->points().count(); ++i)
            if (window->points().point(i)->match_status != control_point::NotSearched) return i;
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched_row() >= 0; }, 10000));
    const int row = searched_row();
    ASSERT_TRUE(window->search_running());
    ASSERT_LT(row, table->rowCount());
    EXPECT_EQ(table->item(row, 5)->text(), window->points().point(row)->status_text())
        << "the table lags the marks during the search";
    search->set_paused(false);
    ASSERT_TRUE(wait_for_search_end());
    // Every row is one line, whatever its words ("Not Searched" among them).
    const int line = table->fontMetrics().height();
    for (int r = 0; r < table->rowCount(); ++r) ASSERT_LT(table->rowHeight(r), 2 * line) << "row " << r;
}

TEST_F(measure_test, stop_question_no_goes_on_and_yes_keeps_what_was_found)
{
    int asked = 0;
    QMessageBox::StandardButton answer = QMessageBox::No;
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        // The estimate after a complete search of a few points may report its own trouble.
        if (r.icon != QMessageBox::Question) return QMessageBox::Ok;
        EXPECT_EQ(r.text, "Do you want to stop matching?");
        EXPECT_EQ(r.defaultButton, QMessageBox::No);
        ++asked;
        return answer;
    });
    // More points than the search has threads: the held ones are still to come at the stop.
    window->settings()->item(setting::control_point_count).setValue(60);
    ASSERT_TRUE(start_held_search());
    QTest::mouseClick(window->measurer().progress()->progress_stop_button, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(count_status(control_point::NotSearched), 0) << "No must not lose a tag";

    answer = QMessageBox::Yes;
    ASSERT_TRUE(start_held_search());
    QTest::mouseClick(window->measurer().progress()->progress_stop_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_GT(count_status(control_point::NotSearched), 0) << "the search should have ended early";
    EXPECT_LT(count_status(control_point::NotSearched), window->points().count()) << "what was found is kept";
    EXPECT_FALSE(window->points().rectified()) << "no estimate after a stop";
}

TEST_F(measure_test, the_stop_question_open_while_the_search_ends_does_not_freeze_the_window)
{
    // A real message box runs its own event loop; the search's end arrives in it when the stop
    // button is pressed just as the last point is done.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        int asked = 0;
        dialogs::set_message_answerer([&](const dialogs::message_request& r) {
            if (r.icon != QMessageBox::Question) return QMessageBox::Ok;
            ++asked;
            // The question stays open until the search's end has arrived in its event loop.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->measurer().worker(); }, 10000))
                << "the search's end never arrived while the question was open";
            return answer;
        });
        window->form().action_rectify_generate_control_points->trigger();
        ASSERT_TRUE(window->measurer().worker());
        // Points are searched on all cores in no fixed order: the stop is pressed as the last
        // of them arrives.
        int arrived = 0;
        QObject::connect(
            window->measurer().worker(), &run_worker::pointSearched, window.get(),
            [&](int, const control_point&, bool) {
                if (++arrived == window->points().count())
                    QTest::mouseClick(window->measurer().progress()->progress_stop_button, Qt::LeftButton);
            },
            Qt::QueuedConnection);
        const bool ended = wait_for_search_end(30000);
        ASSERT_TRUE(ended) << "answer " << answer;
        EXPECT_EQ(asked, 1) << "answer " << answer;
        EXPECT_EQ(count_status(control_point::NotSearched), 0) << "every tag was searched before the question";
        EXPECT_TRUE(window->form().action_rectify_all_rectification->isEnabled()) << "the commands come back";
    }
}

TEST_F(measure_test, a_new_measurement_or_closing_the_window_ends_a_running_search)
{
    window->settings()->item(setting::control_point_count).setValue(200);
    window->form().action_rectify_generate_control_points->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return count_status(control_point::NotSearched) < window->points().count(); }, 10000))
        << "the search never started";
    window->measure_control_points(false);  // replaces the running search
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(count_status(control_point::NotSearched), 0);

    window->form().action_rectify_generate_control_points->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return count_status(control_point::NotSearched) < window->points().count(); }, 10000))
        << "the search never started";
    const QPointer<run_worker> worker = window->measurer().worker();
    ASSERT_TRUE(worker);
    window->close();
    window.reset();  // must neither hang nor crash
    EXPECT_TRUE(worker.isNull()) << "the search's worker outlived the window";
}

TEST_F(measure_test, closing_the_window_at_any_moment_of_a_search_ends_cleanly)
{
    // Closed before the grid is laid out, then after more and more points were searched.
    for (int run = 0; run < 20; ++run) {
        if (run > 0) {
            open_window();
            window->settings()->item(setting::control_point_count).setValue(200);
            ASSERT_TRUE(window->load_image_pair(sample("left.jpg"), sample("right.jpg")));
        }
        window->settings()->item(setting::control_point_count).setValue(200);
        window->form().action_rectify_generate_control_points->trigger();
        const QPointer<run_worker> worker = window->measurer().worker();
        ASSERT_TRUE(worker);
        const int searched = run * 10;
        const auto searched_enough = [&] {
            return window->points().count() - count_status(control_point::NotSearched) >=
                   std::min(searched, window->points().count());
        };
        if (searched > 0) {
            ASSERT_TRUE(QTest::qWaitFor(searched_enough, 30000)) << "run " << run;
        }
        window->close();
        window.reset();  // must neither hang nor crash
        EXPECT_TRUE(worker.isNull()) << "run " << run << ": the search's worker outlived the window";
    }
}

TEST_F(measure_test, during_a_search_a_drop_and_table_clicks_are_refused_and_other_queued_calls_kept)
{
    window->settings()->item(setting::control_point_count).setValue(200);
    window->form().action_rectify_generate_control_points->trigger();
    ASSERT_TRUE(window->measurer().worker());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString(EPILUNE_FIXTURES) + "/../data/aloe/aloeL.jpg"),
                  QUrl::fromLocalFile(QString(EPILUNE_FIXTURES) + "/../data/aloe/aloeR.jpg")});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(window.get())->event(&drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 5000)) << "no word on the refused drop";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("being matched")) << messages[0].text.toStdString();
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(window->pair().planes()[0].cols, 612) << "the pair shown stays";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->points().count() > 0; }, 10000)) << "no grid laid out";
    const bool used = window->points().point(0)->used;
    window->table()->rectifyCellClicked(0, window->table()->used_column);
    window->table()->rectifyCellDblClicked(0, window->table()->used_column);
    EXPECT_EQ(window->points().point(0)->used, used) << "no edit while the tags are searched";

    // A new search replaces the running one; what else was queued to the window still runs.
    bool queued_call_ran = false;
    QMetaObject::invokeMethod(
        window.get(), [&] { queued_call_ran = true; }, Qt::QueuedConnection);
    window->measure_control_points(false);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_TRUE(queued_call_ran);
    EXPECT_EQ(count_status(control_point::NotSearched), 0);
}

TEST_F(measure_test, probe_matches_one_clicked_spot_and_prints_it)
{
    window->form().action_rectify_hit_and_match->trigger();
    EXPECT_EQ(window->pointer_mode(), 1);
    int sx = 0, sy = 0;
    window->viewer().geometry().left_pane.image_to_screen(300, 250, &sx, &sy);
    // The program writes its traces with --verbose; here they are kept.
    static std::string out;
    out.clear();
    set_trace_sink([](const QString& line) { out += line.toStdString() + "\n"; });
    QTest::mouseClick(window->pane(pane_left), Qt::LeftButton, Qt::NoModifier,
                      QPoint(sx, window->pane(pane_left)->height() - sy));
    set_trace_sink(nullptr);
    EXPECT_NE(out.find("Matched L("), std::string::npos) << out;
    EXPECT_NE(out.find(" - >R("), std::string::npos) << out;
    EXPECT_EQ(window->points().count(), 1);
    EXPECT_EQ(window->table()->rowCount(), 1);
    EXPECT_EQ(window->pointer_mode(), 0) << "one press consumes the mode";
    EXPECT_EQ(window->view_mode(), 1) << "a probe does not toggle the view";
}

namespace {

// Every text a user reads in widget and its visible children: titles, labels, buttons,
// menus and their entries, tabs, list entries, table headers and cells.
QStringList visible_texts(QWidget* widget)
{
    QStringList texts;
    auto add = [&texts](const QString& text) {
        if (!text.trimmed().isEmpty()) texts << text;
    };
    add(widget->windowTitle());
    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget);
    for (QWidget* w : all) {
        if (w != widget && !w->isVisibleTo(widget) && !qobject_cast<QMenu*>(w)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text());
        if (auto* dock = qobject_cast<QDockWidget*>(w)) add(dock->windowTitle());
        if (auto* bar = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i) add(bar->tabText(i));
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i) add(box->itemText(i));
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            add(menu->title());
            for (QAction* a : menu->actions()) add(a->text());
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* m = view->model();
            if (!m) continue;
            for (int c = 0; c < m->columnCount(); ++c) add(m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < std::min(m->rowCount(), 50); ++r)
                for (int c = 0; c < m->columnCount(); ++c) add(m->index(r, c).data().toString());
        }
    }
    if (auto* window = qobject_cast<QMainWindow*>(widget))
        for (QAction* a : window->menuBar()->actions()) add(a->text());
    return texts;
}

// Texts a translation leaves as they are: figures, file names, the product's name, "OK".
bool same_in_every_language(const QString& text)
{
    static const QRegularExpression no_words("^[^A-Za-z]*$");
    static const QRegularExpression file_name("^[\\w./-]+\\.(jpg|png|JPG)$");
    static const QRegularExpression japanese_letters("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]");
    // The file list's dates follow the system's locale, its folders the user's names.
    static const QRegularExpression date("^\\d+ \\w+ \\d{4} \\d+:\\d+:\\d+$");
    return no_words.match(text).hasMatch() || file_name.match(text).hasMatch() ||
           japanese_letters.match(text).hasMatch() || date.match(text).hasMatch() || text.contains("Epilune") ||
           text == "OK" || text == "ID" || text == QDir::home().dirName() || text.startsWith("/");
}

}  // namespace

TEST_F(measure_test, in_japanese_no_text_of_the_window_its_dialogs_and_questions_is_the_english_one)
{
    // One pass per language: the window with a measured pair, the progress dialog and the stop
    // question of a search, the options dialog, the open dialog (captions through the seam, the
    // real dialog's own words), the help viewer.
    auto walk = [this](QStringList* texts) {
        window->form().action_rectify_generate_control_points->trigger();
        dialogs::set_message_answerer([&](const dialogs::message_request& r) {
            *texts << r.text;
            return QMessageBox::Yes;
        });
        *texts << visible_texts(window->measurer().progress());
        QTest::mouseClick(window->measurer().progress()->progress_stop_button, Qt::LeftButton);
        EXPECT_TRUE(wait_for_search_end());
        window->table()->rectifyCellClicked(0, 2);  // table edits are allowed again
        *texts << visible_texts(window.get());
        for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) *texts << visible_texts(menu);

        dialogs::set_dialog_answerer([texts](QDialog& d) {
            *texts << visible_texts(&d);
            return int(QDialog::Rejected);
        });
        window->form().action_file_properties->trigger();

        // The real open dialog of the window, closed as soon as its words are read.
        dialogs::set_file_answerer({});
        when_dialog_opens([texts](QWidget* dialog) {
            *texts << visible_texts(dialog);
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        window->select_image_pair();
        window->form().action_help_help->trigger();
        *texts << visible_texts(window->help());
        window->help()->close();
        ASSERT_TRUE(window->load_image_pair(sample("left.jpg"), sample("right.jpg")));
    };
    QStringList english, japanese;
    walk(&english);
    ASSERT_TRUE(english.contains("Do you want to stop matching?")) << "the walk missed the stop question";
    ASSERT_TRUE(english.contains("Contents")) << "the walk missed the help viewer";
    ASSERT_TRUE(english.contains("Look in:")) << "the walk missed the file dialog";
    ASSERT_TRUE(english.contains("Files")) << "the walk missed the options dialog";

    window->settings()->item(setting::language).setValue(setting::language_japanese);
    window->apply_menu_texts();
    window->apply_dock_titles_and_fonts();
    window->table()->fill_table();
    window->refresh_status_labels();
    walk(&japanese);
    window->settings()->item(setting::language).setValue(setting::language_english);
    window->apply_menu_texts();

    QStringList left_english;
    for (const QString& text : japanese)
        if (english.contains(text) && !same_in_every_language(text) && !left_english.contains(text))
            left_english << text;
    EXPECT_TRUE(left_english.isEmpty()) << "still English in Japanese: " << left_english.join(" | ").toStdString();
    EXPECT_GT(japanese.size(), 100) << "the walk saw too little";
}

TEST_F(measure_test, the_options_show_words_every_tab_fits_and_command_buttons_spring_back)
{
    QStringList entries;
    bool tabs_fit = false;
    dialogs::set_dialog_answerer([&](QDialog& d) {
        for (QComboBox* box : d.findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
        d.show();
        auto* tabs = d.findChild<QTabWidget*>("option_tabs");
        if (tabs) {
            QTabBar* bar = tabs->tabBar();
            tabs_fit = bar->tabRect(bar->count() - 1).right() <= bar->width() && !tabs->usesScrollButtons();
        }
        return int(QDialog::Accepted);
    });
    window->form().action_file_properties->trigger();
    EXPECT_TRUE(tabs_fit) << "the last tab (Files) is out of view";
    for (const char* word : {"English", "Linear", "RANSAC", "Least squares (Dubois)"})
        EXPECT_TRUE(entries.contains(word)) << word;
    for (const QString& entry : entries)
        EXPECT_FALSE(entry.contains(QRegularExpression("^\\d+ - "))) << "a code shows: " << entry.toStdString();
    for (QToolButton* button : window->form().mainToolBar->findChildren<QToolButton*>())
        EXPECT_FALSE(button->isChecked()) << button->defaultAction()->objectName().toStdString() << " stays pressed";
}

TEST_F(measure_test, a_large_table_fills_its_first_rows_at_once_and_the_rest_over_the_next_turns)
{
    // Points of a large search, each with a left position of its own, so that a row filled
    // from the wrong point shows.
    const int count = 2 * rectify_table::rows_at_once + 37;
    control_points& points = window->points();
    points.resize(count);
    for (int i = 0; i < count; ++i) {
        points.point(i)->left_x = 3 * i + 1;
        points.point(i)->match_status = i % 2 ? control_point::Matched : control_point::NoTexture;
    }
    rectify_table* table = window->table();
    table->refresh_table();
    ASSERT_EQ(table->rowCount(), count);
    ASSERT_TRUE(table->filling());
    EXPECT_NE(table->item(rectify_table::rows_at_once - 1, 1), nullptr) << "the first rows wait";
    EXPECT_EQ(table->item(count - 1, 1), nullptr) << "every row was filled at once";
    // A point that changes before its row is filled shows as it is then; one whose row is
    // filled shows once its row is refreshed.
    points.point(count - 1)->left_x = 99999;
    table->refresh_row(count - 1);
    points.point(0)->left_x = 77777;
    table->refresh_row(0);
    while (table->filling()) QCoreApplication::processEvents();
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(table->item(i, 1), nullptr) << "row " << i;
        ASSERT_EQ(table->item(i, 1)->text(), QString::number(points.point(i)->left_x)) << "row " << i;
        ASSERT_EQ(table->item(i, 5)->text(), points.point(i)->status_text()) << "row " << i;
    }

    // Fewer points before the last rows are filled: the table has their rows, every one filled.
    table->refresh_table();
    ASSERT_TRUE(table->filling());
    points.resize(3);
    table->refresh_table();
    EXPECT_FALSE(table->filling());
    QCoreApplication::processEvents();
    ASSERT_EQ(table->rowCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table->item(i, 1)->text(), QString::number(points.point(i)->left_x));
}
