// Choosing, loading, showing and navigating a pair in the window.
#include "../common/stereo_fixtures.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "table/rectify_table.h"
#include "view/view_geometry.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A 64 x 48 image: left half red, right half blue, one green 8 x 8 block at (40, 8).
QString write_blocks(const QString& path, int width = 64, int height = 48)
{
    // OpenCV keeps channels in blue, green, red order, so Scalar(0, 0, 255) is red, and the
    // Scalar(255, 0, 0) used for the right half is blue. The colour checks of the tests rest on
    // this.
    cv::Mat m(height, width, CV_8UC3, cv::Scalar(0, 0, 255));
    // The width of the rectangle is taken as the remainder, so that an odd width leaves no column
    // uncovered. With width 64 blue covers columns 32 to 63; with 60 it covers 30 to 59.
    m(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(cv::Scalar(255, 0, 0));
    // The block ends at column 47, so it needs an image at least 48 wide: a rectangle reaching
    // outside the matrix makes OpenCV throw. An image 40 wide is therefore written without the
    // block. The height is not tested and has to be 16 or more.
    if (width >= 48) m(cv::Rect(40, 8, 8, 8)).setTo(cv::Scalar(0, 255, 0));
    // The format follows from the extension of the path. The callers use .png, which is lossless,
    // so the samples read back are exactly those set here and can be compared with 255 or 65535.
    cv::imwrite(path.toStdString(), m);
    return path;
}

// The frame a pane draws, read back before it is swapped away.
QImage drawn_frame(rectify_pane* pane)
{
    // Drawing directly, without waiting for a paint event, makes the picture show the state at the
    // moment of the call, whatever repaints are still queued.
    pane->render_frame();
    return pane->grabFrameBuffer();
}

// Reads the colour a pane shows at an image position: rec turns the position into viewport
// coordinates, then a frame is drawn and sampled there. The tests pass the left pane's view for
// the right pane too, which holds as long as both panes have the same scale, centre and height.
// The position has to lie inside the viewport.
QRgb pixel_at_image(rectify_pane* pane, const pane_view& rec, int x, int y)
{
    int sx = 0, sy = 0;
    rec.image_to_screen(x, y, &sx, &sy);
    const QImage frame = drawn_frame(pane);
    // Viewport rows count from the bottom and QImage rows from the top, so the row is mirrored. In
    // a frame 300 rows high, sy = 0 is row 299 and sy = 299 is row 0.
    return frame.pixel(sx, frame.height() - 1 - sy);
}

}  // namespace

// Unlike the measuring tests, this fixture loads nothing in its set-up, so a test begins with a
// window without a pair and chooses its own files.
class pair_test : public window_test {
protected:
    // The right photo is passed first on purpose: that left.jpg still becomes the left image shows
    // that the order comes from the names and not from the arguments.
    bool load_sample() { return window->load_image_pair(sample("right.jpg"), sample("left.jpg")); }
};

TEST_F(pair_test, sample_pair_loads_sorted_by_name_and_enables_the_pair_commands)
{
    // The later checks of this test read the planes, the labels and the state of the commands that
    // this load leaves, so a failure here ends the test at once.
    ASSERT_TRUE(load_sample());
    QString left, right;
    window->viewer().current_files(left, right);
    EXPECT_TRUE(left.endsWith("left.jpg")) << "the name that sorts first is the left image";
    EXPECT_EQ(window->view_mode(), 1);
    EXPECT_EQ(window->pair().planes()[0].cols, 612);
    EXPECT_EQ(window->pair().planes()[0].rows, 459);
    EXPECT_TRUE(window->pair().rectified_right()[0].empty())
        << "nothing is held for the rectified images before they are made";
    // The overview draws the left pane's texture (Mesa's contexts share), not a copy of its own.
    EXPECT_TRUE(window->pane(pane_overview)->isSharing());
    // Compares the pointers: the source of the overview's picture has to be the left pane itself.
    // A second upload with the same contents would not pass.
    EXPECT_EQ(window->pane(pane_overview)->loaded_source, window->pane(pane_left));
    // The pyramid levels have to be complete before their widths are read, so the test asks for
    // them to be finished first.
    ASSERT_TRUE(window->viewer().finish_pyramids());
    // Level 3 is the width halved three times and rounded up: 612 becomes 306, then 153, then
    // 76.5, which is kept as 77. Rounding down would give 76.
    EXPECT_EQ(window->pair().pyramid_level_width(3, 1), 77);
    EXPECT_EQ(window->pair().pyramid_level_width(0, 0), 0) << "level 0 is read from the loaded planes";
    // Status labels are found by object name. Number 1 carries the left file's name and number 2
    // the right one's; number 0 is the pointer read-out used in other tests.
    EXPECT_EQ(window->findChild<QLabel*>(QString("status_label_%1").arg(1))->text(), "left.jpg");
    EXPECT_EQ(window->findChild<QLabel*>(QString("status_label_%1").arg(2))->text(), "right.jpg");
    for (QAction* a : window->commands()) {
        const QString name = a->objectName();
        // These five commands work on rectified images, which a fresh load does not have, so they
        // must stay disabled while the others are enabled. A new command that needs a
        // rectification has to be added here, or the loop below reports it.
        const bool needs_rectification = name == "action_file_save_image_pair" || name == "action_file_save_anaglyph" ||
                                         name == "action_file_save_stereo_pair" ||
                                         name == "action_view_rectified_images" || name == "action_view_stereo_preview";
        EXPECT_EQ(a->isEnabled(), !needs_rectification) << name.toStdString();
    }
    EXPECT_TRUE(window->form().action_view_original_image->isChecked());
    EXPECT_EQ(window->settings()->item(setting::left_image_dir).as_string(), QString(EPILUNE_SAMPLE));

    // Show Control Points twice returns the check mark to its first state.
    const bool before = window->form().action_rectify_show_control_points->isChecked();
    window->form().action_rectify_show_control_points->trigger();
    window->form().action_rectify_show_control_points->trigger();
    EXPECT_EQ(window->form().action_rectify_show_control_points->isChecked(), before);
}

TEST_F(pair_test, bad_files_warn_by_name_and_leave_a_window_that_loads_the_next_pair)
{
    const QString good = sample("left.jpg");
    // The good partner of the bad files. Its name sorts before all of theirs, so the message has
    // to name the file that failed and not simply the first of the pair.
    QFile::copy(good, dir.filePath("copy.jpg"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, which leaves a file of zero bytes.
    QFile(dir.filePath("empty.jpg")).open(QIODevice::WriteOnly);
    {
        // The block ends the life of both QFile objects, which flushes and closes them. Without it
        // the written bytes could still sit in a buffer when the loader reads the file.
        QFile in(good), out(dir.filePath("truncated.jpg"));
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        // The first 2000 bytes keep the JPEG signature, so the file is still recognised by its
        // contents and the failure has to be noticed while decoding.
        out.write(in.read(2000));
    }
    {
        // The extension claims a PNG and the contents are plain text, so a loader that went by the
        // name would give the wrong reason.
        QFile text(dir.filePath("notes.png"));
        text.open(QIODevice::WriteOnly);
        text.write("this is not a picture\n");
    }
    // A folder whose name ends like a picture's: the path exists, so a test for existence alone
    // would let it through.
    QDir(dir.path()).mkdir("folder.png");
    {
        write_blocks(dir.filePath("whole.png"));
        QFile in(dir.filePath("whole.png")), out(dir.filePath("truncated.png"));
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        // Half of a valid PNG: the header with the size is intact and the image data breaks off.
        // It is the counterpart of the cut JPEG for the other decoder.
        out.write(in.read(in.size() / 2));
    }
    // Wider than the largest texture the display can hold (16384 here), and a header that
    // announces more samples than this computer's memory could keep with their pyramids.
    cv::imwrite(dir.filePath("too_wide.png").toStdString(), cv::Mat(1, 16385, CV_8UC3, cv::Scalar(9, 9, 9)));
    // The size has to be judged from the header before anything is allocated: 60000 x 60000 pixels
    // of three colours are 10.8 billion samples, more than 20 GB at the two bytes that a value up
    // to 65535 needs.
    QFile::copy(QString(EPILUNE_FIXTURES) + "/huge_60000x60000.png", dir.filePath("huge.png"));
    const QString bad[] = {dir.filePath("missing.jpg"),   dir.filePath("empty.jpg"), dir.filePath("truncated.jpg"),
                           dir.filePath("truncated.png"), dir.filePath("notes.png"), dir.filePath("folder.png"),
                           dir.filePath("too_wide.png"),  dir.filePath("huge.png")};
    for (const QString& name : bad) {
        // Emptied in each round, so that the count of one below means one message for this file
        // and not a sum over the files before it.
        messages.clear();
        EXPECT_FALSE(window->load_image_pair(name, dir.filePath("copy.jpg"))) << name.toStdString();
        ASSERT_EQ(messages.size(), 1u) << name.toStdString();
        EXPECT_TRUE(messages[0].text.startsWith("Failed to Load Image: " + name)) << messages[0].text.toStdString();
        // The text has to be more than ten characters longer than the prefix with the name, so a
        // message that stops after the file name fails. The wording of the reason is left free
        // here.
        EXPECT_GT(messages[0].text.size(), QString("Failed to Load Image: " + name).size() + 10)
            << "the reason is missing: " << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].title, "Epilune");
        // No pair has been loaded so far in this test, so mode 0, the window without a pair, has
        // to survive each failure along with the disabled commands.
        EXPECT_EQ(window->view_mode(), 0);
        EXPECT_FALSE(window->form().action_rectify_all_rectification->isEnabled());
    }
    messages.clear();
    // The same window loads a good pair after eight failures, which shows that none of them left a
    // state behind that blocks or spoils the next load.
    EXPECT_TRUE(load_sample());
    EXPECT_TRUE(messages.empty());
}

TEST_F(pair_test, smaller_image_is_expanded_with_mid_grey_at_the_right_and_bottom)
{
    write_blocks(dir.filePath("a.png"), 64, 48);
    write_blocks(dir.filePath("b.png"), 60, 40);
    // The smaller b.png is passed first but sorts second, so it becomes the right image, and the
    // right planes are the ones to be enlarged.
    ASSERT_TRUE(window->load_image_pair(dir.filePath("b.png"), dir.filePath("a.png")));
    // Six planes lie in a row: 0 to 2 are red, green and blue of the left image, 3 to 5 the same
    // of the right one.
    const image_plane& right_red = window->pair().planes()[3];
    EXPECT_EQ(right_red.cols, 64);
    EXPECT_EQ(right_red.rows, 48);
    // The arguments of get() are row, then column. Row 45 lies below the 40 rows of b.png and
    // column 62, in the next check, beyond its 60 columns. The fill value 32767 is 65535 / 2
    // rounded down.
    EXPECT_EQ(right_red.get(45, 10), 32767) << "added rows at the bottom";
    EXPECT_EQ(right_red.get(10, 62), 32767) << "added columns on the right";
    // Samples are held in 16 bits: the 255 of the file becomes 65535. Position (10, 10) is in the
    // red half and was there before the enlargement, so an image centred in the new area would
    // fail here or above.
    EXPECT_EQ(right_red.get(10, 10), 65535) << "original samples keep their place";
}

TEST_F(pair_test, dialogs_ask_for_one_or_two_files_and_start_in_the_last_folders)
{
    QDir(dir.path()).mkdir("l");
    QDir(dir.path()).mkdir("r");
    const QString a = write_blocks(dir.filePath("l/a.png")), b = write_blocks(dir.filePath("r/b.png"));
    QStringList asked_in, captions;
    // One answer for each dialog, taken from the front. The first gives a single file, so a second
    // dialog follows; its two files are one too many and bring the message; the third answer gives
    // the one file that was missing.
    QList<QStringList> answers = {{b}, {a, b}, {a}};
    dialogs::set_file_answerer([&](dialogs::file_request& r) {
        asked_in << r.directory;
        captions << r.caption;
        // An empty list stands for a cancelled dialog. Returning it once the answers run out keeps
        // a dialog that is asked again from repeating without end.
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    });
    window->form().action_file_select_image_pair->trigger();
    ASSERT_EQ(window->view_mode(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Select Second Image.");
    const QString sample_dir = QCoreApplication::applicationDirPath() + "/sample";
    // Three requests, one for each answer, all in the sample folder: nothing is stored yet, and
    // the file chosen in the first dialog does not move the ones that follow within the same
    // choice.
    EXPECT_EQ(asked_in, QStringList({sample_dir, sample_dir, sample_dir}));
    const QString other = "Select the Other Image of the Pair (with b.png)";
    // The repeated dialog after the wrong answer has the same caption as the one before it, so the
    // user still sees which file the partner is wanted for.
    EXPECT_EQ(captions, QStringList({"Select the Two Photos of a Pair, or One Stereo File", other, other}))
        << "the second dialog names the first file";
    QString left, right;
    window->viewer().current_files(left, right);
    EXPECT_EQ(left, a) << "a.png sorts first whichever dialog chose it";

    // Next time, also after a restart, the dialogs open in the folders of this pair; a
    // cancel leaves the window without a pair.
    window.reset();
    // A new window takes the place of the one just destroyed, so the folders it starts in can come
    // from the stored settings alone and not from members of the old window.
    open_window();
    asked_in.clear();
    // One file, then a cancel: this is enough to see where both dialogs open, the first in the
    // left image's folder and the second in the right image's.
    answers = {{a}, {}};
    EXPECT_FALSE(window->select_image_pair());
    EXPECT_EQ(asked_in, QStringList({dir.filePath("l"), dir.filePath("r")}));
    EXPECT_EQ(window->view_mode(), 0);

    // Three files at once are refused with a message. The empty answer behind them ends the choice
    // if the window asks again.
    answers = {{a, b, b}, {}};
    EXPECT_FALSE(window->select_image_pair());
    EXPECT_EQ(messages.back().text, "More than Two Images are Selected.");
}

TEST_F(pair_test, panes_draw_the_image_marks_and_check_line_where_the_geometry_says)
{
    write_blocks(dir.filePath("a.png"));
    write_blocks(dir.filePath("b.png"));
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.png")));
    // A reference to the live view and not a copy, so positions worked out later follow the scale
    // and centre the window has at that moment.
    const pane_view& rec = window->viewer().geometry().left_pane;
    EXPECT_EQ(qRed(pixel_at_image(window->pane(pane_left), rec, 10, 30)), 255) << "red half";
    EXPECT_EQ(qBlue(pixel_at_image(window->pane(pane_right), rec, 50, 30)), 255) << "blue half";
    // Column 43 and row 11 lie inside the green block, which spans columns 40 to 47 and rows 8 to
    // 15. A picture drawn upside down would show blue here.
    EXPECT_EQ(qGreen(pixel_at_image(window->pane(pane_left), rec, 43, 11)), 255) << "green block";

    control_points* points = &window->points();
    // The points are written straight into the window's own set. The grid of 1 x 2 set next agrees
    // with the two points made here.
    points->resize(2);
    points->grid_rows = 1;
    points->grid_columns = 2;
    control_point* t = points->point(0);
    t->left_x = t->right_x = 12;
    t->left_y = t->right_y = 30;
    t->match_status = 4;
    t->used = true;
    control_point* u = points->point(1);
    u->left_x = u->right_x = 20;
    u->left_y = u->right_y = 20;
    u->match_status = 3;
    // Being unused decides the colour of this mark: it is expected in the colour for unused points
    // although the point carries a match status.
    u->used = false;
    window->redraw_panes();
    const QRgb matched = pixel_at_image(window->pane(pane_left), rec, 12, 30);
    EXPECT_EQ(QColor(matched), window->settings()->item(setting::color_matched).as_color());
    EXPECT_EQ(QColor(pixel_at_image(window->pane(pane_right), rec, 20, 20)),
              window->settings()->item(setting::color_unused).as_color());
    points->show_points = false;
    window->redraw_panes();
    // With the marks hidden the same pixel must show the photo's red again. This also proves that
    // the earlier check saw a mark and not the image.
    EXPECT_EQ(qRed(pixel_at_image(window->pane(pane_left), rec, 12, 30)), 255) << "marks drawn although hidden";

    window->viewer().show_check_line(true);
    window->move_check_line(40);
    window->redraw_panes();
    for (rectify_pane* pane : {window->pane(pane_left), window->pane(pane_right)}) {
        const QImage frame = drawn_frame(pane);
        const QRgb c = frame.pixel(frame.width() / 2, frame.height() - 40);  // toolkit row of y = 40
        EXPECT_EQ(QColor(c), QColor(255, 255, 0)) << pane->objectName().toStdString();
    }
}

TEST_F(pair_test, a_large_pair_shows_a_preview_first_and_its_full_resolution_once_zoomed_in)
{
    // 4200 samples wide: a preview of one texel per 3 x 3 samples (the middle one). Red, then
    // blue from column 2100; a green stripe over columns 3002 and 3003, which the preview
    // (columns 3001 and 3004) does not show.
    cv::Mat m(60, 4200, CV_8UC3, cv::Scalar(0, 0, 255));
    // Columns 2100 to 4199 become blue, so the halves meet in the middle and the probes at 1000
    // and 3500 lie well inside one colour each.
    m(cv::Rect(2100, 0, 2100, 60)).setTo(cv::Scalar(255, 0, 0));
    // The preview takes the columns 1, 4, 7 and so on, that is 3k + 1. For k = 1000 and 1001 these
    // are 3001 and 3004, so a stripe over 3002 and 3003 falls between two texels.
    m(cv::Rect(3002, 0, 2, 60)).setTo(cv::Scalar(0, 255, 0));
    cv::imwrite(dir.filePath("a.png").toStdString(), m);
    cv::imwrite(dir.filePath("b.png").toStdString(), m);
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.png")));
    const pane_view& rec = window->viewer().geometry().left_pane;
    ASSERT_LT(rec.scale, 1.0 / 3) << "the first view fits the pair, far below one texel per pixel";
    for (rectify_pane* pane : {window->pane(pane_left), window->pane(pane_right)}) {
        // The step is the number of samples to a texel: 3 means the preview is loaded, 1 the full
        // resolution.
        EXPECT_EQ(pane->pane_texture.step[0], 3) << pane->objectName().toStdString();
        EXPECT_EQ(qRed(pixel_at_image(pane, rec, 1000, 30)), 255) << pane->objectName().toStdString();
        EXPECT_EQ(qBlue(pixel_at_image(pane, rec, 3500, 30)), 255) << pane->objectName().toStdString();
    }
    // With shared contexts the overview draws the left pane's texture and loads none itself, so
    // its own step stays 1. Without sharing it has to load the preview too, and the step is 3.
    EXPECT_EQ(window->pane(pane_overview)->pane_texture.step[0], window->pane(pane_overview)->isSharing() ? 1 : 3);

    // A mark of 8 samples would be a dot of two pixels at this view: its arms keep 5 pixels.
    control_points* points = &window->points();
    points->resize(1);
    points->grid_rows = points->grid_columns = 1;
    control_point* t = points->point(0);
    t->left_x = t->right_x = 1000;
    t->left_y = t->right_y = 30;
    t->match_status = control_point::Matched;
    t->used = true;
    points->show_points = true;
    const QColor matched = window->settings()->item(setting::color_matched).as_color();
    for (rectify_pane* pane : {window->pane(pane_left), window->pane(pane_right)}) {
        int sx = 0, sy = 0;
        rec.image_to_screen(1000, 30, &sx, &sy);
        const QImage frame = drawn_frame(pane);
        // An arm of 5 pixels covers the offset of 4 and ends before 8. At a scale below 1/3 the
        // whole 8 samples would span less than 3 pixels, so the offset of 4 is reached through the
        // minimum size alone.
        EXPECT_EQ(QColor(frame.pixel(sx + 4, frame.height() - 1 - sy)), matched) << pane->objectName().toStdString();
        EXPECT_NE(QColor(frame.pixel(sx + 8, frame.height() - 1 - sy)), matched) << pane->objectName().toStdString();
    }
    // Removes the mark, so that the colours checked next come from the photo.
    points->resize(0);

    // At one sample per pixel the panes show the full resolution, the thin stripe included.
    window->viewer().geometry().jump_to_point(3000, 30);
    window->viewer().geometry().one_to_one();
    // The jump is made again at scale 1: at the fitted scale the image does not scroll, so the
    // first jump need not have brought column 3000 to the centre.
    window->viewer().geometry().jump_to_point(3000, 30);
    window->redraw_panes();
    ASSERT_NEAR(rec.scale, 1.0, 1e-9);
    for (rectify_pane* pane : {window->pane(pane_left), window->pane(pane_right)}) {
        EXPECT_EQ(QColor(pixel_at_image(pane, rec, 3002, 30)), QColor(0, 255, 0)) << pane->objectName().toStdString();
        EXPECT_EQ(pane->pane_texture.step[0], 1) << pane->objectName().toStdString();
        // Blue right beside the stripe: the green must not spread over its neighbours, as it would
        // with coarse texels.
        EXPECT_EQ(qBlue(pixel_at_image(pane, rec, 3010, 30)), 255) << pane->objectName().toStdString();
    }
}

TEST_F(pair_test, keys_wheel_and_drag_move_both_panes_together)
{
    ASSERT_TRUE(load_sample());
    image_view& sp = window->viewer().geometry();
    const double fit = sp.left_pane.scale;
    QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    // The fourth root of two, about 1.189, so four presses double the scale. The checks below are
    // written as powers of this factor.
    const double press = std::pow(2.0, 0.25);
    EXPECT_NEAR(sp.left_pane.scale, fit * press, 1e-12) << "a quarter octave a press";
    QTest::keyClick(window->pane(pane_right), Qt::Key_0);
    EXPECT_EQ(sp.left_pane.scale, 1.0);
    EXPECT_EQ(sp.right_pane.scale, 1.0);
    window->form().action_zoom_zoom_up->trigger();
    EXPECT_NEAR(sp.left_pane.scale, press, 1e-12) << "Zoom Up does what '+' does";

    // Qt gives wheel angles in eighths of a degree, and a usual notch is 15 degrees, hence 120.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->pane(pane_right), &wheel);
    EXPECT_NEAR(sp.left_pane.scale, press * press, 1e-9) << "one notch zooms as one press does";
    for (int i = 0; i < 3; ++i) {
        // Three steps of -40 make -120, one full notch back. A handler that dropped parts of a
        // notch would leave the scale at press * press, and one that counted each part as a notch
        // would go two presses too far.
        QWheelEvent fine(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -40), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->pane(pane_right), &fine);
    }
    EXPECT_NEAR(sp.left_pane.scale, press, 1e-9) << "a fine wheel's thirds of a notch add up to one press out";

    // Zoomed in far enough that the image is larger than the pane both ways.
    for (int i = 0; i < 4; ++i) QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    const double cx = sp.left_pane.centre_x, cy = sp.left_pane.centre_y;
    QTest::keyClick(window->pane(pane_left), Qt::Key_8);
    EXPECT_LT(sp.left_pane.centre_y, cy) << "8 scrolls up";
    window->form().action_zoom_scroll_down->trigger();
    EXPECT_NEAR(sp.left_pane.centre_y, cy, 1e-9) << "the menu entry Down undoes 8";

    QTest::mousePress(window->pane(pane_left), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    // The event is built by hand so that its button state holds the right button, which is what
    // makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPoint(110, 104), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(window->pane(pane_left), &move);
    QTest::mouseRelease(window->pane(pane_left), Qt::RightButton, Qt::NoModifier, QPoint(110, 104));
    // The pointer moves in pixels and the centre in samples, so the distance is divided by the
    // scale: 10 pixels at about 2.38 are 4.2 samples. The centre goes left when the image goes
    // right.
    EXPECT_NEAR(sp.left_pane.centre_x, cx - 10 / sp.left_pane.scale, 1e-9) << "dragging right moves the image right";
    EXPECT_NEAR(sp.left_pane.centre_y, cy - 4 / sp.left_pane.scale, 1e-9);
    EXPECT_EQ(sp.right_pane.centre_x, sp.left_pane.centre_x);

    // Far more presses than are needed to reach the edge, so the check sees the limit of the
    // scrolling and not a position on the way there.
    for (int i = 0; i < 40; ++i) QTest::keyClick(window->pane(pane_left), Qt::Key_Left);
    EXPECT_NEAR(sp.left_pane.quad_x0, 0.0, 1e-6) << "scrolling stops where the image's left edge meets the pane's";
    for (int i = 0; i < 40; ++i) QTest::keyClick(window->pane(pane_left), Qt::Key_Down);
    // The smaller of the two is the lower edge, since y counts from the bottom. Taking the minimum
    // frees the check from knowing which corner is stored first.
    EXPECT_NEAR(std::min(sp.left_pane.quad_y0, sp.left_pane.quad_y1), 0.0, 1e-6) << "and its bottom edge the pane's";

    QTest::keyClick(window->pane(pane_left), Qt::Key_5);
    EXPECT_NEAR(sp.left_pane.scale, fit, 1e-12);
    // Half of the sample's width of 612: fitting also brings the centre back, after the scrolling
    // above had moved it to a corner.
    EXPECT_EQ(sp.left_pane.centre_x, 306.0);

    window->viewer().show_check_line(true);
    // Both states are switched on together, so that one press of Escape has to end both.
    window->set_pointer_mode(1);
    QTest::keyClick(window->pane(pane_left), Qt::Key_Escape);
    EXPECT_FALSE(window->viewer().check_line_shown());
    EXPECT_EQ(window->pointer_mode(), 0);
}

TEST_F(pair_test, pointer_read_out_shows_position_and_both_colours)
{
    resize_window(QSize(2400, 700));
    write_blocks(dir.filePath("a.png"), 64, 48);
    // Only 40 columns wide, so loading enlarges it to 64 with grey. At column 50 the left image is
    // blue and the right one shows the added grey, which tells the two colours of the read-out
    // apart.
    write_blocks(dir.filePath("b.png"), 40, 48);
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.png")));
    const pane_view& rec = window->viewer().geometry().left_pane;
    double sx, sy;
    rec.image_to_screen(50.5, 3.25, &sx, &sy);
    window->show_pointer_readout(1, int(std::lround(sx)), int(std::lround(sy)));
    double px, py;
    // The pointer stands on a whole pixel, which is not exactly the position asked for. The
    // expected text is made from the rounded pixel turned back into image coordinates; 50.5 and
    // 3.25 themselves could differ in the decimals shown.
    rec.viewport_to_image(std::lround(sx), std::lround(sy), &px, &py);
    const QString expected = QString::asprintf("Coo(%7.2f,%7.2f): Color[0,0,65535]/[32767,32767,32767]", px, py);
    EXPECT_EQ(window->findChild<QLabel*>(QString("status_label_%1").arg(0))->text(), expected);
    // A position far outside the image still gives a read-out, with asterisks in place of the
    // colours, so that planes are not read out of range.
    window->show_pointer_readout(1, -500, -500);
    EXPECT_TRUE(
        window->findChild<QLabel*>(QString("status_label_%1").arg(0))->text().endsWith("[**,**,**]/[**,**,**]"));
    window->settings()->item(setting::language).setValue(setting::language_japanese);
    // No refresh of the menus or labels comes in between: the read-out has to look its word up in
    // the language setting at each call.
    window->show_pointer_readout(1, -500, -500);
    EXPECT_TRUE(window->findChild<QLabel*>("status_label_0")->text().startsWith(QString::fromUtf8("座標(")))
        << "the read-out in the language set";
}

TEST_F(pair_test, dropping_two_files_loads_them_and_a_wrong_drop_warns_and_keeps_the_pair)
{
    // A file manager offers to move or copy; the window always takes a copy.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(sample("right.jpg")), QUrl::fromLocalFile(sample("left.jpg"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    // event() is protected in the widget classes and public in QObject. Calling it through the
    // base still reaches the window's own override, because it is virtual.
    static_cast<QObject*>(window.get())->event(&enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    const QPalette::ColorRole background = window->backgroundRole();
    // The drop returns before anything is read or said, so that the file manager does not wait
    // on the answer; what follows comes from the event loop.
    auto drop = [this](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's handler: the application would only pass a drop on to the
        // target of a real drag in progress.
        const size_t said = messages.size();
        static_cast<QObject*>(window.get())->event(&event);
        // Nothing may be said inside the handler, so the count must be unchanged until the event
        // loop turns in the next line. Loading directly in the handler would fail this for the
        // wrong drops.
        EXPECT_EQ(messages.size(), said) << "a message while the drop's source waits";
        QCoreApplication::processEvents();
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile(sample("right.jpg")), QUrl::fromLocalFile(sample("left.jpg"))}))
        << "a loaded drop is a copy";
    EXPECT_EQ(window->view_mode(), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->backgroundRole(), background) << "the window keeps its colours after a drop";
    // Points and table rows are put in place as something to lose: the wrong drops below must
    // leave both at 2.
    window->points().resize(2);
    window->table()->refresh_table();

    QFile text(dir.filePath("notes.txt"));
    text.open(QIODevice::WriteOnly);
    text.write("not a photo\n");
    // Closed explicitly because the object lives to the end of the test, and the text has to be on
    // disk before the file is dropped.
    text.close();
    const struct {
        const char* what;
        QList<QUrl> urls;
        QString message;
    } wrong[] = {
        {"a file and a folder",
         {QUrl::fromLocalFile(sample("left.jpg")), QUrl::fromLocalFile(dir.path())},
         "Select Two Images."},
        {"one file", {QUrl::fromLocalFile(sample("left.jpg"))}, "Select Two Images."},
        {"a text file and a photo",
         {QUrl::fromLocalFile(dir.filePath("notes.txt")), QUrl::fromLocalFile(sample("left.jpg"))},
         "Failed to Load Image: " + dir.filePath("notes.txt")},
    };
    // The cases run one after another on the same window, so the pair, the points and the table
    // have to outlast all of them. The message is compared by its beginning, because a reason
    // follows the name of a file that fails to load.
    for (const auto& w : wrong) {
        messages.clear();
        drop(w.urls);
        ASSERT_EQ(messages.size(), 1u) << w.what;
        EXPECT_TRUE(messages[0].text.startsWith(w.message)) << w.what << ": " << messages[0].text.toStdString();
        EXPECT_EQ(window->view_mode(), 1) << w.what << " keeps the pair shown";
        EXPECT_EQ(window->pair().planes()[0].cols, 612) << w.what;
        EXPECT_TRUE(window->form().action_file_swap_images->isEnabled()) << w.what;
        EXPECT_EQ(window->points().count(), 2) << w.what << " keeps the points";
        EXPECT_EQ(window->table()->rowCount(), 2) << w.what << " keeps the table";
    }
}

TEST_F(pair_test, first_view_fits_the_pair_in_tall_panes_and_follows_resizes_until_the_user_zooms)
{
    // The window of a first start: nothing stored (the fixture clears the settings).
    ASSERT_TRUE(load_sample());
    // Layout and resize events may still be queued after the window opens and the pair loads. They
    // are delivered first, so that the sizes read below are final.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (rectify_pane* pane : {window->pane(pane_left), window->pane(pane_right)})
        EXPECT_GE(pane->height(), 300) << pane->objectName().toStdString();
    const pane_view& rec = window->viewer().geometry().left_pane;
    // The scale at which the whole 612 x 459 photo is visible is the smaller of the two ratios. A
    // pane of 918 x 459 gives min(1.5, 1.0) = 1.0, leaving empty space at the sides.
    auto fit_of = [](QSize pane) { return std::min(pane.width() / 612.0, pane.height() / 459.0); };
    EXPECT_NEAR(rec.scale, fit_of(QSize(rec.viewport_width, rec.viewport_height)), 1e-9) << "a new pair is shown whole";

    // Larger and smaller: the fit follows.
    // The panes may differ by a point when the width is odd; the view follows the last one sized.
    const auto viewport = [&rec] { return QSize(rec.viewport_width, rec.viewport_height); };
    for (QSize size : {QSize(1590, 990), QSize(900, 700)}) {
        resize_window(size);
        EXPECT_NEAR(rec.viewport_width, window->pane(pane_left)->width(), 1);
        EXPECT_NEAR(rec.scale, fit_of(viewport()), 1e-9) << size.width() << " x " << size.height();
    }
    // After a zoom, a resize keeps the user's scale.
    QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    const double zoomed = rec.scale;
    resize_window(QSize(1500, 950));
    // Compared exactly: once the user has zoomed, a resize must not compute the scale anew at all.
    EXPECT_EQ(rec.scale, zoomed);
    // Besides fitting the pair, this command ends the hold that the zoom put on the scale, which
    // the resize to 1000 x 800 further down shows.
    window->form().action_zoom_recneter->trigger();
    EXPECT_EQ(rec.viewport_height, window->pane(pane_right)->height()) << "Recenter draws into the whole pane";
    window->form().action_view_original_image->trigger();
    EXPECT_EQ(rec.viewport_height, window->pane(pane_right)->height())
        << "the original images draw into the whole pane";
    resize_window(QSize(1000, 800));
    EXPECT_NEAR(rec.scale, fit_of(viewport()), 1e-9) << "Recenter fits again and follows again";

    // Every table header and the longest pointer read-out are whole.
    resize_window(QSize(1440, 900));
    rectify_table* table = window->table();
    for (int c = 0; c < table->columnCount(); ++c) {
        const QString text = table->horizontalHeaderItem(c)->text();
        // Measured in the header's own font, which need not be the font of the cells. A column
        // narrower than its title would cut the title short.
        EXPECT_GE(table->columnWidth(c), QFontMetrics(table->horizontalHeader()->font()).horizontalAdvance(text))
            << text.toStdString();
    }
    // So is the longest word of the Used cells beside its check box.
    const int box = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table);
    // Column 6 shows a check box beside the word, so its width has to hold both. "Removed" is the
    // longer of its two words, the other being "Used".
    EXPECT_GE(table->columnWidth(6), box + QFontMetrics(table->font()).horizontalAdvance("Removed"));
    // Five digits in all six planes make the colour part as long as it can get. The comparison of
    // the beginning and the end then shows that the label's text is not shortened.
    for (int k = 0; k < 6; ++k) window->pair().planes()[k].fill(65535);
    window->show_pointer_readout(1, window->pane(pane_left)->width() / 2, window->pane(pane_left)->height() / 2);
    const QString readout = window->findChild<QLabel*>(QString("status_label_%1").arg(0))->text();
    EXPECT_TRUE(readout.startsWith("Coo(") && readout.endsWith(": Color[65535,65535,65535]/[65535,65535,65535]"))
        << readout.toStdString();
}

TEST_F(pair_test, usual_shortcuts_arrow_keys_and_the_index_pane_move_the_view)
{
    const window_form& f = window->form();
    const std::pair<QAction*, const char*> shortcuts[] = {
        {f.action_file_select_image_pair, "Ctrl+O"},
        {f.action_file_save_image_pair, "Ctrl+S"},
        {f.action_file_save_anaglyph, "Ctrl+Shift+S"},
        {f.action_file_exit, "Ctrl+Q"},
        {f.action_help_help, "F1"},
        {f.action_file_properties, "F8"},
    };
    for (const auto& s : shortcuts)
        EXPECT_EQ(s.first->shortcut(), QKeySequence(s.second)) << s.first->objectName().toStdString();

    // Ctrl+O reaches the open dialog through the window's shortcut.
    int asked = 0;
    dialogs::set_file_answerer([&](dialogs::file_request&) {
        ++asked;
        return QStringList({sample("left.jpg"), sample("right.jpg")});
    });
    window->activateWindow();
    // A shortcut fires only in the active window, so the key press has to wait until the window
    // really has the keyboard.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get())) << "the window cannot take the keyboard";
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(asked, 1) << "Ctrl+O did not open the dialog";
    ASSERT_EQ(window->view_mode(), 1);

    // Each arrow does what its numeric key does.
    image_view& sp = window->viewer().geometry();
    QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    const std::pair<Qt::Key, Qt::Key> pairs[] = {
        {Qt::Key_Up, Qt::Key_8}, {Qt::Key_Down, Qt::Key_2}, {Qt::Key_Left, Qt::Key_4}, {Qt::Key_Right, Qt::Key_6}};
    // Zoomed in to twice the fitted scale, so that the image is larger than the pane both
    // ways whatever the screen: a smaller image does not scroll.
    auto fit_and_zoom_in = [&] {
        // Fitting first gives both keys of a pair the same start, so the centres they lead to can
        // be compared exactly. Four presses of a quarter octave then double the scale.
        QTest::keyClick(window->pane(pane_left), Qt::Key_5);
        for (int i = 0; i < 4; ++i) QTest::keyClick(window->pane(pane_left), Qt::Key_Plus);
    };
    for (const auto& p : pairs) {
        fit_and_zoom_in();
        QTest::keyClick(window->pane(pane_right), p.second);
        const double x = sp.left_pane.centre_x, y = sp.left_pane.centre_y;
        fit_and_zoom_in();
        QTest::keyClick(window->pane(pane_right), p.first);
        EXPECT_EQ(sp.left_pane.centre_x, x) << "arrow " << p.first;
        EXPECT_EQ(sp.left_pane.centre_y, y) << "arrow " << p.first;
        // Guards the comparison against passing for nothing: if neither key scrolled, both centres
        // would stay at 306 and 229.5, the middle of 612 x 459.
        EXPECT_TRUE(x != 306.0 || y != 229.5) << "the numeric key " << p.second << " did not scroll";
    }

    // A click in the index pane centres both panes there; a drag follows the pointer.
    rectify_pane* index = window->pane(pane_overview);
    const overview_view& fp = window->viewer().overview();
    auto toolkit_point = [&](double x, double y) {
        double sx, sy;
        fp.image_to_screen(x, y, &sx, &sy);
        // Mouse positions count from the top and the view's coordinates from the bottom, so y is
        // mirrored here, and mirrored back in the lambda that follows.
        return QPoint(int(std::lround(sx)), index->height() - int(std::lround(sy)));
    };
    auto on_index = [&](QPoint p) {
        double px, py;
        fp.viewport_to_image(p.x(), index->height() - p.y(), &px, &py);
        // A click selects a whole sample and the view is centred on its middle: 150.3 becomes
        // 150.5. This is the exact value the panes are held to below.
        return QPointF(std::floor(px) + 0.5, std::floor(py) + 0.5);
    };
    const QPoint a = toolkit_point(150.0, 100.0), b = toolkit_point(480.0, 380.0);
    QTest::mousePress(index, Qt::LeftButton, Qt::NoModifier, a);
    EXPECT_NEAR(sp.left_pane.centre_x, on_index(a).x(), 1e-9);
    EXPECT_NEAR(sp.left_pane.centre_y, on_index(a).y(), 1e-9);
    // The tolerance is two pixels of the index pane put into samples. At a scale of 0.25 that is 8
    // samples, since a pixel there stands for several samples.
    EXPECT_NEAR(sp.left_pane.centre_x, 150.0, 2.0 / fp.scale) << "near the image position clicked";
    QMouseEvent move(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(index, &move);
    QTest::mouseRelease(index, Qt::LeftButton, Qt::NoModifier, b);
    EXPECT_NEAR(sp.left_pane.centre_x, 480.0, 2.0 / fp.scale);
    EXPECT_NEAR(sp.left_pane.centre_y, 380.0, 2.0 / fp.scale);
    EXPECT_EQ(sp.right_pane.centre_x, sp.left_pane.centre_x);
}

TEST_F(pair_test, rectified_view_draws_each_mark_where_its_homography_takes_the_point)
{
    write_blocks(dir.filePath("a.png"));
    write_blocks(dir.filePath("b.png"));
    ASSERT_TRUE(window->load_image_pair(dir.filePath("a.png"), dir.filePath("b.png")));
    control_points* points = &window->points();
    points->resize(1);
    points->grid_rows = points->grid_columns = 1;
    control_point* t = points->point(0);
    t->left_x = 12;
    t->left_y = 36;
    t->right_x = 40;
    t->right_y = 30;
    t->match_status = control_point::Matched;
    t->used = true;
    // Left: a shift right by 20 samples; right: up by 20 rows (marks are 2 x 8 samples wide).
    const cv::Matx33d H1(1, 0, 20, 0, 1, 0, 0, 0, 1), H2(1, 0, 0, 0, 1, -20, 0, 0, 1);
    points->store_rectification(H1, H2);
    window->set_view_mode(rectified_view);
    const pane_view& rec = window->viewer().geometry().left_pane;
    const QColor matched = window->settings()->item(setting::color_matched).as_color();
    EXPECT_EQ(QColor(pixel_at_image(window->pane(pane_right), rec, 40, 10)), matched)
        << "right mark at its rectified place";
    // The old place is checked too, because a mark drawn at both positions would satisfy the check
    // before it.
    EXPECT_NE(QColor(pixel_at_image(window->pane(pane_right), rec, 40, 30)), matched) << "right mark left where it was";
    EXPECT_EQ(QColor(pixel_at_image(window->pane(pane_left), rec, 32, 36)), matched)
        << "left mark at its rectified place";
    EXPECT_NE(QColor(pixel_at_image(window->pane(pane_left), rec, 12, 36)), matched);
    // The homographies act on the drawing alone: the points keep the positions measured in the
    // loaded images, so going back to that view shows the marks where they were.
    window->set_view_mode(loaded_view);
    EXPECT_EQ(QColor(pixel_at_image(window->pane(pane_right), rec, 40, 30)), matched)
        << "the loaded view keeps the positions";
    EXPECT_EQ(QColor(pixel_at_image(window->pane(pane_left), rec, 12, 36)), matched);
}

TEST_F(pair_test, swap_shows_the_former_right_image_on_the_left_and_clears_the_measurement)
{
    // Left photo red over its whole width, right photo the blocks; names sort a before b.
    cv::imwrite(dir.filePath("a.png").toStdString(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
    write_blocks(dir.filePath("b.png"));
    ASSERT_TRUE(window->load_image_pair(dir.filePath("b.png"), dir.filePath("a.png")));
    EXPECT_FALSE(window->form().action_file_swap_images->icon().isNull());
    EXPECT_TRUE(window->form().mainToolBar->actions().contains(window->form().action_file_swap_images));
    control_points* points = &window->points();
    points->resize(3);
    points->point(0)->match_status = control_point::Matched;
    // Identity matrices are enough here: the set then counts as rectified, which gives the swap
    // something to clear.
    points->store_rectification(cv::Matx33d::eye(), cv::Matx33d::eye());
    window->table()->refresh_table();
    ASSERT_EQ(window->table()->rowCount(), 3);

    window->form().action_file_swap_images->trigger();
    QString left, right;
    window->viewer().current_files(left, right);
    EXPECT_EQ(left, dir.filePath("b.png"));
    EXPECT_EQ(right, dir.filePath("a.png"));
    EXPECT_EQ(window->findChild<QLabel*>(QString("status_label_%1").arg(1))->text(), "b.png");
    const pane_view& rec = window->viewer().geometry().left_pane;
    EXPECT_EQ(qBlue(pixel_at_image(window->pane(pane_left), rec, 50, 30)), 255) << "the blue half is now on the left";
    EXPECT_EQ(qGreen(pixel_at_image(window->pane(pane_left), rec, 43, 11)), 255);
    EXPECT_EQ(qRed(pixel_at_image(window->pane(pane_right), rec, 50, 30)), 255) << "the red photo is now on the right";
    // The planes are read as well as the panes, since textures could be exchanged while the data
    // behind them stayed. At row 30, column 50 the blocks are blue, so red is 0 on the left, and
    // the plain red photo gives 65535 on the right.
    EXPECT_EQ(window->pair().planes()[0].get(30, 50), 0) << "left red plane";
    EXPECT_EQ(window->pair().planes()[3].get(30, 50), 65535) << "right red plane";
    EXPECT_EQ(points->count(), 0) << "the tags of the other order are gone";
    cv::Matx33d H;
    // The return value tells whether a homography exists. A measurement made for one order of the
    // images does not hold for the other, so it has to be dropped with the points.
    EXPECT_FALSE(points->homography(1, &H)) << "and so is the rectification";
    EXPECT_EQ(window->table()->rowCount(), 0) << "the table belongs to the pair shown";
    EXPECT_FALSE(window->rectified_ready());
    EXPECT_FALSE(window->form().action_file_save_image_pair->isEnabled());
    EXPECT_EQ(window->view_mode(), 1);

    // Twice is the first order again.
    window->form().action_file_swap_images->trigger();
    window->viewer().current_files(left, right);
    // The swap goes by the order now shown and not by the names. Sorting again on a swap would put
    // a.png on the left both times.
    EXPECT_EQ(left, dir.filePath("a.png"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(pair_test, in_japanese_a_failed_load_says_why_in_japanese)
{
    // Set before the load, because the message is put together at the moment of the failure. The
    // menus are not refreshed, as the words of the message do not depend on them.
    window->settings()->item(setting::language).setValue(setting::language_japanese);
    QFile(dir.filePath("empty.jpg")).open(QIODevice::WriteOnly);
    {
        QFile text(dir.filePath("notes.png"));
        text.open(QIODevice::WriteOnly);
        text.write("this is not a picture\n");
    }
    const struct {
        QString file;
        const char* reason;
    } rows[] = {{dir.filePath("missing.jpg"), "ファイルがありません。"},
                {dir.filePath("empty.jpg"), "ファイルが空です。"},
                {dir.filePath("notes.png"), "JPEG、PNG、TIFF、BMP、WebP のいずれのファイルでもありません。"}};
    for (const auto& r : rows) {
        messages.clear();
        EXPECT_FALSE(window->load_image_pair(r.file, sample("left.jpg")));
        ASSERT_EQ(messages.size(), 1u);
        // The whole text is compared: the translated beginning, the path as it was given, an empty
        // line and the translated reason. An English part anywhere in it would fail.
        EXPECT_EQ(messages[0].text,
                  QString::fromUtf8("画像を読み込めませんでした: ") + r.file + "\n\n" + QString::fromUtf8(r.reason));
    }
    window->settings()->item(setting::language).setValue(setting::language_english);
}

TEST_F(pair_test, one_stereo_file_opens_from_the_dialog_or_a_drop_and_swaps_its_views)
{
    // An MPO file of a red left view and a blue right one, and the same as one image side by side.
    std::vector<QByteArray> views;
    for (const cv::Scalar& bgr : {cv::Scalar(0, 0, 255), cv::Scalar(255, 0, 0)}) {
        std::vector<uchar> bytes;
        cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, bgr), bytes);
        // This QByteArray constructor copies the bytes, so the vector may be reused or destroyed
        // while the view lives on.
        views.emplace_back(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }
    const QString mpo = dir.filePath("pair.mpo"), cut = dir.filePath("cut.mpo"), both = dir.filePath("both.png");
    ASSERT_TRUE(stereo_fixtures::write_bytes(mpo, stereo_fixtures::make_mpo(views, {{1, 2}})));
    ASSERT_TRUE(stereo_fixtures::write_bytes(cut, stereo_fixtures::make_mpo(views, {{}, -1, -1, 0, 300})));
    cv::Mat side(48, 128, CV_8UC3, cv::Scalar(0, 0, 255));
    // colRange leaves out its end, so this paints columns 64 to 127, the right half, and shares
    // the data with side instead of copying it.
    side.colRange(64, 128).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(cv::imwrite(both.toStdString(), side));
    const auto left_is_red = [this] {
        // The views went through JPEG, which changes colours slightly, so wide limits stand in for
        // exact values. Red on the left, no blue on the left and blue on the right together tell
        // the right order from a swapped one.
        const image_plane* p = window->pair().planes();
        return p[0].get(20, 20) > 60000 && p[2].get(20, 20) < 5000 && window->pair().planes()[5].get(20, 20) > 60000;
    };

    struct row {
        const char* what;
        QString chosen;
        bool side_by_side_type;  // chosen under "One file, side by side"
    } rows[] = {{"an MPO file", mpo, false}, {"an image of both views", both, true}};
    for (const row& r : rows) {
        int dialogs_opened = 0;
        dialogs::set_file_answerer([&](dialogs::file_request& request) {
            ++dialogs_opened;
            // The type of the file is picked as a user would do it, by its entry in the filter
            // list, whose parts Qt separates with two semicolons. The request is passed by
            // reference, so the choice gets back to the window.
            if (r.side_by_side_type)
                for (const QString& entry : request.filter.split(";;"))
                    if (entry.startsWith("One file, side by side (")) request.selectedFilter = entry;
            return QStringList({r.chosen});
        });
        ASSERT_TRUE(window->select_image_pair())
            << r.what << (messages.empty() ? "" : messages.back().text.toStdString());
        EXPECT_EQ(dialogs_opened, 1) << r.what << ": no second file is asked for";
        EXPECT_EQ(window->view_mode(), 1) << r.what;
        // Both kinds give views 64 wide. For both.png, 128 columns wide, this means it was split
        // and not loaded as one broad image.
        EXPECT_EQ(window->pair().width(), 64) << r.what;
        EXPECT_TRUE(left_is_red()) << r.what;
        QString left, right;
        window->viewer().current_files(left, right);
        EXPECT_EQ(left, r.chosen) << r.what;
        // Both sides name the same file, so names cannot tell the views apart here, and the
        // colours have to.
        EXPECT_EQ(right, r.chosen) << r.what;
    }

    // Swap takes the views of the file the other way round.
    ASSERT_TRUE(window->swap_images());
    EXPECT_FALSE(left_is_red());
    // The message names both.png because that row of the table was loaded last. Changing the order
    // of the rows changes the text expected here.
    EXPECT_EQ(window->message(), "Left and right swapped: the views of both.png changed places.");

    // Dropped alone, an MPO file is a pair; a damaged one says what is wrong and the pair shown stays.
    auto drop = [this](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(window.get())->event(&event);
        QCoreApplication::processEvents();
    };
    drop(mpo);
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_TRUE(left_is_red());
    EXPECT_TRUE(window->pair().one_file());
    drop(cut);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Failed to Load Image: " + cut +
                                    "\n\nThe MPO file ends before its image 2 does (the file is cut short).");
    // The pair from the MPO dropped just before must still be there, which shows that the new file
    // is read completely before the old pair is given up.
    EXPECT_EQ(window->pair().left_file(), mpo) << "the pair shown stays";
    EXPECT_EQ(window->view_mode(), 1);
}

TEST_F(pair_test, files_named_on_the_command_line_open_in_their_order_or_as_one_stereo_file)
{
    // Two photos: the first is the left one, whatever their names.
    ASSERT_TRUE(window->open_files({sample("right.jpg"), sample("left.jpg")}));
    QString left, right;
    window->viewer().current_files(left, right);
    // The names are not sorted on this path, unlike in load_image_pair(): right.jpg stays on the
    // left because it was named first.
    EXPECT_EQ(left, sample("right.jpg"));
    EXPECT_EQ(right, sample("left.jpg"));
    EXPECT_TRUE(messages.empty());

    // One stereo file is a pair of its own.
    std::vector<QByteArray> views;
    for (const cv::Scalar& bgr : {cv::Scalar(0, 0, 255), cv::Scalar(255, 0, 0)}) {
        std::vector<uchar> bytes;
        cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, bgr), bytes);
        views.emplace_back(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }
    const QString mpo = dir.filePath("pair.mpo");
    ASSERT_TRUE(stereo_fixtures::write_bytes(mpo, stereo_fixtures::make_mpo(views, {{1, 2}})));
    ASSERT_TRUE(window->open_files({mpo}));
    EXPECT_TRUE(window->pair().one_file());
    EXPECT_EQ(window->pair().width(), 64);

    // What the window said of the pair before is not said of the next one.
    ASSERT_TRUE(window->open_files({sample("left.jpg"), sample("right.jpg")}));
    ASSERT_TRUE(window->swap_images());
    // Makes sure that there is a message to lose. Without it the check for an empty one after the
    // next load would prove nothing.
    ASSERT_FALSE(window->message().isEmpty());
    ASSERT_TRUE(window->open_files({mpo}));
    EXPECT_EQ(window->message(), QString());

    // Three files are no pair: the window says so and keeps the pair shown.
    EXPECT_FALSE(window->open_files({sample("left.jpg"), sample("right.jpg"), mpo}));
    // The loads before this one all succeeded without a message, so the one counted here belongs
    // to the three files.
    ASSERT_EQ(messages.size(), size_t(1));
    EXPECT_EQ(messages[0].text, "Select Two Images.");
    EXPECT_TRUE(window->pair().one_file());
}
