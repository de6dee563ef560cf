#pragma once
// A top-level help window on a Qt help collection: contents and index on the left, the
// page on the right.
#include <QString>
#include <QTextBrowser>
#include <QWidget>

class QHelpEngine;

class help_browser : public QTextBrowser {
    Q_OBJECT
public:
    help_browser(QHelpEngine* engine, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngine* engine;
};

class help_window : public QWidget {
    Q_OBJECT
public:
    // japanese: the viewer's own words (tabs, the failure note) in Japanese.
    help_window(const QString& collection_file, const QString& title, QWidget* parent = nullptr, bool japanese = false);
    ~help_window() override;

    // True when the collection opened and holds at least one document.
    bool isValid() const { return valid; }
    QTextBrowser* browser() const { return page; }

private:
    QHelpEngine* engine = nullptr;
    help_browser* page = nullptr;
    bool valid = false;
};
