// Loading refuses what is not a regular file before anything reads it (a named pipe would
// block the reader for ever, a folder has no image), and lets only the decoders of the listed
// formats see a file, told by its signature.
#include "support/zevq_image_pair.h"
#include "support/zevq_image_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

TEST(ImagePair, NamedPipesAndFoldersAreRefusedWithoutBeingRead)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("photo.jpg"), folder = dir.filePath("folder.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString good = QString(EPILUNE_SAMPLE) + "/right.jpg";
    for (const QString& bad : {pipe, folder}) {
        EXPECT_FALSE(isRegularFile_ZI(bad)) << bad.toStdString();
        int w = 0, h = 0;
        EXPECT_FALSE(imageFileSize_ZI(bad, &w, &h)) << bad.toStdString();
        for (int order = 0; order < 2; ++order) {
            zevq_ImageMatrix planes[6];
            pair_load_failure failure;
            EXPECT_FALSE(order == 0 ? loadImagePair_ZI(bad, good, planes, &failure)
                                    : loadImagePair_ZI(good, bad, planes, &failure));
            EXPECT_EQ(failure.file, bad);
            EXPECT_EQ(failure.reason, "This is not a file.") << failure.reason.toStdString();
            EXPECT_TRUE(planes[0].empty() && planes[3].empty()) << "nothing stays loaded";
        }
    }
    EXPECT_TRUE(isRegularFile_ZI(good));
}

TEST(ImagePair, OnlyTheListedFormatsReachADecoderWhateverTheName)
{
    QTemporaryDir dir;
    // 2 x 1 with three distinct channel values, in every listed format, under a misleading name.
    cv::Mat tiny(1, 2, CV_8UC3, cv::Scalar(10, 120, 240));
    struct row {
        const char* format;
        bool listed;
    } rows[] = {{".png", true},  {".jpg", true},  {".tif", true}, {".bmp", true},
                {".webp", true}, {".ppm", false}, {".pgm", false}};
    for (const auto& r : rows) {
        std::vector<uchar> bytes;
        ASSERT_TRUE(cv::imencode(r.format, r.format == std::string(".pgm") ? cv::Mat(1, 2, CV_8U, 7) : tiny, bytes))
            << r.format;
        const QString path = dir.filePath(QString("photo%1.jpg").arg(r.format + 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        zevq_ImageMatrix p[3];
        QString why;
        EXPECT_EQ(zevLoadImage_ZI(path, &p[0], &p[1], &p[2], &why), r.listed) << r.format << " " << why.toStdString();
        EXPECT_EQ(supportedImageFile_ZI(path), r.listed) << r.format;
        if (!r.listed) {
            EXPECT_EQ(why, "This is not a JPEG, PNG, TIFF, BMP or WebP file.") << r.format;
            int w = 0, h = 0;
            EXPECT_FALSE(imageFileSize_ZI(path, &w, &h)) << "the size probe must not read it either";
        } else {
            EXPECT_EQ(p[0].cols, 2) << r.format;
            EXPECT_EQ(p[0].rows, 1) << r.format;
        }
    }
    // Text, and a GIF, which no decoder of the program is meant to read.
    for (const char* content : {"not a picture at all\n", "GIF89a\x02\x00\x01\x00\x80\x00\x00"}) {
        QFile other(dir.filePath("other.png"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(content);
        other.close();
        zevq_ImageMatrix p[3];
        QString why;
        EXPECT_FALSE(zevLoadImage_ZI(other.fileName(), &p[0], &p[1], &p[2], &why));
        EXPECT_EQ(why, "This is not a JPEG, PNG, TIFF, BMP or WebP file.") << content;
    }
}
