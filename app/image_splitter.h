#pragma once
#include <QSplitter>

class rectify_window;

// The central splitter: its two panes always share the width equally; a drag of the handle
// or a resize snaps back to two halves at once.
class ImageSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit ImageSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
    rectify_window* owner = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
