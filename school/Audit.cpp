#include "school/Audit.h"

#include "school/ServerRoles.h"
#include "school/Tables.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/Recordset.h"
#include "db/SqlStatement.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>
#include <exception>
#include <map>

namespace Audit {

const QString kTable = QStringLiteral("audit");
const QString kSecretChanged = QStringLiteral("（已更改）");
const QString kInsertRow = QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) VALUES (?, ?, ?, ?, ?, ?, ?)");
constexpr int kColumnsOfARow = 7;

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

// `row` without the table's secret columns.
Row WithoutSecrets(const TableDescription *table, const Row &row)
{
    Row kept;
    for (int i = 0; i < row.columns.size(); ++i) {
        const ColumnDescription *column = table ? table->column(row.columns.at(i)) : nullptr;
        if (column && column->secret)
            continue;
        kept.columns << row.columns.at(i);
        kept.values << row.values.value(i);
    }
    return kept;
}

// The secret columns a change gave another value: named, never shown.
QStringList ChangedSecrets(const TableDescription *table, const Row &before, const Row &after)
{
    QStringList changed;
    if (!table || before.isEmpty() || after.isEmpty())
        return changed;
    for (const ColumnDescription &column : table->columns) {
        if (column.secret && before.value(column.name) != after.value(column.name))
            changed << column.name;
    }
    return changed;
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

QString LocalTimeText(const QString &stored)
{
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!time.isValid())
        return stored;
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// One stored row's values by column; false when the text is no JSON object.
bool ReadValues(const QString &stored, QJsonObject &values)
{
    if (stored.isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    values = document.object();
    return true;
}

QString ValueText(const QJsonValue &value)
{
    const QString text = value.toVariant().toString();
    return text.isEmpty() ? QStringLiteral("（空）") : text;
}

// The columns of the record in the table's order; any the description does
// not know follow.
QStringList ColumnsInOrder(const QString &table, const QJsonObject &before, const QJsonObject &after)
{
    QStringList columns;
    if (const TableDescription *described = Tables::Find(table))
        columns = described->columnNames();
    for (const QJsonObject *values : {&before, &after})
        for (const QString &column : values->keys())
            if (!columns.contains(column))
                columns << column;
    return columns;
}

} // namespace

QString ChangeText(const QString &table, const QString &before, const QString &after)
{
    QJsonObject old, now;
    if (!ReadValues(before, old) || !ReadValues(after, now))
        return QStringList{before, after}.join(QStringLiteral(" → "));
    const bool changed = !old.isEmpty() && !now.isEmpty();
    QStringList parts;
    for (const QString &column : ColumnsInOrder(table, old, now)) {
        if (!old.contains(column) && !now.contains(column))
            continue;
        if (!changed) {
            parts << column + QStringLiteral("：") + ValueText(old.isEmpty() ? now.value(column) : old.value(column));
        } else if (!old.contains(column) && now.value(column) == kSecretChanged) {
            parts << column + QStringLiteral("：已更改");   // a secret has no value to show, before or after
        } else if (old.value(column) != now.value(column)) {
            parts << column + QStringLiteral("：") + ValueText(old.value(column)) + QStringLiteral(" → ")
                         + ValueText(now.value(column));
        }
    }
    return changed && parts.isEmpty() ? QStringLiteral("（无变化）") : parts.join(QStringLiteral("；"));
}

bool WrittenByDatabase(Connection &connection)
{
    // Only a database whose accounts are its own log-ins knows who writes;
    // what it holds is known from when the connection was first asked.
    return connection.driver().hasFeature(DriverFeature::ServerAccounts)
        && connection.hasTrigger(ServerRoles::kAuditInPlaceTrigger);
}

Writer::Writer(Connection &connection, const Session &session)
    : database_(connection.database()), insert_(database_), insertMany_(database_), userName_(session.userName),
      time_(Now()), byDatabase_(WrittenByDatabase(connection))
{
    if (byDatabase_)
        return;
    QSqlDatabase &database = connection.database();
    if (!insert_.prepare(kInsertRow)) {
        // Asked of the catalogue, not read from the engine's wording: a
        // database made before the audit trail lacks the table.
        if (!database.tables().contains(QStringLiteral("audit")))
            throw DbError(DbError::Kind::NotVarnok,
                          QStringLiteral("数据库中没有操作记录表 audit，修改无法记录，未保存。"
                                         "请先用“varnok-db upgrade <数据库文件>”为它加上此表。"));
        ThrowQueryError(insert_);
    }
}

QVariantList Writer::values(const QString &table, const Row &before, const Row &after) const
{
    const Row &keyed = after.isEmpty() ? before : after;
    const TableDescription *described = Tables::Find(table);
    Row recordedAfter = WithoutSecrets(described, after);
    for (const QString &secret : ChangedSecrets(described, before, after)) {
        recordedAfter.columns << secret;
        recordedAfter.values << kSecretChanged;
    }
    return {time_, userName_, Operation(before, after), TableName(table),
            KeyText(table, keyed), ValuesText(WithoutSecrets(described, before)), ValuesText(recordedAfter)};
}

void Writer::Record(const QString &table, const Row &before, const Row &after)
{
    Queue(table, before, after);
    Flush();
}

void Writer::Queue(const QString &table, const Row &before, const Row &after)
{
    if (!byDatabase_)
        held_ << values(table, before, after);
}

void Writer::Flush()
{
    const int rows = int(held_.size() / kColumnsOfARow);
    int first = 0;
    for (; rows - first >= kHeldRows; first += kHeldRows)
        insertHeld(insertMany_, first, kHeldRows);
    if (rows - first == 1) {
        insertHeld(insert_, first, 1);   // a single change: the statement prepared for it
    } else if (first < rows) {
        QSqlQuery rest(database_);
        insertHeld(rest, first, rows - first);
    }
    held_.clear();
}

void Writer::insertHeld(QSqlQuery &insert, int first, int rows)
{
    if (insert.lastQuery().isEmpty()) {
        // One statement of `rows` rows; their numbers rise in the order listed.
        const qsizetype valuesAt = kInsertRow.indexOf(QLatin1String("(?"));
        const QStringList rowsText(rows, kInsertRow.mid(valuesAt));
        const QString sql = kInsertRow.left(valuesAt) + rowsText.join(QLatin1String(", "));
        if (!insert.prepare(sql))
            ThrowQueryError(insert, sql);
    }
    for (int i = 0; i < rows * kColumnsOfARow; ++i)
        insert.bindValue(i, held_.at(first * kColumnsOfARow + i));
    if (!insert.exec())
        ThrowQueryError(insert);
}

namespace {

// A number column's value as ValuesText writes it: a whole number below
// 10^15 as digits, any other as "%.15g"; text (an empty optional value) as
// text.
QString JsonNumber(const QString &value)
{
    return QStringLiteral("CASE WHEN typeof(%1) = 'integer' AND abs(%1) < 1e15 THEN %1 "
                          "WHEN typeof(%1) = 'real' AND %1 = CAST(%1 AS INTEGER) AND abs(%1) < 1e15 THEN CAST(%1 AS INTEGER) "
                          "WHEN typeof(%1) IN ('integer', 'real') THEN json(printf('%.15g', %1)) "
                          "ELSE %1 END")
        .arg(value);
}

// The JSON object of ValuesText over `columns` of the row `row` (NEW, OLD).
QString JsonRow(const TableDescription &table, const QStringList &columns, const QString &row)
{
    QStringList pairs;
    for (const QString &name : columns) {
        const ColumnDescription *column = table.column(name);
        const QString value = row + u'.' + QuoteName(name);
        pairs << SqlStatement::Quote(name) << (column && column->number ? JsonNumber(value) : value);
    }
    return QStringLiteral("json_object(%1)").arg(pairs.join(QLatin1String(", ")));
}

// The key text of KeyText from the row `row` (NEW, or a table's alias).
QString KeyExpression(const TableDescription &table, const QString &row)
{
    QStringList parts;
    for (const QString &key : table.keyColumns())
        parts << row + u'.' + QuoteName(key);
    return parts.join(QLatin1String(" || ' / ' || "));
}

// A new row takes the largest rowid so far plus one, unless that one is the
// largest there can be: then any free one. Far below it, an import's added
// rows are the table's last rowids, in the order they were written.
constexpr qint64 kRowidsInOrderBelow = Q_INT64_C(1) << 62;

const char *const kTriggers[] = {"varnok_audit_added", "varnok_audit_changed"};

// The file's triggers that check each new record's number (schema.sql):
// a sub-program for every record, several microseconds each.
const char *const kNumberGuards[] = {"audit_no_old_numbers", "audit_numbers_rise"};

} // namespace

BulkRecorder::BulkRecorder(Connection &connection, const Session &session, const QString &table, const QStringList &columns)
    : connection_(connection), table_(TableName(table)), columns_(columns)
{
    const QString now = Now();
    triggers_ = installTriggers(now, session.userName);
    inEngine_ = triggers_ || WrittenByDatabase(connection);
    if (!inEngine_)
        writer_ = std::make_unique<Writer>(connection, session);
}

BulkRecorder::~BulkRecorder()
{
    Q_ASSERT_X(setAside_.empty() || std::uncaught_exceptions() > 0, "BulkRecorder",
               "the trail's triggers set aside and a commit without Finish()");
    addedRows_.reset();   // a prepared statement on the temporary table would keep it
    if (triggers_)
        removeTriggers();
}

bool BulkRecorder::installTriggers(const QString &now, const QString &userName)
{
    // A file's own SQLite with its JSON functions; a server records as it is
    // told elsewhere, and anything else row by row here.
    const TableDescription *table = Tables::Find(table_);
    if (!connection_.driver().hasFeature(DriverFeature::EngineBulkRecords) || !table || !table->audited)
        return false;
    for (const QString &name : columns_) {
        const ColumnDescription *column = table->column(name);
        if (column && column->secret)
            return false;   // named as changed, never shown: Writer's work
    }
    QSqlQuery query(connection_.database());
    if (!query.exec(QStringLiteral("SELECT json_object('a', 1)"))
        || !connection_.database().tables().contains(kTable))
        return false;   // Writer says what is missing
    removeTriggers();
    try {
        createTriggers(*table, now, userName);
    } catch (...) {
        removeTriggers();
        throw;
    }
    return true;
}

void BulkRecorder::createTriggers(const TableDescription &table, const QString &now, const QString &userName)
{
    QSqlQuery query(connection_.database());
    const QString target = QStringLiteral("main.") + QuoteName(table_);
    const QString insert = QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) "
                                          "SELECT 时间, 用户名, %1, %2, %3, %4, %5 FROM varnok_audit_now;");
    const QString key = KeyExpression(table, QStringLiteral("NEW")), after = JsonRow(table, columns_, QStringLiteral("NEW"));
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TABLE varnok_audit_now (时间 TEXT, 用户名 TEXT)"));
    ExecOrThrow(query, QStringLiteral("INSERT INTO temp.varnok_audit_now VALUES (?, ?)"), {now, userName});
    if (!prepareAddedRows(table, now, userName))
        ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_audit_added AFTER INSERT ON %1 BEGIN %2 END")
                               .arg(target, insert.arg(SqlStatement::Quote(QStringLiteral("添加")), SqlStatement::Quote(table_), key,
                                                       QStringLiteral("''"), after)));
    ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_audit_changed AFTER UPDATE ON %1 BEGIN %2 END")
                           .arg(target, insert.arg(SqlStatement::Quote(QStringLiteral("修改")), SqlStatement::Quote(table_), key,
                                                   JsonRow(table, columns_, QStringLiteral("OLD")), after)));
}

// The added rows' records as one statement over the table's last rows, run
// for each run of adds: a trigger would cost a sub-program a row.
bool BulkRecorder::prepareAddedRows(const TableDescription &table, const QString &now, const QString &userName)
{
    const QString target = QStringLiteral("main.") + QuoteName(table_);
    QSqlQuery last(connection_.database());
    if (!last.exec(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM %1").arg(target)) || !last.next()
        || last.value(0).toLongLong() >= kRowidsInOrderBelow)
        return false;   // no rowids, or new rows may take any
    addedRows_ = std::make_unique<QSqlQuery>(connection_.database());
    const QString sql = QStringLiteral("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) "
                                       "SELECT ?, ?, %1, %2, %3, '', %4 FROM %5 AS t "
                                       "WHERE t.rowid > (SELECT max(rowid) FROM %5) - ? ORDER BY t.rowid")
                            .arg(SqlStatement::Quote(QStringLiteral("添加")), SqlStatement::Quote(table_),
                                 KeyExpression(table, QStringLiteral("t")), JsonRow(table, columns_, QStringLiteral("t")), target);
    if (!addedRows_->prepare(sql))
        ThrowQueryError(*addedRows_, sql);
    addedRows_->bindValue(0, now);
    addedRows_->bindValue(1, userName);
    return true;
}

void BulkRecorder::removeTriggers()
{
    QSqlQuery query(connection_.database());
    for (const char *trigger : kTriggers)
        query.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(QLatin1String(trigger)));
    query.exec(QStringLiteral("DROP TABLE IF EXISTS temp.varnok_audit_now"));
}

void BulkRecorder::Begin()
{
    // Records get the largest number so far plus one, so in order, as long
    // as the numbers are far below the largest there is: the records the
    // guards would check are then the trail's last ones. Only while the
    // added rows are recorded by their rowids, the same reasoning.
    if (!addedRows_)
        return;
    QSqlQuery query(connection_.database());
    ExecOrThrow(query, QStringLiteral("SELECT coalesce(max(编号), 0) FROM audit"));
    if (!query.next() || query.value(0).toLongLong() >= kRowidsInOrderBelow)
        return;
    lastRecord_ = query.value(0).toLongLong();
    ExecOrThrow(query, connection_.behavior().objectDefinitions);
    std::vector<Guard> guards;
    while (query.next()) {
        const QString name = query.value(1).toString();
        if (query.value(0).toString() == QLatin1String("trigger")
            && std::any_of(std::begin(kNumberGuards), std::end(kNumberGuards),
                           [&name](const char *guard) { return name == QLatin1String(guard); }))
            guards.push_back({name, query.value(2).toString()});
    }
    for (const Guard &guard : guards) {
        ExecOrThrow(query, QStringLiteral("DROP TRIGGER %1").arg(QuoteName(guard.name)));
        setAside_.push_back(guard);
    }
}

void BulkRecorder::Finish(std::size_t records)
{
    if (setAside_.empty())
        return;
    QSqlQuery query(connection_.database());
    // Nothing else wrote the trail meanwhile, and each record took the
    // largest number so far plus one: the write's records are exactly the
    // numbers after the one Begin() read. Asked of the key's last entry, so
    // a million records are not read again.
    ExecOrThrow(query, QStringLiteral("SELECT max(编号) FROM audit"));
    const qint64 last = query.next() ? query.value(0).toLongLong() : 0;
    if (last != lastRecord_ + qint64(records))
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("导入的记录未能按顺序写在操作记录末尾（应有 %1 行，末尾编号 %2 而非 %3），导入未写入任何记录。")
                          .arg(records).arg(last).arg(lastRecord_ + qint64(records)));
    for (const Guard &guard : setAside_)
        ExecOrThrow(query, guard.definition);
    setAside_.clear();
}

void BulkRecorder::RecordAdded(std::size_t rows)
{
    if (writer_)
        writer_->Flush();
    if (!addedRows_ || rows == 0)
        return;
    addedRows_->bindValue(2, qint64(rows));
    if (!addedRows_->exec())
        ThrowQueryError(*addedRows_, addedRows_->lastQuery());
    if (addedRows_->numRowsAffected() != int(rows))
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("导入的记录未能全部写入操作记录（%1 行中 %2 行），导入未写入任何记录。")
                          .arg(rows).arg(addedRows_->numRowsAffected()));
}

void BulkRecorder::Added(const Row &after)
{
    if (writer_)
        writer_->Queue(table_, {}, after);
}

void BulkRecorder::Changed(const Row &before, const Row &after)
{
    if (writer_)
        writer_->Queue(table_, before, after);
}

void Record(Connection &connection, const Session &session, const QString &table, const Row &before, const Row &after)
{
    Writer(connection, session).Record(table, before, after);
}

void RecordRestore(Connection &connection, const Session &session, const QString &backup)
{
    QSqlQuery insert(connection.database());
    ExecOrThrow(insert, kInsertRow,
                {Now(), session.userName, QStringLiteral("恢复"), QStringLiteral("数据库"), backup, QString(""), QString("")});
}

void RunAction(Connection &connection, const Session &session, const QString &table, const std::function<void()> &run)
{
    if (!IsAudited(table) || WrittenByDatabase(connection)) {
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
