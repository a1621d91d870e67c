/*
 * ImportPreviewModel shows an ImportPlan as a read-only flat table: the row number, the row's
 * fate, one column for each plan column, and a note column. A differing cell shows its stored
 * value and the file's value side by side. ImportPreview puts that model in its grid and sizes the
 * grid for very large plans. It writes a summary of the fate counts, lists ignored headings and
 * shows where the rows came from. The dialog ends with accept, reject or SheetChosen, and the
 * model keeps only a reference to the plan, so the plan must outlive the dialog.
 */
#include "ImportPreview.h"

#include "app/grid_query/DataGrid.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QHeaderView>

// Columns: 行号, 结果, the table's columns, 说明.
ImportPreviewModel::ImportPreviewModel(const ImportPlan &plan, QObject *parent)
    : QAbstractTableModel(parent), plan_(plan)
{
}

// Fate::Refused breaks out of the switch to the final return, so Refused and any unlisted value
// both get the refusal text.
QString ImportPreviewModel::FateText(Fate fate)
{
    switch (fate) {
    case Fate::New: return QStringLiteral("新增");
    case Fate::Same: return QStringLiteral("相同");
    case Fate::Differs: return QStringLiteral("不同");
    case Fate::Refused: break;
    }
    return QStringLiteral("拒绝");
}

QString ImportPreviewModel::ConflictNote()
{
    return QStringLiteral("上次预览之后已被别处修改或删除，已重新读取");
}

int ImportPreviewModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: any valid parent has no children.
    return parent.isValid() ? 0 : int(plan_.rowCount());
}

int ImportPreviewModel::columnCount(const QModelIndex &parent) const
{
    // The three extra columns are the row number, the fate and the note. For example, a plan with
    // 4 columns gives 7 columns, with the note at column 6.
    return parent.isValid() ? 0 : int(plan_.columns().size()) + 3;
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const std::size_t row = std::size_t(index.row());
    const Fate fate = plan_.fate(row);
    const int last = columnCount() - 1;
    // Only the fate column gets a colour. A conflicted row takes the refused colour whatever its
    // fate, and New and Same keep the default.
    if (role == Qt::ForegroundRole && index.column() == 1) {
        if (fate == Fate::Refused || plan_.conflicted(row))
            return QBrush(QColor(0xB0, 0x00, 0x00));
        if (fate == Fate::Differs)
            return QBrush(QColor(0x90, 0x60, 0x00));
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == 0)
        return plan_.rowNumber(row);
    if (index.column() == 1)
        return FateText(fate);
    // The note column is checked before the data columns, which run from 2 to last − 1.
    if (index.column() == last) {
        if (fate == Fate::Refused)
            return plan_.reason(row);
        return plan_.conflicted(row) ? ConflictNote() : QString();
    }
    // The plan's column index is the view column minus the two leading columns.
    const int column = index.column() - 2;
    const QString value = plan_.value(row, column).toString();
    if (fate == Fate::Differs) {
        // QStringList::value gives an empty string when the stored list is shorter, so a missing
        // stored value shows as an arrow from nothing.
        const QString stored = plan_.storedValues(row).value(column);
        if (stored != value)
            return stored + QStringLiteral(" → ") + value;
    }
    return value;
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    if (section == 0)
        return QStringLiteral("行号");
    if (section == 1)
        return QStringLiteral("结果");
    if (section == columnCount() - 1)
        return QStringLiteral("说明");
    // Same mapping as data(): section 2 is plan column 0, and out-of-range sections give an empty
    // heading.
    return plan_.columns().value(section - 2);
}

ImportPreview::ImportPreview(const ImportPlan &plan, const QString &file, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("导入预览 — %1").arg(ImportTableOf(plan.kind()).title));
    // The model is parented to the dialog and is deleted with it.
    ui.Grid1->setModel(new ImportPreviewModel(plan, this));
    ui.Grid1->setFont(DataGrid::GridFont());
    ui.Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.Grid1->setWordWrap(false);
    ui.Grid1->verticalHeader()->hide();
    // Fixed row heights and widths measured on the first rows only: a
    // million rows stay quick.
    ui.Grid1->verticalHeader()->setDefaultSectionSize(ui.Grid1->fontMetrics().height() + 6);
    ui.Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only 200 rows are measured when columns are fitted to their contents, so this must be set
    // before resizeColumnsToContents().
    ui.Grid1->horizontalHeader()->setResizeContentsPrecision(200);
    ui.Grid1->resizeColumnsToContents();
    // Set after the fitting, so the note column takes the rest of the width.
    ui.Grid1->horizontalHeader()->setStretchLastSection(true);

    const std::size_t refused = plan.count(Fate::Refused);
    QString summary = QStringLiteral("文件 %1 共 %2 行：新增 %3 行，与现有记录相同 %4 行，与现有记录不同 %5 行，拒绝 %6 行。")
                          .arg(QFileInfo(file).fileName()).arg(plan.rowCount()).arg(plan.count(Fate::New))
                          .arg(plan.count(Fate::Same)).arg(plan.count(Fate::Differs)).arg(refused);
    if (refused > 0)
        summary += QStringLiteral("被拒绝的行不会导入（原因见“说明”列）。");
    summary += QStringLiteral("所有行在一个事务中写入：要么全部写入，要么都不写入。");
    ui.Label1->setText(summary);
    const QStringList ignored = plan.ignoredHeadings();
    ui.Label2->setText(ignored.isEmpty() ? QString()
                                         : QStringLiteral("以下列不属于%1表，已忽略：%2")
                                               .arg(ImportTableOf(plan.kind()).title, plan.ignoredHeadingsText()));
    ui.Label2->setVisible(!ignored.isEmpty());
    // Import is offered only when some row would be written. Differs rows count here even though
    // they are written only when updating is chosen.
    ui.Command1->setEnabled(plan.count(Fate::New) + plan.count(Fate::Differs) > 0);
    ShowSource(plan);

    connect(ui.Command1, &QPushButton::clicked, this, &ImportPreview::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &ImportPreview::Command2_Click);
    connect(ui.Combo1, &QComboBox::activated, this, &ImportPreview::Combo1_Activated);
}

// The sheet (a choice when several hold the headings), the heading row, and
// the merged ranges among the rows.
void ImportPreview::ShowSource(const ImportPlan &plan)
{
    shownSheet_ = plan.sheetName();
    QStringList sheets = plan.matchingSheets();
    // The shown sheet is put first when it is not among the matching ones, so the combo always
    // holds it.
    if (!sheets.contains(shownSheet_))
        sheets.prepend(shownSheet_);
    ui.Combo1->addItems(sheets);
    ui.Combo1->setCurrentText(shownSheet_);
    ui.Combo1->setEnabled(sheets.size() > 1);
    ui.Combo1->setToolTip(sheets.size() > 1 ? QStringLiteral("这些工作表都有所需的列，请选择要导入的工作表") : QString());
    // A plan without a sheet name hides the sheet label and the combo.
    const bool workbook = !shownSheet_.isEmpty();
    ui.Label4->setVisible(workbook);
    ui.Combo1->setVisible(workbook);
    ui.Label3->setText(plan.headingRowText());
    QStringList notes;
    // The other matching sheets are named in a note so the user knows another choice exists.
    QStringList others = sheets;
    others.removeAll(shownSheet_);
    if (!others.isEmpty())
        notes << QStringLiteral("工作表 %1 也有所需的列，可在“工作表”中选择。").arg(others.join(QStringLiteral("、")));
    if (!plan.mergesNote().isEmpty())
        notes << plan.mergesNote();
    // The notes go one per line, and the label is hidden when there are none.
    ui.Label5->setText(notes.join(u'\n'));
    ui.Label5->setVisible(!notes.isEmpty());
}

void ImportPreview::Combo1_Activated(int)
{
    // activated also fires when the same sheet is picked again. Only a different sheet ends the
    // dialog, and the caller then reads ChosenSheet().
    if (ui.Combo1->currentText() != shownSheet_)
        done(SheetChosen);
}

void ImportPreview::Command1_Click()
{
    accept();
}

void ImportPreview::Command2_Click()
{
    reject();
}
