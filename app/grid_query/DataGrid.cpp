#include "DataGrid.h"

#include "Adodc.h"
#include "GridHeader.h"
#include "RecordsetModel.h"
#include "TextWidths.h"
#include "app/Extensions.h"

#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>
#include <typeinfo>
#include <vector>

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent), progress_(new QLabel(viewport()))
{
    // Headings sized in the weight they are drawn in (GridHeader.h); row
    // headings are clicked to choose a row, as in Qt's own.
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        auto *headings = new GridHeader(orientation, this);
        headings->setSectionsClickable(true);
        if (orientation == Qt::Horizontal)
            setHorizontalHeader(headings);
        else
            setVerticalHeader(headings);
    }
    setFont(GridFont());
    horizontalHeader()->setFont(GridFont());
    verticalHeader()->setFont(GridFont());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // Tab leaves the grid for the next control instead of walking its cells;
    // the arrow keys move between rows.
    setTabKeyNavigation(false);
    // The current row is what 修改 and 删除 act on: it stays plainly marked
    // when the focus moves to a button.
    QPalette colours = palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setBrush(QPalette::Inactive, role, colours.brush(QPalette::Active, role));
    setPalette(colours);
    // One fixed height for every row: a grid of a million rows must never
    // measure its rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The columns fill the grid's width; headings stay in their normal weight
    // whichever row is selected.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);

    // Right-click: export what the grid shows, a student's transcript.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { Extensions::ShowGridMenu(this, position); });


    // Over the grid's corner, so that the window's layout stays as it is.
    progress_->setObjectName(QStringLiteral("ReadProgress"));
    progress_->setAttribute(Qt::WA_TransparentForMouseEvents);
    progress_->setAutoFillBackground(true);
    progress_->setContentsMargins(4, 1, 4, 1);
    progress_->hide();
}

QFont DataGrid::GridFont()
{
    QFont font;
    // Song-style faces whose Latin digits are drawn as clearly as the
    // Chinese text (numbers are most of what a grid shows).
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Source Han Serif SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    return font;
}

QItemSelectionModel::SelectionFlags DataGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // A click beside the rows, or Ctrl on the selected row, would leave the
    // current row unselected while 修改 and 删除 still act on it.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

bool DataGrid::SelectRowWithKey(const QStringList &key)
{
    const auto rows = adodc_ ? adodc_->Recordset() : nullptr;
    if (!rows || key.isEmpty() || key.size() > rows->ColumnCount())
        return false;
    for (int row = 0; row < model()->rowCount(); ++row) {
        bool same = true;
        for (int column = 0; same && column < key.size(); ++column)
            same = rows->CellText(adodc_->Model()->recordRow(row), column) == key.at(column);
        if (same) {
            setCurrentIndex(model()->index(row, 0));
            return true;
        }
    }
    return false;
}

void DataGrid::SetDataSource(Adodc *adodc)
{
    if (adodc_)
        disconnect(adodc_, nullptr, this, nullptr);
    adodc_ = adodc;
    bindShown();
    // Rows that arrive in a grid that had none (a filter that matched nothing
    // yet): the first of them becomes current.
    connect(adodc_->Model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!currentIndex().isValid())
            setCurrentIndex(model()->index(0, 0));
    });
    // A new read comes in the statement's order: the heading says so.
    connect(adodc_->Model(), &QAbstractItemModel::modelReset, this, [this] {
        if (adodc_->Model()->sortColumn() < 0 && horizontalHeader()->sortIndicatorSection() >= 0)
            horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    });
    connect(adodc_, &Adodc::rowsChanged, this, &DataGrid::showRows);
    connect(adodc_, &Adodc::readProgress, this, &DataGrid::showProgress);
    showRows();
}

void DataGrid::SetSortable(bool sortable)
{
    QHeaderView *headings = horizontalHeader();
    if (sortable) {
        headings->setSortIndicator(-1, Qt::AscendingOrder);
        // Connected before the view's own sorting, which then finds every row in.
        connect(headings, &QHeaderView::sortIndicatorChanged, this, [this](int column) {
            if (adodc_ && column >= 0) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                adodc_->WaitUntilRead();
                QApplication::restoreOverrideCursor();
            }
        });
    } else {
        disconnect(headings, &QHeaderView::sortIndicatorChanged, this, nullptr);
    }
    setSortingEnabled(sortable);
}

void DataGrid::SetPresentation(QIdentityProxyModel *presentation)
{
    presentation_ = presentation;
    if (!adodc_)
        return;
    bindShown();
    shownRows_.reset();   // the columns are fitted to the worded cells
    showRows();
}

void DataGrid::bindShown()
{
    if (presentation_) {
        presentation_->setSourceModel(adodc_->Model());
        setModel(presentation_);
    } else {
        setModel(adodc_->Model());
    }
    noteLayoutChanges(model());
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            adodc_->Model()->moveTo(current.row());
    });
}

void DataGrid::noteLayoutChanges(QAbstractItemModel *shown)
{
    connect(shown, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        const int bottom = rowAt(viewport()->height() - 1);
        (bottom >= 0 && first > bottom ? rowsJoinedBelow_ : otherChanges_) = true;
    });
    const auto other = [this] { otherChanges_ = true; };
    connect(shown, &QAbstractItemModel::modelReset, this, other);
    connect(shown, &QAbstractItemModel::layoutChanged, this, other);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, other);
    connect(shown, &QAbstractItemModel::rowsMoved, this, other);
    connect(shown, &QAbstractItemModel::columnsInserted, this, other);
    connect(shown, &QAbstractItemModel::columnsRemoved, this, other);
    connect(shown, &QAbstractItemModel::columnsMoved, this, other);
}

void DataGrid::doItemsLayout()
{
    const bool onlyBelow = rowsJoinedBelow_ && !otherChanges_;
    rowsJoinedBelow_ = otherChanges_ = false;
    if (onlyBelow)
        updateGeometries();
    else
        QTableView::doItemsLayout();
}

int DataGrid::sizeHintForColumn(int column) const
{
    // Qt's own measure where it would look at other rows than the first
    // ones (scrolled, rows hidden or moved), or another delegate draws.
    const QHeaderView *rows = verticalHeader();
    const QAbstractItemDelegate *delegate = itemDelegate();
    if (!model() || itemDelegateForColumn(column) || !delegate || typeid(*delegate) != typeid(QStyledItemDelegate)
        || rows->visualIndexAt(0) > 0 || rows->sectionsMoved() || rows->hiddenSectionCount() > 0)
        return QTableView::sizeHintForColumn(column);
    const QAbstractItemModel *shown = model();
    const int precision = rows->resizeContentsPrecision();
    const int count = precision > 0 ? std::min(shown->rowCount(rootIndex()), precision) : shown->rowCount(rootIndex());
    if (count > 0) {
        // A cell given its own font, icon, check box or size is measured as Qt does.
        const QModelIndex first = shown->index(0, column, rootIndex());
        for (const int role : {Qt::FontRole, Qt::DecorationRole, Qt::CheckStateRole, Qt::SizeHintRole}) {
            if (first.data(role).isValid())
                return QTableView::sizeHintForColumn(column);
        }
    }
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    TextWidths &widths = TextWidths::For(option.font);

    // Shaping a cell's text costs some microseconds: 8,000 cells were most
    // of a window's start. The same text is measured once; a text whose
    // width is a sum of advances only when it may be the widest.
    int hint = 0;
    QSet<QString> measured;
    const auto measure = [&](const QModelIndex &index, const QString &text) {
        if (!measured.contains(text)) {
            measured.insert(text);
            hint = std::max(hint, delegate->sizeHint(option, index).width());
        }
    };
    std::vector<std::pair<qreal, int>> summed;
    qreal widest = -1;
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = shown->index(row, column, rootIndex());
        const QVariant value = index.data();
        const QString text = value.toString();
        const qreal width = value.userType() == QMetaType::QString ? widths.estimate(text) : -1;
        if (width < 0) {
            measure(index, text);
            continue;
        }
        summed.emplace_back(width, row);
        widest = std::max(widest, width);
    }
    // Sums are exact to the rounding of each advance: texts within a pixel
    // of the widest are measured, one of each width.
    QSet<qint64> widthsMeasured;
    for (const auto &[width, row] : summed) {
        if (width < widest - 1 || widthsMeasured.contains(qRound64(width * 64)))
            continue;
        widthsMeasured.insert(qRound64(width * 64));
        const QModelIndex index = shown->index(row, column, rootIndex());
        measure(index, index.data().toString());
    }
    return showGrid() ? hint + 1 : hint;
}

void DataGrid::SetAllowRowSizing(bool allow)
{
    allowRowSizing_ = allow;
    verticalHeader()->setSectionResizeMode(allow ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void DataGrid::showRows()
{
    // Columns are fitted to newly read rows; a filter of the same rows keeps
    // the widths (measuring text is what a filter of a million rows would
    // otherwise spend its time on).
    const auto rows = adodc_ ? adodc_->Recordset() : nullptr;
    const bool newRows = rows != shownRows_.lock();
    shownRows_ = rows;
    if (model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
        adodc_->Model()->moveTo(0);
        if (newRows)
            resizeColumnsToContents();
    }
    // A filter changes how many rows show: the corner line follows it.
    showProgress();
}

QString DataGrid::ProgressText() const
{
    return progress_->isVisible() || !progress_->text().isEmpty() ? progress_->text() : QString();
}

void DataGrid::showProgress()
{
    const auto rows = adodc_ ? adodc_->Recordset() : nullptr;
    if (!rows) {
        progress_->hide();
        return;
    }
    progress_->setText(CountText(model()->rowCount(), rows->RowsRead(), adodc_->Reading()));
    const bool shown = !progress_->isHidden();
    placeProgress();
    progress_->show();
    if (!shown)
        updateGeometries();   // the rows now scroll on past the line
}

QString DataGrid::CountText(int shown, int read, bool reading)
{
    const QLocale numbers(QLocale::English);
    if (reading)
        return QStringLiteral("正在读取… %1 行").arg(numbers.toString(read));
    if (shown == read)
        return QStringLiteral("%1 行").arg(numbers.toString(shown));
    return QStringLiteral("%1 行（共 %2 行）").arg(numbers.toString(shown), numbers.toString(read));
}

void DataGrid::updateGeometries()
{
    QTableView::updateGeometries();
    if (progress_->isHidden() || verticalScrollMode() != ScrollPerItem)
        return;
    // How many of the last rows fit above the line: the scroll range then
    // reaches the row that puts the last one there.
    const QHeaderView *rows = verticalHeader();
    const int room = viewport()->height() - progress_->height();
    int fit = 0;
    for (int visual = rows->count() - 1, height = 0; visual >= 0; --visual) {
        const int logical = rows->logicalIndex(visual);
        if (rows->isSectionHidden(logical))
            continue;
        height += rows->sectionSize(logical);
        if (height > room)
            break;
        ++fit;
    }
    const int top = rows->count() - rows->hiddenSectionCount() - std::max(fit, 1);
    if (top > verticalScrollBar()->maximum())
        verticalScrollBar()->setRange(0, top);
    lastRowAboveProgress();
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    placeProgress();   // scrolled along with the rows, as the viewport's child
    lastRowAboveProgress();
}

void DataGrid::lastRowAboveProgress()
{
    // At the end of the scroll range the view lines the last row up with
    // the bottom; here it ends above the line instead.
    QScrollBar *bar = verticalScrollBar();
    if (progress_->isHidden() || verticalScrollMode() != ScrollPerItem || bar->maximum() == 0
        || bar->value() != bar->maximum())
        return;
    QHeaderView *rows = verticalHeader();
    const int offset = std::max(0, rows->length() - (viewport()->height() - progress_->height()));
    if (rows->offset() == offset)
        return;
    rows->setOffset(offset);
    viewport()->update();
}

void DataGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    if (!index.isValid() || progress_->isHidden())
        return;
    QScrollBar *bar = verticalScrollBar();
    while (bar->value() < bar->maximum() && rowViewportPosition(index.row()) + rowHeight(index.row()) > progress_->y())
        bar->setValue(bar->value() + 1);
}

void DataGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    placeProgress();
}

void DataGrid::placeProgress()
{
    progress_->adjustSize();
    progress_->move(viewport()->width() - progress_->width(), viewport()->height() - progress_->height());
}
