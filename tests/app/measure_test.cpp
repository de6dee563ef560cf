// Measuring in the window: the paced search, its stop question, the probe and the table.
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "measure/gui/rectify_progress_dialog.h"
#include "measure/gui/rectify_search_thread.h"
#include "support/zevq_fringe_tag.h"
#include "support/zevq_properties.h"
#include "support/zevq_screen_para.h"
#include "table/rectify_table.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

class measure_test : public window_test {
protected:
    void SetUp() override
    {
        window_test::SetUp();
        window->properties->item(env::control_point_count).setValue(12);
        ASSERT_TRUE(window->load_image_pair(sample("left.jpg"), sample("right.jpg")));
    }
    bool wait_for_search_end(int ms = 60000) { return QTest::qWaitFor([this] { return !window->search_thread; }, ms); }
    int count_status(int status) const
    {
        int n = 0;
        for (int i = 0; i < window->tags->getTags(); ++i) n += window->tags->getNthTag(i)->matchStatus == status;
        return n;
    }
};

TEST_F(measure_test, a_full_search_matches_every_tag_and_fills_the_table)
{
    testing::internal::CaptureStdout();
    window->ui->action_rectify_generate_control_points->trigger();
    EXPECT_TRUE(window->search_running() || window->search_thread) << "the search should be running";
    for (QAction* a : window->managed_actions) EXPECT_FALSE(a->isEnabled()) << "enabled during the search";
    ASSERT_TRUE(wait_for_search_end());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>> Grid Interval="), std::string::npos);
    const int total = window->tags->getTags();
    ASSERT_GE(total, 12);
    EXPECT_EQ(count_status(1), 0) << "a tag was left unsearched";
    EXPECT_GT(count_status(4), total / 2);
    EXPECT_EQ(window->progress_dialog->loading_frame_label->text(), QString("Matched %1/%1 Tags").arg(total));
    EXPECT_FALSE(window->progress_dialog->isVisible());
    EXPECT_TRUE(window->ui->action_rectify_all_rectification->isEnabled()) << "actions come back after the search";

    // The table lists every tag as the search left it, whether or not the rectification that
    // follows succeeded; its last five columns hold the residuals of the matched points when
    // there is a rectification, and are empty otherwise.
    rectify_table* table = window->point_table;
    ASSERT_EQ(table->rowCount(), total);
    const bool rectified = window->tags->rectifyState == 3;
    for (int row = 0; row < total; ++row) {
        const zevq_FringeTag* tag = window->tags->getNthTag(row);
        EXPECT_EQ(table->item(row, 0)->text(), QString::number(row + 1));
        EXPECT_EQ(table->item(row, 5)->text(), tag->getMatchStatusString()) << "row " << row;
        EXPECT_EQ(table->item(row, 6)->text(), tag->used ? "Used" : "Removed");
        EXPECT_EQ(table->item(row, 7)->text(), tag->used ? QString::asprintf("%.2f", tag->correlation) : "---");
        const bool matched = tag->matchStatus == 4 || tag->matchStatus == 5;
        for (int c = 8; c < 13; ++c)
            EXPECT_EQ(table->item(row, c)->text() == "---", !(rectified && (tag->used || matched)))
                << "row " << row << " column " << c;
    }
    // A click highlights, a click on Used takes the point out, a row outside does nothing.
    table->rectifyCellClicked(0, 2);
    EXPECT_TRUE(window->tags->getNthTag(0)->reselected);
    const bool used = window->tags->getNthTag(0)->used;
    table->rectifyCellClicked(0, table->used_column);
    EXPECT_NE(window->tags->getNthTag(0)->used, used);
    table->rectifyCellClicked(total, 2);
    table->rectifyCellClicked(-1, 2);
    // A double click centres the view on the tag's left point.
    table->rectifyCellDblClicked(total - 1, 1);
    const zevq_FringeTag* last = window->tags->getNthTag(total - 1);
    EXPECT_NEAR(window->screen_para->leftPane.centreX, last->leftX + 0.5, 1.0);
}

TEST_F(measure_test, stop_question_no_goes_on_and_yes_keeps_what_was_found)
{
    int asked = 0;
    QMessageBox::StandardButton answer = QMessageBox::No;
    zevq_dialogs::set_message_answerer([&](const zevq_dialogs::message_request& r) {
        // The estimate after a complete search of a few points may report its own trouble.
        if (r.icon != QMessageBox::Question) return QMessageBox::Ok;
        EXPECT_EQ(r.text, "Do you want to stop matching?");
        EXPECT_EQ(r.defaultButton, QMessageBox::No);
        ++asked;
        return answer;
    });
    window->ui->action_rectify_generate_control_points->trigger();
    QTest::mouseClick(window->progress_dialog->progress_stop_button, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(count_status(1), 0) << "No must not lose a tag";

    answer = QMessageBox::Yes;
    window->properties->item(env::control_point_count).setValue(60);
    window->ui->action_rectify_generate_control_points->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return count_status(1) < window->tags->getTags(); }, 10000));
    QTest::mouseClick(window->progress_dialog->progress_stop_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_GT(count_status(1), 0) << "the search should have ended early";
    EXPECT_LT(count_status(1), window->tags->getTags()) << "what was found is kept";
    EXPECT_EQ(window->tags->rectifyState, 0) << "no estimate after a stop";
}

TEST_F(measure_test, the_stop_question_open_while_the_search_ends_does_not_freeze_the_window)
{
    // A real message box runs its own event loop; the search's end arrives in it when the stop
    // button is pressed just as the last tag is done.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        int asked = 0;
        zevq_dialogs::set_message_answerer([&](const zevq_dialogs::message_request& r) {
            if (r.icon != QMessageBox::Question) return QMessageBox::Ok;
            ++asked;
            QTest::qWait(400);
            return answer;
        });
        testing::internal::CaptureStdout();
        window->ui->action_rectify_generate_control_points->trigger();
        ASSERT_TRUE(window->search_thread);
        const int last = window->tags->getTags() - 1;
        QObject::connect(
            window->search_thread, &rectify_search_thread::searchNextTag, window.get(),
            [&](int index) {
                if (index == last) QTest::mouseClick(window->progress_dialog->progress_stop_button, Qt::LeftButton);
            },
            Qt::QueuedConnection);
        const bool ended = wait_for_search_end(30000);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended) << "answer " << answer;
        EXPECT_EQ(asked, 1) << "answer " << answer;
        EXPECT_EQ(count_status(1), 0) << "every tag was searched before the question";
        EXPECT_TRUE(window->ui->action_rectify_all_rectification->isEnabled()) << "the commands come back";
    }
}

TEST_F(measure_test, a_new_measurement_or_closing_the_window_ends_a_running_search)
{
    window->properties->item(env::control_point_count).setValue(200);
    window->ui->action_rectify_generate_control_points->trigger();
    QTest::qWait(20);
    window->measure_control_points(false);  // replaces the running search
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(count_status(1), 0);

    window->ui->action_rectify_generate_control_points->trigger();
    QTest::qWait(20);
    window->close();
    window.reset();  // must neither hang nor crash, and leave no thread behind
    SUCCEED();
}

TEST_F(measure_test, closing_the_window_at_any_moment_of_a_search_ends_cleanly)
{
    for (int run = 0; run < 20; ++run) {
        if (run > 0) {
            open_window();
            window->properties->item(env::control_point_count).setValue(200);
            ASSERT_TRUE(window->load_image_pair(sample("left.jpg"), sample("right.jpg")));
        }
        window->properties->item(env::control_point_count).setValue(200);
        window->ui->action_rectify_generate_control_points->trigger();
        QTest::qWait(run * 7 % 60);  // from the first tag to well into the search
        window->close();
        window.reset();
    }
    SUCCEED() << "no hang, no crash, no thread left behind";
}

TEST_F(measure_test, during_a_search_a_drop_and_table_clicks_are_refused_and_other_queued_calls_kept)
{
    window->properties->item(env::control_point_count).setValue(200);
    window->ui->action_rectify_generate_control_points->trigger();
    ASSERT_TRUE(window->search_thread);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString(EPILUNE_FIXTURES) + "/../data/aloe/aloeL.jpg"),
                  QUrl::fromLocalFile(QString(EPILUNE_FIXTURES) + "/../data/aloe/aloeR.jpg")});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(window.get())->event(&drop);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("being matched")) << messages[0].text.toStdString();
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(window->loaded_planes[0].cols, 612) << "the pair shown stays";
    const bool used = window->tags->getNthTag(0)->used;
    window->point_table->rectifyCellClicked(0, window->point_table->used_column);
    window->point_table->rectifyCellDblClicked(0, window->point_table->used_column);
    EXPECT_EQ(window->tags->getNthTag(0)->used, used) << "no edit while the tags are searched";

    // A new search replaces the running one; what else was queued to the window still runs.
    bool queued_call_ran = false;
    QMetaObject::invokeMethod(window.get(), [&] { queued_call_ran = true; }, Qt::QueuedConnection);
    window->measure_control_points(false);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_TRUE(queued_call_ran);
    EXPECT_EQ(count_status(1), 0);
}

TEST_F(measure_test, probe_matches_one_clicked_spot_and_prints_it)
{
    window->ui->action_rectify_hit_and_match->trigger();
    EXPECT_EQ(window->pointer_mode, 1);
    int sx = 0, sy = 0;
    window->screen_para->leftPane.texToScreenCoo(300, 250, &sx, &sy);
    testing::internal::CaptureStdout();
    QTest::mouseClick(window->panes[0], Qt::LeftButton, Qt::NoModifier, QPoint(sx, window->panes[0]->height() - sy));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Matched L("), std::string::npos) << out;
    EXPECT_NE(out.find(" - >R("), std::string::npos) << out;
    EXPECT_EQ(window->tags->getTags(), 1);
    EXPECT_EQ(window->point_table->rowCount(), 1);
    EXPECT_EQ(window->pointer_mode, 0) << "one press consumes the mode";
    EXPECT_EQ(window->view_mode(), 1) << "a probe does not toggle the view";
}
