#pragma once
// The control-point table: one row per point in point index order, 13 columns. The contents are
// a snapshot, refilled by refresh_table()/fill_table() only.
#include <QHash>
#include <QString>
#include <QTableWidget>
#include <QTimer>

class control_points;
class table_owner;

class rectify_table : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int column_count = 13;

    bool shown = false;
    table_owner* owner_window = nullptr;
    bool signals_connected = false;
    int used_column = -1;

    explicit rectify_table(QWidget* parent = nullptr);

    void refresh_table();
    void fill_table();
    // The cells of one row again, as the points now are (a point just searched).
    void refresh_row(int row);
    // The rows of a large table past the first few hundred are filled over the next turns of
    // the event loop: true until every row is.
    bool filling() const { return filled_rows < rowCount(); }
    // Rows filled at once; the rest follow in parts of as many.
    static constexpr int rows_at_once = 500;
    void size_columns();
    // Every row one line high, in the bold font of a highlighted row.
    void size_rows();
    void apply_table_style();

public slots:
    void rectifyCellClicked(int row, int column);
    void rectifyCellDblClicked(int row, int column);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool row_in_range(int row) const;
    void fill_row(const control_points& points, int row);
    // Fills the next part of the rows not yet filled.
    void fill_more();
    int filled_rows = 0;  // rows [0, filled_rows) show the points
    QTimer fill_timer;
    mutable QHash<QString, QString> words;  // the table's words looked up since the last fill
    // A word of the table in the owner's language (english without an owner).
    QString word(const QString& id, const QString& english) const;
};
