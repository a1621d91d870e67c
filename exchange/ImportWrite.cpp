// The write of an import's plan: its new rows, and on request its differing
// ones, with their audit rows, in one transaction.
#include "ImportPlan.h"

#include "school/Audit.h"
#include "db/BulkWrite.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "school/Rights.h"

#include <cmath>

namespace {

QString RowNumbers(const QList<quint32> &rows)
{
    QStringList numbers;
    for (quint32 row : rows.mid(0, 10))
        numbers << QString::number(row);
    return numbers.join(QStringLiteral("、")) + (rows.size() > 10 ? QStringLiteral(" 等 %1 行").arg(rows.size()) : QString());
}

} // namespace

ImportConflict::ImportConflict(const QList<quint32> &rows)
    : DbError(Kind::Conflict,
              QStringLiteral("第 %1 行：该记录在预览之后已被别处修改或删除，导入未写入任何记录，请重新预览后再导入。")
                  .arg(RowNumbers(rows))),
      rows_(rows)
{
}

namespace {

// A row as the audit trail records it: numbers as numbers, as stored.
template <typename Values>
Audit::Row AuditRow(const QStringList &columns, const std::vector<bool> &numbers, const Values &values)
{
    Audit::Row row;
    row.columns = columns;
    for (int i = 0; i < columns.size(); ++i) {
        const QString text = QStringView(values[i]).toString();
        bool ok = false;
        const double number = numbers[i] ? text.toDouble(&ok) : 0;
        if (!ok)
            row.values << text;
        else if (number == std::trunc(number) && std::fabs(number) < 1e15)
            row.values << qint64(number);
        else
            row.values << number;
    }
    return row;
}

} // namespace

ImportResult WriteImport(const ImportPlan &plan, Connection &connection, bool update, const Progress &progress)
{
    const Session &session = connection.session();
    Rights::RequireWrite(session);
    const ImportTable &table = ImportTableOf(plan.kind());
    int keyCount = 0;
    for (const ImportColumn &column : table.columns)
        keyCount += column.key ? 1 : 0;
    std::vector<bool> numbers;
    for (const QString &name : plan.columns()) {
        for (const ImportColumn &column : table.columns) {
            if (column.name == name)
                numbers.push_back(column.number);
        }
    }
    ImportResult result;
    // One audit row for each row added or changed, in the same transaction;
    // made first, so that the bulk write's statements write them too.
    Audit::BulkRecorder audit(connection, session, table.name, plan.columns());
    // The recorder runs its statements only in RecordAdded(), after the
    // rows held back are sent.
    BulkWrite write(connection, table.name, plan.columns(), keyCount, BulkWrite::Between::Nothing);
    audit.Begin();
    const std::size_t rows = plan.rowCount();
    QList<quint32> conflicts;
    // The row of each insert: a server may refuse one only when it has
    // taken several, and the message names the row it refused.
    std::vector<quint32> inserted;
    const auto rowRefused = [&](const DbError &error, std::size_t row) {
        const qint64 failed = write.failedInsert();
        const quint32 number = failed >= 0 && std::size_t(failed) < inserted.size() ? inserted[std::size_t(failed)]
                                                                                    : plan.rowNumber(row);
        return DbError(error.kind(), QStringLiteral("第 %1 行：%2").arg(number).arg(error.message()), error.field());
    };
    // Sends what the write holds back (flush or commit): a failure of a row
    // held back names that row, any other goes as it is.
    const auto sendHeld = [&](void (BulkWrite::*send)()) {
        try {
            (write.*send)();
        } catch (const DbError &error) {
            if (write.failedInsert() < 0)
                throw;
            throw rowRefused(error, 0);
        }
    };
    std::size_t unrecorded = 0;   // rows added since the recorder last recorded the table's new rows
    const auto recordAdded = [&] {
        sendHeld(&BulkWrite::Flush);
        audit.RecordAdded(unrecorded);
        unrecorded = 0;
    };
    for (std::size_t row = 0; row < rows; ++row) {
        if (row % 20000 == 0) {
            recordAdded();   // while their pages are at hand
            if (progress && !progress(qint64(row), qint64(rows)))
                throw Cancelled();
        }
        const Fate fate = plan.fate(row);
        if (fate == Fate::Differs && update)
            recordAdded();   // the records keep the order of the writes
        try {
            if (fate == Fate::New) {
                const std::vector<QStringView> values = plan.values(row);
                inserted.push_back(plan.rowNumber(row));
                write.Insert(values);
                if (!audit.inEngine())
                    audit.Added(AuditRow(plan.columns(), numbers, values));
                ++unrecorded;
                ++result.added;
            } else if (fate == Fate::Differs && update) {
                const std::vector<QStringView> values = plan.values(row);
                const QStringList stored = plan.storedValues(row);
                const std::vector<QStringView> expected(stored.begin(), stored.end());
                // Changed only when it still holds what the preview read, so
                // the values read are the row as stored at this moment.
                if (write.Update(values, expected) != 1) {
                    conflicts << plan.rowNumber(row);
                    continue;
                }
                if (!audit.inEngine())
                    audit.Changed(AuditRow(plan.columns(), numbers, stored), AuditRow(plan.columns(), numbers, values));
                ++result.updated;
            }
        } catch (const DbError &error) {
            // The database refused this row (another desk took its key since
            // the preview, say): the whole import goes, and the row is named.
            throw rowRefused(error, row);
        }
    }
    if (!conflicts.isEmpty())
        throw ImportConflict(conflicts);   // the transaction rolls back
    recordAdded();
    audit.Finish(result.added + result.updated);
    if (progress && !progress(qint64(rows), qint64(rows)))
        throw Cancelled();
    sendHeld(&BulkWrite::Commit);
    return result;
}
