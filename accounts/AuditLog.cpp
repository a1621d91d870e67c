#include "AuditLog.h"

#include "AuditTrailView.h"
#include "db/Filter.h"

AuditLog::AuditLog(QWidget *parent)
    : ListWindow(parent), view_(new AuditTrailView(this))
{
    ui.setupUi(this);
    // Worded before the first rows come, so that the columns are fitted once,
    // to what the registrar reads.
    ui.DataGrid1->SetPresentation(view_);
    ui.DataGrid1->SetSortable(true);
    GridQuerySetup setup{{QStringLiteral("用户名"), QStringLiteral("表"), QStringLiteral("键")},
                         QStringLiteral("select * from audit order by 编号 desc;"),
                         QStringLiteral("select * from audit order by 编号 desc")};
    // 表 is searched as it is shown too: 学生 finds the rows of stud.
    setup.term = [](const QString &column, const QString &text) {
        const QString table = column == QStringLiteral("表") ? AuditTrailView::TableTitled(text) : QString();
        return table.isEmpty() ? QString() : QStringLiteral("表 like '%1'").arg(FilterLiteral(table));
    };
    Load(ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3}, std::move(setup), ui.Command1, ui.Command2);
    connect(ui.DataGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &AuditLog::showDetail);
    connect(view_, &QAbstractItemModel::modelReset, this, &AuditLog::showDetail);
    showDetail();
}

void AuditLog::showDetail()
{
    const QModelIndex current = ui.DataGrid1->currentIndex();
    const int column = view_->changeColumn();
    ui.Detail->setPlainText(current.isValid() && column >= 0 ? view_->index(current.row(), column).data().toString()
                                                              : QString());
}
