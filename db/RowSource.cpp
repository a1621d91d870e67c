/*
 * Reads a statement's rows through QSqlQuery into a RowSink, and takes each engine's own source
 * from its registered driver. QuerySource opens a connection for the session and hands it to
 * ReadThroughQuery. That binds the values, passes the column names to Start, then fills every
 * column for each row and ends it, until the read is cancelled or the rows run out.
 */
#include "db/RowSource.h"

#include "db/Connection.h"
#include "db/Driver.h"
#include "db/Recordset.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

class QuerySource : public RowSource {
public:
    void Read(const Session &session, const SqlStatement &statement, RowSink &sink) override
    {
        const std::shared_ptr<Connection> connection = Connection::Open(session);
        ReadThroughQuery(*connection, statement, sink);
    }
};

} // namespace

void ReadThroughQuery(Connection &connection, const SqlStatement &statement, RowSink &sink)
{
    QSqlQuery query(connection.database());
    // Each row is read once, in order, so none need be kept for going back.
    query.setForwardOnly(true);
    QVariantList binds;
    for (const QString &value : statement.boundValues())
        binds << value;
    ExecOrThrow(query, statement.preparedSql().trimmed(), binds);
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    sink.Start(columns);
    // The driver gives no way in while it executes; between rows a cancel is
    // seen at once.
    while (!sink.Cancelled() && query.next()) {
        for (int i = 0; i < columns.size(); ++i)
            sink.Column(i).append(DisplayText(query.value(i)));
        // A false EndRow means the read was cancelled, so no further row is fetched.
        if (!sink.EndRow())
            return;
    }
}

std::unique_ptr<RowSource> QueryRowSource()
{
    return std::make_unique<QuerySource>();
}

std::unique_ptr<RowSource> RowSourceFor(const ConnectionTarget &target)
{
    return Driver::For(target.provider).rowSource();
}
