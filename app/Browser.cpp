/*
 * Reads a grid's current row by position, deletes a looked-up row, and keeps the row handed to a
 * modify window for a later check. DeleteRow and a changed row both run the query again, so the
 * grid shows what is in the database.
 */
#include "Browser.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"
#include "app/MsgBox.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

#include <QLineEdit>

namespace Browser {

std::optional<QStringList> CurrentRow(QWidget *browser, GridQuery &query)
{
    const auto rows = query.adodc().Recordset();
    // A missing recordset and an empty one both count as no current row.
    if (!rows || rows->Eof()) {
        MsgBox::SelectRecord(browser);
        return std::nullopt;
    }
    QStringList row;
    for (int column = 0; column < rows->ColumnCount(); ++column)
        row << rows->Fields(column).Text();
    return row;
}

void DeleteRow(QWidget *browser, GridQuery &query, const Deletion &deletion)
{
    if (!MsgBox::Question(browser, deletion.question))
        return;
    Module1::SqlText = deletion.lookup;
    const RecordsetPtr found = RunSqlText(browser);
    if (!found)
        return;
    // The row vanished after the grid was read, so the query runs again to drop it from the grid.
    if (found->Eof()) {
        WarnRowChanged(browser);
        query.Run();
        return;
    }
    // When the delete fails, nothing is reported as done and the grid is not re-run.
    if (!TryWrite(browser, [&] { found->Delete(); }))
        return;
    MsgBox::Warning(browser, deletion.done);
    query.Run();
}

void WarnRowChanged(QWidget *window)
{
    MsgBox::Warning(window, QStringLiteral("该记录已被删除或修改，请重新查询后再操作。"));
}

void HandedRow::Fill(const QStringList &row, std::function<void()> rereadBrowser)
{
    rereadBrowser_ = std::move(rereadBrowser);
    handed_.clear();
    // The loop follows the number of boxes, not the row's length. A short row gives empty boxes
    // and empty handed texts through row.value(i).
    for (int i = 0; i < BoxCount(); ++i) {
        handed_ << row.value(i);
        boxes_[i]->setText(handed_.last());
    }
}

bool HandedRow::StillAsHanded(QWidget *window, Recordset &found) const
{
    // Only the first handed_.size() columns are compared, as text. Example: handed "C01", "数学"
    // against found "C01", "语文" warns and returns false.
    bool same = !found.Eof() && found.ColumnCount() >= handed_.size();
    for (int i = 0; same && i < handed_.size(); ++i)
        same = found.Fields(i).Text() == handed_.at(i);
    if (!same)
        WarnRowChanged(window);
    return same;
}

void HandedRow::Saved() const
{
    // When Fill was given no re-read function, nothing happens.
    if (rereadBrowser_)
        rereadBrowser_();
}

} // namespace Browser
