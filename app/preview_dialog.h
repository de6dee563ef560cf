#pragma once
// What Save Stereo Pair and Save Anaglyph will write, shown before they write it: the rectified
// views as an anaglyph or side by side (parallel or cross-eyed), in the frame the stereo window
// and crop make, reduced to fit the dialog. A horizontal drag on the picture moves the stereo
// window (the nearest point's disparity at the frame), so that it is set by eye; Use keeps that
// window in the options for the files saved.
#include "pipeline/stereo_output.h"
#include "support/image_plane.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class pair_pipeline;
class settings_store;

class preview_dialog : public QDialog {
    Q_OBJECT
public:
    preview_dialog(QWidget* parent, const pair_pipeline& pipeline, settings_store& settings,
                   std::function<QString(const char*, const char*)> word);

    // Reduces the rectified views of the pair shown anew (false, the picture says why, when
    // there are none) and draws them.
    bool refresh();
    // The window shown (the nearest point's crossed disparity in px, as window_disparity).
    void set_window_disparity(double disparity);
    double window_disparity() const;
    void set_kind(preview_kind kind);
    // Stores the window shown in the options (stereo_window on, window_disparity): the files
    // saved from now on have it.
    void use_window();
    // The picture as drawn last (null where nothing could be drawn), and its frame.
    const QImage& picture() const { return shown; }
    const stereo_frame& frame() const { return drawn_frame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();

    const pair_pipeline& pipeline;
    settings_store& settings;
    std::function<QString(const char*, const char*)> word;
    image_plane views[6];
    double scale = 1;
    QImage shown;
    stereo_frame drawn_frame;
    QLabel* canvas = nullptr;
    QComboBox* kind = nullptr;
    QCheckBox* window_box = nullptr;
    QDoubleSpinBox* disparity = nullptr;
    QLabel* note = nullptr;
    int drag_x = -1;
    double drag_start = 0;
};
