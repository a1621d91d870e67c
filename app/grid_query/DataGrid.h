#pragma once

#include <QTableView>

class Adodc;
class RecordsetModel;

// The grid of a grid window: every column of its data control's rows, in
// 宋体 9 pt (or the nearest installed Song-style face). Its current row is the
// recordset's current record, always shown selected, and the first row is
// current after every load, refresh and filter. The grid only shows: nothing
// is edited in it.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);

    void SetDataSource(Adodc *adodc);

    // The one option the student and course windows turn off at load: whether
    // the user may drag row heights.
    void SetAllowRowSizing(bool allow);
    bool AllowRowSizing() const { return allowRowSizing_; }

    // Makes the first shown row whose leading columns hold `key` (texts as
    // shown) the current row. False, and the current row unchanged, when no
    // row has it.
    bool SelectRowWithKey(const QStringList &key);

    static QFont GridFont();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void showRows();

    Adodc *adodc_ = nullptr;
    RecordsetModel *model_;
    bool allowRowSizing_ = true;
};
