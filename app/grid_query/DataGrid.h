#pragma once

#include <QTableView>
#include <memory>

class Adodc;
class Recordset;
class QIdentityProxyModel;
class QLabel;

// The grid of a grid window: every column of its data control's rows, in
// 宋体 9 pt (or the nearest installed Song-style face). Its current row is the
// recordset's current record, always shown selected, and the first row is
// current after every load, refresh and filter. The grid only shows: nothing
// is edited in it. A small line in its lower right corner says how many rows
// it shows (and how many were read, when a filter hides some), and while the
// rest are still being read, that they are.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);

    void SetDataSource(Adodc *adodc);
    Adodc *DataSource() const { return adodc_; }
    // Shows the data control's rows through `presentation`, an identity proxy
    // (row for row) that words cells for a reader; the recordset, its filter
    // and its current row stay as they are. Best called before the window
    // loads its rows (before SetDataSource()): the columns are then fitted
    // once, to the worded cells; called later, they are fitted again.
    void SetPresentation(QIdentityProxyModel *presentation);

    // Whether a click on a column's heading sorts the rows by it (again:
    // the other way round), numbers by their value. The whole list is
    // sorted: rows still being read are waited for. A new read shows the
    // rows in the statement's order again.
    void SetSortable(bool sortable);

    // The one option the student and course windows turn off at load: whether
    // the user may drag row heights.
    void SetAllowRowSizing(bool allow);
    bool AllowRowSizing() const { return allowRowSizing_; }

    // What the line in the corner says ("正在读取… 1,234 行", then "1,234 行",
    // or under a filter "8 行（共 24 行）").
    QString ProgressText() const;
    // That line for `shown` rows out of `read`.
    static QString CountText(int shown, int read, bool reading);

    // Makes the first shown row whose leading columns hold `key` (texts as
    // shown) the current row. False, and the current row unchanged, when no
    // row has it.
    bool SelectRowWithKey(const QStringList &key);

    static QFont GridFont();

    // Rows that joined below a full screen leave the rows on screen as they
    // were: the scroll bar and row headings follow them, nothing is painted
    // again (a read of millions of rows brings a batch every few tens of
    // milliseconds). Anything else lays the grid out as usual.
    void doItemsLayout() override;

    // A column's width for its rows, as QTableView measures it (every cell
    // of the first 1,000 rows through the item delegate), but shaping only
    // the texts that may be the widest: see TextWidths.
    int sizeHintForColumn(int column) const override;

    // The line in the corner lies over the rows: the grid scrolls on until
    // the last row is above it, and a row moved to (the arrow keys, End) is
    // scrolled up from under it.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void bindShown();   // the data control's rows, through the presentation if there is one
    void noteLayoutChanges(QAbstractItemModel *shown);
    void showRows();
    void showProgress();
    void placeProgress();
    void lastRowAboveProgress();

    Adodc *adodc_ = nullptr;
    QIdentityProxyModel *presentation_ = nullptr;
    std::weak_ptr<const Recordset> shownRows_;   // the rows the columns were fitted to
    QLabel *progress_;
    bool allowRowSizing_ = true;
    // Since the last layout: rows joined below the screen, and whether
    // anything else changed.
    bool rowsJoinedBelow_ = false;
    bool otherChanges_ = false;
};
