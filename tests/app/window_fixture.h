#pragma once
// A shown main window for tests, with every dialog answered through the dialog seam.
#include "app/rectify_window.h"
#include "support/gui/zevq_dialogs.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class window_test : public ::testing::Test {
protected:
    std::unique_ptr<rectify_window> window;
    std::vector<zevq_dialogs::message_request> messages;
    QTemporaryDir dir;

    void SetUp() override
    {
        QSettings("Tavirel", "Epilune").clear();
        zevq_dialogs::set_message_answerer([this](const zevq_dialogs::message_request& r) {
            messages.push_back(r);
            return QMessageBox::Ok;
        });
        zevq_dialogs::set_file_answerer([](zevq_dialogs::file_request&) {
            ADD_FAILURE() << "unexpected file dialog";
            return QStringList();
        });
        zevq_dialogs::set_dialog_answerer([](QDialog&) {
            ADD_FAILURE() << "unexpected modal dialog";
            return int(QDialog::Rejected);
        });
        open_window();
    }

    void TearDown() override
    {
        window.reset();
        zevq_dialogs::set_message_answerer({});
        zevq_dialogs::set_file_answerer({});
        zevq_dialogs::set_dialog_answerer({});
        QSettings("Tavirel", "Epilune").clear();
    }

    void open_window()
    {
        window = std::make_unique<rectify_window>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get())) << "window never appeared";
        QTest::qWait(50);
    }

    QString sample(const char* name) const { return QString(EPILUNE_SAMPLE) + "/" + name; }
};

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
