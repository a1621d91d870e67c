#include "DataGrid.h"

#include "Adodc.h"
#include "RecordsetModel.h"
#include "exchange/DataMenu.h"

#include <QHeaderView>

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent), model_(new RecordsetModel(this))
{
    setModel(model_);
    setFont(GridFont());
    horizontalHeader()->setFont(GridFont());
    verticalHeader()->setFont(GridFont());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // One fixed height for every row: a grid of a million rows must never
    // measure its rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    // Right-click: export what the grid shows, a student's transcript.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { DataMenu::ShowGridMenu(this, position); });

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (auto recordset = model_->recordset(); recordset && current.isValid())
                    recordset->MoveTo(current.row());
            });
}

QFont DataGrid::GridFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    return font;
}

void DataGrid::SetDataSource(Adodc *adodc)
{
    if (adodc_)
        disconnect(adodc_, nullptr, this, nullptr);
    adodc_ = adodc;
    connect(adodc_, &Adodc::rowsChanged, this, &DataGrid::showRows);
    showRows();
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
    const RecordsetPtr rows = adodc_ ? adodc_->Recordset() : nullptr;
    const bool newRows = rows != model_->recordset() || model_->rowCount() == 0;
    model_->setRecordset(rows);
    if (model_->rowCount() > 0) {
        setCurrentIndex(model_->index(0, 0));
        model_->recordset()->MoveFirst();
        if (newRows)
            resizeColumnsToContents();
    }
}
