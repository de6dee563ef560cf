// Rectifying in the window: the whole command, the views, saving and the failure messages.
#include "../common/level_pair_points.h"
#include "../common/stereo_fixtures.h"
#include "app/convert_dialog.h"
#include "app/elided_label.h"
#include "app/preview_dialog.h"
#include "app/rectify_controller.h"
#include "app/rectify_dock.h"
#include "app/rectify_progress_dialog.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidgetItem>
#include <QTimer>
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The quality label's figures recomputed from the point set and its homographies: points matched,
// used and in all, the median and largest |row difference| of the used points after
// rectification.
QString expected_quality(const control_points& points)
{
    // Index 0 is the left side and 1 the right. Both homographies must exist before the figures
    // mean anything; without either one the text returned matches no real label, so a caller's
    // comparison fails visibly.
    cv::Matx33d H[2];
    if (!points.homography(0, &H[0]) || !points.homography(1, &H[1])) return "no rectification";
    // Gives the row a point lands on after rectification: the second line of the homography
    // applied to (x, y, 1), divided by the third line applied to the same vector. With the
    // identity matrix the divisor is 1 and the result is simply y. Without the division, a
    // homography with a perspective part would give wrong rows.
    auto row_of = [&H](int side, double x, double y) {
        return (H[side](1, 0) * x + H[side](1, 1) * y + H[side](1, 2)) /
               (H[side](2, 0) * x + H[side](2, 1) * y + H[side](2, 2));
    };
    int matched = 0;
    std::vector<double> rows;
    for (int i = 0; i < points.count(); ++i) {
        const control_point* t = points.point(i);
        // An outlier did find a partner and was only rejected afterwards, so it counts as matched
        // though not as used. The comparison yields a bool, which adds 0 or 1.
        matched += t->match_status == control_point::Matched || t->match_status == control_point::Outlier;
        // Only the right position has a refined version; the left one is taken as it stands.
        // Falling back to the unrefined right position keeps points without sub-pixel data in the
        // sum.
        const double rx = t->sub_pixel ? t->sub_right_x : t->right_x, ry = t->sub_pixel ? t->sub_right_y : t->right_y;
        if (t->used) rows.push_back(std::fabs(row_of(1, rx, ry) - row_of(0, t->left_x, t->left_y)));
    }
    // The order serves both figures: the middle gives the median and the last element the largest
    // difference.
    std::sort(rows.begin(), rows.end());
    const size_t n = rows.size();
    // An even count takes the mean of the two middle values. For example 0.1, 0.2, 0.4, 0.9 has n
    // = 4, so the median is (0.2 + 0.4) / 2 = 0.30 and the largest is 0.90. At least one used
    // point is required, which a completed rectification provides.
    const double median = n % 2 ? rows[n / 2] : (rows[n / 2 - 1] + rows[n / 2]) / 2;
    return QString::asprintf("%d used of %d matched (%d points), residual %.2f / %.2f px", int(n), matched,
                             points.count(), median, rows.back());
}

}  // namespace

// Adds the path of the aloe photos and a way to wait for the worker to the common window fixture,
// whose window, temporary folder and list of recorded messages the tests share.
class rectify_window_test : public window_test {
protected:
    // Points into the common data folder, so a test that writes files beside its photos first
    // copies them into its own folder.
    QString aloe(const char* name) const { return QString(EPILUNE_FIXTURES) + "/../data/aloe/" + name; }
    // Returns true as soon as the measurer has no worker, at once if none is running, and false
    // after 120000 ms, two minutes. The wait keeps processing events, so results and messages
    // delivered to the window's thread are handled meanwhile. Saving and making the images are
    // waited for in the same way as the search.
    bool wait_for_search_end()
    {
        return QTest::qWaitFor([this] { return !window->measurer().worker(); }, 120000);
    }
};

// Follows one pair through the whole command: search, estimate, the two views, three kinds of
// answer to the save dialog, the anaglyph, and finally a comparison with the batch program. The
// later steps rely on the files and points left by the earlier ones, so their order matters.
TEST_F(rectify_window_test, stereo_rectification_shows_the_pair_and_saves_it)
{
    // Copies, so that the files written beside them stay in the test's folder.
    QFile::copy(aloe("aloeL.jpg"), dir.filePath("aloeL.jpg"));
    QFile::copy(aloe("aloeR.jpg"), dir.filePath("aloeR.jpg"));
    window->settings()->item(setting::control_point_count).setValue(80);
    // The right photo is passed first here, yet the names proposed below are aloeR_rectified.jpg
    // for the right image and aloeL_anaglyph.jpg for the left one. The order of the arguments
    // therefore must not decide which photo is the left.
    ASSERT_TRUE(window->load_image_pair(dir.filePath("aloeR.jpg"), dir.filePath("aloeL.jpg")));
    // The capture has to last until the worker ends, because the progress lines are printed while
    // the command runs and not when it is triggered.
    testing::internal::CaptureStdout();
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>> Iteration  0:"), std::string::npos);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    // Mode 2 is the rectified view and mode 1 the loaded one; the command is expected to switch to
    // the result by itself.
    EXPECT_EQ(window->view_mode(), 2);
    EXPECT_TRUE(window->rectified_ready());
    EXPECT_TRUE(window->viewer().check_line_shown());
    EXPECT_TRUE(window->form().action_file_save_image_pair->isEnabled());
    EXPECT_TRUE(window->form().action_view_rectified_images->isChecked());
    // Compares pointers, not samples: when only the right image is warped, the rectified left
    // image is the loaded planes themselves and no copy of them.
    EXPECT_EQ(window->pair().rectified_left(), window->pair().planes()) << "the left image must stay as it was";
    // Reads as an implication: if the first point is used, its cell in column 8 must hold a figure
    // instead of the dashes. A point that is not used passes with either text.
    EXPECT_EQ(window->table()->item(0, 8)->text() != "---" || !window->points().point(0)->used, true);
    EXPECT_EQ(window->findChild<QDockWidget*>("points_dock")->toggleViewAction()->text(), "Control Points")
        << "the Control menu names the dock without its figures";

    // A click on a pane toggles the loaded and the rectified view; the click that only gives
    // the pane the keys changes nothing.
    window->activateWindow();
    // The focus is put on the left pane first, so that the first click on the right pane is one
    // that merely moves the focus. If the right pane already had it, that click would toggle the
    // view and the check on mode 2 would fail.
    window->pane(pane_left)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pane(pane_left)->hasFocus(); }, 5000));
    QTest::mouseClick(window->pane(pane_right), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(window->pane(pane_right)->hasFocus());
    EXPECT_EQ(window->view_mode(), 2) << "the focusing click toggled the view";
    QTest::mouseClick(window->pane(pane_right), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(window->view_mode(), 1);
    window->form().action_view_rectified_images->trigger();
    EXPECT_EQ(window->view_mode(), 2);

    // Saving: the proposed name, a refusal to overwrite a source photo, a cancel, a real write.
    QStringList proposals;
    // One answer is taken for each dialog, in this order: the loaded right photo, which is
    // refused; an empty name, which stands for a cancel; right.png for the rectified image; and
    // ana.png for the anaglyph. An additional or missing dialog would shift the answers.
    QStringList answers = {dir.filePath("aloeR.jpg"), QString(), dir.filePath("right.png"), dir.filePath("ana.png")};
    dialogs::set_file_answerer([&](dialogs::file_request& r) {
        proposals << r.directory;
        return QStringList({answers.takeFirst()});
    });
    EXPECT_FALSE(window->save_rectified_image());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Failed to Save Image: ")) << messages[0].text.toStdString();
    EXPECT_EQ(proposals[0], dir.filePath("aloeR_rectified.jpg"));
    EXPECT_FALSE(window->save_rectified_image()) << "cancel";
    EXPECT_EQ(messages.size(), 1u) << "a cancel shows nothing";
    ASSERT_TRUE(window->save_rectified_image());
    // Written on the worker: the window draws and answers meanwhile.
    EXPECT_TRUE(window->search_running()) << "the save ran on the window's thread";
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(window->message(), "Saved " + dir.filePath("right.png") + ".");
    // Reading unchanged keeps the 16 bits of a sample. The default mode would convert the image to
    // 8 bits, and both the depth and the sample comparison below would fail.
    const cv::Mat saved = cv::imread(dir.filePath("right.png").toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.depth(), CV_16U);
    // OpenCV stores colours as blue, green, red, so channel 2 of the file is compared with plane 0
    // of the pair. The position is row 500, column 600 in both calls.
    EXPECT_EQ(saved.at<cv::Vec3w>(500, 600)[2], window->pair().rectified_right()[0].get(500, 600));
    ASSERT_TRUE(window->save_anaglyph());
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(proposals.back(), dir.filePath("aloeL_anaglyph.jpg"));
    EXPECT_TRUE(QFile::exists(dir.filePath("ana.png")));

    // The batch program, with the same settings, finds the same points and homographies and
    // writes the same image, sample for sample.
    QDir(dir.path()).mkdir("batch");
    {
        // The block closes the file at its end, so the settings are on disk before the batch
        // program starts and reads them. The count of 80 repeats the window's setting; another
        // count would give other points.
        QFile ini(dir.filePath("same.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("control_point_count=80\n");
    }
    QProcess batch;
    // The program is expected beside the test's own executable. It gets the same two photos and
    // writes its image and report into a folder of its own, so nothing the window saved is
    // overwritten.
    batch.start(QCoreApplication::applicationDirPath() + "/epilune-batch",
                {dir.filePath("aloeL.jpg"), dir.filePath("aloeR.jpg"), "--settings", dir.filePath("same.ini"), "--out",
                 dir.filePath("batch"), "--format", "png", "--report", dir.filePath("batch/report.json"), "--quiet"});
    ASSERT_TRUE(batch.waitForFinished(300000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    QFile report(dir.filePath("batch/report.json"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The report lists pairs, and only the first is read as only one was given. The points stand
    // under the key "tags".
    const QJsonObject pair = QJsonDocument::fromJson(report.readAll()).object()["pairs"].toArray()[0].toObject();
    const QJsonArray points = pair["tags"].toArray();
    ASSERT_EQ(points.size(), window->points().count());
    // Compares by index, so the two programs must agree on the order of the points and not just on
    // the set. The size was asserted equal above, which keeps both lookups in range.
    for (int i = 0; i < points.size(); ++i) {
        const control_point* t = window->points().point(i);
        const QJsonObject o = points[i].toObject();
        EXPECT_EQ(o["left"].toArray()[0].toInt(), t->left_x) << i;
        EXPECT_EQ(o["right"].toArray()[1].toInt(), t->right_y) << i;
        EXPECT_EQ(o["status"].toInt(), t->match_status) << i;
        EXPECT_EQ(o["used"].toBool(), t->used) << i;
    }
    // The matrix entries are compared for exact equality, with no tolerance. The report must
    // therefore carry enough digits to give back the same double when it is read.
    cv::Matx33d H2;
    ASSERT_TRUE(window->points().homography(1, &H2));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pair["H2"].toArray()[r].toArray()[c].toDouble(), H2(r, c));
    const cv::Mat mine = cv::imread(dir.filePath("right.png").toStdString(), cv::IMREAD_UNCHANGED);
    const cv::Mat theirs = cv::imread(dir.filePath("batch/aloeR_rectified.png").toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(mine.size(), theirs.size());
    // The infinity norm is the largest difference of a single sample, so zero means that the two
    // files agree in every sample. The sizes are asserted first because the norm needs equal ones.
    EXPECT_EQ(cv::norm(mine, theirs, cv::NORM_INF), 0.0) << "the window and the batch wrote different images";
}

// Reaches the same failure by two ways: first the whole command with a search for just four
// points, then only the rectification, on points already in the table of which three are used.
TEST_F(rectify_window_test, too_few_points_are_reported_with_the_catalogue_texts)
{
    window->settings()->item(setting::control_point_count).setValue(4);
    ASSERT_TRUE(window->load_image_pair(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.startsWith("There were not enough Control Points.")) << messages[0].text.toStdString();
    EXPECT_FALSE(window->rectified_ready());

    messages.clear();
    window->points().set_all_used(false);
    // Three used points are too few for an estimate. The second limit keeps the loop within the
    // table if the search left fewer than three points.
    for (int i = 0; i < 3 && i < window->points().count(); ++i) window->points().point(i)->used = true;
    window->form().action_rectify_stereo_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "There were not enough Control Points.\nFailed to Generate Rectified Images.");
    EXPECT_FALSE(window->form().action_view_rectified_images->isEnabled());
}

// A one-sided result is doubtful but not a failure: a warning is shown, the dock's title and
// tooltip repeat the reason, and the images are still made and displayed.
TEST_F(rectify_window_test, a_rectification_resting_on_one_half_warns_and_says_so_beside_the_table)
{
    // The right half of the left photo is a flat wall: every point that finds its partner lies
    // in the left half.
    cv::Mat left = cv::imread(aloe("aloeL.jpg").toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(left.empty());
    // The rectangle starts at the middle column and takes the rest of the width, which also fits
    // an odd width: 5 columns give a start of 2 and a width of 3. Evenly grey, the area offers no
    // detail to match.
    left(cv::Rect(left.cols / 2, 0, left.cols - left.cols / 2, left.rows)).setTo(cv::Scalar(128, 128, 128));
    ASSERT_TRUE(cv::imwrite(dir.filePath("a_left.png").toStdString(), left));
    QFile::copy(aloe("aloeR.jpg"), dir.filePath("b_right.jpg"));
    window->settings()->item(setting::control_point_count).setValue(80);
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a_left.png"), dir.filePath("b_right.jpg")));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_EQ(messages.size(), 1u) << "one warning, and no other message";
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(messages[0].text.contains("doubtful")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("right half")) << messages[0].text.toStdString();
    const QString title = window->findChild<QDockWidget*>("points_dock")->windowTitle();
    EXPECT_TRUE(title.startsWith("Control Points - Doubtful:")) << title.toStdString();
    EXPECT_TRUE(window->findChild<QDockWidget*>("points_dock")->toolTip().contains("right half"));
    // Still rectified and shown: the user decides.
    EXPECT_EQ(window->view_mode(), 2);
}

TEST_F(rectify_window_test, a_pair_no_warp_of_the_right_photo_can_rectify_says_why_in_each_language)
{
    // The books pair: its left camera was turned and tilted against the right one.
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    // What the table lists while the message is open: the message is about those points.
    QStringList statuses_behind;
    // Replaces the fixture's answerer, so it has to record the message itself for the checks on
    // the list to work. The table is read inside the call, because only then is its state the one
    // a user would see behind the open message.
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        messages.push_back(r);
        statuses_behind.clear();
        // The list is emptied for each message and so describes the last one shown. Column 5 holds
        // the status text; cells without an item are skipped.
        for (int row = 0; row < window->table()->rowCount(); ++row)
            if (const QTableWidgetItem* item = window->table()->item(row, 5)) statuses_behind << item->text();
        return QMessageBox::Ok;
    });
    window->settings()->item(setting::rectification_model).setValue(setting::right_only);
    for (const int language : {setting::language_english, setting::language_japanese}) {
        window->settings()->item(setting::language).setValue(language);
        ASSERT_TRUE(window->load_image_pair(books + "left.jpg", books + "right.jpg"));
        // Cleared after loading, so the count of one below belongs to the rectification alone and
        // not to the language tried before.
        messages.clear();
        window->form().action_rectify_all_rectification->trigger();
        ASSERT_TRUE(wait_for_search_end());
        ASSERT_EQ(messages.size(), 1u);
        const QString& text = messages[0].text;
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(window->rectified_ready());
        if (language == setting::language_english) {
            EXPECT_TRUE(statuses_behind.contains("Outlier")) << statuses_behind.join(", ").toStdString();
            EXPECT_FALSE(statuses_behind.contains("Not Searched")) << statuses_behind.join(", ").toStdString();
            // The real reason leads the message.
            EXPECT_TRUE(text.startsWith("No warp of the right image alone can bring the rows together"))
                << text.toStdString();
            // The blank line must follow the advice, so the reason and the way out stand as a
            // paragraph of their own before the rest of the text.
            EXPECT_TRUE(text.contains("rectifies such a pair.\n\n")) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains("右画像の変換だけでは行をそろえられません")) << text.toStdString();
            // An English word left in the Japanese text would show a message that was only partly
            // translated.
            EXPECT_FALSE(text.contains("warp")) << text.toStdString();
        }
    }
    window->settings()->item(setting::language).setValue(setting::language_english);
    window->settings()->item(setting::rectification_model).setValue(setting::automatic);
}

TEST_F(rectify_window_test, a_pair_the_right_photo_alone_cannot_rectify_is_offered_both_images_and_shows_both_warped)
{
    // The books pair: no warp of its right photo alone can rectify it; the message offers to
    // turn both images, and choosing that rectifies again at once.
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    // A message with an action offers a button, and Yes stands for pressing it; a plain message is
    // closed with Ok. The answer to the offer is what starts the second rectification, so one wait
    // below covers both runs.
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        messages.push_back(r);
        return r.action.isEmpty() ? QMessageBox::Ok : QMessageBox::Yes;
    });
    window->settings()->item(setting::rectification_model).setValue(setting::right_only);
    ASSERT_TRUE(window->load_image_pair(books + "left.jpg", books + "right.jpg"));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0].action, "Rectify Both Images (the model in Options becomes Both images)");
    EXPECT_TRUE(messages[0].text.contains("\"Both images\"")) << messages[0].text.toStdString();
    // Accepting the offer changes the stored setting too, and not just this one run. The action's
    // text tells the user so.
    EXPECT_EQ(window->settings()->item(setting::rectification_model).as_int(), setting::both_images);
    ASSERT_TRUE(window->pair().rectified());
    EXPECT_TRUE(window->pair().left_changes()) << "both images are turned";
    // The left pane shows the left image as rectified, not the photo.
    const image_plane& photo = window->pair().planes()[0];
    const image_plane& shown = window->pair().rectified_left()[0];
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(&shown, &photo);
    long differ = 0;
    // Looks at every seventh row and column. A sample counts only if it differs by more than 2000
    // on the 16-bit scale, which ignores small changes from interpolation, and more than 100 such
    // samples must be found.
    for (int y = 0; y < photo.rows; y += 7)
        for (int x = 0; x < photo.cols; x += 7) differ += std::abs(int(photo.get(y, x)) - int(shown.get(y, x))) > 2000;
    EXPECT_GT(differ, 100);

    // Saved elsewhere as TIFF, the right image: the left one is proposed there, as TIFF too.
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // Each request is stored before the answer changes it, so the entries hold what the window
    // proposed. The first question, for the right image, is answered with a TIFF name in another
    // folder; the second, for the left image, is cancelled.
    QList<dialogs::file_request> asked;
    dialogs::set_file_answerer([&](dialogs::file_request& r) {
        asked << r;
        const QString name = asked.size() == 1 ? dir.filePath("out/right_done.tif") : QString();
        if (!name.isEmpty()) r.selectedFilter = "TIFF 16-bit (*.tif *.tiff)";
        return name.isEmpty() ? QStringList() : QStringList{name};
    });
    window->save_rectified_image();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_EQ(asked.size(), 2) << "no question for the left image";
    // The second proposal must follow the first answer: the folder "out", the suffix tif and the
    // TIFF filter, and not the folder and type of the source photos.
    EXPECT_EQ(QFileInfo(asked[1].directory).absolutePath(), dir.filePath("out"));
    EXPECT_EQ(QFileInfo(asked[1].directory).suffix(), "tif");
    EXPECT_EQ(asked[1].selectedFilter, "TIFF 16-bit (*.tif *.tiff)");
    window->settings()->item(setting::rectification_model).setValue(setting::automatic);
}

// Goes through the preview from the whole pair to a stereo window set by value, then by a drag,
// and ends with the value being taken into the settings that saving uses.
TEST_F(rectify_window_test, the_stereo_preview_shows_what_is_saved_and_sets_the_stereo_window_by_a_drag)
{
    window->settings()->item(setting::control_point_count).setValue(60);
    ASSERT_TRUE(window->load_image_pair(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    EXPECT_FALSE(window->form().action_view_stereo_preview->isEnabled()) << "nothing made to preview yet";
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(window->rectified_ready());
    EXPECT_TRUE(window->form().action_view_stereo_preview->isEnabled());
    preview_dialog* preview = window->open_preview(false);
    ASSERT_NE(preview, nullptr);
    // Without a window the whole rectified pair, reduced: aloe is 1282 wide, so as it is.
    ASSERT_FALSE(preview->picture().isNull());
    EXPECT_EQ(preview->picture().width(), window->pair().width());
    EXPECT_FALSE(preview->frame().window);
    preview->set_kind(preview_kind::parallel);
    // In the parallel layout the two views stand side by side, so the picture is twice as wide as
    // one image.
    EXPECT_EQ(preview->picture().width(), 2 * window->pair().width());

    // A window set by value, then moved by a drag: each moves the views as saving would.
    preview->set_window_disparity(0);
    ASSERT_TRUE(preview->frame().window);
    // Kept to compare with the shift after the drag. The nearest disparity plus the shift is where
    // the nearest point ends up relative to the frame, and zero or less means at or behind it.
    const int shift_at_frame = preview->frame().shift;
    EXPECT_LE(preview->frame().nearest + shift_at_frame, 0.0) << "the nearest point at or behind the frame";
    QWidget* canvas = preview->findChild<QWidget*>("preview_canvas");
    ASSERT_NE(canvas, nullptr);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    // The event is built by hand so that it reports the left button as held during the move. The
    // pointer goes from x = 100 to x = 60, which is 40 pixels to the left.
    QMouseEvent move(QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    EXPECT_LT(preview->window_disparity(), -1.0) << "a drag to the left puts the scene further behind";
    EXPECT_LT(preview->frame().shift, shift_at_frame);
    // Use keeps it for the files saved.
    preview->use_window();
    EXPECT_TRUE(window->settings()->item(setting::stereo_window).as_bool());
    // Exact equality is meant here: the setting must receive the very value the preview shows, not
    // a rounded one.
    EXPECT_EQ(window->settings()->item(setting::window_disparity).as_double(), preview->window_disparity());
    preview->close();
    window->settings()->item(setting::stereo_window).setValue(false);
    window->settings()->item(setting::window_disparity).setValue(0.0);
    window->settings()->item(setting::control_point_count).setValue(150);
}

// Converts a good and a damaged file in one run. The damaged one must not stop the other, and the
// summary has to name it with its reason. Two refused starts come first, and the same dialog must
// still work after them.
TEST_F(rectify_window_test, stereo_files_convert_in_one_go_with_a_summary_of_what_failed_and_why)
{
    // A folder of two MPO files, aloe's views and a damaged one, converted to side by side.
    std::vector<QByteArray> views;
    for (const char* name : {"aloeL.jpg", "aloeR.jpg"}) {
        cv::Mat half;
        // Halving the photos makes the search quicker. They are encoded in memory, because the MPO
        // file is put together from complete JPEG streams.
        cv::resize(cv::imread(aloe(name).toStdString()), half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        std::vector<uchar> bytes;
        cv::imencode(".jpg", half, bytes);
        views.emplace_back(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
    ASSERT_TRUE(stereo_fixtures::write_bytes(dir.filePath("in/aloe.mpo"), stereo_fixtures::make_mpo(views, {{1, 2}})));
    // This file is one ordinary JPEG under an MPO name. It can be read as a picture but lacks the
    // second view, so the conversion has to fail on it with a reason of its own.
    ASSERT_TRUE(stereo_fixtures::write_bytes(dir.filePath("in/broken.mpo"), views[0]));
    window->settings()->item(setting::control_point_count).setValue(60);
    convert_dialog* dialog = window->open_converter();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->start()) << "nothing to convert yet";
    dialog->add_folder(dir.filePath("in"));
    // The folder's files are listed by full path and in the order of their names, which also fixes
    // the order the summary can be checked against.
    EXPECT_EQ(dialog->files(), QStringList({dir.filePath("in/aloe.mpo"), dir.filePath("in/broken.mpo")}));
    dialog->set_output_folder(dir.filePath("missing"));
    EXPECT_FALSE(dialog->start());
    EXPECT_EQ(dialog->summary(), "Choose an output folder that exists and can be written.");
    dialog->set_output_folder(dir.filePath("out"));
    dialog->set_layout("parallel");
    ASSERT_TRUE(dialog->start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->running(); }, 120000)) << "the conversion never ended";
    const QStringList summary = dialog->summary().split('\n');
    // Asserted and not merely expected, because the third line is indexed below: the count
    // converted, the count failed, then the failed file with its reason.
    ASSERT_GE(summary.size(), 3) << dialog->summary().toStdString();
    EXPECT_EQ(summary[0], "1 of 2 files converted into " + dir.filePath("out") + ".");
    EXPECT_EQ(summary[1], "1 could not be converted:");
    EXPECT_TRUE(summary[2].startsWith("broken.mpo: ")) << summary[2].toStdString();
    EXPECT_TRUE(summary[2].contains("MP")) << "the reason is the file's own: " << summary[2].toStdString();
    const cv::Mat written = cv::imread(dir.filePath("out/aloe_stereo.jpg").toStdString());
    // The expected width comes from decoding the first view again, so it holds however the halving
    // was rounded. A view 641 wide must give a parallel picture 1282 wide.
    EXPECT_EQ(written.cols, 2 * cv::imdecode(cv::Mat(1, views[0].size(), CV_8U, views[0].data()), 1).cols);
    window->settings()->item(setting::control_point_count).setValue(150);
    dialog->close();
}

TEST_F(rectify_window_test, a_stereo_file_whose_views_look_reversed_is_said_so_and_not_swapped)
{
    // Aloe's photos side by side, parallel, in a JPEG named .jps: read cross-eyed, as a JPS
    // file without a descriptor is, its views are the wrong way round.
    const cv::Mat left = cv::imread(aloe("aloeL.jpg").toStdString()),
                  right = cv::imread(aloe("aloeR.jpg").toStdString());
    cv::Mat both;
    // Joining with the left photo first makes the parallel layout; a cross-eyed reading then takes
    // the left photo as the right view.
    cv::hconcat(left, right, both);
    cv::resize(both, both, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    // OpenCV picks the encoder by the suffix, so the picture is written as .jpg and renamed
    // afterwards.
    ASSERT_TRUE(cv::imwrite(dir.filePath("pair.jpg").toStdString(), both));
    ASSERT_TRUE(QFile::rename(dir.filePath("pair.jpg"), dir.filePath("pair.jps")));
    window->settings()->item(setting::control_point_count).setValue(40);
    ASSERT_TRUE(window->load_stereo_file(dir.filePath("pair.jps")));
    QStringList warnings;
    // Only warnings are collected; whatever else is shown is closed with Ok and does not disturb
    // the check on the first one.
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        if (r.icon == QMessageBox::Warning) warnings << r.text;
        return QMessageBox::Ok;
    });
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings[0].startsWith("The views look reversed")) << warnings[0].toStdString();
    EXPECT_FALSE(window->pair().views_swapped()) << "the views are never swapped for their look";
    window->settings()->item(setting::control_point_count).setValue(150);
}

// The sequence runs from a doubtful result through its offer to a second run under the model
// named. That run must end with a result that is no longer weak and raise no further message,
// hence the exact count of one at the end.
TEST_F(rectify_window_test, a_doubtful_result_that_names_a_model_offers_it_and_rectifies_again_under_it)
{
    // The rig sample with the right image alone: its lens bends the rows, which the warning
    // says, naming the model that corrects it; its button takes that model.
    window->settings()->item(setting::rectification_model).setValue(setting::right_only);
    ASSERT_TRUE(window->load_image_pair(sample("rig_left.jpg"), sample("rig_right.jpg")));
    QList<dialogs::message_request> asked;
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        asked << r;
        return r.action.isEmpty() ? QMessageBox::Ok : QMessageBox::Yes;
    });
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(asked[0].text.contains("\"Both images, lens corrected\"")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].action,
              "Rectify with Both images, lens corrected (the model in Options becomes Both images, lens corrected)");
    EXPECT_EQ(window->settings()->item(setting::rectification_model).as_int(), setting::lens_corrected);
    ASSERT_TRUE(window->points().rectified());
    EXPECT_FALSE(window->pair().verdict().weak) << window->pair().verdict().why.english().toStdString();
    EXPECT_TRUE(window->rectified_ready()) << "All Rectification makes the images under the model taken too";
    EXPECT_EQ(asked.size(), 1) << asked.back().text.toStdString();
    window->settings()->item(setting::rectification_model).setValue(setting::automatic);
}

TEST_F(rectify_window_test, stop_during_the_estimate_keeps_the_points_as_matched_and_shows_nothing_of_before)
{
    window->settings()->item(setting::control_point_count).setValue(40);
    ASSERT_TRUE(window->load_image_pair(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(window->rectified_ready());
    ASSERT_FALSE(window->findChild<QLabel*>("quality_label")->text().isEmpty());
    // The flags are copied before the second estimate, as a comparison afterwards needs the state
    // from before and the points themselves could have been changed.
    std::vector<bool> used;
    for (int i = 0; i < window->points().count(); ++i) used.push_back(window->points().point(i)->used);
    QStringList asked;
    // Yes confirms the question whether to stop; other messages get Ok. The texts are kept to
    // prove that this question was the only thing shown.
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        asked << r.text;
        return r.icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
    });
    // Stop pressed as soon as the estimate is under way: it ends before its first pass.
    ASSERT_TRUE(window->recompute_rectification(true));
    ASSERT_TRUE(window->search_running());
    EXPECT_TRUE(window->measurer().progress()->progress_stop_button->isEnabled());
    QTest::mouseClick(window->measurer().progress()->progress_stop_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(asked, QStringList{"Do you want to stop estimating the rectification?"});
    EXPECT_TRUE(window->message().startsWith("Rectification stopped: nothing was estimated"))
        << window->message().toStdString();
    EXPECT_FALSE(window->points().rectified()) << "a stopped estimate left a rectification";
    for (int i = 0; i < window->points().count(); ++i)
        EXPECT_EQ(window->points().point(i)->used, used[size_t(i)])
            << "point " << i << " changed by a stopped estimate";
    // The old images belong to an estimate that no longer exists, so they must go with it: Save is
    // disabled, the view falls back to mode 1 and the quality label is emptied. The commands stay
    // enabled so that the user can try again.
    EXPECT_FALSE(window->rectified_ready()) << "the images of the estimate before stay";
    EXPECT_FALSE(window->form().action_file_save_image_pair->isEnabled());
    EXPECT_EQ(window->view_mode(), 1);
    EXPECT_TRUE(window->findChild<QLabel*>("quality_label")->text().isEmpty()) << "the figures of before stay";
    EXPECT_TRUE(window->form().action_rectify_stereo_rectification->isEnabled()) << "commands stay off";

    // Not stopped, the same points rectify again.
    asked.clear();
    // Shows that the stop left nothing behind that blocks a later run: the same points, still
    // flagged as before, are rectified without a new search.
    ASSERT_TRUE(window->recompute_rectification(true));
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_TRUE(window->points().rectified());
    EXPECT_TRUE(window->message().startsWith("Rectified with")) << window->message().toStdString();
    // A rectification's message is read whole on a laptop's screen; where a message is longer
    // than its field it ends in an ellipsis, and the tooltip holds it.
    resize_window(QSize(1366, 700));
    const QLabel* room = window->findChild<QLabel*>("message_room");
    // The label's text equals the whole message, and the tooltip repeats it. The type check then
    // makes sure that the label is of the kind that draws an ellipsis when its room is too small.
    EXPECT_EQ(room->text(), window->message());
    EXPECT_EQ(room->toolTip(), room->text());
    EXPECT_NE(dynamic_cast<const elided_label*>(room), nullptr) << "a cut message is not marked as cut";
    EXPECT_TRUE(window->findChild<QLabel*>("status_label_0")->text().isEmpty())
        << "a placeholder shows while the pointer is off the panes";
}

// Separates two kinds of settings change. A new model makes the displayed result outdated without
// removing it, while a new language only rewrites the same figures; a fresh estimate clears the
// outdated mark.
TEST_F(rectify_window_test, a_changed_model_marks_the_result_outdated_and_a_language_switch_redraws_its_figures)
{
    window->settings()->item(setting::control_point_count).setValue(40);
    ASSERT_TRUE(window->load_image_pair(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    const QLabel* quality = window->findChild<QLabel*>("quality_label");
    ASSERT_TRUE(quality->text().startsWith("Right image only: ")) << quality->text().toStdString();
    // Prepares the answer to the next settings dialog and must be called before the dialog is
    // triggered. The name and value are captured by copy because the answerer runs after this
    // function has returned. The entry is found by its data and not by its text, so it works in
    // either language.
    const auto choose = [](const char* editor, int value) {
        dialogs::set_dialog_answerer([editor, value](QDialog& d) {
            auto* box = d.findChild<QComboBox*>(editor);
            EXPECT_NE(box, nullptr) << "no editor " << editor;
            if (box) box->setCurrentIndex(box->findData(value));
            return int(QDialog::Accepted);
        });
    };
    // Another model: what is shown is no longer what the settings give.
    choose("rectification_model", setting::both_images);
    window->form().action_file_properties->trigger();
    // The prefix is put before the old figures, which still name the model they were made with,
    // though the settings already hold another one.
    EXPECT_TRUE(quality->text().startsWith("Outdated, the settings changed (rectify again): Right image only: "))
        << quality->text().toStdString();
    EXPECT_TRUE(window->findChild<QDockWidget*>("points_dock")->windowTitle().contains("Outdated"));
    QStringList asked;
    // No declines the question about saving an outdated result, so the save must return false.
    dialogs::set_message_answerer([&](const dialogs::message_request& r) {
        asked << r.text;
        return QMessageBox::No;
    });
    EXPECT_FALSE(window->save_rectified_image()) << "saved what the settings no longer give without asking";
    EXPECT_EQ(asked, QStringList{"The settings changed after this rectification: what would be saved was made with "
                                 "the settings before. Save it anyway?"});

    // The language alone: the same figures, in its words.
    choose("language", setting::language_japanese);
    window->form().action_file_properties->trigger();
    EXPECT_TRUE(quality->text().startsWith(
        QString::fromUtf8("設定変更前の結果（もう一度ステレオ修正してください）: 右画像のみ: ")))
        << quality->text().toStdString();
    EXPECT_FALSE(window->findChild<QDockWidget*>("points_dock")->windowTitle().contains("points"))
        << "the dock title stays half in English";

    // Rectified again under the settings: nothing is outdated.
    dialogs::set_message_answerer([](const dialogs::message_request&) { return QMessageBox::Ok; });
    ASSERT_TRUE(window->recompute_rectification(true));
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_TRUE(window->points().rectified());
    EXPECT_FALSE(quality->text().startsWith(QString::fromUtf8("設定変更前"))) << quality->text().toStdString();
    window->settings()->item(setting::rectification_model).setValue(setting::automatic);
    window->settings()->item(setting::language).setValue(setting::language_english);
}

// Compares samples of the right image at three moments: after the first rectification, after a
// click in the Used column, and after making the images afresh from the same estimate. The first
// two must differ and the last two must agree. The ending then takes points away until no
// rectification is possible.
TEST_F(rectify_window_test, a_used_click_after_rectifying_remakes_the_images_and_never_leaves_grey_ones)
{
    window->settings()->item(setting::control_point_count).setValue(40);
    ASSERT_TRUE(window->load_image_pair(aloe("aloeL.jpg"), aloe("aloeR.jpg")));
    window->form().action_rectify_all_rectification->trigger();
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(window->rectified_ready());
    // Takes samples on a coarse grid, every 17th row and 19th column, which is enough to notice
    // another warp and much quicker than comparing whole images. The plane is fetched anew on each
    // call, as the images may have been replaced since.
    auto right_samples = [this] {
        std::vector<unsigned short> v;
        const image_plane& r = window->pair().rectified_right()[0];
        for (int y = 0; y < r.rows; y += 17)
            for (int x = 0; x < r.cols; x += 19) v.push_back(r.get(y, x));
        return v;
    };
    const QString quality = window->findChild<QLabel*>("quality_label")->text();
    // The label names the model used: the automatic model keeps the right image alone on aloe.
    EXPECT_TRUE(quality.startsWith("Right image only: " + expected_quality(window->points()))) << quality.toStdString();
    EXPECT_TRUE(window->message().startsWith("The rectified images are made")) << window->message().toStdString();
    cv::Matx33d before, after;
    ASSERT_TRUE(window->points().homography(1, &before));
    const std::vector<unsigned short> old_images = right_samples();
    int row = 0;
    while (!window->points().point(row)->used) ++row;
    // Calls the handler of a cell click directly. The row found is a used point, so the click
    // takes it out of the estimate, and the table's row number serves as the point's index.
    window->table()->rectifyCellClicked(row, window->table()->used_column);
    // Estimated again and the images made again on the worker: until then nothing of the
    // estimate before stays to be seen or saved.
    ASSERT_TRUE(window->search_running()) << "the estimate after a Used click ran on the window's thread";
    EXPECT_TRUE(window->findChild<QLabel*>("quality_label")->text().isEmpty()) << "the figures before stay";
    EXPECT_FALSE(window->form().action_file_save_image_pair->isEnabled()) << "Save stays during the estimate";
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(window->points().homography(1, &after));
    ASSERT_NE(before, after) << "one point fewer gives another homography";
    const std::vector<unsigned short> clicked = right_samples();
    EXPECT_NE(window->findChild<QLabel*>("quality_label")->text(), quality) << "the label shows the last rectification";
    EXPECT_TRUE(window->findChild<QLabel*>("quality_label")
                    ->text()
                    .startsWith("Right image only: " + expected_quality(window->points())))
        << window->findChild<QLabel*>("quality_label")->text().toStdString();
    EXPECT_LT(std::count(clicked.begin(), clicked.end(), 0x3fff), int(clicked.size()) / 10) << "no grey images";
    EXPECT_NE(clicked, old_images);
    EXPECT_TRUE(window->rectified_ready());
    EXPECT_TRUE(window->form().action_file_save_image_pair->isEnabled());
    // What is shown and saved is exactly what making the images afresh gives.
    ASSERT_TRUE(window->create_rectified_images());
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(right_samples(), clicked);

    // Without enough points the rectification ends: nothing stale can be saved or viewed.
    messages.clear();
    // Takes used points out one by one until fewer than seven are left. Each click may start a new
    // estimate on the worker, so the loop waits before the next one; the number of used points is
    // read again every time because an estimate can change it.
    for (int i = 0; i < window->points().count() && window->points().used_count() >= 7; ++i)
        if (window->points().point(i)->used) {
            window->table()->rectifyCellClicked(i, window->table()->used_column);
            ASSERT_TRUE(wait_for_search_end());
        }
    EXPECT_FALSE(window->rectified_ready());
    EXPECT_FALSE(window->form().action_file_save_image_pair->isEnabled());
    EXPECT_FALSE(window->form().action_view_rectified_images->isEnabled());
    EXPECT_EQ(window->view_mode(), 1);
    // Even when called directly, past the disabled menu entry, the save must refuse, as there are
    // no current images to write.
    EXPECT_FALSE(window->save_rectified_image());
    EXPECT_TRUE(window->findChild<QLabel*>("quality_label")->text().isEmpty())
        << "no figures of a failed rectification";
}

// Runs a table of saves against one window. The rows depend on each other, since the type and
// folder last written decide the next proposal: plain.tif in the second row makes the third
// propose b_rectified.tif, and typed.tif does the same for the next right image.
TEST_F(rectify_window_test, the_save_name_follows_the_type_and_a_source_photo_is_refused_before_any_question)
{
    // A small picture in plain red is enough, because only names, types and questions are tested.
    // Its width of 64 is what the files are recognised by when read back.
    cv::Mat blocks(48, 64, CV_8UC3, cv::Scalar(0, 0, 255));
    ASSERT_TRUE(cv::imwrite(dir.filePath("a.png").toStdString(), blocks));
    ASSERT_TRUE(cv::imwrite(dir.filePath("b.jpg").toStdString(), blocks));
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.jpg")));
    // Saving needs no search: points of a pair shot side by side (the same rows, disparities
    // of a scene in depth) are rectified and the rectified images made from them.
    lay_level_pair_points(window->points());
    ASSERT_TRUE(window->create_rectified_images());
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(wait_for_search_end()) << (messages.empty() ? "" : messages.back().text.toStdString());
    ASSERT_TRUE(window->form().action_file_save_image_pair->isEnabled());
    const QString png = "PNG 16-bit (*.png)", tiff = "TIFF 16-bit (*.tif *.tiff)", jpeg = "JPEG (*.jpg *.jpeg)";
    // Creates an empty file; the temporary object closes it at the end of the statement. It is the
    // existing file that two of the rows want to replace.
    QFile(dir.filePath("taken.png")).open(QIODevice::WriteOnly);

    struct row {
        const char* what;
        bool anaglyph;
        QString proposal, proposed_filter;  // what the dialog is opened with
        // The suffix and the filter may contradict each other on purpose: "typed.tif" with the
        // JPEG filter must be written as TIFF, while "shot.2024" with the PNG filter becomes
        // shot.2024.png.
        QString answer, answer_filter;      // what the user leaves in it
        QMessageBox::StandardButton replace;
        QString written;  // empty: nothing may be written
        int warnings, questions;
    };
    // Each kind of output proposes the folder and type it was last written with (the first
    // time the source's); a refused or kept file changes nothing.
    const row rows[] = {
        {"source's type and name", false, "b_rectified.jpg", jpeg, "b_rectified.jpg", jpeg, QMessageBox::NoButton,
         "b_rectified.jpg", 0, 0},
        {"no suffix gets the chosen type's", false, "b_rectified.jpg", jpeg, "plain", tiff, QMessageBox::NoButton,
         "plain.tif", 0, 0},
        {"the last type is proposed; an unknown suffix is extended", false, "b_rectified.tif", tiff, "shot.2024", png,
         QMessageBox::NoButton, "shot.2024.png", 0, 0},
        {"a typed suffix stands", false, "b_rectified.png", png, "typed.tif", jpeg, QMessageBox::NoButton, "typed.tif",
         0, 0},
        {"anaglyph of a PNG left image, apart from the right image's", true, "a_anaglyph.png", png,
         "sub/a_anaglyph.png", png, QMessageBox::NoButton, "sub/a_anaglyph.png", 0, 0},
        {"the right photo is refused unasked", false, "b_rectified.tif", tiff, "b.jpg", jpeg, QMessageBox::Yes, "", 1,
         0},
        {"the anaglyph's last folder, the left photo without its suffix", true, "sub/a_anaglyph.png", png, "a", png,
         QMessageBox::Yes, "", 1, 0},
        {"another file is replaced after Yes", false, "b_rectified.tif", tiff, "taken", png, QMessageBox::Yes,
         "taken.png", 0, 1},
        {"and kept after No", false, "b_rectified.png", png, "taken.png", png, QMessageBox::No, "", 0, 1},
    };
    QDir(dir.path()).mkdir("sub");
    for (const row& r : rows) {
        // Starts empty for each row, so if no dialog opened, the comparison with the proposal
        // would fail instead of seeing the values of the row before.
        dialogs::file_request asked{};
        dialogs::set_file_answerer([&](dialogs::file_request& request) {
            // Copied before the filter is overwritten, so that the checks see the proposal and not
            // the answer.
            asked = request;
            request.selectedFilter = r.answer_filter;
            return QStringList({dir.filePath(r.answer)});
        });
        int warnings = 0, questions = 0;
        dialogs::set_message_answerer([&](const dialogs::message_request& m) {
            if (m.icon == QMessageBox::Question) {
                ++questions;
                EXPECT_TRUE(m.text.contains("already exists")) << r.what << ": " << m.text.toStdString();
                // This row's own answer. Rows that expect no question hold NoButton and would be
                // caught by the count of questions.
                return r.replace;
            }
            ++warnings;
            EXPECT_TRUE(m.text.startsWith("Failed to Save Image: ")) << r.what << ": " << m.text.toStdString();
            return QMessageBox::Ok;
        });
        // Emptied before every row. The row that replaces the file fills it, and this line empties
        // it again for the last row, where No is answered; a size of 0 after the loop then proves
        // that nothing was written.
        QFile(dir.filePath("taken.png")).resize(0);
        const bool started = r.anaglyph ? window->save_anaglyph() : window->save_rectified_image();
        ASSERT_TRUE(wait_for_search_end()) << r.what;
        // A save can be started and still fail on the worker, so the return value alone is not
        // enough; a warning by the end of the wait counts as not saved.
        const bool saved = started && warnings == 0;
        EXPECT_EQ(asked.directory, dir.filePath(r.proposal)) << r.what;
        EXPECT_EQ(asked.selectedFilter, r.proposed_filter) << r.what << ": the proposal's type is shown";
        EXPECT_EQ(warnings, r.warnings) << r.what;
        EXPECT_EQ(questions, r.questions) << r.what;
        EXPECT_EQ(saved, !r.written.isEmpty()) << r.what;
        if (!r.written.isEmpty()) {
            const cv::Mat back = cv::imread(dir.filePath(r.written).toStdString(), cv::IMREAD_UNCHANGED);
            EXPECT_EQ(back.cols, 64) << r.what << ": " << r.written.toStdString() << " not written whole";
        }
    }
    EXPECT_EQ(QFileInfo(dir.filePath("taken.png")).size(), 0) << "No must keep the file";
    EXPECT_EQ(cv::imread(dir.filePath("b.jpg").toStdString()).cols, 64) << "the source photo was harmed";
}

// Works on strings alone and needs no window, hence a plain test without the fixture.
TEST(save_names, a_name_takes_the_suffix_of_the_filter_shown)
{
    const QString filters = "PNG 16-bit (*.png);;TIFF 16-bit (*.tif *.tiff);;JPEG (*.jpg *.jpeg);;All Files (*)";
    struct row {
        const char *name, *filter, *expected;
    };
    // A suffix known to the filters is exchanged, in capitals too: x.JPG becomes x.png. One that
    // already belongs to the chosen filter stays, so x.tiff is not shortened to x.tif. The "c" of
    // a.b.c is no known suffix and is kept, giving a.b.c.png. A lone final dot counts as no
    // suffix, and "All Files" changes nothing.
    const row rows[] = {
        {"/d/x.png", "TIFF 16-bit (*.tif *.tiff)", "/d/x.tif"},
        {"/d/x.JPG", "PNG 16-bit (*.png)", "/d/x.png"},
        {"/d/x.tiff", "TIFF 16-bit (*.tif *.tiff)", "/d/x.tiff"},
        {"/d/x", "JPEG (*.jpg *.jpeg)", "/d/x.jpg"},
        {"/d/x.", "PNG 16-bit (*.png)", "/d/x.png"},
        {"/d/a.b.c", "PNG 16-bit (*.png)", "/d/a.b.c.png"},
        {"/d/x.png", "All Files (*)", "/d/x.png"},
    };
    for (const row& r : rows)
        EXPECT_EQ(dialogs::name_for_filter(r.name, r.filter, filters), r.expected) << r.name << " " << r.filter;
    // The reverse lookup ignores case, and a suffix that no entry lists gives an empty text,
    // although "All Files (*)" would accept it.
    EXPECT_EQ(dialogs::filter_for_suffix(filters, "TIF"), "TIFF 16-bit (*.tif *.tiff)");
    EXPECT_EQ(dialogs::filter_for_suffix(filters, "gif"), "");
}

TEST_F(rectify_window_test, the_real_save_dialog_changes_the_typed_suffix_with_the_type)
{
    // Setting an empty answerer takes the replacement away, so the call below opens a real dialog.
    dialogs::set_file_answerer({});
    const QString filters = "PNG 16-bit (*.png);;TIFF 16-bit (*.tif *.tiff);;JPEG (*.jpg *.jpeg)";
    QStringList typed;
    // Has to be arranged before the dialog is opened, because that call blocks until the dialog is
    // closed; the actions here run while it is open.
    when_dialog_opens([&](QWidget* open) {
        auto* dialog = qobject_cast<QFileDialog*>(open);
        ASSERT_NE(dialog, nullptr) << "no save dialog open";
        // Both are looked up by the object names that Qt's own file dialog gives its type list and
        // name field. If they are missing, nothing is typed and the comparison of the texts fails.
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (types && edit) {
            typed << edit->text();
            // What a choice in the list sends.
            auto choose = [types](int index) {
                // Setting the index from code does not send the signals of a user's choice, so
                // they are sent by hand. The last one goes by name, so it compiles also where the
                // signal with a text argument does not exist.
                types->setCurrentIndex(index);
                emit types->activated(index);
                emit types->textActivated(types->itemText(index));
                QMetaObject::invokeMethod(types, "activated", Q_ARG(QString, types->itemText(index)));
            };
            // Goes from the initial JPEG to TIFF and then to PNG, so the name changes from
            // photo_rectified.jpg to .tif to .png. Afterwards a name without a suffix, "chosen",
            // must gain one when JPEG is picked.
            for (int index : {1, 0}) {
                choose(index);
                typed << edit->text();
            }
            edit->setText("chosen");
            choose(2);
            typed << edit->text();
        }
        // Queued, so the dialog is accepted only after this handler has returned, and not while
        // its widgets are still in use here.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    QString selected = "JPEG (*.jpg *.jpeg)";
    const QString name = dialogs::getSaveFileName(window.get(), "Save", dir.filePath("photo_rectified.jpg"), filters,
                                                  &selected, QFileDialog::DontConfirmOverwrite);
    EXPECT_EQ(typed, QStringList({"photo_rectified.jpg", "photo_rectified.tif", "photo_rectified.png", "chosen.jpg"}));
    EXPECT_EQ(name, dir.filePath("chosen.jpg"));
    EXPECT_EQ(selected, "JPEG (*.jpg *.jpeg)");
}

// One window saves every layout in turn, since the proposals depend on the type written before.
// Afterwards the content of the cross-eyed file is checked, and a proposed anaglyph name is kept
// under a different type.
TEST_F(rectify_window_test, save_stereo_pair_writes_the_type_chosen_and_proposes_it_next_time)
{
    cv::Mat blocks(48, 64, CV_8UC3, cv::Scalar(0, 0, 255));
    blocks(cv::Rect(32, 0, 32, 48)).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(cv::imwrite(dir.filePath("a.png").toStdString(), blocks));
    ASSERT_TRUE(cv::imwrite(dir.filePath("b.png").toStdString(), blocks));
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.png")));
    lay_level_pair_points(window->points());
    ASSERT_TRUE(window->create_rectified_images());
    ASSERT_TRUE(wait_for_search_end());
    ASSERT_TRUE(window->form().action_file_save_stereo_pair->isEnabled());

    // The expected width shows the layout: two views of 64 side by side are 128, a single image or
    // an anaglyph is 64. The row with "typed.mpo" under a side by side type must come out as an
    // MPO file, as a typed suffix stands.
    struct row {
        const char* type;    // the start of the type chosen
        const char* answer;  // the name left in the dialog
        const char* written;
        int width;  // of the image written (0: an MPO file of two 64-wide images)
    } rows[] = {
        {"Side by side, parallel", "sbs", "sbs.jpg", 128},
        {"Side by side, cross-eyed", "cross.png", "cross.png", 128},
        {"MPO", "pair", "pair.mpo", 0},
        {"Side by side, parallel", "typed.mpo", "typed.mpo", 0},
        {"JPS, cross-eyed", "pair", "pair.jps", 128},
        {"Rectified right image", "right.tif", "right.tif", 64},
        {"Anaglyph", "ana.png", "ana.png", 64},
    };
    QStringList proposals;
    for (const row& r : rows) {
        dialogs::set_file_answerer([&](dialogs::file_request& request) {
            proposals << QFileInfo(request.directory).fileName();
            EXPECT_EQ(request.filter, stereo_pair_filter()) << "every type";
            // Chooses the type by the start of its entry in the filter, so the patterns behind the
            // names need not be repeated in the table.
            for (const QString& entry : request.filter.split(";;"))
                if (entry.startsWith(r.type)) request.selectedFilter = entry;
            return QStringList({dir.filePath(r.answer)});
        });
        ASSERT_TRUE(window->save_stereo_pair())
            << r.type << (messages.empty() ? "" : messages.back().text.toStdString());
        ASSERT_TRUE(wait_for_search_end()) << r.type;
        const QByteArray bytes = stereo_fixtures::read_bytes(dir.filePath(r.written));
        ASSERT_FALSE(bytes.isEmpty()) << r.written;
        if (r.width == 0) {
            EXPECT_EQ(stereo_fixtures::mpo_images(bytes).size(), 2u) << r.written;
            continue;
        }
        // Decoding goes by the content, so the .jps file is read as the JPEG it holds. The matrix
        // only wraps the bytes without copying them; the const is cast away for its constructor,
        // and the data is just read.
        const cv::Mat written =
            cv::imdecode(cv::Mat(1, bytes.size(), CV_8U, const_cast<char*>(bytes.constData())), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(written.cols, r.width) << r.written;
    }
    EXPECT_EQ(proposals[0], "a_stereo.png") << "the left photo's name, its type if it is one of the kind's";
    // Index 3 is the proposal of the fourth save, which follows the MPO file, so the name of the
    // side by side kind now carries the suffix mpo.
    EXPECT_EQ(proposals[3], "a_stereo.mpo") << "the type written last";
    // Cross-eyed: the right view first, sample for sample.
    const cv::Mat cross = cv::imread(dir.filePath("cross.png").toStdString(), cv::IMREAD_UNCHANGED);
    const image_plane* right = window->pair().rectified_right();
    // Columns 0 to 63 of the cross-eyed file are the first view, so the same x and y apply to the
    // file and to the right image. Channel 2 again corresponds to plane 0.
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; x += 7) ASSERT_EQ(cross.at<cv::Vec3w>(y, x)[2], right[0].get(y, x)) << x << "," << y;
    EXPECT_EQ(window->message(), "Saved " + dir.filePath("ana.png") + ".");

    // After an anaglyph the proposal is an anaglyph's name; that name kept under another type
    // becomes the name that type proposes, so a stereo pair is not saved as "_anaglyph".
    dialogs::set_file_answerer([&](dialogs::file_request& request) {
        proposals << QFileInfo(request.directory).fileName();
        for (const QString& entry : request.filter.split(";;"))
            if (entry.startsWith("Side by side, parallel")) request.selectedFilter = entry;
        // Returns the proposed path untouched and changes only the type. The proposal
        // a_anaglyph.png must therefore be written as a_stereo.png, and no file may appear under
        // the anaglyph's name.
        return QStringList({request.directory});
    });
    ASSERT_TRUE(window->save_stereo_pair());
    ASSERT_TRUE(wait_for_search_end());
    EXPECT_EQ(proposals.back(), "a_anaglyph.png");
    EXPECT_EQ(window->message(), "Saved " + dir.filePath("a_stereo.png") + ".");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a_anaglyph.png")));
}
