/*
 * Checks two helpers against tables of cases: largest_value, which looks for the largest number
 * among the first n values, and is_regular_file, which must say yes to regular files alone. A
 * table row is one case, and its text or path is what a failure prints. The file cases run on real
 * entries in a temporary folder that goes away with the test.
 */
#include "support/arithmetic.h"
#include "support/file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(MaxValue, LargestDefinedValueAndItsFirstIndex)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        std::vector<double> values;
        int n;  // how many of the values to look at
        int index;
        double max;  // untouched sentinel when index is -1
    };
    // No row has this number among its inputs, so a call that writes max without finding anything
    // shows up. A NaN could not serve here, because EXPECT_EQ fails on two NaNs.
    const double untouched = 123.5;
    const Row table[] = {
        {"plain", {1, 5, 3}, 3, 1, 5},
        {"first of ties", {2, 7, 7, 1}, 4, 1, 7},
        {"all negative", {-3, -1, -2}, 3, 1, -1},
        {"leading NaN skipped", {nan, 1, 0}, 3, 1, 1},
        {"NaN between", {1, nan, 0.5}, 3, 0, 1},
        {"NaN last", {-4, -2, nan}, 3, 1, -2},
        {"only the first n count", {1, 2, 99}, 2, 1, 2},
        {"infinities", {-inf, nan, inf, 5}, 4, 2, inf},
        {"minus infinity alone", {nan, -inf}, 2, 1, -inf},
        {"all NaN", {nan, nan, nan}, 3, -1, untouched},
        {"n = 0", {1, 2}, 0, -1, untouched},
        {"negative n", {1, 2}, -1, -1, untouched},
    };
    for (const Row& row : table) {
        double max = untouched;
        const int index = largest_value(row.n, row.values.data(), max);
        EXPECT_EQ(index, row.index) << row.what << ": index";
        EXPECT_EQ(max, row.max) << row.what << ": max";
    }
}

TEST(FileExist, OnlyExistingRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << "temporary folder";
    const QString file = dir.filePath("left.tif");
    {
        // The inner scope closes the file, so its byte is on disk before the checks run.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << "writing " << file.toStdString();
        f.write("x");
    }
    // Opened for writing but given no bytes: a file of length zero still has to count as existing.
    const QString empty = dir.filePath("empty file");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << "writing " << empty.toStdString();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub")) << "making a sub-folder";
    struct Row {
        QString path;
        bool exists;
    };
    const Row table[] = {
        {file, true},
        {empty, true},
        {dir.filePath("sub"), false},
        {dir.path(), false},
        {dir.filePath("missing.tif"), false},
        {QString(), false},
        {QString(""), false},
    };
    for (const Row& row : table)
        EXPECT_EQ(is_regular_file(row.path), row.exists) << "is_regular_file(\"" << row.path.toStdString() << "\")";
}
