#include "table/rectify_table.h"

#include "pair_model/control_points.h"
#include "table/table_owner.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

const char* const header_labels[rectify_table::column_count] = {
    "ID",   "Left X", "Left Y",  "Right X", "Right Y",     "Stat",       "Used",
    "Corr", "F Fit",  "Right.X", "Right.Y", "Disparity.X", "Disparity.Y"};

// Relative shares, not percentages: they add up to 172.5, and size_columns divides by that sum.
const double column_weights[rectify_table::column_count] = {5, 15, 15, 15, 15, 15, 10, 15, 7.5, 15, 15, 15, 15};

// The item has no parent; setItem hands its ownership to the table. Colours are fixed rather than
// taken from the palette, and the text cannot be edited in place.
QTableWidgetItem* make_item(const QString& text, Qt::Alignment align, const QFont& font)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(int(align | Qt::AlignVCenter));
    item->setBackground(Qt::white);
    item->setForeground(Qt::black);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setFont(font);
    return item;
}

}  // namespace

rectify_table::rectify_table(QWidget* parent) : QTableWidget(parent)
{
    setObjectName("rectify_table");
    // One line a point: a word never wraps a row to twice its height, and the rows need no
    // measuring one by one (thousands of them after a large search).
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fill_timer.setInterval(0);
    connect(&fill_timer, &QTimer::timeout, this, [this] { fill_more(); });
    refresh_table();
}

void rectify_table::refresh_table()
{
    if (!shown) return;
    // Override cursors stack, so this call has to be paired with the restore at the end.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    used_column = -1;
    fill_table();
    // Connects once only. A second connection would run the slot twice per click, and the second
    // flip would undo the first.
    if (!signals_connected) {
        // These string-based connections are matched by name at run time, so renaming a slot still
        // compiles but leaves the click dead.
        connect(this, SIGNAL(cellClicked(int, int)), this, SLOT(rectifyCellClicked(int, int)));
        connect(this, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(rectifyCellDblClicked(int, int)));
        signals_connected = true;
    }
    if (owner_window) owner_window->update_action_state();
    QGuiApplication::restoreOverrideCursor();
}

QString rectify_table::word(const QString& id, const QString& english) const
{
    // Every row asks for the same few words: each is looked up in the catalogue once per fill.
    const auto known = words.constFind(id);
    if (known != words.constEnd()) return *known;
    const QString text = owner_window ? owner_window->lookup_label("Table", id) : english;
    words.insert(id, text);
    return text;
}

void rectify_table::fill_table()
{
    words.clear();  // the language may have changed
    control_points* points = owner_window ? owner_window->point_set() : nullptr;
    const int count = points ? points->count() : 0;
    fill_timer.stop();
    filled_rows = 0;
    setRowCount(count);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(column_count);
    for (int c = 0; c < column_count; ++c) {
        const QString label = QString::fromLatin1(header_labels[c]);
        setHorizontalHeaderItem(
            c, new QTableWidgetItem(owner_window ? owner_window->lookup_label("Table", label) : label));
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    horizontalHeader()->setDefaultSectionSize(90);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->show();
    verticalHeader()->hide();
    if (count == 0) {
        setRowCount(0);
        return;
    }
    setSelectionBehavior(QAbstractItemView::SelectRows);
    used_column = 6;
    size_rows();
    fill_more();
    size_columns();
}

void rectify_table::fill_more()
{
    const control_points* points = owner_window ? owner_window->point_set() : nullptr;
    // Thousands of rows of 13 cells take longer than a turn of the event loop may: the first
    // rows (those in view) now, the others a part a turn.
    if (!points || points->count() != rowCount()) {
        // The points were replaced without a refresh: the next one fills the rows again.
        fill_timer.stop();
        filled_rows = rowCount();
        return;
    }
    const int end = std::min(rowCount(), filled_rows + rows_at_once);
    for (int n = filled_rows; n < end; ++n) fill_row(*points, n);
    filled_rows = end;
    if (filled_rows < rowCount())
        fill_timer.start();
    else
        fill_timer.stop();
}

void rectify_table::fill_row(const control_points& set, int n)
{
    const control_points* points = &set;  // the same as fill_table's
    QFont normal = font(), bold = font();
    normal.setWeight(50);
    bold.setWeight(75);
    const bool rectified = points->rectified();
    const Qt::Alignment right = Qt::AlignRight, centre = Qt::AlignHCenter, left = Qt::AlignLeft;
    const control_point* point = points->point(n);
    const QFont& f = point->reselected ? bold : normal;
    setItem(n, 0, make_item(QString::asprintf("%d", n + 1), right, f));
    setItem(n, 1, make_item(QString::asprintf("%d", point->left_x), right, f));
    setItem(n, 2, make_item(QString::asprintf("%d", point->left_y), right, f));
    // A right position refined to a fraction of a pixel shows its fraction.
    setItem(n, 3,
            make_item(point->sub_pixel ? QString::asprintf("%.2f", point->sub_right_x)
                                       : QString::asprintf("%d", point->right_x),
                      right, f));
    setItem(n, 4,
            make_item(point->sub_pixel ? QString::asprintf("%.2f", point->sub_right_y)
                                       : QString::asprintf("%d", point->right_y),
                      right, f));
    const QString status = point->status_text();
    setItem(n, 5, make_item(status == "---" ? status : word("Status." + status, status), centre, f));
    QTableWidgetItem* used =
        make_item(point->used ? word("State.Used", "Used") : word("State.Removed", "Removed"), left, f);
    used->setFlags(Qt::ItemIsUserCheckable);
    used->setCheckState(point->used ? Qt::Checked : Qt::Unchecked);
    setItem(n, 6, used);
    // The correlation of every point that was compared, used or not.
    const bool compared = point->match_status == control_point::Matched ||
                          point->match_status == control_point::Outlier ||
                          point->match_status == control_point::LowCorrelation;
    setItem(n, 7, make_item(compared ? QString::asprintf("%.2f", point->correlation) : "---", right, f));
    QString cells[5] = {"---", "---", "---", "---", "---"};
    // Matched points the estimate did not use show their residuals too: they are the check
    // that does not grade itself.
    const bool matched = point->match_status == control_point::Matched || point->match_status == control_point::Outlier;
    if (rectified && (point->used || matched)) {
        double rx = 0, ry = 0;
        points->rectify_position(1, point->right_xf(), point->right_yf(), rx, ry);
        const point_2d d =
            points->rectified_disparity(point->left_x, point->left_y, point->right_xf(), point->right_yf());
        // Whether the fundamental matrix's method (RANSAC or LMedS) left the point out of its
        // fit: known only for the points the last estimate was made from. A used point it left
        // out is not an outlier of the rectification, so the words say what happened.
        if (point->used) cells[0] = point->outlier ? word("Fit.Left out", "Left out") : word("Fit.Fits", "Fits");
        cells[1] = QString::asprintf("%.2f", rx);
        cells[2] = QString::asprintf("%.2f", ry);
        cells[3] = QString::asprintf("%.2f", d.x);
        cells[4] = QString::asprintf("%.2f", d.y);
    }
    for (int k = 0; k < 5; ++k) setItem(n, 8 + k, make_item(cells[k], right, f));
}

void rectify_table::refresh_row(int row)
{
    const control_points* points = owner_window ? owner_window->point_set() : nullptr;
    // A row not yet filled is filled as the points are when its turn comes.
    if (!shown || !points || row < 0 || row >= points->count() || row >= filled_rows) return;
    fill_row(*points, row);
}

void rectify_table::size_rows()
{
    // The height of a line of the bold font (a highlighted row) and the cell's margins.
    QFont bold = font();
    bold.setWeight(75);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(bold).height() + 6);
}

void rectify_table::size_columns()
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    double total = 0;
    for (double w : column_weights) total += w;
    setColumnCount(column_count);
    // The weights share the width, but no column is narrower than its header: a narrow
    // window scrolls the table sideways instead of cutting the headers.
    const double available = (width() - verticalScrollBar()->width()) * 0.925;
    const QFontMetrics metrics(horizontalHeader()->font());
    int sum = 0;
    for (int c = 0; c < column_count; ++c) {
        const QTableWidgetItem* header = horizontalHeaderItem(c);
        int least = header ? metrics.horizontalAdvance(header->text()) + 2 * metrics.averageCharWidth() + 6 : 0;
        // The status of every point stays whole on its one line.
        if (c == 5) {
            QFont bold = font();
            bold.setWeight(75);
            const QFontMetrics cell(bold);
            for (const int status : {control_point::NotSearched, control_point::NoTexture,
                                     control_point::LowCorrelation, control_point::Matched, control_point::Outlier}) {
                const QString english = control_point::status_text_of(status);
                least = std::max(least, cell.horizontalAdvance(word("Status." + english, english)) +
                                            2 * cell.averageCharWidth() + 6);
            }
        }
        // The Used cells hold a check box beside their word, which must stay whole as well.
        if (c == 6) {
            const QFontMetrics cell(font());
            const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                            style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
            for (const QString& text : {word("State.Used", "Used"), word("State.Removed", "Removed")})
                least = std::max(least, box + cell.horizontalAdvance(text) + 2 * cell.averageCharWidth() + 6);
        }
        const int w = std::max(int(column_weights[c] / total * available), least);
        setColumnWidth(c, w);
        sum += w;
    }
    // The first column takes what is left over, as long as there is something left.
    horizontalHeader()->setSectionResizeMode(0, sum <= available ? QHeaderView::Stretch : QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(sum <= available ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    apply_table_style();
    setShowGrid(true);
}

void rectify_table::apply_table_style()
{
    // Covers hovered and selected cells only; the others keep the colours from make_item.
    setStyleSheet(
        "QTableWidget::item:hover { color: black; background-color: rgb( 191, 191, 255 ); }\n"
        "QTableWidget::item:selected { color: white; background-color: rgb( 127, 127, 127 ); }");
}

void rectify_table::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    // Only the first showing fills the table; showing it again keeps the rows it has.
    if (!shown) {
        shown = true;
        refresh_table();
    }
}

void rectify_table::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    if (!shown) return;
    size_columns();
}

bool rectify_table::row_in_range(int row) const
{
    const control_points* points = owner_window ? owner_window->point_set() : nullptr;
    return points && row >= 0 && row < points->count();
}

void rectify_table::rectifyCellClicked(int row, int column)
{
    if (!row_in_range(row) || owner_window->edits_refused()) return;
    control_points* points = owner_window->point_set();
    if (column == used_column) {
        points->flip_used(row);
        owner_window->recompute_rectification(false);
    } else {
        points->flip_highlight(row);
    }
    owner_window->redraw_panes();
}

void rectify_table::rectifyCellDblClicked(int row, int column)
{
    if (!row_in_range(row) || owner_window->edits_refused()) return;
    control_points* points = owner_window->point_set();
    if (column == used_column) {
        points->flip_used(row);
        points->flip_highlight(row);
        owner_window->recompute_rectification(false);
    } else {
        points->flip_highlight(row);
    }
    owner_window->jump_to_control_point(row);
}
