#include "GridQuery.h"

#include "Adodc.h"
#include "DataGrid.h"
#include "app/MsgBox.h"
#include "db/DbError.h"
#include "db/Filter.h"

#include <QLineEdit>

GridQuery::GridQuery(QWidget *window, DataGrid *grid, std::array<QLineEdit *, 3> boxes, GridQuerySetup setup)
    : QObject(window), window_(window), grid_(grid), adodc_(new Adodc(this)), boxes_(boxes), setup_(std::move(setup))
{
    adodc_->SetRecordSource(setup_.recordSource);
    grid->SetDataSource(adodc_);
    connect(adodc_, &Adodc::readFailed, this, [this](const QString &why) { MsgBox::Warning(window_, why); });
}

void GridQuery::Load()
{
    refresh();
}

bool GridQuery::refresh()
{
    if (adodc_->Refresh())
        return true;
    MsgBox::Warning(window_, adodc_->LastError());
    return false;
}

void GridQuery::Reread()
{
    QString filter;
    QStringList key;
    if (const auto shown = adodc_->Recordset()) {
        filter = shown->Filter();
        for (int column = 0; !shown->Eof() && column < setup_.keyColumns; ++column)
            key << shown->Fields(column).Text();
    }
    if (!refresh())
        return;
    if (!filter.isEmpty()) {
        try {
            adodc_->SetFilter(filter);
        } catch (const DbError &error) {   // it was taken before; only a changed column could refuse it
            MsgBox::Warning(window_, error.message());
        }
    }
    if (!key.isEmpty()) {
        // The row may be anywhere in the list: it is looked for once every
        // row is in.
        adodc_->WaitUntilRead();
        grid_->SelectRowWithKey(key);
    }
}

QString GridQuery::FilterText() const
{
    // Each box gives "<column> like '*<text>*'"; the text is matched as typed,
    // its wildcards and quotes taken literally.
    std::array<QString, 3> criteria;
    std::array<bool, 3> filled{};
    for (int i = 0; i < 3; ++i) {
        const QString text = boxes_[i]->text().trimmed();
        filled[i] = !text.isEmpty();
        if (filled[i])
            criteria[i] = setup_.term ? setup_.term(setup_.columns[i], text) : QString();
        if (filled[i] && criteria[i].isEmpty())
            criteria[i] = setup_.columns[i] + QStringLiteral(" like '*") + FilterLiteral(text) + QStringLiteral("*'");
    }
    if (filled[0] && filled[1])
        criteria[1] = QStringLiteral(" and ") + criteria[1];
    if (filled[2] && (filled[0] || filled[1]))
        criteria[2] = QStringLiteral(" and ") + criteria[2];
    return (criteria[0] + criteria[1] + criteria[2]).trimmed();
}

void GridQuery::Run()
{
    const QString filter = FilterText();
    if (filter.isEmpty()) {
        adodc_->SetRecordSource(setup_.resetStatement);
        refresh();
        return;
    }
    try {
        adodc_->SetFilter(filter);   // without rows (the load failed and said why) nothing happens
    } catch (const DbError &error) {
        MsgBox::Warning(window_, error.message());
    }
}
