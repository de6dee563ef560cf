#pragma once
// A top-level help window on a Qt help collection: contents and index on the left, the
// page on the right.
#include <QString>
#include <QTextBrowser>
#include <QWidget>

class QHelpEngine;

class zevq_HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    zevq_HelpBrowser(QHelpEngine* engine, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngine* engine;
};

class zevq_HelpViewer : public QWidget {
    Q_OBJECT
public:
    // japanese: the viewer's own words (tabs, the failure note) in Japanese.
    zevq_HelpViewer(const QString& collectionFile, const QString& title, QWidget* parent = nullptr,
                    bool japanese = false);
    ~zevq_HelpViewer() override;

    // True when the collection opened and holds at least one document.
    bool isValid() const { return valid; }
    QTextBrowser* browser() const { return page; }

private:
    QHelpEngine* engine = nullptr;
    zevq_HelpBrowser* page = nullptr;
    bool valid = false;
};
