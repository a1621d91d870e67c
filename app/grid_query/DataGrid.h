#pragma once

#include <QTableView>
#include <memory>

class Adodc;
class Recordset;
class QLabel;

// The grid of a grid window: every column of its data control's rows, in
// 宋体 9 pt (or the nearest installed Song-style face). Its current row is the
// recordset's current record, always shown selected, and the first row is
// current after every load, refresh and filter. The grid only shows: nothing
// is edited in it. A small line in its lower right corner says how many rows
// there are, and while the rest are still being read, that they are.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);

    void SetDataSource(Adodc *adodc);
    Adodc *DataSource() const { return adodc_; }

    // The one option the student and course windows turn off at load: whether
    // the user may drag row heights.
    void SetAllowRowSizing(bool allow);
    bool AllowRowSizing() const { return allowRowSizing_; }

    // What the line in the corner says ("正在读取… 1,234 行", then "1,234 行").
    QString ProgressText() const;

    // Makes the first shown row whose leading columns hold `key` (texts as
    // shown) the current row. False, and the current row unchanged, when no
    // row has it.
    bool SelectRowWithKey(const QStringList &key);

    static QFont GridFont();

protected:
    void resizeEvent(QResizeEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void showRows();
    void showProgress(int rowsRead, bool done);
    void placeProgress();

    Adodc *adodc_ = nullptr;
    std::weak_ptr<const Recordset> shownRows_;   // the rows the columns were fitted to
    QLabel *progress_;
    bool allowRowSizing_ = true;
};
