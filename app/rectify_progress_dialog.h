#pragma once
// Modeless progress dialog of the control-point search and the estimate, with a Stop button.
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class control_points;

class rectify_progress_dialog : public QDialog {
    Q_OBJECT
public:
    control_points* points = nullptr;  // not owned; set before every search
    int language = 31;                 // the settings' language code; set before every search

    explicit rectify_progress_dialog(QWidget* parent = nullptr);
    ~rectify_progress_dialog() override;

    void start_progress();
    void show_progress(int index);
    // Every point is searched (or none is to be): the estimate from them follows; Stop ends
    // it too.
    void show_estimating();
    // The rectified images are being written: nothing to stop.
    void show_saving();

    QProgressBar* progress_bar = nullptr;
    QLabel* loading_frame_label = nullptr;
    QPushButton* progress_stop_button = nullptr;

signals:
    void stopPressed();

private slots:
    void on_progress_stop_button_clicked();

private:
    int total() const;
    QString text(const char* id) const;
    QString matched_words;  // "Matched %1/%2 Control Points" in the language of the search
};
