#pragma once
// A shown main window for tests, with every dialog answered through the dialog seam.
#include "app/measure_controller.h"
#include "app/pair_controller.h"
#include "app/rectify_window.h"
#include "app/window_form.h"
#include "display/rectify_pane.h"
#include "pair_model/control_points.h"
#include "support/settings_store.h"
#include "support/trace.h"
#include "table/rectify_table.h"
#include "gui/dialogs.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <memory>

class window_test : public ::testing::Test {
protected:
    std::unique_ptr<rectify_window> window;
    std::vector<dialogs::message_request> messages;
    QTemporaryDir dir;

    void SetUp() override
    {
        QSettings("Tavirel", "Epilune").clear();
        dialogs::set_message_answerer([this](const dialogs::message_request& r) {
            messages.push_back(r);
            return QMessageBox::Ok;
        });
        dialogs::set_file_answerer([](dialogs::file_request&) {
            ADD_FAILURE() << "unexpected file dialog";
            return QStringList();
        });
        dialogs::set_dialog_answerer([](QDialog&) {
            ADD_FAILURE() << "unexpected modal dialog";
            return int(QDialog::Rejected);
        });
        // As the program started with --verbose: the steps' traces on standard output.
        set_trace_sink([](const QString& line) {
            std::printf("%s\n", line.toLocal8Bit().constData());
            std::fflush(stdout);
        });
        open_window();
    }

    void TearDown() override
    {
        window.reset();
        set_trace_sink(nullptr);
        dialogs::set_message_answerer({});
        dialogs::set_file_answerer({});
        dialogs::set_dialog_answerer({});
        QSettings("Tavirel", "Epilune").clear();
    }

    void open_window()
    {
        window = std::make_unique<rectify_window>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get())) << "window never appeared";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Resizes the window and waits until it has that size (within its limits) and its layout
    // has placed the panes; fails within seconds, saying so, when the size never comes.
    void resize_window(QSize size)
    {
        window->resize(size);
        const QSize wanted = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == wanted; }, 5000))
            << "the window never took the size " << wanted.width() << " x " << wanted.height();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Runs act on the next modal dialog as soon as it is open (act closes it). A dialog that
    // never opens fails the test within seconds instead of leaving it waiting.
    static void when_dialog_opens(std::function<void(QWidget*)> act)
    {
        auto* poll = new QTimer;
        auto* waited = new QElapsedTimer;
        waited->start();
        QObject::connect(poll, &QTimer::timeout, [poll, waited, act] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog && waited->elapsed() < 20000) return;
            poll->stop();
            poll->deleteLater();
            delete waited;
            if (dialog)
                act(dialog);
            else
                ADD_FAILURE() << "no modal dialog opened within 20 s";
        });
        poll->start(10);
    }

    QString sample(const char* name) const { return QString(EPILUNE_SAMPLE) + "/" + name; }
};

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
