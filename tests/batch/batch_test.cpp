// The batch program as a user runs it: arguments, settings, lists of pairs and the report.
#include "../common/stereo_fixtures.h"
#include "batch/batch_files.h"
#include "batch/batch_run.h"
#include "photo_files/mpo_file.h"
#include "pipeline/pair_pipeline.h"
#include "support/file_names.h"
#include "support/settings_store.h"
#include "support/version_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

// Allocations of plane_bytes are counted while counting is on, and the fail_at-th of them
// fails: a test can run a pair out of memory at each image plane in turn.
namespace {
// Atomic because operator new runs on whichever thread allocates, worker threads included. The
// braces give constant initialization, so the flag already reads false when other globals allocate
// before main starts.
std::atomic<bool> counting{false};
// planes_seen counts the matching requests since it was last set to 0. fail_at counts from 1, and
// 0 stands for no failure at all: the counter is raised before it is compared, so the first value
// it is compared with is 1.
std::atomic<long> planes_seen{0}, fail_at{0};
// The one request size that counts, matched exactly. A block a single byte larger or smaller
// passes through uncounted, so the memory test has to set this from the real size of its photo
// before it turns counting on.
std::atomic<size_t> plane_bytes{0};

// The order of the tests matters: the counter moves only while counting is on and only for a
// request of plane_bytes. With fail_at = 3 the first two matching requests give 1 and 2 and go
// through, the third gives 3 and is refused, the fourth gives 4 and goes through again. One run
// therefore loses one plane, and the code under test must report it although later requests
// succeed.
bool refuse(size_t n)
{
    return counting.load(std::memory_order_relaxed) && n == plane_bytes.load() && ++planes_seen == fail_at.load();
}
}  // namespace

// Replaces the global operator for the whole test program, which is why it stands outside the
// unnamed namespaces. malloc(0) may return null without being out of memory, and operator new must
// return a usable pointer for size 0, so one byte is asked for instead. A refused plane and a real
// shortage end in the same bad_alloc.
void* operator new(size_t n)
{
    void* p = refuse(n) ? nullptr : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// Goes through the single-object form, so an array request meets refuse once and not twice. A
// second call would raise planes_seen by two for one plane and shift which plane fails.
void* operator new[](size_t n)
{
    return ::operator new(n);
}
// The nothrow forms report a refusal as a null pointer, so code that allocates this way is tested
// on its null check and not on an exception. They consult the same counter, so planes are numbered
// in the order they are requested, whichever form requests them.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return refuse(n) ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return refuse(n) ? nullptr : std::malloc(n ? n : 1);
}
// The blocks come from malloc, so they go back to free (a sanitizer checks that they match).
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The sized forms are the ones a C++14 compiler may call when it knows the size of the object.
// They have to be replaced together with the others, so that each block from malloc is returned to
// free.
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

// What one run of the program left behind. code is the exit code, or -1 when the process did not
// end normally. out and err are decoded as UTF-8 for searching; raw_out keeps the bytes of
// standard output, because decoding replaces bytes that are not valid UTF-8 and a file name made
// of such bytes could no longer be found in the text.
struct run_result {
    int code;
    QString out, err;
    QByteArray raw_out;
};

// Starts the program, waits for it and collects both outputs. An empty folder leaves the child in
// the test's own working directory, so relative names need the folder argument. The program can be
// replaced, which lets tests go through /bin/sh or setpriv; the arguments then belong to that
// program and must lead to the batch program themselves.
run_result run(const QStringList& arguments, const QString& folder = QString(),
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               const QString& program = QCoreApplication::applicationDirPath() + "/epilune-batch")
{
    QProcess p;
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // QProcess takes in both output channels while it waits, so a child that prints a lot does not
    // block on a full pipe. The limit of 300000 ms is for one run, not for a whole test.
    p.waitForFinished(300000);
    const QByteArray out = p.readAllStandardOutput();
    // An exit code means something only after a normal end. A process killed by a signal is given
    // -1, which no program can return on Linux (codes run from 0 to 255), so a crash cannot match
    // any expected code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(p.readAllStandardError()), out};
}

// True only when the file opened and the whole content was accepted. WriteOnly empties a file that
// exists, so tests can write the same settings file again in a loop. The file is closed when the
// function returns, before a child process reads it.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under folder (links not followed) with a digest of its content.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // System brings in the entries that are neither ordinary files nor folders, among them links
    // that lead nowhere, and Hidden the names starting with a dot, so a leftover temporary file
    // shows up as well. Without FollowSymlinks the iterator does not enter linked folders; the
    // "alias" link that photo_folder makes to its own folder would otherwise lead back into
    // itself.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Links and anything that cannot be opened get a fixed text in place of a digest, so their
        // appearing or vanishing is seen but not a change of a link's target. Opening a named pipe
        // would wait for a writer, so tests that take snapshots keep their pipes in a separate
        // folder.
        const bool link = it.fileInfo().isSymLink();
        files[path] = !link && file.open(QIODevice::ReadOnly)
                          ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                          : QByteArray("link or folder");
    }
    return files;
}

// The aloe pair at a scale of its 1282 x 1110 samples, under names given as raw bytes.
void small_pair(const QByteArray& left, const QByteArray& right, double scale = 0.5)
{
    // The assertions below return from this function only, not from the test that called it. A
    // test goes on after a failed fixture, and its later checks then fail too; the first message
    // is the one to read.
    for (const auto& side : {std::make_pair("aloeL.jpg", left), std::make_pair("aloeR.jpg", right)}) {
        const cv::Mat full =
            cv::imread(QString(QString(EPILUNE_FIXTURES) + "/../data/aloe/" + side.first).toStdString());
        ASSERT_FALSE(full.empty());
        cv::Mat half;
        // With the default scale of 0.5 the 1282 x 1110 samples become 641 x 555, an odd size in
        // both directions, which the layout tests have to allow for. INTER_AREA averages the
        // samples that fall together when an image shrinks. A scale of 2.0 enlarges instead, for
        // the test that needs a long save.
        cv::resize(full, half, cv::Size(), scale, scale, cv::INTER_AREA);
        // imwrite chooses the file type by the extension in the name, so the caller decides
        // between PNG and JPEG. The name passes as std::string, whose bytes are not converted on
        // the way.
        ASSERT_TRUE(cv::imwrite(side.second.toStdString(), half)) << side.second.toStdString();
    }
}

QString aloe(const char* name)
{
    return QString(EPILUNE_FIXTURES) + "/../data/aloe/" + name;
}

}  // namespace

// Three exit codes are told apart: 0 for a request that was met, 2 for a command line that cannot
// be used, 1 for a pair that was tried and failed. Scripts that call the program depend on this
// difference, and the later tests use the same three.
TEST(batch, arguments)
{
    struct row {
        QStringList args;
        int code;
    } rows[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{}, 2},
        {{"a.jpg", "b.jpg", "c.jpg"}, 2},
        {{"a.jpg", "b.jpg", "--layout", "sideways"}, 2},
        // One path is a stereo file; a missing one fails as a pair that cannot be loaded.
        {{"only-one.mpo"}, 1},
        {{"--frobnicate", "a", "b"}, 2},
        {{"a.jpg", "b.jpg", "--format", "gif"}, 2},
        {{"a.jpg", "b.jpg", "--settings", "/nonexistent.ini"}, 2},
    };
    // The rows run one after another in the test's own working directory, and a failed row does
    // not stop the others. The message holds the arguments and the program's errors, enough to
    // repeat the run by hand.
    for (const auto& r : rows) {
        const run_result result = run(r.args);
        EXPECT_EQ(result.code, r.code) << r.args.join(' ').toStdString() << "\n" << result.err.toStdString();
    }
    EXPECT_TRUE(run({"--help"}).out.contains("--pairs"));
}

TEST(batch, pairs_list_settings_override_and_report)
{
    QTemporaryDir dir;
    // A right photo whose content sits 12 rows lower than in a level pair.
    const cv::Mat right = cv::imread(aloe("aloeR.jpg").toStdString(), cv::IMREAD_COLOR);
    cv::Mat lowered;
    // warpAffine takes the matrix as the way from source to target: the content of row y lands in
    // row y + 12 and the columns stay. With a whole-number shift INTER_NEAREST copies samples
    // unchanged, and PNG keeps them so. The content check further down can therefore blame any
    // difference on the rectification.
    const cv::Mat down = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 12);
    cv::warpAffine(right, lowered, down, right.size(), cv::INTER_NEAREST);
    ASSERT_TRUE(cv::imwrite(dir.filePath("b_right.png").toStdString(), lowered));
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("a_left.jpg")));
    {
        // The braces close the file at the end of the block. Without that, the last bytes could
        // still sit in the buffer when the child process opens the list. The names in it are
        // relative, and the run below is given no working folder, so they can only be found if
        // they are taken from the folder of the list.
        QFile list(dir.filePath("pairs.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            "# two pairs, the second does not exist\n"
            "a_left.jpg b_right.png\n"
            "missing_left.jpg missing_right.jpg  # a comment\n");
    }
    {
        QFile ini(dir.filePath("settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("rectified_name_suffix=_mine\ncontrol_point_count=100\n");
    }
    // The missing pair stands second, and the exit code covers the whole list: one failed pair
    // makes it 1 although the other was written. The settings file changes the name suffix, so the
    // file looked for below also proves that the settings took effect.
    const run_result result = run({"--pairs", dir.filePath("pairs.txt"), "--settings", dir.filePath("settings.ini"),
                                   "--report", dir.filePath("report.json")});
    EXPECT_EQ(result.code, 1) << "one pair failed" << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("missing_left.jpg")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Failed to Load Image")) << result.err.toStdString();
    const QString written = dir.filePath("b_right_mine.png");
    ASSERT_TRUE(QFile::exists(written)) << "the good pair was not written under the overridden suffix";

    QFile file(dir.filePath("report.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray pairs = doc.object()["pairs"].toArray();
    // An assertion, because the two pairs are indexed directly afterwards. A failed pair keeps its
    // entry in the report, so entry i belongs to pair i of the list.
    ASSERT_EQ(pairs.size(), 2);
    const QJsonObject good = pairs[0].toObject();
    EXPECT_TRUE(good["ok"].toBool());
    EXPECT_FALSE(pairs[1].toObject()["ok"].toBool());
    EXPECT_EQ(good["settings"].toObject()["rectified_name_suffix"].toString(), "_mine");
    EXPECT_GT(good["tags"].toArray().size(), 50);
    EXPECT_FALSE(good["iterations"].toArray().isEmpty());
    EXPECT_TRUE(good["times"].toObject().contains("match_ms"));

    // The reported homography is the written image's geometry: a right-image point mapped by
    // it lands where that content is in the written image.
    const QJsonArray H = good["H2"].toArray();
    // The report gives H2 as an array of three rows with three numbers each, and h is filled in
    // the same order, h(row, column). It maps a point of the right photo to the written image, the
    // direction in which the loop below uses it.
    cv::Matx33d h;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h(r, c) = H[r].toArray()[c].toDouble();
    EXPECT_NEAR(h(1, 2), -12.0, 1.0) << "the content must move up by 12 rows";
    const cv::Mat out = cv::imread(written.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(out.empty());
    const cv::Mat in = cv::imread(dir.filePath("b_right.png").toStdString(), cv::IMREAD_COLOR);
    int close = 0, tried = 0;
    for (int y = 100; y < 1000; y += 97)
        for (int x = 100; x < 1150; x += 101) {
            // The third row gives the divisor of the projective mapping. For a plain shift of 12
            // rows up, the point (100, 100) has w = 1 and lands at u = 100, v = 88, so the written
            // sample in row 88 is compared with the photo's sample in row 100. Leaving the
            // division out would be right only while the last row is 0, 0, 1.
            const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
            const int u = int(std::lround((h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w));
            const int v = int(std::lround((h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w));
            // Points mapped outside the written image have no sample there. They are skipped
            // before being counted, so they weigh neither for nor against the result.
            if (u < 0 || v < 0 || u >= out.cols || v >= out.rows) continue;
            ++tried;
            // The written image has 16-bit samples and the photo 8-bit ones, so each is read with
            // its own element type. Dividing by 257 (65535 / 255) brings them to one scale: 32896
            // becomes 128. Only green, index 1 in OpenCV's order, is compared, and 12 levels are
            // allowed for resampling.
            const cv::Vec3w o = out.at<cv::Vec3w>(v, u);
            const cv::Vec3b i = in.at<cv::Vec3b>(y, x);
            close += std::abs(int(o[1]) / 257 - int(i[1])) <= 12;
        }
    // The grid has 10 rows and 11 columns, so with no point skipped 110 are tried and more than 88
    // must agree. The comparison is strict: if every point fell outside the image, 0 > 0 would
    // fail, and the test cannot pass without having compared anything.
    EXPECT_GT(close, tried * 8 / 10) << close << " of " << tried;
}

TEST(batch, swap_takes_the_first_name_as_the_right_photo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("aloeL.jpg")));
    ASSERT_TRUE(QFile::copy(aloe("aloeR.jpg"), dir.filePath("aloeR.jpg")));
    {
        QFile ini(dir.filePath("few.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("control_point_count=60\n");
    }
    const run_result result = run({dir.filePath("aloeL.jpg"), dir.filePath("aloeR.jpg"), "--swap", "--settings",
                                   dir.filePath("few.ini"), "--report", dir.filePath("report.json"), "--quiet"});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    // The output is named after the photo that plays the right part, not after the second
    // argument. With --swap that is aloeL, and the absence of aloeR_rectified.jpg shows that the
    // program did not simply write both.
    EXPECT_TRUE(QFile::exists(dir.filePath("aloeL_rectified.jpg"))) << "the former left photo is rectified";
    EXPECT_FALSE(QFile::exists(dir.filePath("aloeR_rectified.jpg")));
    QFile file(dir.filePath("report.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject pair = QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray()[0].toObject();
    // The report states the parts as they were after the swap, so a reader of left and right need
    // not apply the swapped flag again.
    EXPECT_EQ(pair["left"].toString(), dir.filePath("aloeR.jpg"));
    EXPECT_EQ(pair["right"].toString(), dir.filePath("aloeL.jpg"));
    EXPECT_TRUE(pair["swapped"].toBool());
}

// The same list run pair after pair, and in processes side by side: the same lines in the
// same order, the same report (but for the times) and the same files.
TEST(batch, jobs_run_pairs_side_by_side_with_the_same_lines_report_and_files)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("a_left.jpg")));
    ASSERT_TRUE(QFile::copy(aloe("aloeR.jpg"), dir.filePath("b_right.jpg")));
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("c_left.jpg")));
    const cv::Mat right = cv::imread(aloe("aloeR.jpg").toStdString(), cv::IMREAD_COLOR);
    cv::Mat lowered;
    const cv::Mat down = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 7);
    cv::warpAffine(right, lowered, down, right.size(), cv::INTER_NEAREST);
    ASSERT_TRUE(cv::imwrite(dir.filePath("d_right.png").toStdString(), lowered));
    {
        QFile list(dir.filePath("pairs.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("a_left.jpg b_right.jpg\nmissing_left.jpg missing_right.jpg\nc_left.jpg d_right.png\n");
    }
    {
        QFile ini(dir.filePath("few.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("control_point_count=60\n");
    }
    // The first variant is the reference for the others. "three" has as many jobs as the list has
    // pairs; "budget" allows two jobs but limits their memory with the smallest whole number.
    // Options may change how pairs are scheduled, but nothing that is printed, reported or written
    // apart from the times.
    struct variant {
        const char* name;
        QStringList extra;
    } variants[] = {{"one", {}}, {"three", {"--jobs", "3"}}, {"budget", {"--jobs", "2", "--memory-budget", "1"}}};
    run_result results[3];
    QJsonArray reports[3];
    for (int v = 0; v < 3; ++v) {
        // Each variant writes into a folder of its own, since all three produce the same file
        // names. With a shared folder the last run would overwrite the others and the byte
        // comparison would compare a file with itself.
        ASSERT_TRUE(QDir(dir.path()).mkdir(variants[v].name));
        const QString out = dir.filePath(variants[v].name);
        results[v] = run(QStringList{"--pairs", dir.filePath("pairs.txt"), "--settings", dir.filePath("few.ini"),
                                     "--out", out, "--report", out + "/report.json"} +
                         variants[v].extra);
        EXPECT_EQ(results[v].code, 1) << variants[v].name << ": one pair is missing";
        QFile file(out + "/report.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << variants[v].name;
        reports[v] = QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray();
        ASSERT_EQ(reports[v].size(), 3) << variants[v].name;
    }
    // Takes the object by value, so the reports themselves stay complete for the next comparison.
    // The times differ from run to run and are dropped; the output paths contain the folder of the
    // variant, so they are cut down to file names. Every other field must be equal.
    auto without_times = [](QJsonObject o) {
        o.remove("times");
        QJsonArray outputs;  // each run writes into its own folder
        for (const auto& name : o["outputs"].toArray()) outputs.append(QFileInfo(name.toString()).fileName());
        o["outputs"] = outputs;
        return o;
    };
    // Printed paths differ in the variant's folder. Replacing its name makes them comparable: a
    // path ending in three/b_right_rectified.jpg and one ending in one/b_right_rectified.jpg both
    // end in OUT/b_right_rectified.jpg.
    auto lines = [](const QString& text, const char* folder) { return QString(text).replace(folder, "OUT"); };
    for (int v = 1; v < 3; ++v) {
        EXPECT_EQ(lines(results[v].out, variants[v].name), lines(results[0].out, "one")) << variants[v].name;
        // Compared without replacing anything: the error lines concern the missing pair, whose
        // input paths are the same in all three runs.
        EXPECT_EQ(results[v].err, results[0].err) << variants[v].name;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(without_times(reports[v][i].toObject()), without_times(reports[0][i].toObject()))
                << variants[v].name << " pair " << i;
        for (const char* name : {"b_right_rectified.jpg", "d_right_rectified.png"}) {
            QFile a(dir.filePath(QString("one/") + name)), b(dir.filePath(QString(variants[v].name) + "/" + name));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << variants[v].name << name;
            // The comparison is made inside EXPECT_TRUE on purpose or not, but with one effect to
            // keep: a failure prints only the names, where EXPECT_EQ would print the bytes of both
            // images.
            EXPECT_TRUE(a.readAll() == b.readAll()) << variants[v].name << " " << name;
        }
    }
    EXPECT_TRUE(results[0].out.indexOf("[1/3]") < results[0].out.indexOf("[3/3]"));
    // The second pair is the missing one, so its line goes to the error output while the lines of
    // pairs 1 and 3 stay on standard output. The numbers are those of the list, not of the order
    // in which pairs finish.
    EXPECT_TRUE(results[0].err.contains("[2/3]")) << results[0].err.toStdString();

    // Zero jobs could never run a pair. It is refused as a wrong argument with code 2, which keeps
    // it apart from the code 1 that the same list gives for its missing pair.
    const run_result bad = run({"--pairs", dir.filePath("pairs.txt"), "--jobs", "0"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains("--jobs")) << bad.err.toStdString();
}

TEST(batch, the_rectification_model_decides_which_images_are_written_and_the_report_says_what_the_lens_does)
{
    // A pair of the chessboard rig, whose lenses bend rows by tens of pixels.
    const QString rig = QString(EPILUNE_FIXTURES) + "/../data/chessboard/";
    // One row for each model. right_only warps the right image alone, cannot undo the lens and
    // must end doubtful with code 1; the other two end with 0 and also write a left image.
    // model_name is the text the report uses for the model asked for.
    struct row {
        int model;
        int code;
        const char* reason;  // in the message of a doubtful result
        bool left_written;
        const char* model_name;
    } rows[] = {
        {setting::right_only, 1, "the lens bends the rows of the two photos apart", false, "Right image only"},
        {setting::lens_corrected, 0, "", true, "Both images, lens corrected"},
        {setting::automatic, 0, "", true, "Automatic"},
    };
    for (const row& r : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::copy(rig + "left07.jpg", dir.filePath("left07.jpg")));
        ASSERT_TRUE(QFile::copy(rig + "right07.jpg", dir.filePath("right07.jpg")));
        // The setting is written as the number of the enumerator. The left suffix _L is set as
        // well, so the name of a second image is known in advance: left07_L.jpg must exist exactly
        // when the model warps the left photo.
        ASSERT_TRUE(write_file(
            dir.filePath("model.ini"),
            QByteArray("rectification_model=") + QByteArray::number(r.model) + "\nrectified_left_name_suffix=_L\n"));
        const run_result result = run({dir.filePath("left07.jpg"), dir.filePath("right07.jpg"), "--settings",
                                       dir.filePath("model.ini"), "--report", dir.filePath("report.json")});
        EXPECT_EQ(result.code, r.code) << r.model_name << "\n" << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(r.reason)) << r.model_name << "\n" << result.err.toStdString();
        // Expected for every row, the doubtful one included: doubt changes the exit code and the
        // message but does not keep the result from the user.
        EXPECT_TRUE(QFile::exists(dir.filePath("right07_rectified.jpg"))) << r.model_name;
        EXPECT_EQ(QFile::exists(dir.filePath("left07_L.jpg")), r.left_written) << r.model_name;
        QFile file(dir.filePath("report.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject pair = QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray()[0].toObject();
        EXPECT_EQ(pair["rectification_model"].toString(), r.model_name);
        EXPECT_EQ(pair["left_warped"].toBool(), r.left_written) << r.model_name;
        // The lens is estimated whatever the model (a barrel lens: k < 0, corners moved outwards);
        // only the model that corrects it applies it.
        const QJsonObject lens = pair["lens"].toObject();
        EXPECT_LT(lens["k_left"].toDouble(), -0.05) << r.model_name;
        EXPECT_GT(lens["corner_shift_left_px"].toDouble(), 10.0) << r.model_name;
        EXPECT_EQ(lens["corrected"].toBool(), r.model != setting::right_only) << r.model_name;
        // The automatic model names the model it chose, why, and every model it tried.
        const QJsonObject choice = pair["model_choice"].toObject();
        EXPECT_EQ(choice.isEmpty(), r.model != setting::automatic) << r.model_name;
        if (r.model == setting::automatic) {
            // With the automatic model two names matter: rectification_model repeats what was
            // asked for, and model_used says what was applied. The second must agree with the
            // choice recorded beside it.
            EXPECT_EQ(pair["model_used"].toString(), choice["chosen"].toString());
            EXPECT_TRUE(pair["model_used"].toString().contains("lens corrected")) << "the rig's bent rows";
            EXPECT_FALSE(choice["why"].toString().isEmpty());
            const QJsonArray tried = choice["tried"].toArray();
            // Stops the test before tried[0] is read if the list is too short. The order of the
            // list is the order of the attempts, and the first of them must have been judged
            // doubtful, which is the reason why another one was tried.
            ASSERT_GE(tried.size(), 2);
            EXPECT_EQ(tried[0].toObject()["model"].toString(), "Right image only") << "the simplest is tried first";
            EXPECT_TRUE(tried[0].toObject()["doubtful"].toBool()) << "the right image alone leaves the rows bent";
            EXPECT_GE(tried[0].toObject()["held_out"].toInt(), 12);
        }
        if (r.left_written) {
            const cv::Mat photo = cv::imread(dir.filePath("left07.jpg").toStdString());
            const cv::Mat written = cv::imread(dir.filePath("left07_L.jpg").toStdString());
            ASSERT_EQ(written.size(), photo.size());
            // The L1 norm adds the differences of all three channels and the sum is divided by the
            // number of pixels, so the limit is for a pixel and not for a channel. Differences of
            // 2 in blue, green and red count as 6 and pass. A photo merely compressed again as
            // JPEG should stay below it.
            EXPECT_GT(cv::norm(photo, written, cv::NORM_L1) / double(photo.total()), 5.0)
                << "the left image written is the corrected one, not the photo";
        }
    }
}

namespace {

// Row differences (rms, px) of the 9 x 6 chessboard's corners in two images; -1 where the board
// is not found in both.
double board_rows(const cv::Mat& left, const cv::Mat& right)
{
    // The corners of both images are collected first, because they are compared by index.
    // findChessboardCorners lists a board's inner corners row by row, so corner i of the left
    // image and corner i of the right one are the same point of the board.
    std::vector<cv::Point2f> corners[2];
    const cv::Mat images[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        cv::Mat gray;
        cv::cvtColor(images[k], gray, cv::COLOR_BGR2GRAY);
        // An image without a visible board ends the function with -1. A root mean square is never
        // negative, so the caller can tell this case by the sign alone, and must do so: -1 would
        // also satisfy a test for "less than a pixel".
        if (!cv::findChessboardCorners(gray, cv::Size(9, 6), corners[k])) return -1;
        // The first search gives rough positions. They are refined within 5 pixels to each side of
        // the corner, until a step is below 0.01 pixel or 50 steps are done. Differences below a
        // pixel could not be measured without this.
        cv::cornerSubPix(gray, corners[k], cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 0.01));
    }
    // Squaring keeps differences of opposite sign from cancelling. If half of the 54 corners lie
    // 0.5 pixel too high and half 0.5 too low, the mean is 0 but the result is 0.5. The division
    // is sound because a board that was found has corners.
    double squares = 0;
    for (size_t i = 0; i < corners[0].size(); ++i) {
        const double d = corners[0][i].y - corners[1][i].y;
        squares += d * d;
    }
    return std::sqrt(squares / double(corners[0].size()));
}

}  // namespace

TEST(batch, the_rig_photographed_three_times_larger_is_judged_as_its_photos_are)
{
    // The rig's pair enlarged three times (1920 x 1440): a photo searched at full resolution
    // with the windows made for a small one no longer sees its lens, and the right image alone
    // was called sound with its rows bent by pixels. Searched on the level the settings suit,
    // it is judged as the photos themselves are, and corrected as well.
    const QString rig = QString(EPILUNE_FIXTURES) + "/../data/chessboard/";
    QTemporaryDir dir;
    for (const char* side : {"left", "right"}) {
        const cv::Mat photo = cv::imread((rig + side + "07.jpg").toStdString(), cv::IMREAD_COLOR);
        ASSERT_FALSE(photo.empty());
        cv::Mat large;
        cv::resize(photo, large, cv::Size(), 3, 3, cv::INTER_CUBIC);
        ASSERT_TRUE(cv::imwrite(dir.filePath(QString(side) + ".png").toStdString(), large));
    }
    // The same two verdicts as for the photos at their own size: the right image alone is
    // doubtful, the corrected pair is accepted. The row that fails is judged by its message and
    // leaves the loop early; only the accepted one is measured.
    struct row {
        int model;
        int code;
    } rows[] = {{setting::right_only, 1}, {setting::lens_corrected, 0}};
    for (const row& r : rows) {
        ASSERT_TRUE(write_file(dir.filePath("model.ini"),
                               QByteArray("rectification_model=") + QByteArray::number(r.model) + "\n"));
        // The parallel layout puts both views into one image, named after the left photo. PNG is
        // asked for so that JPEG artefacts do not disturb the corners measured afterwards.
        const run_result result = run({dir.filePath("left.png"), dir.filePath("right.png"), "--settings",
                                       dir.filePath("model.ini"), "--layout", "parallel", "--format", "png"});
        EXPECT_EQ(result.code, r.code) << r.model << "\n" << result.err.toStdString();
        if (r.code == 1) {
            EXPECT_TRUE(result.err.contains("the lens bends the rows")) << result.err.toStdString();
            continue;
        }
        // The board's rows on the written pair, brought back to the photos' size.
        const cv::Mat written = cv::imread(dir.filePath("left_stereo.png").toStdString(), cv::IMREAD_COLOR);
        ASSERT_FALSE(written.empty());
        // Without a gap set, each view takes half of the width, the left one first. The two crops
        // below are views into the written image and copy nothing; resize then makes images of
        // their own from them.
        const int half = written.cols / 2;
        cv::Mat left, right;
        cv::resize(written(cv::Rect(0, 0, half, written.rows)), left, cv::Size(), 1 / 3.0, 1 / 3.0, cv::INTER_AREA);
        cv::resize(written(cv::Rect(half, 0, half, written.rows)), right, cv::Size(), 1 / 3.0, 1 / 3.0, cv::INTER_AREA);
        const double rows_px = board_rows(left, right);
        EXPECT_GE(rows_px, 0) << "the board is in both written images";
        // The views were reduced to a third before measuring, so one pixel here is three in the
        // written image. The limit is thus stated at the size of the original photos, where the
        // rig's other tests are judged. The check before it excludes the -1 of a board that was
        // not found.
        EXPECT_LT(rows_px, 1.0) << "the board's rows agree within a pixel of the photos' size";
    }
}

TEST(batch, a_pair_matched_in_one_half_only_is_written_but_ends_doubtful)
{
    // The right half of the left photo is a flat wall: every point that finds its partner
    // lies in the left half, so the rows of the right half are not checked by anything.
    QTemporaryDir dir;
    cv::Mat left = cv::imread(aloe("aloeL.jpg").toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(left.empty());
    // The rectangle is a view of the same samples, so setTo paints the photo itself. Its width is
    // the total less the left half, which reaches the last column for odd widths too. Saved as PNG
    // the wall stays perfectly flat; JPEG could add faint structure that a search might match.
    left(cv::Rect(left.cols / 2, 0, left.cols - left.cols / 2, left.rows)).setTo(cv::Scalar(128, 128, 128));
    ASSERT_TRUE(cv::imwrite(dir.filePath("a_left.png").toStdString(), left));
    ASSERT_TRUE(QFile::copy(aloe("aloeR.jpg"), dir.filePath("b_right.jpg")));
    const run_result result =
        run({dir.filePath("a_left.png"), dir.filePath("b_right.jpg"), "--report", dir.filePath("report.json")});
    EXPECT_EQ(result.code, 1) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("doubtful")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("right half")) << result.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("b_right_rectified.jpg"))) << "the result is still written";
    QFile file(dir.filePath("report.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject pair = QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray()[0].toObject();
    // A doubtful pair counts as failed in the report as well as in the exit code, although its
    // image exists. Whoever reads the report must look at the verdict, not at the presence of the
    // file.
    EXPECT_FALSE(pair["ok"].toBool());
    const QJsonObject verdict = pair["verdict"].toObject();
    EXPECT_TRUE(verdict["weak"].toBool());
    // More than 7 points were used, so the doubt does not come from a pair that found no points.
    // It comes from where they lie, which is what the message about the right half says.
    EXPECT_GT(verdict["used"].toInt(), 7);
}

TEST(batch, a_pair_that_no_warp_of_the_right_photo_can_rectify_says_so)
{
    // The books pair: the left camera was turned and tilted against the right one, so the rows
    // of the floor, the books and the wall behind part in a way no homography of the right
    // photo undoes. The search runs out of points; the message says why.
    QTemporaryDir dir;
    const QString books = QString(EPILUNE_FIXTURES) + "/../data/books/";
    ASSERT_TRUE(write_file(dir.filePath("right_only.ini"), "rectification_model=0\n"));
    // The photos are read straight from the fixtures, and outputs would by default go beside them.
    // --out sends them to the temporary folder, which keeps the fixtures unchanged and makes the
    // check of an empty result possible.
    const run_result result = run(
        {books + "left.jpg", books + "right.jpg", "--out", dir.path(), "--settings", dir.filePath("right_only.ini")});
    EXPECT_EQ(result.code, 1) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("No warp of the right image alone can bring the rows together"))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("the left camera was turned or tilted against the right one"))
        << result.err.toStdString();
    // The settings file written above is the only file allowed in the folder. In contrast to a
    // doubtful pair, which is written with a warning, a pair for which no warp was found leaves no
    // image at all.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"right_only.ini"}) << "nothing is written";
}

namespace {

// A run that must be refused before anything is read or written.
struct refusal {
    // Run with the test's folder as the working directory, so names may be relative to it. They
    // are used as given in the messages, which the expected texts rely on.
    QStringList args;
    QStringList says;  // parts of the message
};

// Runs the program once in the folder and checks four things: exit code 2, the program's name at
// the start of the message, every expected part of the text, and a folder that is the same before
// and after. The parts are looked for separately and in any order, so wording between them may
// change.
void expect_refused(const QString& folder, const refusal& r, const QProcessEnvironment& env)
{
    // Has to be taken before the run and covers the folder with everything below it. Places
    // outside it are not watched, so a test that names a file elsewhere must check that file
    // itself.
    const QMap<QString, QByteArray> before = snapshot(folder);
    const run_result result = run(r.args, folder, env);
    const std::string what = r.args.join(' ').toStdString();
    EXPECT_EQ(result.code, 2) << what << "\n" << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith("epilune-batch: ")) << what << "\n" << result.err.toStdString();
    for (const QString& part : r.says)
        EXPECT_TRUE(result.err.contains(part)) << what << "\nmessage lacks \"" << part.toStdString() << "\":\n"
                                               << result.err.toStdString();
    // Both maps hold path and digest, so a new, a missing and a changed file all make them differ.
    // Refusing is only half of the rule; the other half is that nothing has been touched by then.
    EXPECT_EQ(snapshot(folder), before) << what << ": files were written or changed";
}

void expect_refused(const QString& folder, const refusal& r)
{
    expect_refused(folder, r, QProcessEnvironment::systemEnvironment());
}

// Photos a.jpg, b.jpg and c.jpg, x.jpg in the folders one and two, an output folder, and
// "alias", a link to the folder itself.
void photo_folder(const QTemporaryDir& dir)
{
    QDir d(dir.path());
    // The steps are joined by &&, so the first folder that cannot be made stops the rest. "one"
    // and "two" each receive an x.jpg, which gives two photos with the same name in different
    // folders and so the same output name once --out puts them together.
    ASSERT_TRUE(d.mkdir("one") && d.mkdir("two") && d.mkdir("out"));
    for (const char* name : {"a.jpg", "c.jpg", "one/x.jpg"})
        ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), d.filePath(name)));
    for (const char* name : {"b.jpg", "two/x.jpg"}) ASSERT_TRUE(QFile::copy(aloe("aloeR.jpg"), d.filePath(name)));
    // Through this link each file has a second path: alias/a.jpg is a.jpg. A check that compares
    // names as text would see two files, so the tests use it to demand that paths are resolved
    // first.
    ASSERT_TRUE(QFile::link(dir.path(), d.filePath("alias")));
}

}  // namespace

TEST(batch, nothing_is_written_when_an_output_would_overwrite_an_input_or_another_output)
{
    QTemporaryDir dir;
    photo_folder(dir);
    ASSERT_TRUE(write_file(dir.filePath("one_pair.txt"), "a.jpg b.jpg\n"));
    // Pair 1 would write b_rectified.jpg, which pair 2 reads as its left photo. The file does not
    // exist when the program starts, so the conflict has to be found by working out all output
    // names of the list in advance; looking for existing files would miss it.
    ASSERT_TRUE(write_file(dir.filePath("onto_a_photo.txt"), "a.jpg b.jpg\nb_rectified.jpg c.jpg\n"));
    // The right photos are one/x.jpg and two/x.jpg. Written beside the photos they would not meet,
    // but with --out both become out/x_rectified.jpg, and the second pair would replace the first
    // one's result.
    ASSERT_TRUE(write_file(dir.filePath("one_name.txt"), "a.jpg one/x.jpg\nc.jpg two/x.jpg\n"));
    // Gives the anaglyph the suffix that the rectified image has by default, so the two outputs of
    // a single pair meet on one name.
    ASSERT_TRUE(write_file(dir.filePath("same_suffixes.ini"), "anaglyph_name_suffix=_rectified\n"));
    // Without a suffix the output keeps the name of the right photo. With the same format and the
    // photo's own folder the result would land on the photo itself.
    ASSERT_TRUE(write_file(dir.filePath("no_suffix.ini"), "rectified_name_suffix=\n"));
    const QString pair1 = "pair 1", pair2 = "pair 2";
    // The rows go through the kinds of conflict: the report with a photo, an output, the list or
    // the settings file; an output with a photo of its own or of a later pair; and two outputs
    // with each other. Each message must name both sides and the pair, since a user with a long
    // list could not find the lines otherwise.
    const refusal rows[] = {
        {{"a.jpg", "b.jpg", "--report", "alias/a.jpg"}, {"the report would overwrite the left photo of pair 1"}},
        {{"a.jpg", "b.jpg", "--report", dir.filePath("b.jpg")}, {"the report would overwrite the right photo"}},
        {{"a.jpg", "b.jpg", "--report", "b_rectified.jpg"},
         {"the rectified image of pair 1 and the report would both be written to"}},
        {{"--pairs", "one_pair.txt", "--report", "one_pair.txt"}, {"the report would overwrite the list of pairs"}},
        {{"a.jpg", "b.jpg", "--settings", "same_suffixes.ini", "--report", "same_suffixes.ini"},
         {"the report would overwrite the settings file"}},
        // An output of one pair is a photo of a later one.
        {{"--pairs", "onto_a_photo.txt"},
         {"the rectified image of pair 1 would overwrite the left photo of pair 2", "b_rectified.jpg"}},
        // Two pairs, one output name.
        {{"--pairs", "one_name.txt", "--out", "out"},
         {"the rectified image of pair 1 and the rectified image of pair 2 would both be written to",
          "x_rectified.jpg"}},
        {{"one/x.jpg", "two/x.jpg", "--out", "out", "--anaglyph", "--settings", "same_suffixes.ini"},
         {"the rectified image of pair 1 and the anaglyph of pair 1 would both be written to"}},
        // No suffix and the photos' own folder, reached through a link.
        {{"a.jpg", "b.jpg", "--settings", "no_suffix.ini", "--out", "alias", "--format", "jpg"},
         {"the rectified image of pair 1 would overwrite the right photo of pair 1"}},
    };
    for (const refusal& r : rows) expect_refused(dir.path(), r);
}

TEST(batch, unusable_settings_lists_folders_and_pairs_are_refused_with_their_own_message)
{
    QTemporaryDir dir;
    photo_folder(dir);
    QDir d(dir.path());
    ASSERT_TRUE(d.mkdir("settings_folder"));
    ASSERT_TRUE(write_file(dir.filePath("bad_line.ini"), "control_point_count=100\nthis is not a setting\n"));
    ASSERT_TRUE(write_file(dir.filePath("open_section.ini"), "[Properties\ncontrol_point_count=100\n"));
    ASSERT_TRUE(write_file(dir.filePath("bad_value.ini"), "; fine\ncontrol_point_count=many\n"));
    ASSERT_TRUE(write_file(dir.filePath("unknown.ini"), "no_such_setting=1\n"));
    // Comments, a section, spaces and a quoted value are all a settings file may hold: the run
    // gets as far as its outputs, named with the quoted suffix.
    ASSERT_TRUE(
        write_file(dir.filePath("good.ini"),
                   "; the batch settings\r\n# more\r\n\r\n[Properties]\r\n  rectified_name_suffix = \"_q\"\r\n"));
    ASSERT_TRUE(write_file(dir.filePath("empty.txt"), "# nothing yet\n\n   \n"));
    // one/../c.jpg leads back to c.jpg, so the two names differ as text but mean one photo. The
    // first line is a good pair: the fault in the second must still stop the run before that pair
    // is touched.
    ASSERT_TRUE(write_file(dir.filePath("twice.txt"), "a.jpg b.jpg\nc.jpg one/../c.jpg\n"));
    ASSERT_TRUE(write_file(dir.filePath("a_file"), "x"));
    // A link whose target is itself. Following it never ends, and the system gives up with an
    // error of its own, which the program has to tell apart from a folder that does not exist.
    ASSERT_TRUE(QFile::link(dir.filePath("loop"), dir.filePath("loop")));
    // Names a save could not replace, refused before any work: links that lead nowhere, a folder.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling.json")));
    // Here the name of the output is taken by a folder that is not empty. A finished file cannot
    // be renamed onto it, so the save at the end of the work would fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath("links/b_rectified.jpg/inside"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("dangling_out"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling_out/b_rectified.jpg")));
    // File systems on Linux commonly allow 255 bytes for one name. With 300 the system rejects the
    // path itself, a different failure from a folder that is merely missing.
    const QString long_name(300, 'x');
    // Each added part has 200 characters, below the limit for a single name, and parts are added
    // until 5000 are reached, above the 4096 bytes Linux allows for a path. Only the total length
    // is wrong, so the message must not be the one about a long name.
    QString long_path = dir.path();
    while (long_path.size() < 5000) long_path += "/" + QString(200, 'y');
    const refusal rows[] = {
        {{"a.jpg", "b.jpg", "--settings", "missing.ini"}, {"cannot read the settings file missing.ini"}},
        {{"a.jpg", "b.jpg", "--settings", "settings_folder"}, {"settings_folder is a folder"}},
        {{"a.jpg", "b.jpg", "--settings", "bad_line.ini"}, {"line 2 of bad_line.ini", "name=value"}},
        {{"a.jpg", "b.jpg", "--settings", "open_section.ini"}, {"line 1 of open_section.ini"}},
        {{"a.jpg", "b.jpg", "--settings", "bad_value.ini"}, {"control_point_count on line 2 of bad_value.ini"}},
        {{"a.jpg", "b.jpg", "--settings", "unknown.ini"}, {"unknown setting no_such_setting on line 1"}},
        {{"a.jpg", "b.jpg", "--settings", "good.ini", "--report", "b_q.jpg"},
         {"the rectified image of pair 1 and the report would both be written to"}},
        {{"--pairs", "empty.txt"}, {"the list empty.txt holds no pairs"}},
        {{"--pairs", "missing.txt"}, {"cannot read the list missing.txt"}},
        {{"--pairs", "twice.txt"}, {"line 2 of twice.txt names the same photo twice"}},
        {{"a.jpg", "alias/one/../a.jpg"}, {"LEFT and RIGHT are the same photo"}},
        {{"a.jpg", "b.jpg", "--out", "a_file"}, {"the output folder a_file is a file, not a folder"}},
        {{"a.jpg", "b.jpg", "--out", "loop"}, {"the output folder loop leads round a loop of symbolic links"}},
        {{"a.jpg", "b.jpg", "--out", "missing"}, {"the output folder missing does not exist"}},
        {{"a.jpg", "b.jpg", "--out", "a_file/sub"}, {"passes through a file"}},
        {{"a.jpg", "b.jpg", "--out", long_name}, {"a name in the path of the output folder is longer than 255 bytes"}},
        {{"a.jpg", "b.jpg", "--out", long_path}, {"the path of the output folder is too long"}},
        {{"a.jpg", "b.jpg", "--report", "dangling.json"},
         {"the report dangling.json is a symbolic link that leads nowhere"}},
        {{"a.jpg", "b.jpg", "--out", "dangling_out"},
         {"the rectified image of pair 1", "b_rectified.jpg is a symbolic link that leads nowhere"}},
        {{"a.jpg", "b.jpg", "--out", "links"}, {"the rectified image of pair 1", "b_rectified.jpg is not a file"}},
        {{"a.jpg", "b.jpg", "--layout", "mpo", "--format", "png"}, {"--layout mpo writes JPEG images"}},
    };
    for (const refusal& r : rows) expect_refused(dir.path(), r);
}

TEST(batch, name_suffixes_that_lead_out_of_the_folder_are_refused)
{
    QTemporaryDir dir;
    // The photos lie one level below the folder that is watched. A suffix that led out of "photos"
    // would still write inside the snapshot taken of the parent, and would be noticed.
    ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
    const QString photos = dir.filePath("photos");
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), photos + "/a.jpg"));
    ASSERT_TRUE(QFile::copy(aloe("aloeR.jpg"), photos + "/b.jpg"));
    // The fourth line is split into two literals because a hexadecimal escape takes in every
    // following hexadecimal digit: written in one piece, \x01b would be the single character 0x1B.
    // Split, it is the control character 1 followed by the letter b.
    struct row {
        QByteArray line;
        const char* name;
    } rows[] = {
        {"rectified_name_suffix=/../escaped", "rectified_name_suffix"},
        {"rectified_name_suffix=_a/b", "rectified_name_suffix"},
        {"rectified_name_suffix=..", "rectified_name_suffix"},
        {"rectified_name_suffix=_a\x01"
         "b",
         "rectified_name_suffix"},
        {"anaglyph_name_suffix=/../escaped", "anaglyph_name_suffix"},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(write_file(dir.filePath("suffix.ini"), r.line + "\n"));
        expect_refused(dir.path(), {{"photos/a.jpg", "photos/b.jpg", "--anaglyph", "--settings", "suffix.ini"},
                                    {QString("the value of %1 on line 1 of suffix.ini is not valid").arg(r.name)}});
    }

    // A bad suffix in the stored settings (written by hand, or by an older version) is refused
    // too, unless a settings file gives another.
    QTemporaryDir config;
    const version_record version = program_version();
    {
        // Built by hand in the form QSettings uses under a configuration folder: company, then
        // application with .conf. The test writes the value directly because the program's own
        // settings could refuse it. sync and the status check make sure the file is on disk before
        // the child starts.
        QSettings stored(config.path() + "/" + version.company + "/" + version.application + ".conf",
                         QSettings::IniFormat);
        stored.setValue("Properties/rectified_name_suffix", "/../escaped");
        stored.sync();
        ASSERT_EQ(stored.status(), QSettings::NoError);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child to the configuration made above, and keeps the settings of whoever runs the
    // tests out of it. Only the runs that are passed env see it.
    env.insert("XDG_CONFIG_HOME", config.path());
    expect_refused(dir.path(), {{"photos/a.jpg", "photos/b.jpg"}, {"the stored setting rectified_name_suffix"}}, env);
    // The same stored value is still wrong, but now a settings file replaces it. The run below is
    // aimed at a different refusal: its report bears the name b_fine.jpg, and a message about that
    // conflict proves that the suffix _fine was accepted and used, without a pair having to be
    // rectified.
    ASSERT_TRUE(write_file(dir.filePath("suffix.ini"), "rectified_name_suffix=_fine\n"));
    expect_refused(dir.path(),
                   {{"photos/a.jpg", "photos/b.jpg", "--settings", "suffix.ini", "--report", "photos/b_fine.jpg"},
                    {"the rectified image of pair 1 and the report"}},
                   env);
}

TEST(batch, photos_whose_names_are_not_utf8_are_read_and_written_beside_under_the_same_bytes)
{
    // Only for removing the folder afterwards: the names below are made as bytes.
    struct byte_exact_names {
        // before is initialized ahead of the constructor's body, so it holds the codec in force
        // until then, and the destructor puts that back for the tests that follow.
        QTextCodec* before = QTextCodec::codecForLocale();
        byte_exact_names() { use_byte_exact_file_names(); }
        ~byte_exact_names() { QTextCodec::setCodecForLocale(before); }
    } names;
    // Declared after names and therefore destroyed before it. The folder is removed while the
    // byte-exact names are still in force; in the other order Qt could no longer name the files in
    // it and they would stay behind.
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());  // ASCII
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so neither name can be decoded and encoded
    // again without loss. Any step that passes them through ordinary text would end at a different
    // file.
    small_pair(folder + "/left\xff.png", folder + "/right\xfe\xe6.png", 0.25);
    ASSERT_TRUE(write_file(dir.filePath("pairs.txt"), "left\xff.png right\xfe\xe6.png\n"));
    ASSERT_TRUE(write_file(dir.filePath("fast.ini"), "control_point_count=40\nsearch_prior=0\n"));
    // A script holds the names as bytes: a command line of this process would be text.
    const QByteArray batch = QFile::encodeName(QCoreApplication::applicationDirPath() + "/epilune-batch");
    // The single quotes hand the bytes to the program unchanged, and "$@" adds the arguments given
    // to the script. With exec the shell is replaced by the program, so the exit code and the
    // output are the program's own.
    ASSERT_TRUE(write_file(dir.filePath("by_arguments.sh"), "exec '" + batch + "' '" + folder + "/left\xff.png' '" +
                                                                folder + "/right\xfe\xe6.png' \"$@\"\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");  // the usual locale, where the names are no valid text
    struct row {
        const char* how;
        QString program;
        QStringList args;
    } rows[] = {
        {"list",
         QCoreApplication::applicationDirPath() + "/epilune-batch",
         {"--pairs", dir.filePath("pairs.txt"), "--settings", "fast.ini"}},
        {"arguments", "/bin/sh", {dir.filePath("by_arguments.sh"), "--settings", "fast.ini"}},
    };
    const QByteArray written = folder + "/right\xfe\xe6_rectified.png";
    // The output of the previous row is removed first. Both rows write the same file, and without
    // this the second could pass on the result of the first.
    for (const row& r : rows) {
        ::unlink(written.constData());
        const run_result result = run(r.args, dir.path(), env, r.program);
        EXPECT_EQ(result.code, 0) << r.how << "\n" << result.err.toStdString();
        // imread gives an empty image of size 0 x 0 for a file it cannot read. The comparison of
        // sizes below therefore fails both for a missing output and for one of the wrong size.
        const cv::Mat out = cv::imread(written.toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(out.size(), cv::imread((folder + "/right\xfe\xe6.png").toStdString()).size())
            << r.how << ": no rectified image under the photo's bytes";
        // Looked for in the raw bytes: in the decoded text the invalid bytes have become
        // replacement characters, and the name would not be found even when it was printed
        // correctly.
        EXPECT_TRUE(result.raw_out.contains(written)) << r.how << ": the written name is not printed as it is\n"
                                                      << result.raw_out.toStdString();
    }
}

TEST(batch, a_pair_that_runs_out_of_memory_fails_with_that_reason)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a.png", folder + "/b.png", 0.25);
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // Few points and no prior: the pair is run once for every large allocation.
    settings_store settings;
    ASSERT_TRUE(settings.item(setting::control_point_count).set("40"));
    ASSERT_TRUE(settings.item(setting::search_prior).set("0"));
    batch_options options;
    options.out_dir = dir.filePath("out");
    options.anaglyph = true;
    const cv::Mat photo = cv::imread((folder + "/a.png").toStdString());
    // The size of one colour plane in 16-bit samples: a photo of 320 x 278 gives 320 * 278 * 2 =
    // 177920 bytes. The size must be exact, since refuse ignores every other request.
    plane_bytes = size_t(photo.cols) * size_t(photo.rows) * sizeof(unsigned short);

    // A first run with fail_at = 0 refuses nothing and only counts. The three values are set
    // before counting is switched on, so the count starts with the run itself.
    planes_seen = 0;
    fail_at = 0;
    counting = true;
    // A fresh pipeline each time, so that every run asks for all of its memory.
    const auto run = [&] {
        // The pair is run inside the test process, not through the helper of the same name above:
        // the replaced operator new can refuse memory only in the program it is linked into.
        pair_pipeline pipeline;
        return rectify_pair(pipeline, dir.filePath("a.png"), dir.filePath("b.png"), settings, options);
    };
    const batch_result good = run();
    counting = false;
    ASSERT_TRUE(good.ok) << good.error.toStdString();
    // Read after counting has stopped. The number decides how often the loop below repeats the
    // pair, so a new plane somewhere in the pipeline is covered without a change here.
    const long planes = planes_seen;
    // At least the six loaded planes, the three rectified ones of the right image (the left
    // image is not warped: its homography is the identity) and the three of the anaglyph.
    ASSERT_GE(planes, 12);
    for (long k = 1; k <= planes; ++k) {
        // The counter starts from 0 for each run, so fail_at = k means the k-th plane of that run.
        // Counting is switched off again before the checks, which keeps it to the work on the
        // pair. Each k must give a failed result with a reason; an exception that escaped or a
        // result that still says ok would mean a plane whose loss goes unhandled.
        planes_seen = 0;
        fail_at = k;
        counting = true;
        const batch_result r = run();
        counting = false;
        EXPECT_FALSE(r.ok) << "plane " << k << " of " << planes << " failed unnoticed";
        EXPECT_TRUE(r.error.contains("not enough memory"))
            << "plane " << k << " of " << planes << ": " << r.error.toStdString();
    }
    fail_at = 0;
}

TEST(batch, a_report_that_cannot_be_made_or_would_replace_no_file_is_refused_before_any_pair)
{
    // The pipe and the device go into a folder of their own. expect_refused opens the files of dir
    // for its digests, and opening a pipe that nobody writes to would wait for ever.
    QTemporaryDir dir, specials;
    photo_folder(dir);
    ASSERT_TRUE(QFile::link(dir.filePath("report_loop"), dir.filePath("report_loop")));
    const QByteArray fifo = QFile::encodeName(specials.filePath("fifo"));
    const QByteArray device = QFile::encodeName(specials.filePath("null"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    // A device of its own rather than /dev/null: a program that replaces it harms nothing else.
    const bool have_device = ::mknod(device.constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    // A vector, because the row for the device is added only where the device could be made, which
    // needs a privilege. "out" and "out/" are both listed: the message repeats the name as it was
    // typed, and the closing slash must not change the verdict.
    std::vector<refusal> rows = {
        {{"a.jpg", "b.jpg", "--report", specials.filePath("fifo")}, {"fifo is not a regular file"}},
        {{"a.jpg", "b.jpg", "--report", "out"}, {"the report out is a folder"}},
        {{"a.jpg", "b.jpg", "--report", "out/"}, {"the report out/ is a folder"}},
        {{"a.jpg", "b.jpg", "--report", "missing/r.json"}, {"the folder of the report", "missing does not exist"}},
        {{"a.jpg", "b.jpg", "--report", "a.jpg/r.json"}, {"the folder of the report", "a.jpg is a file, not a folder"}},
        {{"a.jpg", "b.jpg", "--report", "report_loop"}, {"report_loop leads round a loop of symbolic links"}},
    };
    if (have_device)
        rows.push_back({{"a.jpg", "b.jpg", "--report", specials.filePath("null")}, {"null is not a regular file"}});
    for (const refusal& r : rows) expect_refused(dir.path(), r);
    struct stat st;
    // lstat looks at the entry itself and does not follow links. The pipe lies outside the watched
    // folder, so this check takes the place of the snapshot: saving a report by renaming a new
    // file onto the name would have left a regular file here.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the named pipe was replaced";
    // Skipping comes last, after the other rows and the pipe have been checked, so a machine
    // without the privilege misses only the part about the device.
    if (!have_device) GTEST_SKIP() << "no device node could be made here: " << std::strerror(errno);
    ASSERT_EQ(::lstat(device.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
}

TEST(batch, a_report_onto_a_full_disk_says_so_and_keeps_the_older_report)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk of its own needs root to mount";
    QTemporaryDir dir, disk;
    const QByteArray at = QFile::encodeName(disk.path());
    // A file system in memory of 8 KiB, mounted over the empty temporary folder. It fills up with
    // the report alone, without touching a real disk. Where mounting is forbidden, as in many
    // containers, the test is skipped.
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no small disk could be mounted: " << std::strerror(errno);
    // Undoes the mount on every way out, failed assertions included. guard is declared after disk
    // and so destroyed before it, which unmounts before the folder is removed. MNT_DETACH lets go
    // even if something still has a file open there.
    struct unmount {
        QByteArray at;
        ~unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } guard{at};
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a.png", folder + "/b.png", 0.25);
    ASSERT_TRUE(write_file(dir.filePath("fast.ini"), "control_point_count=40\nsearch_prior=0\n"));
    const QByteArray older = "{\"pairs\": []}\n";
    ASSERT_TRUE(write_file(disk.filePath("report.json"), older));
    // The report of 40 points is far larger than the page left on the disk.
    const run_result result = run(
        {"a.png", "b.png", "--settings", "fast.ini", "--quiet", "--report", disk.filePath("report.json")}, dir.path());
    // The pair itself succeeds, and --quiet hides that. The code is 1 nevertheless: a report that
    // was asked for and could not be written is a failure of the run.
    EXPECT_EQ(result.code, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("cannot write the report")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("The disk is full.")) << result.err.toStdString();
    QFile kept(disk.filePath("report.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content must be intact to the byte. A program that opened the report for writing
    // before it knew that the new text fits would have emptied it already.
    EXPECT_EQ(kept.readAll(), older) << "the older report must stay as it was";
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"report.json"})
        << "no partial file is left behind";
}

namespace {

// True once the process holds a file open in folder (its save has begun); false when it
// ends first.
bool wait_for_a_file_open_in(QProcess& p, const QString& folder)
{
    // Linux lists the open files of a process as links in this folder, one for each descriptor.
    // That shows the start of a save without any help from the program, even while the file has no
    // name in its folder.
    const QString fds = QString("/proc/%1/fd").arg(p.processId());
    do {
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target);
            // readlink does not end its result with a zero, so the text is built from the length
            // it returns. The slash after the folder keeps "out" from matching "out2". The kernel
            // gives resolved paths, so the caller must pass the folder in that form. A file
            // without a name is listed with the folder's path in front too, and is found as well.
            if (n > 0 && QFile::decodeName(QByteArray(target, int(n))).startsWith(folder + "/")) return true;
        }
    } while (!p.waitForFinished(1));  // the state of the process changes only in a wait
    return false;
}

}  // namespace

TEST(batch, a_kill_during_the_save_of_a_large_image_leaves_nothing_in_the_folder)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a.png", folder + "/b.png", 2.0);  // 2564 x 2220: 34 MB as 16-bit TIFF
    ASSERT_TRUE(write_file(dir.filePath("fast.ini"), "control_point_count=40\nsearch_prior=0\n"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // Resolved, because it is compared with the paths the kernel reports. If the temporary folder
    // were reached through a link, the text would never match and the save would go unseen.
    const QString out = QFileInfo(dir.filePath("out")).canonicalFilePath();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QCoreApplication::applicationDirPath() + "/epilune-batch",
            {"a.png", "b.png", "--settings", "fast.ini", "--format", "tif", "--out", out, "--quiet"});
    ASSERT_TRUE(p.waitForStarted());
    const bool saving = wait_for_a_file_open_in(p, out);
    // SIGKILL cannot be caught, so no cleaning up in the program can help. Whatever lies in the
    // folder at this moment stays there, which is the point of the test: an unfinished image must
    // not be visible at any time during its save.
    if (saving) ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(60000);
    // Checked only after the process has been waited for. If the program finished before its save
    // was noticed, the test fails, since the empty folder below would then prove nothing.
    ASSERT_TRUE(saving) << "the program ended before its save was seen: " << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList())
        << "a killed save left a file behind";
}

TEST(batch, every_argument_is_checked_before_any_pair_is_read)
{
    QTemporaryDir dir, specials;
    photo_folder(dir);
    // A hard link is a second name for the same file with no link to resolve: both paths are
    // complete and differ. Only the identity of the file on its device shows that LEFT and RIGHT
    // are one photo.
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath("a.jpg")).constData(),
                     QFile::encodeName(dir.filePath("hard.jpg")).constData()),
              0);
    ASSERT_TRUE(write_file(dir.filePath("hard_pair.txt"), "b.jpg c.jpg\nhard.jpg a.jpg\n"));
    ASSERT_TRUE(write_file(dir.filePath("open_quote.txt"), "a.jpg b.jpg\n\"a.jpg b.jpg\n"));
    ASSERT_TRUE(write_file(dir.filePath("backslash.txt"), "a.jpg b.jpg\\\n"));
    ASSERT_TRUE(write_file(dir.filePath("bad_third_line.ini"), "# fine\ncontrol_point_count=100\nnot a setting\n"));
    // Comments only, but more of them than a settings file or a list may hold.
    const QByteArray large = QByteArray("# a comment line of sixteen\n").repeated((1 << 20) / 28 + 1);
    ASSERT_TRUE(write_file(dir.filePath("large.ini"), large));
    // Begins with a good pair. A program that read only the first part of a file that is too large
    // would accept the list and start, with the rest silently left out.
    ASSERT_TRUE(write_file(dir.filePath("large.txt"), "a.jpg b.jpg\n" + large));
    ASSERT_TRUE(QFile::link(dir.filePath("loop.ini"), dir.filePath("loop.ini")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(specials.filePath("fifo")).constData(), 0644), 0);
    const QString fifo = specials.filePath("fifo");
    // /dev/zero never ends and the pipe has no writer, so reading either would fill the memory or
    // hang. They have to be refused for what they are before they are read. The long files and the
    // loops complete the set of names that exist but cannot serve as text.
    const refusal rows[] = {
        {{"a.jpg", "b.jpg", "--format", ""}, {"the format must be png, tif or jpg"}},
        {{"a.jpg", "b.jpg", "--format", "PNGX"}, {"the format must be png, tif or jpg"}},
        {{"a.jpg", "hard.jpg"}, {"LEFT and RIGHT are the same photo"}},
        {{"--pairs", "hard_pair.txt"}, {"line 2 of hard_pair.txt names the same photo twice"}},
        {{"--pairs", "open_quote.txt"}, {"line 2 of open_quote.txt opens a quote without closing it"}},
        {{"--pairs", "backslash.txt"}, {"line 1 of backslash.txt ends with a backslash"}},
        {{"a.jpg", "b.jpg", "--settings", "bad_third_line.ini"}, {"line 3 of bad_third_line.ini"}},
        {{"a.jpg", "b.jpg", "--settings", "large.ini"}, {"the settings file large.ini is larger than 1 MiB"}},
        {{"--pairs", "large.txt"}, {"the list large.txt is larger than 1 MiB"}},
        {{"a.jpg", "b.jpg", "--settings", "/dev/zero"}, {"/dev/zero is not a regular file"}},
        {{"a.jpg", "b.jpg", "--settings", fifo}, {"the settings file", "fifo is not a regular file"}},
        {{"--pairs", fifo}, {"the list", "fifo is not a regular file"}},
        {{"a.jpg", "b.jpg", "--settings", "loop.ini"}, {"loop.ini: its name leads round a loop of symbolic links"}},
    };
    for (const refusal& r : rows) expect_refused(dir.path(), r);
}

TEST(batch, list_lines_hold_names_with_spaces_between_tabs_or_in_quotes)
{
    QTemporaryDir dir;
    // The resolved path of the folder, since the names returned by read_pairs are compared as text
    // with names built from it.
    const QString d = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(write_file(dir.filePath("pairs.txt"),
                           "# old style\n"
                           "a.jpg b.jpg # a comment\n"
                           "left one.jpg\tright one.jpg\n"
                           "  spaced left.jpg \t\t spaced right.jpg\t# note\n"
                           "\"left two.jpg\" 'right \"two\".jpg'\n"
                           "left\\ three.jpg \"right \\\"three\\\" \\\\.jpg\"\n"
                           "photo#1.jpg photo#2.jpg\n"
                           "c.jpg d.jpg\t# old style with a tab before its comment\n"));
    QList<QStringList> pairs;
    QString error;
    // The reader is called directly, without a process, so the names can be compared one by one.
    // The files need not exist: reading a list is about names only.
    ASSERT_TRUE(read_pairs(dir.filePath("pairs.txt"), &pairs, &error)) << error.toStdString();
    const QList<QStringList> expected = {
        {d + "/a.jpg", d + "/b.jpg"},
        {d + "/left one.jpg", d + "/right one.jpg"},
        {d + "/spaced left.jpg", d + "/spaced right.jpg"},
        {d + "/left two.jpg", d + "/right \"two\".jpg"},
        {d + "/left three.jpg", d + "/right \"three\" \\.jpg"},
        {d + "/photo#1.jpg", d + "/photo#2.jpg"},
        {d + "/c.jpg", d + "/d.jpg"},
    };
    // Must hold before the loop indexes both lists by the same number.
    ASSERT_EQ(pairs.size(), expected.size());
    for (int i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(pairs[i].join(" | ").toStdString(), expected[i].join(" | ").toStdString()) << "pair " << i + 1;
}

namespace {

// The processes whose parent is pid (read from /proc) that run a pair: started, not only
// forked (Qt's child waits for its parent between the two, where no signal of the parent's
// end is set up yet).
QList<pid_t> pair_children_of(qint64 pid)
{
    // The kernel lists here the children that the main thread started; its thread number equals
    // the process number, which is why pid appears twice. A process that has gone has no such
    // file, and the result is then an empty list.
    QFile file(QString("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> children;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& word : file.readAll().simplified().split(' ')) {
            // Splitting an empty text gives one empty word, which is rejected below. The command
            // line decides whether a child counts: until it starts its program it still shows the
            // parent's arguments, which hold no --report in this test, while the processes that
            // run a pair are given one.
            QFile cmdline(QString("/proc/%1/cmdline").arg(QString(word)));
            if (!word.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--report"))
                children << pid_t(word.toLong());
        }
    return children;
}

// False while the process runs (a zombie has ended).
bool ended(pid_t pid)
{
    // The child belongs to the run and not to the test, so the test cannot wait for it in the
    // usual way and reads its state from /proc. No file there means that the process is gone.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The line has the form: number, name in parentheses, state. The name may itself hold spaces
    // and parentheses, so the last closing one is sought, and the state is two characters after
    // it. "4711 (epilune-batch) Z 1" gives Z. An empty text, from a process that vanished between
    // opening and reading, gives -1 and counts as ended.
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z" || text.mid(close + 2, 1) == "X";
}

}  // namespace

TEST(batch, the_processes_of_jobs_end_with_their_parent_and_a_stopped_run_leaves_no_temporary_folder)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a.png", folder + "/b.png", 1.0);
    small_pair(folder + "/c.png", folder + "/d.png", 1.0);
    ASSERT_TRUE(write_file(dir.filePath("pairs.txt"), "a.png b.png\nc.png d.png\n"));
    // The first three signals can be caught, so the program can tidy up before it ends. SIGKILL
    // cannot, which is why that case has an ending of its own below. A new pair of folders is made
    // for each signal.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        const std::string name = strsignal(signal);
        QTemporaryDir temp, out;  // the run's temporary folder is made in temp
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Programs take their temporary folder from TMPDIR. Giving the run an empty one of its own
        // means that whatever is found there came from this run.
        env.insert("TMPDIR", temp.path());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/epilune-batch",
                {"--pairs", "pairs.txt", "--jobs", "2", "--out", out.path(), "--quiet"});
        ASSERT_TRUE(p.waitForStarted()) << name;
        // Asked again about every millisecond until both pairs have a process. waitForFinished
        // returns true when the run has ended, which stops the loop with fewer than two, and the
        // assertion after it reports that the signal came too late.
        QList<pid_t> children;
        while (children.size() < 2 && !p.waitForFinished(1)) children = pair_children_of(p.processId());
        ASSERT_EQ(children.size(), 2) << name << ": the run ended before both pairs were started";
        // Confirms that there is a temporary folder to remove. Without it the later check for an
        // empty place would pass even if none had ever been made.
        ASSERT_FALSE(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << name;
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000)) << name;
        // Qt reports CrashExit for a process that died of a signal. The run is expected to end
        // that way after tidying up as well, so that a calling shell sees an interrupted program
        // and not an ordinary exit code.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << name << ": ended by the signal";
        // One clock for both children: together they have 30 seconds after the end of the run. The
        // wait allows for the short time between the parent's end and theirs.
        QElapsedTimer clock;
        clock.start();
        for (pid_t child : children)
            while (!ended(child) && clock.elapsed() < 30000) QThread::msleep(1);
        for (pid_t child : children) EXPECT_TRUE(ended(child)) << name << ": a pair's process outlived the run";
        // Ended with the run, not at the end of its pair: nothing was written.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "")
            << name << ": a pair's process went on after the run had ended";
        // Lists the folder anew at each call, hidden entries included. It is used right after the
        // signal and again after the next run.
        const auto left_in_temp = [&temp] {
            return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ");
        };
        if (signal != SIGKILL) {
            EXPECT_EQ(left_in_temp().toStdString(), "")
                << name << ": the temporary folder of the reports was left behind";
            continue;
        }
        // Nothing of a process killed outright runs: the next run removes what it left.
        ASSERT_FALSE(left_in_temp().isEmpty()) << "the kill left nothing to show";
        // Has the same TMPDIR as the killed run, or it could not come across what was left there.
        // It runs to its end undisturbed, so afterwards both its own folder and the old one must
        // be gone.
        QProcess next;
        next.setWorkingDirectory(dir.path());
        next.setProcessEnvironment(env);
        next.start(QCoreApplication::applicationDirPath() + "/epilune-batch",
                   {"--pairs", "pairs.txt", "--jobs", "2", "--out", out.path(), "--quiet"});
        ASSERT_TRUE(next.waitForFinished(120000));
        EXPECT_EQ(left_in_temp().toStdString(), "") << "the next run left the folder of the killed one";
    }
}

TEST(batch, a_photo_that_cannot_be_reached_says_why)
{
    QTemporaryDir dir;
    photo_folder(dir);
    ASSERT_TRUE(QFile::link(dir.filePath("loop.jpg"), dir.filePath("loop.jpg")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("locked/a.jpg")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.jpg")).constData(), 0644), 0);
    // These runs end with 1 and not with 2: the command line is in order, and the failure belongs
    // to the pair whose photo cannot be read. Each row expects the reason in words, so that a user
    // can tell a wrong name from a lack of permission.
    struct row {
        QStringList args;
        const char* says;
        bool as_nobody;  // root enters every folder
    } rows[] = {
        {{"loop.jpg", "b.jpg"}, "The name leads round a loop of symbolic links.", false},
        {{"missing.jpg", "b.jpg"}, "The file does not exist.", false},
        {{"fifo.jpg", "b.jpg"}, "This is not a file.", false},
        {{"locked/a.jpg", "b.jpg"}, "A folder on the way to the file cannot be entered (no permission).", true},
    };
    for (const row& r : rows) {
        QString program = QCoreApplication::applicationDirPath() + "/epilune-batch";
        QStringList args = r.args;
        if (r.as_nobody) {
            if (::geteuid() != 0) {
                if (::access(QFile::encodeName(dir.filePath("locked/a.jpg")).constData(), R_OK) == 0) continue;
            } else {
                // Everyone may pass through the test's folder, only root into "locked".
                ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
                // Owned by root with no rights for others, so another user can neither enter it
                // nor look up the photo inside. That has to give the message about the folder and
                // not the one about a missing file.
                ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0700), 0);
                // setpriv gives up root's user, group and extra groups, then starts the program in
                // its own place with the remaining arguments. The exit code seen by the test is
                // therefore the program's.
                args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
                program = "setpriv";
            }
        }
        const run_result result = run(args, dir.path(), QProcessEnvironment::systemEnvironment(), program);
        EXPECT_EQ(result.code, 1) << args.join(' ').toStdString() << "\n" << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(r.says)) << args.join(' ').toStdString() << "\n" << result.err.toStdString();
    }
}

TEST(batch, a_photo_too_large_for_the_memory_says_what_it_needs)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
    // 8000 x 8000 black samples: a small file, but 367 MB as planes.
    QTemporaryDir dir;
    const int side = 8000;
    // Builds one PNG chunk: the length of the data, four letters of type, the data and a checksum.
    // The length has its highest byte first, so 13 is written as 0, 0, 0, 13, and it does not
    // count the type. The checksum covers type and data but not the length.
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c;
        const quint32 n = quint32(data.size());
        c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        const QByteArray body = QByteArray(type) + data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
        return c + body + QByteArray(1, char(crc >> 24)) + char(crc >> 16) + char(crc >> 8) + char(crc);
    };
    // Width is at bytes 0 to 3 and height at 4 to 7, highest byte first. 8000 is 0x1F40, so 0x1F
    // and 0x40 go into the lower two bytes, and the upper two stay 0. The last bytes stay 0 as
    // well: grey samples, the standard compression and filtering, no interlacing.
    QByteArray header(13, '\0');
    for (int at : {0, 4}) {
        header[at + 2] = char(side >> 8);
        header[at + 3] = char(side & 255);
    }
    header[8] = 8;  // bits per sample, grey
    // Each row: its filter byte and its samples.
    const QByteArray rows(size_t(side) * (side + 1), '\0');
    // qCompress puts the length of the data in four bytes before the zlib stream. PNG expects the
    // stream alone, so they are cut off. Rows of zeros compress to very little, which makes a
    // small file with a huge image.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                           chunk("IDAT", qCompress(rows, 9).mid(4)) + chunk("IEND", QByteArray());
    ASSERT_TRUE(write_file(dir.filePath("a.png"), png));
    ASSERT_TRUE(write_file(dir.filePath("b.png"), png));
    const QString batch = QCoreApplication::applicationDirPath() + "/epilune-batch";
    // ulimit -v counts in KiB and limits the address space of the shell; exec passes the limit on
    // to the program and leaves the test's process alone. With -c the argument after the script
    // becomes $0, here the path of the program, so it needs no quoting in the script.
    const run_result result = run({"-c", "ulimit -v 600000 && exec \"$0\" a.png b.png", batch}, dir.path(),
                                  QProcessEnvironment::systemEnvironment(), "/bin/sh");
    EXPECT_EQ(result.code, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("not enough memory for th")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("8000 x 8000 samples")) << result.err.toStdString();
    // The number is not fixed, since it depends on how the program reckons its memory. Only the
    // form is checked: an amount in MB.
    EXPECT_TRUE(result.err.contains(QRegularExpression(" needs? \\d+ MB\\."))) << result.err.toStdString();
}

TEST(batch, quiet_silences_the_warnings_of_the_image_libraries_too)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a.png", folder + "/b.png", 0.25);
    ASSERT_TRUE(write_file(dir.filePath("fast.ini"), "control_point_count=40\nsearch_prior=0\n"));
    // A text chunk with a wrong checksum after the header: libpng warns and reads on.
    QFile file(dir.filePath("a.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray png = file.readAll();
    file.close();
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. 25 is made up of 4 bytes of length, 4 of type, 13 of data ("Comment", a zero, "hello")
    // and 4 of checksum.
    const QByteArray text("\0\0\0\x0dtEXtComment\0hello\xde\xad\xbe\xef", 25);
    // 8 bytes of signature and 25 of header chunk come first, since the header must be the first
    // chunk. Inserted at byte 33, the text stands between two chunks and damages neither.
    png.insert(8 + 25, text);
    ASSERT_TRUE(write_file(dir.filePath("a.png"), png));
    const run_result loud = run({"a.png", "b.png", "--settings", "fast.ini", "--out", dir.path() + "/"}, dir.path());
    // The first run proves that the photo does cause a warning. Without it the empty error output
    // of the second run would say nothing about --quiet.
    ASSERT_TRUE(loud.err.contains("libpng warning")) << "the photo must make libpng warn:\n" << loud.err.toStdString();
    const run_result quiet =
        run({"a.png", "b.png", "--settings", "fast.ini", "--out", dir.path() + "/", "--quiet"}, dir.path());
    EXPECT_EQ(quiet.code, loud.code);
    EXPECT_EQ(quiet.err.toStdString(), "") << "--quiet prints errors only";
}

using stereo_fixtures::make_mpo;
using stereo_fixtures::mpo_images;
using stereo_fixtures::read_bytes;
using stereo_fixtures::write_bytes;

namespace {

// The entry of the only pair in a report. A report that cannot be opened gives an empty object,
// whose fields read as false, 0 or empty, so an expectation of a true value still fails.
QJsonObject first_report(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object()["pairs"].toArray()[0].toObject();
}

cv::Mat eight_bit(const cv::Mat& m)
{
    cv::Mat out;
    // 65535 / 257 is 255, so full scale stays full scale, and 32896 becomes 128. convertTo rounds
    // to the nearest level. 8-bit images pass with a factor of 1, which lets callers use this
    // without asking about the depth.
    m.convertTo(out, CV_8U, m.depth() == CV_16U ? 1.0 / 257 : 1.0);
    return out;
}

// An image file in memory, 16-bit samples brought to the nearest 8-bit ones.
cv::Mat decoded(const QByteArray& bytes)
{
    // The cv::Mat is only a header over the bytes and copies nothing. Its constructor wants a
    // pointer that is not const, hence the cast; imdecode only reads from it. bytes must live
    // until the call returns.
    return eight_bit(
        cv::imdecode(cv::Mat(1, bytes.size(), CV_8U, const_cast<char*>(bytes.constData())), cv::IMREAD_UNCHANGED));
}

// The mean absolute difference of two 8-bit images of one size.
double difference(const cv::Mat& a, const cv::Mat& b)
{
    // Images of different size cannot be subtracted, and cv::norm would throw. The huge value
    // makes any tolerance fail instead, and does the same when both images are empty.
    if (a.size() != b.size() || a.empty()) return 1e9;
    // Divided by pixels and channels, so the result is in levels for one sample. 0 means identical
    // images, which is what a file without loss can be held to; JPEG needs some room.
    return cv::norm(a, b, cv::NORM_L1) / double(a.total() * a.channels());
}

}  // namespace

// Each layout as a user asks for it: the file it names, the views where it puts them.
TEST(batch, every_layout_writes_the_rectified_views_where_it_says)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a_left.jpg", folder + "/b_right.jpg");
    ASSERT_TRUE(write_file(dir.filePath("few.ini"), "control_point_count=60\n"));
    ASSERT_TRUE(write_file(dir.filePath("gap.ini"), "control_point_count=60\nside_by_side_gap=8\n"));
    const cv::Mat left = cv::imread(dir.filePath("a_left.jpg").toStdString(), cv::IMREAD_COLOR);
    const int W = left.cols, H = left.rows;

    const run_result right_run = run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--settings",
                                      dir.filePath("few.ini"), "--format", "png", "--quiet"});
    ASSERT_EQ(right_run.code, 0) << right_run.err.toStdString();
    // Serves as the reference for the right view in the layouts that follow. It comes from the
    // program's own plain output, so the layouts are checked for placing the view and not for
    // rectifying it a second time.
    const cv::Mat right =
        eight_bit(cv::imread(dir.filePath("b_right_rectified.png").toStdString(), cv::IMREAD_UNCHANGED));
    ASSERT_EQ(right.cols, W) << "the rectified right image, as before";

    struct row {
        const char* layout;
        const char* settings;
        const char* written;
        int gap;
        bool right_first;
    } rows[] = {
        {"parallel", "few.ini", "a_left_stereo.png", 0, false},
        {"cross", "gap.ini", "a_left_stereo.png", 8, true},
        {"jps", "gap.ini", "a_left_stereo.jps", 0, true},
    };
    for (const row& r : rows) {
        // A JPS file holds a JPEG: the other layouts are written as PNG files.
        QStringList args = {dir.filePath("b_right.jpg"),
                            dir.filePath("a_left.jpg"),
                            "--layout",
                            r.layout,
                            "--settings",
                            dir.filePath(r.settings),
                            "--quiet"};
        if (QString(r.layout) != "jps")
            args << "--format"
                 << "png";
        const run_result result = run(args);
        ASSERT_EQ(result.code, 0) << r.layout << ": " << result.err.toStdString();
        const cv::Mat both = decoded(read_bytes(dir.filePath(r.written)));
        // With W = 641 and a gap of 8 the image is 1290 wide: the first view covers columns 0 to
        // 640, the gap 641 to 648, the second view 649 to 1289. An assertion, because colRange
        // below would throw on a narrower image.
        ASSERT_EQ(both.cols, 2 * W + r.gap) << r.layout;
        ASSERT_EQ(both.rows, H) << r.layout;
        const cv::Mat first = both.colRange(0, W), second = both.colRange(W + r.gap, 2 * W + r.gap);
        // PNG keeps each sample, so the views must match exactly. A JPS file has been through JPEG
        // once more and is allowed a mean of 3 levels.
        const double tolerance = QString(r.written).endsWith(".jps") ? 3.0 : 0.0;
        EXPECT_LE(difference(r.right_first ? first : second, right), tolerance) << r.layout << ": the right view";
        // The left photo is a JPEG: its rectified view holds its decoded samples.
        EXPECT_LE(difference(r.right_first ? second : first, left), tolerance) << r.layout << ": the left view";
        if (r.gap) {
            // countNonZero accepts one channel only. reshape(1) turns each colour pixel into three
            // single values without copying, so black means zero in every channel.
            EXPECT_EQ(cv::countNonZero(both.colRange(W, W + r.gap).reshape(1)), 0) << r.layout << ": the gap is black";
        }
        // Some rows write under the same name, so a file from one row must not be left for the
        // next one to find.
        QFile::remove(dir.filePath(r.written));
    }

    // The layouts 3D TVs and headsets take, and views fitted into a display's size: each view
    // where the layout puts it, squeezed or scaled as it says (within the resampling's error).
    ASSERT_TRUE(write_file(dir.filePath("fit.ini"), QByteArray("control_point_count=60\nview_width=") +
                                                        QByteArray::number(W) +
                                                        "\nview_height=" + QByteArray::number(2 * H) + "\n"));
    // The expected view is made here from the full one by averaging. The program's own way of
    // scaling may differ a little, hence the tolerance of 3 levels in the loop.
    const auto squeezed = [](const cv::Mat& view, int w, int h) {
        cv::Mat out;
        cv::resize(view, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        return out;
    };
    // Places and sizes follow from W and H. For W = 641 and H = 555, half-parallel squeezes each
    // view to 320 columns, and the file is 640 wide, not 641. In the fitted row the display is 641
    // x 1110 for each view: the width already fits, so a view stays 555 rows high and starts at
    // row (1110 - 555) / 2 = 277.
    struct scaled_row {
        const char* layout;
        const char* settings;
        int width, height;       // of the file written
        cv::Rect first, second;  // where the left and the right view lie in it
        int view_w, view_h;      // the size each view is scaled to there
    } scaled_rows[] = {
        {"half-parallel", "few.ini", 2 * (W / 2), H, cv::Rect(0, 0, W / 2, H), cv::Rect(W / 2, 0, W / 2, H), W / 2, H},
        {"over-under", "few.ini", W, 2 * H, cv::Rect(0, 0, W, H), cv::Rect(0, H, W, H), W, H},
        // Fitted into W x 2H: as wide as it was, black above and below.
        {"parallel", "fit.ini", 2 * W, 2 * H, cv::Rect(0, (2 * H - H) / 2, W, H), cv::Rect(W, (2 * H - H) / 2, W, H), W,
         H},
    };
    for (const scaled_row& r : scaled_rows) {
        const run_result result = run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--layout", r.layout,
                                       "--settings", dir.filePath(r.settings), "--format", "png", "--quiet"});
        ASSERT_EQ(result.code, 0) << r.layout << ": " << result.err.toStdString();
        const cv::Mat written = decoded(read_bytes(dir.filePath("a_left_stereo.png")));
        ASSERT_EQ(written.cols, r.width) << r.layout;
        ASSERT_EQ(written.rows, r.height) << r.layout;
        EXPECT_LE(difference(written(r.first), squeezed(left, r.view_w, r.view_h)), 3.0)
            << r.layout << ": the left view";
        EXPECT_LE(difference(written(r.second), squeezed(right, r.view_w, r.view_h)), 3.0)
            << r.layout << ": the right view";
        // Only the fitted row is higher than a single view under the name "parallel". The rows
        // above the view are checked; the placing of the view itself is covered by the comparisons
        // before.
        if (r.height > H && std::string(r.layout) == "parallel") {
            EXPECT_EQ(cv::countNonZero(written.rowRange(0, r.first.y).reshape(1)), 0) << "the letterbox is black";
        }
        QFile::remove(dir.filePath("a_left_stereo.png"));
    }

    // MPO: the left view, then the right one; read back as a pair from one file, it rectifies.
    const run_result mpo = run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--layout", "mpo",
                                "--settings", dir.filePath("few.ini"), "--quiet"});
    ASSERT_EQ(mpo.code, 0) << mpo.err.toStdString();
    const std::vector<QByteArray> images = mpo_images(read_bytes(dir.filePath("a_left_stereo.mpo")));
    // An assertion, since both images are taken by index. Each is a complete JPEG that is decoded
    // on its own, the left view first.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_LE(difference(decoded(images[0]), left), 3.0);
    EXPECT_LE(difference(decoded(images[1]), right), 3.0);
    // The written file is used as an input at once. One path must be enough for a pair, and
    // one_file in the report confirms that both views were taken from it.
    const run_result again = run({dir.filePath("a_left_stereo.mpo"), "--settings", dir.filePath("few.ini"), "--report",
                                  dir.filePath("again.json"), "--quiet"});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(first_report(dir.filePath("again.json"))["one_file"].toBool());
    EXPECT_TRUE(QFile::exists(dir.filePath("a_left_stereo_rectified.jpg")))
        << "a single image from an MPO file is a JPEG";
}

namespace {

// A program of the system's, for reading the written files back independently; empty where
// it is not installed (the project's scripts install exiftool and Pillow).
QString system_program(const char* name)
{
    // Searches only the two folders given and not PATH, so a private copy of a program in the
    // environment of whoever runs the tests is not picked up.
    return QStandardPaths::findExecutable(name, {"/usr/bin", "/bin"});
}

QString output_of(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    // Standard output first, errors after it, in one text. The check for Pillow further down
    // depends on this: a successful import prints nothing at all, while a failed one leaves its
    // error in the result.
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

}  // namespace

// What a camera's EXIF says stays valid in every JPEG, MPO and JPS written, and an MPO carries
// the attributes of its views as 3D cameras write them, as independent readers see it.
TEST(batch, stereo_files_validate_and_carry_their_views_attributes_for_independent_readers)
{
    const QString exiftool = system_program("exiftool"), python = system_program("python3");
    if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a_left.jpg", folder + "/b_right.jpg");
    ASSERT_TRUE(write_file(dir.filePath("few.ini"), "control_point_count=60\n"));
    // The photos as a camera writes them: their EXIF validates clean.
    const cv::Mat photo = cv::imread(dir.filePath("a_left.jpg").toStdString());
    // A tag followed by # takes the raw number where exiftool would otherwise expect its printed
    // name. -overwrite_original keeps it from leaving a copy of each photo in the folder.
    output_of(exiftool,
              {"-q", "-overwrite_original", "-Make=Tester", "-Model=Stereo 1", "-Orientation#=1",
               "-YCbCrPositioning#=1", "-XResolution=72", "-YResolution=72", "-ResolutionUnit=inches",
               "-ExifVersion=0232", "-DateTimeOriginal=2026:05:01 10:00:00", "-ComponentsConfiguration#=1 2 3 0",
               "-ExifImageWidth#=" + QString::number(photo.cols), "-ExifImageHeight#=" + QString::number(photo.rows),
               "-ColorSpace#=1", dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg")});
    // The starting point must validate, or a fault found in an output later could have been in the
    // photo from the beginning.
    ASSERT_TRUE(output_of(exiftool, {"-validate", "-warning", "-a", dir.filePath("a_left.jpg")})
                    .contains(QRegularExpression("Validate\\s*: OK")))
        << output_of(exiftool, {"-validate", "-warning", "-a", dir.filePath("a_left.jpg")}).toStdString();

    struct row {
        const char* layout;
        const char* written;
    } rows[] = {{"right", "b_right_rectified.jpg"},
                {"parallel", "a_left_stereo.jpg"},
                {"jps", "a_left_stereo.jps"},
                {"mpo", "a_left_stereo.mpo"}};
    // All four kinds of file are made from the same two photos. --format jpg is given throughout,
    // so the EXIF is carried in a JPEG in each case.
    for (const row& r : rows) {
        const run_result result = run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--layout", r.layout,
                                       "--format", "jpg", "--settings", dir.filePath("few.ini"), "--quiet"});
        ASSERT_EQ(result.code, 0) << r.layout << ": " << result.err.toStdString();
        const QString validated = output_of(exiftool, {"-validate", "-warning", "-a", dir.filePath(r.written)});
        EXPECT_TRUE(validated.contains(QRegularExpression("Validate\\s*: OK"))) << r.layout << "\n"
                                                                                << validated.toStdString();
        // -a keeps tags that occur more than once, -G1 prints the exact directory and -s the tag's
        // name. With the directory known, the maker must be in the main one, and the thumbnail in
        // IFD1, the place EXIF has for it.
        const QString points = output_of(exiftool, {"-a", "-G1", "-s", dir.filePath(r.written)});
        EXPECT_TRUE(points.contains(QRegularExpression("\\[IFD0\\]\\s+Make\\s+: Tester"))) << r.layout;
        EXPECT_TRUE(points.contains(QRegularExpression("\\[IFD1\\]\\s+ThumbnailImage")))
            << r.layout << ": no thumbnail";
    }

    // The MP attributes of both views: the representative left view 1, the right one 2, both
    // from base viewpoint 1, parallel (rectified), the baseline not known.
    const QString mpo = dir.filePath("a_left_stereo.mpo");
    const QString points = output_of(exiftool, {"-a", "-G1", "-s", mpo});
    for (const char* expected : {"MPFVersion\\s+: 0100", "NumberOfImages\\s+: 2", "MPIndividualNum\\s+: 1",
                                 "BaseViewpointNum\\s+: 1", "ConvergenceAngle\\s+: 0", "BaselineLength\\s+: ",
                                 "MPImageFlags\\s+: Representative image", "MPImageType\\s+: Multi-frame Disparity"})
        EXPECT_TRUE(points.contains(QRegularExpression(QString("\\[MP(F0|Image1)\\]\\s+") + expected)))
            << expected << "\n"
            << points.toStdString();
    // The second view is taken out of the file as raw bytes, straight into a file: passing it
    // through text would destroy it. Read on its own, it shows the attributes that the right view
    // carries itself, not those of the first image.
    QProcess second;
    second.setStandardOutputFile(dir.filePath("second.jpg"));
    second.start(exiftool, {"-b", "-MPImage2", mpo});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString second_points = output_of(exiftool, {"-a", "-G1", "-s", dir.filePath("second.jpg")});
    EXPECT_TRUE(second_points.contains(QRegularExpression("MPIndividualNum\\s+: 2"))) << second_points.toStdString();
    EXPECT_TRUE(second_points.contains(QRegularExpression("BaseViewpointNum\\s+: 1"))) << second_points.toStdString();
    EXPECT_TRUE(second_points.contains(QRegularExpression("ConvergenceAngle\\s+: 0"))) << second_points.toStdString();

    // Pillow opens it as the two frames of an MPO.
    if (!python.isEmpty() && output_of(python, {"-c", "import PIL"}).isEmpty()) {
        const QString frames = output_of(
            python,
            {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); print(im.format, im.n_frames)",
             mpo});
        EXPECT_EQ(frames.trimmed(), "MPO 2");
    }
}

// A JPS file says in its descriptor how it holds its views, and is read back the way it says;
// one without a descriptor, stored parallel, is read cross-eyed as JPS files are by convention,
// and the run says its views look reversed instead of swapping them.
TEST(batch, a_jps_file_says_how_it_holds_its_views_and_one_that_does_not_is_said_to_look_reversed)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a_left.jpg", folder + "/b_right.jpg");
    ASSERT_TRUE(write_file(dir.filePath("few.ini"), "control_point_count=60\n"));
    ASSERT_EQ(run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--layout", "jps", "--settings",
                   dir.filePath("few.ini"), "--quiet"})
                  .code,
              0);
    const QByteArray jps = read_bytes(dir.filePath("a_left_stereo.jps"));
    jps_descriptor d;
    // The file is read back with the project's own reader, without rectifying anything. It must
    // succeed before the fields of d are looked at.
    ASSERT_TRUE(read_jps_descriptor(reinterpret_cast<const unsigned char*>(jps.constData()), size_t(jps.size()), &d));
    EXPECT_TRUE(d.stereo);
    EXPECT_EQ(d.layout, jps_descriptor::side_by_side);
    // Cross-eyed means that the right view stands on the left. The reader has to learn this from
    // the descriptor, because the image alone looks much the same either way round.
    EXPECT_FALSE(d.left_first) << "written cross-eyed";
    EXPECT_FALSE(d.half_width);

    // The photos side by side, parallel, in a JPEG named .jps without a descriptor.
    const cv::Mat left = cv::imread(dir.filePath("a_left.jpg").toStdString());
    const cv::Mat right = cv::imread(dir.filePath("b_right.jpg").toStdString());
    cv::Mat both;
    cv::hconcat(left, right, both);
    // imwrite chooses its encoder by the extension and is therefore given .jpg. The rename
    // afterwards changes the name only: what results is an ordinary JPEG that calls itself a JPS
    // file.
    ASSERT_TRUE(cv::imwrite(dir.filePath("parallel.jpg").toStdString(), both));
    ASSERT_TRUE(QFile::rename(dir.filePath("parallel.jpg"), dir.filePath("parallel.jps")));
    struct row {
        const char* file;
        bool reversed;
    } rows[] = {{"a_left_stereo.jps", false}, {"parallel.jps", true}};
    for (const row& r : rows) {
        const run_result result = run({dir.filePath(r.file), "--settings", dir.filePath("few.ini"), "--report",
                                       dir.filePath("r.json"), "--out", dir.path()});
        const QJsonObject report = first_report(dir.filePath("r.json"));
        // The two files differ in what is known about them: the first says how its views are
        // stored, the second leaves it to the convention, which is wrong for it. The report and
        // the warning must agree in both cases.
        EXPECT_EQ(report["views_look_reversed"].toBool(), r.reversed) << r.file;
        EXPECT_EQ(result.err.contains("warning: The views look reversed"), r.reversed) << r.file << "\n"
                                                                                       << result.err.toStdString();
        EXPECT_EQ(report["swapped"].toBool(), false) << "never swapped for its look";
    }
}

// The depth of PNG and TIFF files and the JPEG quality and colour resolution, as the settings
// ask: an 8-bit pair written in 8 bits takes less than half the bytes of 16, and "as the
// photos" follows the photos (8 for JPEG photos, 16 for photos of 16-bit samples).
TEST(batch, output_depth_and_jpeg_settings_reach_the_files_written)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a_left.jpg", folder + "/b_right.jpg");
    // The same pair in 16-bit samples that are no 8-bit levels.
    for (const char* side : {"a_left", "b_right"}) {
        cv::Mat deep;
        // Each level v becomes 257 * v + 3: 100 gives 25703, which is not a multiple of 257 and so
        // equals no 8-bit level. 255 would give 65538 and is held at 65535. A program that dropped
        // to 8 bits on the way would lose the 3.
        cv::imread(dir.filePath(QString(side) + ".jpg").toStdString()).convertTo(deep, CV_16U, 257.0, 3.0);
        ASSERT_TRUE(cv::imwrite(dir.filePath(QString(side) + "_16.png").toStdString(), deep));
    }
    struct row {
        const char* settings;
        const char* left;  // the photos' names without their suffix
        const char* right;
        const char* format;
        int depth;  // of the written file's samples (CV_8U, CV_16U)
    } rows[] = {
        {"", "a_left", "b_right", "png", CV_16U},
        {"output_depth=8\n", "a_left", "b_right", "png", CV_8U},
        {"output_depth=0\n", "a_left", "b_right", "png", CV_8U},
        {"output_depth=0\n", "a_left_16", "b_right_16", "png", CV_16U},
        {"output_depth=8\n", "a_left", "b_right", "tif", CV_8U},
        {"", "a_left", "b_right", "tif", CV_16U},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    qint64 sizes[2] = {0, 0};  // PNG in 16 and 8 bits
    for (const row& r : rows) {
        ASSERT_TRUE(write_file(dir.filePath("s.ini"), QByteArray("control_point_count=60\n") + r.settings));
        // The names in the rows lack their extension: those ending in _16 are the PNG files made
        // above, the others the JPEG photos. The output is named after the right photo without its
        // extension, so r.right is used again below.
        const QString photo = QString(r.left) + (QString(r.left).endsWith("_16") ? ".png" : ".jpg");
        const QString other = QString(r.right) + (QString(r.right).endsWith("_16") ? ".png" : ".jpg");
        const run_result result = run({dir.filePath(photo), dir.filePath(other), "--settings", dir.filePath("s.ini"),
                                       "--format", r.format, "--out", dir.filePath("out"), "--quiet"});
        ASSERT_EQ(result.code, 0) << r.settings << r.left << "\n" << result.err.toStdString();
        const QString written = dir.filePath(QString("out/") + r.right + "_rectified." + r.format);
        // IMREAD_UNCHANGED is needed here. The default would convert the samples to 8 bits, and
        // the depth would look right in half of the rows for the wrong reason.
        const cv::Mat image = cv::imread(written.toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty()) << written.toStdString();
        EXPECT_EQ(image.depth(), r.depth) << r.settings << " " << r.left << " " << r.format;
        if (QString(r.format) == "png" && QString(r.left) == "a_left")
            sizes[r.depth == CV_8U ? 1 : 0] = QFileInfo(written).size();
        // Several rows write the same name in "out". Removing the file makes sure that the next
        // row is judged by its own output.
        QFile::remove(written);
    }
    // Sizes of the same pair in the same format, so only the depth differs. The lower half of a
    // 16-bit sample after resampling is close to noise and compresses badly, so 8 bits take less
    // than half.
    EXPECT_LE(sizes[1] * 2, sizes[0]) << "an 8-bit pair's PNG in 8 bits";

    // JPEG: the quality and the colour resolution asked for, read back by the decoder.
    qint64 bytes[2] = {0, 0};
    const struct {
        const char* settings;
        bool full_chroma;
    } jpegs[] = {{"jpeg_quality=60\n", false}, {"jpeg_quality=60\njpeg_chroma=1\n", true}};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(write_file(dir.filePath("s.ini"), QByteArray("control_point_count=60\n") + jpegs[k].settings));
        const run_result result =
            run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--settings", dir.filePath("s.ini"),
                 "--format", "jpg", "--out", dir.filePath("out"), "--quiet"});
        ASSERT_EQ(result.code, 0) << result.err.toStdString();
        const QByteArray file = read_bytes(dir.filePath("out/b_right_rectified.jpg"));
        // FF C0 opens the frame header of a baseline JPEG. After the marker come 2 bytes of
        // length, 1 of precision, 2 of height, 2 of width and 1 for the number of components,
        // which puts the first component's number at offset 10 and its sampling at 11.
        const int frame = file.indexOf("\xFF\xC0");
        ASSERT_GT(frame, 0);
        // The two halves of the byte are the horizontal and vertical sampling of brightness. 0x22
        // means twice the resolution of the colours in both directions, 0x11 the same resolution
        // for all, which is what jpeg_chroma=1 asks for.
        EXPECT_EQ((unsigned char)file[frame + 11], jpegs[k].full_chroma ? 0x11 : 0x22) << jpegs[k].settings;
        bytes[k] = file.size();
        QFile::remove(dir.filePath("out/b_right_rectified.jpg"));
    }
    EXPECT_GT(bytes[1], bytes[0]) << "full colour resolution takes more bytes";
    ASSERT_TRUE(write_file(dir.filePath("s.ini"), "control_point_count=60\n"));
    ASSERT_EQ(run({dir.filePath("a_left.jpg"), dir.filePath("b_right.jpg"), "--settings", dir.filePath("s.ini"),
                   "--format", "jpg", "--out", dir.filePath("out"), "--quiet"})
                  .code,
              0);
    // The last run sets no quality. Its file must be more than one and a half times as large as
    // the one at quality 60, which is a sign that the default is well above it without reading the
    // quality from the file.
    EXPECT_GT(read_bytes(dir.filePath("out/b_right_rectified.jpg")).size(), bytes[0] * 3 / 2)
        << "the default quality (95) against 60";
}

// A pair whose nearest point stands well in front of the frame: with the stereo window set,
// that point ends at the frame in the written pair, as a correlation of the written views
// finds it.
TEST(batch, the_stereo_window_moves_the_nearest_point_to_the_frame_and_the_report_says_how)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    small_pair(folder + "/a_left.jpg", folder + "/b_right.jpg");
    // The pair as one side-by-side image, cross-eyed, in a list of one-path lines.
    const cv::Mat left = cv::imread(dir.filePath("a_left.jpg").toStdString()),
                  right = cv::imread(dir.filePath("b_right.jpg").toStdString());
    cv::Mat both;
    cv::hconcat(right, left, both);
    ASSERT_TRUE(cv::imwrite(dir.filePath("pair.png").toStdString(), both));
    ASSERT_TRUE(write_file(dir.filePath("window.ini"),
                           "control_point_count=60\nstereo_window=true\nstereo_crop=true\nside_by_side_input=1\n"));
    ASSERT_TRUE(write_file(dir.filePath("list.txt"), "pair.png\n"));
    const run_result result = run({"--pairs", dir.filePath("list.txt"), "--layout", "parallel", "--settings",
                                   dir.filePath("window.ini"), "--report", dir.filePath("report.json"), "--quiet"});
    ASSERT_EQ(result.code, 0) << result.err.toStdString();
    const QJsonObject report = first_report(dir.filePath("report.json"));
    const QJsonObject stereo = report["stereo"].toObject(), frame = stereo["frame"].toObject(),
                      window = stereo["window"].toObject();
    // Ends the test here if the report has no window. The fields read below would otherwise be
    // zeros, and the checks after this one would speak of a shift that was never made.
    ASSERT_FALSE(window.isEmpty()) << "the report states the window";
    EXPECT_TRUE(stereo["cropped"].toBool());
    EXPECT_GT(window["nearest_disparity"].toDouble(), 20.0) << "the fixture must break the window";
    const int shift = window["shift"].toInt();
    // The shift is rounded down after the sign is changed, so that the nearest point never ends in
    // front of the frame: a disparity of 23.4 gives floor(-23.4) = -24. Rounding to -23 would
    // leave the point 0.4 pixel in front.
    EXPECT_EQ(shift, int(std::floor(-window["nearest_disparity"].toDouble())));
    // The shift is made by cutting the two views at different columns. With -24 the right view
    // starts 24 columns further left than the left view, so a point at x in the left view and at x
    // - 23.4 in the right photo appears there at x + 0.6, just behind the frame.
    EXPECT_EQ(frame["right_x"].toInt() - frame["left_x"].toInt(), shift);

    // The report numbers points from 1 and the array counts from 0, hence the subtraction. The
    // point that sets the window must be one that was used; a rejected match could have any
    // disparity.
    const QJsonObject point = report["tags"].toArray()[window["nearest_point"].toInt() - 1].toObject();
    ASSERT_TRUE(point["used"].toBool());
    const cv::Mat written = eight_bit(cv::imread(dir.filePath("pair_stereo.png").toStdString(), cv::IMREAD_UNCHANGED));
    const int w = frame["width"].toInt();
    ASSERT_EQ(written.cols, 2 * w);
    ASSERT_EQ(written.rows, frame["height"].toInt());
    const cv::Mat left_view = written.colRange(0, w), right_view = written.colRange(w, 2 * w);
    // The point in the left view, and its partner found along its row in the right view.
    const int x = point["left"].toArray()[0].toInt() - frame["left_x"].toInt();
    const int y = point["left"].toArray()[1].toInt() - frame["top"].toInt();
    const int half = 12;
    // The patch reaches 12 pixels to each side and the search area 2 rows more. Both must lie
    // inside the view, because OpenCV throws on a rectangle that leaves the image. The search area
    // is cut at the left and right edge below, so the extra columns need no check here.
    ASSERT_TRUE(x - half >= 0 && x + half < w && y - half - 2 >= 0 && y + half + 2 < written.rows) << x << "," << y;
    const int from = std::max(0, x - half - 40), to = std::min(w, x + half + 41);
    // Without cutting, the area is 105 wide and 29 high. A patch of 25 x 25 fits into it at 81
    // columns and 5 rows: 40 pixels to each side, and 2 rows up and down for a small error in the
    // rows.
    const cv::Rect area(from, y - half - 2, to - from, 2 * half + 5);
    cv::Mat score;
    cv::matchTemplate(right_view(area), left_view(cv::Rect(x - half, y - half, 2 * half + 1, 2 * half + 1)), score,
                      cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
    // best is the upper left corner of the patch within the area, so half leads to its middle and
    // area.x back to the view. In an area that was not cut, best.x = 40 gives x - 52 + 40 + 12 =
    // x, a point exactly at the frame.
    const int partner = area.x + best.x + half;
    EXPECT_GE(x - partner, -2) << "the nearest point lies just behind the frame, not far behind it";
    EXPECT_LE(x - partner, 1) << "the nearest point is not in front of the frame";
}

TEST(batch, a_damaged_mpo_file_fails_with_its_own_message)
{
    QTemporaryDir dir;
    std::vector<uchar> jpeg;
    // A small image in one colour is enough, since the file is refused while it is loaded, before
    // any matching. The same JPEG stands for both views.
    cv::imencode(".jpg", cv::Mat(32, 32, CV_8UC3, cv::Scalar(20, 90, 200)), jpeg);
    const QByteArray one(reinterpret_cast<const char*>(jpeg.data()), int(jpeg.size()));
    ASSERT_TRUE(write_bytes(dir.filePath("cut.mpo"), make_mpo({one, one}, {{}, -1, -1, 0, 100})));
    // One path without options takes the way of a stereo file. The file exists and begins
    // properly, so the message must give the reason found inside it, the second image that is cut
    // off, and not a general one about a file that cannot be opened.
    const run_result result = run({dir.filePath("cut.mpo")});
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(result.err.contains("Failed to Load Image: " + dir.filePath("cut.mpo"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("The MPO file ends before its image 2 does (the file is cut short)."))
        << result.err.toStdString();
}
