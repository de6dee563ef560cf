// The batch program as a user runs it: arguments, settings, lists of pairs and the report.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct run_result {
    int code;
    QString out, err;
};

run_result run(const QStringList& arguments)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/epilune-batch", arguments);
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString aloe(const char* name)
{
    return QString(EPILUNE_FIXTURES) + "/../data/aloe/" + name;
}

}  // namespace

TEST(batch, arguments)
{
    struct row {
        QStringList args;
        int code;
    } rows[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{}, 2},
        {{"only-one.jpg"}, 2},
        {{"--frobnicate", "a", "b"}, 2},
        {{"a.jpg", "b.jpg", "--format", "gif"}, 2},
        {{"a.jpg", "b.jpg", "--settings", "/nonexistent.ini"}, 2},
    };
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
    const cv::Mat down = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 12);
    cv::warpAffine(right, lowered, down, right.size(), cv::INTER_NEAREST);
    ASSERT_TRUE(cv::imwrite(dir.filePath("b_right.png").toStdString(), lowered));
    ASSERT_TRUE(QFile::copy(aloe("aloeL.jpg"), dir.filePath("a_left.jpg")));
    {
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
    double h[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h[r][c] = H[r].toArray()[c].toDouble();
    EXPECT_NEAR(h[1][2], -12.0, 1.0) << "the content must move up by 12 rows";
    const cv::Mat out = cv::imread(written.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(out.empty());
    const cv::Mat in = cv::imread(dir.filePath("b_right.png").toStdString(), cv::IMREAD_COLOR);
    int close = 0, tried = 0;
    for (int y = 100; y < 1000; y += 97)
        for (int x = 100; x < 1150; x += 101) {
            const double w = h[2][0] * x + h[2][1] * y + h[2][2];
            const int u = int(std::lround((h[0][0] * x + h[0][1] * y + h[0][2]) / w));
            const int v = int(std::lround((h[1][0] * x + h[1][1] * y + h[1][2]) / w));
            if (u < 0 || v < 0 || u >= out.cols || v >= out.rows) continue;
            ++tried;
            const cv::Vec3w o = out.at<cv::Vec3w>(v, u);
            const cv::Vec3b i = in.at<cv::Vec3b>(y, x);
            close += std::abs(int(o[1]) / 257 - int(i[1])) <= 12;
        }
    EXPECT_GT(close, tried * 8 / 10) << close << " of " << tried;
}

TEST(batch, a_pair_matched_in_one_half_only_is_written_but_ends_doubtful)
{
    // The right half of the left photo is a flat wall: every point that finds its partner
    // lies in the left half, so the rows of the right half are not checked by anything.
    QTemporaryDir dir;
    cv::Mat left = cv::imread(aloe("aloeL.jpg").toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(left.empty());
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
    EXPECT_FALSE(pair["ok"].toBool());
    const QJsonObject verdict = pair["verdict"].toObject();
    EXPECT_TRUE(verdict["weak"].toBool());
    EXPECT_GT(verdict["used"].toInt(), 7);
}
