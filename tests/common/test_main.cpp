// Test entry for every test program: a QApplication (GUI tests run under xvfb-run),
// the embedded resources, and settings written into a temporary folder only.
#ifdef EPILUNE_GUI_TESTS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("LC_ALL", "C");
    Q_INIT_RESOURCE(epilune);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef EPILUNE_GUI_TESTS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
