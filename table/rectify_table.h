#pragma once
// The control-point table: one row per tag in tag index order, 13 columns. The contents are
// a snapshot, refilled by refresh_table()/fill_table() only.
#include <QHash>
#include <QString>
#include <QTableWidget>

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
    mutable QHash<QString, QString> words;  // the table's words looked up since the last fill
    // A word of the table in the owner's language (english without an owner).
    QString word(const QString& id, const QString& english) const;
};
