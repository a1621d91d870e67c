#include "school/Audit.h"

#include "school/Tables.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/Recordset.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>

#include <map>

namespace Audit {

const QString kTable = QStringLiteral("audit");

namespace {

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

QString Operation(const Row &before, const Row &after)
{
    if (before.isEmpty())
        return QStringLiteral("添加");
    if (after.isEmpty())
        return QStringLiteral("删除");
    return QStringLiteral("修改");
}

} // namespace

QString TableName(const QString &table)
{
    // The database ignores letter case in names; the record does not.
    const TableDescription *described = Tables::Find(table);
    return described && described->audited ? described->name : table;
}

QStringList KeyColumns(const QString &table)
{
    const TableDescription *described = Tables::Find(table);
    return described && described->audited ? described->keyColumns() : QStringList();
}

bool IsAudited(const QString &table)
{
    const TableDescription *described = Tables::Find(table);
    return described && described->audited;
}

QString KeyText(const QString &table, const Row &row)
{
    QStringList parts;
    for (const QString &column : KeyColumns(table))
        parts << DisplayText(row.value(column));
    return parts.join(QStringLiteral(" / "));
}

QString ValuesText(const Row &row)
{
    if (row.isEmpty())
        return QStringLiteral("");
    QStringList pairs;
    for (int i = 0; i < row.columns.size(); ++i)
        pairs << JsonString(row.columns.at(i)) + u':' + JsonValue(row.values.value(i));
    return u'{' + pairs.join(u',') + u'}';
}

QString Now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

Writer::Writer(Connection &connection, const Session &session)
    : insert_(connection.database()), userName_(session.userName)
{
    QSqlDatabase &database = connection.database();
    if (!insert_.prepare(QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
        // Asked of the catalogue, not read from the engine's wording: a
        // database made before the audit trail lacks the table.
        if (!database.tables().contains(QStringLiteral("audit")))
            throw DbError(DbError::Kind::NotVarnok,
                          QStringLiteral("数据库中没有操作记录表 audit，修改无法记录，未保存。"
                                         "请先用“varnok-db upgrade <数据库文件>”为它加上此表。"));
        ThrowQueryError(insert_);
    }
}

void Writer::Record(const QString &table, const Row &before, const Row &after)
{
    const Row &keyed = after.isEmpty() ? before : after;
    const QVariantList binds{Now(), userName_, Operation(before, after), TableName(table),
                             KeyText(table, keyed), ValuesText(before), ValuesText(after)};
    for (int i = 0; i < binds.size(); ++i)
        insert_.bindValue(i, binds.at(i));
    if (!insert_.exec())
        ThrowQueryError(insert_);
}

void Record(Connection &connection, const Session &session, const QString &table, const Row &before, const Row &after)
{
    Writer(connection, session).Record(table, before, after);
}

void RecordRestore(Connection &connection, const Session &session, const QString &backup)
{
    QSqlQuery insert(connection.database());
    ExecOrThrow(insert, QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {Now(), session.userName, QStringLiteral("恢复"), QStringLiteral("数据库"), backup, QString(""), QString("")});
}

void RunAction(Connection &connection, const Session &session, const QString &table, const std::function<void()> &run)
{
    if (!IsAudited(table)) {
        run();
        return;
    }
    const QString name = TableName(table);   // the statement may spell it in other letter case
    const std::vector<ChangedRow> changes = connection.driver().captureChanges(
        connection, name, [&](const Row &row) { return KeyText(name, row); }, run);
    Writer audit(connection, session);
    for (const ChangedRow &change : changes)
        audit.Record(name, change.before, change.after);
}

} // namespace Audit
