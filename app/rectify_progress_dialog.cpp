/*
 * Builds a small dialog in code, with a bar, a framed label and a Stop button, and moves it
 * through the phases of a run. The caller sets points and language, then calls start_progress,
 * which sizes the bar and looks up the wording that show_progress fills in for each point.
 * show_estimating and show_saving change only the label and whether Stop can be pressed, leaving
 * the bar where it was. A press of Stop is passed on as stopPressed; the dialog itself neither
 * ends the work nor closes.
 */
#include "app/rectify_progress_dialog.h"

#include "pair_model/control_points.h"
#include "support/catalogue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

rectify_progress_dialog::rectify_progress_dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("rectify_progress_dialog");
    resize(387, 133);
    setWindowIcon(QIcon(":/images/rectify1.png"));
    setLocale(QLocale(QLocale::English, QLocale::Canada));
    // Title, bar value and label text are set here only to fill the form; start_progress replaces
    // all three.
    setWindowTitle("Matching Points....");

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName("verticalLayout");
    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName("progress_bar");
    progress_bar->setMinimumHeight(21);
    // With the minimum height this fixes the bar at 21 pixels; 16777215 is Qt's largest widget
    // size, so the width stays free.
    progress_bar->setMaximumSize(16777215, 21);
    progress_bar->setValue(24);
    progress_bar->setTextVisible(false);
    verticalLayout->addWidget(progress_bar);

    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(2);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    loading_frame_label = new QLabel("Loading", this);
    loading_frame_label->setObjectName("loading_frame_label");
    loading_frame_label->setMinimumWidth(160);
    loading_frame_label->setFrameShape(QFrame::Panel);
    loading_frame_label->setFrameShadow(QFrame::Sunken);
    loading_frame_label->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(loading_frame_label);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_2);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    progress_stop_button = new QPushButton("Stop", this);
    progress_stop_button->setObjectName("progress_stop_button");
    progress_stop_button->setMinimumWidth(61);
    horizontalLayout->addWidget(progress_stop_button);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    // Connects on_progress_stop_button_clicked through the button's object name, so the button
    // must exist and be named by now, and a rename has to change both.
    QMetaObject::connectSlotsByName(this);
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint;
    flags ^= Qt::WindowCloseButtonHint;
    flags ^= Qt::WindowContextHelpButtonHint;
    setWindowFlags(flags);
}

rectify_progress_dialog::~rectify_progress_dialog() = default;

// Points in the whole grid, 0 without a point set: 12 columns by 8 rows give 96.
int rectify_progress_dialog::total() const
{
    return points ? points->grid_columns * points->grid_rows : 0;
}

QString rectify_progress_dialog::text(const char* id) const
{
    return catalogue_text("Progress", QString::fromLatin1(id), language);
}

void rectify_progress_dialog::start_progress()
{
    const int n = total();
    setWindowTitle(text("Title"));
    progress_stop_button->setText(text("Stop"));
    // The bar runs over indices, not counts: 96 points give 0 to 95, so the last index fills it.
    progress_bar->setRange(0, n - 1);
    progress_bar->setValue(0);
    // An earlier run may have left the button disabled through show_saving.
    progress_stop_button->setEnabled(true);
    loading_frame_label->setText(text("Searching").arg(n));
    // Shown after every point: looked up once a search.
    matched_words = text("Matched");
}

void rectify_progress_dialog::show_estimating()
{
    progress_stop_button->setEnabled(true);
    loading_frame_label->setText(text("Estimating"));
}

void rectify_progress_dialog::show_saving()
{
    progress_stop_button->setEnabled(false);
    loading_frame_label->setText(text("Saving"));
}

// index counts from 0 and the label from 1: index 4 of 96 shows 5 and 96. The bar takes the index
// as given, so a lower index after a higher one moves it back.
void rectify_progress_dialog::show_progress(int index)
{
    progress_bar->setValue(index);
    loading_frame_label->setText(matched_words.arg(index + 1).arg(total()));
    // Drawn with the next frame, not now: a synchronous repaint waits for the X server.
    update();
}

void rectify_progress_dialog::on_progress_stop_button_clicked()
{
    emit stopPressed();
}
