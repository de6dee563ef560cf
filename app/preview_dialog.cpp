/*
 * Shows the rectified views composed as a stereo picture and lets the user set the stereo window
 * by spin box or mouse drag. refresh() has to run first: it fills the reduced views and their
 * scale, which redraw() then composes again after a change of kind, box or disparity. The drag
 * writes to the same two window controls, so their signals do the drawing there too. The composed
 * picture is kept unscaled in shown, from which resizing fits it to the canvas. The settings stay
 * untouched until use_window() writes the controls back.
 */
#include "app/preview_dialog.h"

#include "pipeline/failure_words.h"
#include "pipeline/pair_pipeline.h"
#include "support/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// The views are reduced once to this width at most: a drag redraws them at once.
constexpr int preview_width = 1600;
}  // namespace

// The parameter word has been moved from by the time the body runs, so the body has to call
// this->word; the bare name would be the emptied function.
preview_dialog::preview_dialog(QWidget* parent, const pair_pipeline& pipeline, settings_store& settings,
                               std::function<QString(const char*, const char*)> word)
    : QDialog(parent), pipeline(pipeline), settings(settings), word(std::move(word))
{
    setObjectName("preview_dialog");
    setWindowTitle(this->word("Title", "Stereo Preview"));
    resize(1000, 700);
    auto* top = new QVBoxLayout(this);
    canvas = new QLabel(this);
    canvas->setObjectName("preview_canvas");
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setMinimumSize(320, 200);
    // The label's size hint follows its pixmap, which is itself scaled to the label; ignoring the
    // hint keeps the picture from driving the layout.
    canvas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    canvas->setStyleSheet("background: black;");
    canvas->setCursor(Qt::SizeHorCursor);
    canvas->installEventFilter(this);
    top->addWidget(canvas, 1);
    note = new QLabel(this->word("Drag", "Drag the picture sideways to move the stereo window."), this);
    note->setObjectName("preview_note");
    note->setWordWrap(true);
    top->addWidget(note);
    auto* row = new QHBoxLayout;
    kind = new QComboBox(this);
    kind->setObjectName("preview_kind");
    kind->addItem(this->word("Anaglyph", "Anaglyph"), int(preview_kind::anaglyph));
    kind->addItem(this->word("Parallel", "Side by side, parallel"), int(preview_kind::parallel));
    kind->addItem(this->word("Cross", "Side by side, cross-eyed"), int(preview_kind::cross));
    row->addWidget(kind);
    window_box = new QCheckBox(this->word("Window", "Stereo window at"), this);
    window_box->setObjectName("preview_window");
    window_box->setChecked(settings.item(setting::stereo_window).as_bool());
    row->addWidget(window_box);
    disparity = new QDoubleSpinBox(this);
    disparity->setObjectName("preview_disparity");
    // Set before the value: a spin box clamps to its range, and the default one starts at 0, so a
    // negative stored disparity would be lost.
    disparity->setRange(-10000, 10000);
    disparity->setDecimals(1);
    disparity->setSuffix(" px");
    disparity->setValue(settings.item(setting::window_disparity).as_double());
    row->addWidget(disparity);
    row->addStretch();
    auto* use = new QPushButton(this->word("Use", "Use for Saving (sets the stereo window in Options)"), this);
    use->setObjectName("preview_use");
    auto* close_button = new QPushButton(this->word("Close", "Close"), this);
    row->addWidget(use);
    row->addWidget(close_button);
    top->addLayout(row);

    // Connected after the controls have their first values, so filling them triggers no drawing.
    connect(kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { redraw(); });
    connect(window_box, &QCheckBox::toggled, this, [this] { redraw(); });
    connect(disparity, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { redraw(); });
    connect(use, &QPushButton::clicked, this, [this] { use_window(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

bool preview_dialog::refresh()
{
    // The former views go first, so that after a failure redraw() cannot compose them again.
    for (auto& v : views) v.free();
    const failure f = preview_views(pipeline, preview_width, views, &scale);
    if (f) {
        // A null picture also turns off the rescaling on resize and the drag.
        shown = QImage();
        canvas->setPixmap(QPixmap());
        canvas->setText(word("None", "Nothing to preview: make the rectified images first."));
        return false;
    }
    redraw();
    return true;
}

void preview_dialog::set_window_disparity(double value)
{
    window_box->setChecked(true);
    disparity->setValue(value);
}

double preview_dialog::window_disparity() const
{
    return disparity->value();
}

void preview_dialog::set_kind(preview_kind k)
{
    // findData gives -1 for a kind not in the list, which falls back to the first entry, the
    // anaglyph.
    kind->setCurrentIndex(std::max(0, kind->findData(int(k))));
}

void preview_dialog::use_window()
{
    // The box is stored as it stands, so an unchecked one turns the option off.
    settings.item(setting::stereo_window).setValue(window_box->isChecked());
    settings.item(setting::window_disparity).setValue(disparity->value());
}

void preview_dialog::redraw()
{
    if (views[0].empty()) return;
    // A copy, so that a window being tried out does not change the pipeline's own settings.
    stereo_settings s = pipeline.settings().stereo;
    s.window = window_box->isChecked();
    s.window_disparity = disparity->value();
    image_plane out[3];
    const failure f =
        compose_preview(pipeline, views, scale, preview_kind(kind->currentData().toInt()), s, out, &drawn_frame);
    if (f) {
        // The last picture stays on the canvas with the reason below it; the next drawing that
        // succeeds puts the hint back.
        note->setText(failure_paragraphs(f, settings.item(setting::language).as_int()).join(" "));
        return;
    }
    note->setText(word("Drag", "Drag the picture sideways to move the stereo window."));
    const int w = out[0].cols, h = out[0].rows;
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // Rows of a QImage are padded to 4 bytes (5 pixels take 16, not 15), so each start comes
        // from scanLine.
        uchar* line = image.scanLine(y);
        // Dividing by 257 with 128 added rounds 16 bits to 8: 128 gives 0, 129 gives 1 and 65535
        // gives 255.
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) line[3 * x + k] = uchar((out[k].row_index[y][x] + 128u) / 257u);
    }
    shown = image;
    canvas->setPixmap(QPixmap::fromImage(shown.scaled(canvas->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void preview_dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!shown.isNull())
        canvas->setPixmap(
            QPixmap::fromImage(shown.scaled(canvas->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool preview_dialog::eventFilter(QObject* watched, QEvent* event)
{
    // Past this check shown has a size, which the drag divides by.
    if (watched != canvas || shown.isNull()) return QDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                // The start of the drag is kept and each move is measured from it, so rounding
                // does not add up over many moves.
                drag_x = mouse->x();
                drag_start = disparity->value();
                window_box->setChecked(true);
            }
            return true;
        case QEvent::MouseMove:
            // Stays -1 unless the left button began the drag, so moves with another button change
            // nothing.
            if (drag_x >= 0) {
                // A screen pixel is this many pixels of the photos: the picture is the reduced
                // views drawn to fit.
                const double shown_scale =
                    std::min(double(canvas->width()) / shown.width(), double(canvas->height()) / shown.height());
                // With scale 0.4 and a 1600 pixel picture drawn 800 wide, this is 1 / (0.4 * 0.5)
                // = 5: from 12.5, a move of 3 pixels right gives 27.5, rounded to 28. The lower
                // bound keeps a collapsed canvas from causing a division by zero.
                const double per_pixel = 1.0 / (scale * std::max(1e-6, shown_scale));
                // Dragging right brings the scene forward: the nearest point's crossed disparity grows.
                disparity->setValue(std::round(drag_start + (mouse->x() - drag_x) * per_pixel));
            }
            return true;
        case QEvent::MouseButtonRelease:
            drag_x = -1;
            return true;
        default:
            return QDialog::eventFilter(watched, event);
    }
}
