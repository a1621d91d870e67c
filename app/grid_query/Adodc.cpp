#include "Adodc.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Module1.h"

const QString Adodc::kConnectionString =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=student.mdb;Persist Security Info=False");

Adodc::Adodc(QObject *parent)
    : QObject(parent)
{
}

bool Adodc::Refresh()
{
    lastError_.clear();
    try {
        recordset_ = ::Recordset::Open(Connection::Open(Module1::DataControlConnectionString(connectionString_)),
                                       SqlStatement(recordSource_),
                                       ::Recordset::Fetch::All);
    } catch (const DbError &error) {
        recordset_.reset();
        lastError_ = error.message();
    }
    emit rowsChanged();
    return recordset_ != nullptr;
}

void Adodc::SetFilter(const QString &filter)
{
    if (!recordset_)
        return;
    recordset_->SetFilter(filter);
    emit rowsChanged();
}
