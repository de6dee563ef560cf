#pragma once
#include <QDockWidget>

class rectify_window;

// A bottom dock of the main window (the index pane or the control-point table).
class rectify_dock : public QDockWidget {
    Q_OBJECT
public:
    rectify_dock(const QString& title, rectify_window* window);
    rectify_window* owner = nullptr;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
