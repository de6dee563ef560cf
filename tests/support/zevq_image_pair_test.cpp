// Loading a pair refuses what is not a regular file before anything reads it: a named pipe
// would block the reader for ever, a folder has no image.
#include "support/zevq_image_io.h"
#include "support/zevq_image_pair.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
