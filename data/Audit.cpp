/*
 * Records changes to the stud, course and score tables in the audit table, one row per changed
 * row. Each audit row holds the time, user, operation, table, key text, and the old and new values
 * written as JSON objects. Writer prepares the insert once, and each Record call binds one change.
 * RowChange reads a row before a single edit and records it when Done is called. RunAction wraps a
 * statement that may touch many rows: on SQLite it captures old values with temporary triggers,
 * and on a server it compares full-table snapshots. Tables with no key columns pass through
 * unrecorded.
 */
#include "Audit.h"

#include "Connection.h"
#include "DbError.h"
#include "Module1.h"
#include "Recordset.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>

#include <map>

namespace Audit {

const QString kTable = QStringLiteral("audit");

namespace {

// Quotes inside the name are doubled and the whole is wrapped in quotes, so a"b becomes "a""b" and
// is read as one identifier.
QString QuoteName(const QString &name)
{
    QString doubled = name;
    doubled.replace(u'"', QLatin1String("\"\""));
    return u'"' + doubled + u'"';
}

QString JsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// Invalid or null values become null. The five numeric types are written bare through DisplayText,
// and every other type, such as dates, is written as a quoted string.
QString JsonValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return DisplayText(value);
    default:
        return JsonString(value.toString());
    }
}

// An empty before row means an add and an empty after row means a delete; when both are filled,
// the change is an edit.
QString Operation(const Row &before, const Row &after)
{
    if (before.isEmpty())
        return QStringLiteral("添加");
    if (after.isEmpty())
        return QStringLiteral("删除");
    return QStringLiteral("修改");
}

QStringList TableColumns(Connection &connection, const QString &table)
{
    QSqlQuery query(connection.database());
    // WHERE 0 returns no rows, but the record still lists every column name in table order.
    ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 WHERE 0").arg(QuoteName(table)));
    QStringList columns;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    return columns;
}

} // namespace

// Any letter case of the three audited names maps to the lower-case spelling, so COURSE becomes
// course; other names come back as given.
QString TableName(const QString &table)
{
    // The database ignores letter case in names; the record does not.
    for (const char *audited : {"stud", "course", "score"}) {
        if (table.compare(QLatin1String(audited), Qt::CaseInsensitive) == 0)
            return QLatin1String(audited);
    }
    return table;
}

// The key columns decide both which tables are audited and what goes into the key field; score
// rows are keyed by two columns.
QStringList KeyColumns(const QString &table)
{
    const QString name = TableName(table);
    if (name == QLatin1String("stud"))
        return {QStringLiteral("学号")};
    if (name == QLatin1String("course"))
        return {QStringLiteral("课程编号")};
    if (name == QLatin1String("score"))
        return {QStringLiteral("学号"), QStringLiteral("课程编号")};
    return {};
}

bool IsAudited(const QString &table)
{
    return !KeyColumns(table).isEmpty();
}

// Returns an empty Row when no row has that row id, as after a delete, which Operation then reads
// as a deletion.
Row ReadRow(Connection &connection, const QString &table, const QVariant &rowid)
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(QuoteName(table), connection.rowIdIs()), {rowid});
    Row row;
    if (!query.next())
        return row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        row.columns << record.fieldName(i);
        row.values << query.value(i);
    }
    return row;
}

// Each key column's DisplayText, in KeyColumns order, joined by " / "; for score, the student
// number comes before the course number.
QString KeyText(const QString &table, const Row &row)
{
    QStringList parts;
    for (const QString &column : KeyColumns(table))
        parts << DisplayText(row.value(column));
    return parts.join(QStringLiteral(" / "));
}

// An empty Row gives empty text rather than {}, so an add has no old value and a delete no new
// one.
QString ValuesText(const Row &row)
{
    if (row.isEmpty())
        return QStringLiteral("");
    QStringList pairs;
    for (int i = 0; i < row.columns.size(); ++i)
        pairs << JsonString(row.columns.at(i)) + u':' + JsonValue(row.values.value(i));
    return u'{' + pairs.join(u',') + u'}';
}

// UTC with milliseconds in one fixed ISO form, so times written on different machines compare in
// order as text.
QString Now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

Writer::Writer(Connection &connection)
    : Writer(connection.database())
{
}

Writer::Writer(QSqlDatabase &database)
    : insert_(database)
{
    // A failed prepare always throws, so a Writer that exists always has its insert ready to bind.
    if (!insert_.prepare(QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
        // Asked of the catalogue, not read from the engine's wording: a
        // database made before the audit trail lacks the table.
        if (!database.tables().contains(QStringLiteral("audit")))
            throw DbError(DbError::Kind::NotVarnok,
                          QStringLiteral("数据库中没有操作记录表 audit，修改无法记录，未保存。"
                                         "请先用“varnok-db upgrade <数据库文件>”为它加上此表。"));
        ThrowStatementError(insert_.lastError());
    }
}

void Writer::Record(const QString &table, const Row &before, const Row &after)
{
    // A delete has no after row, so its key comes from the before row.
    const Row &keyed = after.isEmpty() ? before : after;
    // The seven values follow the column order of the prepared insert.
    const QVariantList binds{Now(), Module1::CurrentUserName, Operation(before, after), TableName(table),
                             KeyText(table, keyed), ValuesText(before), ValuesText(after)};
    for (int i = 0; i < binds.size(); ++i)
        insert_.bindValue(i, binds.at(i));
    if (!insert_.exec())
        ThrowStatementError(insert_.lastError());
}

void Record(Connection &connection, const QString &table, const Row &before, const Row &after)
{
    // A one-off Writer prepares the insert again for each call, while RunAction keeps one Writer
    // for all of its rows.
    Writer(connection).Record(table, before, after);
}

// before_ stays empty for an unaudited table or an invalid row id, and Done then records such a
// change as an add.
RowChange::RowChange(Connection &connection, const QString &table, const QVariant &rowid)
    : connection_(connection), table_(table)
{
    if (IsAudited(table_) && rowid.isValid())
        before_ = ReadRow(connection_, table_, rowid);
}

// Call this after the change, with the row id the row has now; if nothing is found there, a
// deletion is recorded.
void RowChange::Done(const QVariant &rowid)
{
    if (!IsAudited(table_))
        return;
    Record(connection_, table_, before_, ReadRow(connection_, table_, rowid));
}

// The statement may touch any number of rows. Temporary triggers, which live
// only on this connection and go with the transaction, note each row's old
// values and new row id; the audit rows are written from those notes.
namespace {

// A server has no temporary triggers on a shared table: the table is locked
// against other writers for the transaction and compared, row by row by its
// key, before and after the statement. Only the statement runner's action
// path comes here, which no window uses.
void RunActionOnServer(Connection &connection, const QString &table, const std::function<void()> &run)
{
    const QString name = TableName(table);   // the statement may spell it in other letter case
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(QuoteName(name)));
    const auto readAll = [&] {
        std::map<QString, Row> rows;
        ExecOrThrow(query, QStringLiteral("SELECT * FROM %1").arg(QuoteName(name)));
        const QSqlRecord record = query.record();
        while (query.next()) {
            Row row;
            for (int i = 0; i < record.count(); ++i) {
                row.columns << record.fieldName(i);
                row.values << query.value(i);
            }
            // Rows are indexed by key text; emplace keeps the first row when two rows give the
            // same key.
            rows.emplace(KeyText(table, row), row);
        }
        return rows;
    };
    const std::map<QString, Row> before = readAll();
    run();
    const std::map<QString, Row> after = readAll();
    Writer audit(connection);
    // A key gone after the run is a deletion, and a key whose values differ is an edit; unchanged
    // rows write nothing.
    for (const auto &[key, row] : before) {
        const auto now = after.find(key);
        if (now == after.end())
            audit.Record(table, row, {});
        else if (now->second.values != row.values)
            audit.Record(table, row, now->second);
    }
    // Keys present only after the run are additions.
    for (const auto &[key, row] : after) {
        if (!before.count(key))
            audit.Record(table, {}, row);
    }
}

} // namespace

void RunAction(Connection &connection, const QString &table, const std::function<void()> &run)
{
    // An unaudited table runs the statement with no bookkeeping at all.
    if (!IsAudited(table)) {
        run();
        return;
    }
    if (connection.isServer()) {
        RunActionOnServer(connection, table, run);
        return;
    }
    // The columns are read once, so the note columns o0, o1 and so on line up with them; a
    // three-column table gives o0 to o2.
    const QStringList columns = TableColumns(connection, table);
    QStringList oldColumns, oldValues;
    for (int i = 0; i < columns.size(); ++i) {
        oldColumns << QStringLiteral("o%1").arg(i);
        oldValues << QStringLiteral("OLD.") + QuoteName(columns.at(i));
    }
    // Naming the main schema ties the temporary triggers to the stored table rather than to any
    // temporary table of the same name.
    const QString target = QStringLiteral("main.") + QuoteName(table);
    const QString notes = QStringLiteral("temp.varnok_changed");
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TABLE varnok_changed (kind TEXT, new_rowid INTEGER, %1)")
                           .arg(oldColumns.join(QLatin1String(", "))));
    // An insert notes only its new row id; there are no old values.
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_add AFTER INSERT ON %1 BEGIN "
                                      "INSERT INTO varnok_changed (kind, new_rowid) VALUES ('add', NEW.rowid); END")
                           .arg(target));
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_change AFTER UPDATE ON %1 BEGIN "
                                      "INSERT INTO varnok_changed VALUES ('change', NEW.rowid, %2); END")
                           .arg(target, oldValues.join(QLatin1String(", "))));
    // A delete notes NULL for the row id together with the old values.
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_delete AFTER DELETE ON %1 BEGIN "
                                      "INSERT INTO varnok_changed VALUES ('delete', NULL, %2); END")
                           .arg(target, oldValues.join(QLatin1String(", "))));
    run();

    Writer audit(connection);
    // Ordering by rowid replays the notes in the order the triggers fired.
    ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(notes));
    struct Note { Row before; qint64 rowid; };
    std::vector<Note> changed;   // rowid -1: deleted
    while (query.next()) {
        // A NULL row id, from a delete, becomes -1.
        Note note{{}, query.value(1).isNull() ? -1 : query.value(1).toLongLong()};
        // Adds carry no old values, so before stays empty and Operation sees an add.
        if (query.value(0).toString() != QLatin1String("add")) {
            note.before.columns = columns;
            for (int i = 0; i < columns.size(); ++i)
                note.before.values << query.value(2 + i);
        }
        changed.push_back(note);
    }
    // After values are read only once the whole statement has run, so they are the row's values at
    // that point.
    for (const Note &note : changed)
        audit.Record(table, note.before, note.rowid >= 0 ? ReadRow(connection, table, note.rowid) : Row{});
    // Dropping the triggers and the notes table lets a later RunAction create them again under the
    // same names.
    for (const char *trigger : {"varnok_changed_add", "varnok_changed_change", "varnok_changed_delete"})
        ExecOrThrow(query, QStringLiteral("DROP TRIGGER temp.%1").arg(QLatin1String(trigger)));
    ExecOrThrow(query, QStringLiteral("DROP TABLE %1").arg(notes));
}

} // namespace Audit
