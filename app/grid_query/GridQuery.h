#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class Adodc;
class DataGrid;
class QLineEdit;
class QWidget;

// How one grid window uses the pattern.
struct GridQuerySetup {
    std::array<QString, 3> columns;   // the column of Text1, Text2, Text3
    QString recordSource;             // opened at load
    QString resetStatement;           // re-read when 查询 runs with every box empty
    int keyColumns = 0;               // how many leading columns name a row (for Reread)
    // The term a box's text gives, where a window searches a column in its
    // own way; "" (or no function) for the usual "<column> like '*<text>*'".
    std::function<QString(const QString &column, const QString &text)> term = nullptr;
};

// The grid query shared by every grid window: the data control, its grid, the
// three search boxes and the 查询 action.
class GridQuery : public QObject {
    Q_OBJECT

public:
    GridQuery(QWidget *window, DataGrid *grid, std::array<QLineEdit *, 3> boxes, GridQuerySetup setup);

    Adodc &adodc() { return *adodc_; }

    // Opens the stored record source; a failure warns and leaves the grid empty.
    void Load();
    // 查询: filter the rows read, or with every box empty re-read the table.
    void Run();
    // The filter text the boxes give now ("" when every box is empty).
    QString FilterText() const;
    // Re-reads the statement in use after another window changed rows: the
    // filter in force stays, and the current row stays current when its key
    // columns are still found (else the first row is current).
    void Reread();

private:
    bool refresh();

    QWidget *window_;
    DataGrid *grid_;
    Adodc *adodc_;
    std::array<QLineEdit *, 3> boxes_;
    GridQuerySetup setup_;
};
