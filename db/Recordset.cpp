#include "db/Recordset.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/RowSource.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>

#include <numeric>
#include <optional>

namespace {

const QString kRowIdColumn = QStringLiteral("varnok_rowid");

// A recordset's own columns: they grow while rows come and stay while it lives.
std::vector<ColumnText> KeptColumns(std::size_t count)
{
    std::vector<ColumnText> columns;
    columns.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        columns.emplace_back(BufferUse::Kept);
    return columns;
}

// "select <list> from <table> [where ...] [order by ...]": the only shape
// that can write. Anything with a join, a function or a sub-select cannot.
struct SingleTable {
    QString table;
    QString selectList;
    QString rest;
};

std::optional<SingleTable> MatchSingleTable(const QString &sql)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*select\\s+(.+?)\\s+from\\s+(\\S+?)(\\s+(?:where|order)\\b.*?)?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = re.match(sql);
    if (!match.hasMatch())
        return std::nullopt;
    const QString list = match.captured(1);
    const QString table = match.captured(2);
    static const QRegularExpression plainName(QStringLiteral("^[\\w]+$"), QRegularExpression::UseUnicodePropertiesOption);
    if (list.contains(u'(') || list.contains(QLatin1String("distinct"), Qt::CaseInsensitive)
        || !plainName.match(table).hasMatch() || match.captured(3).contains(QLatin1String("select"), Qt::CaseInsensitive))
        return std::nullopt;
    return SingleTable{table, list, match.captured(3)};
}

// `row` with the numbers its statement read as text (a server's, for the
// grid) as numbers again, as Connection::readRow() reads them.
TableRow Typed(TableRow row, const QSqlRecord &record)
{
    for (int i = 0; i < row.values.size(); ++i) {
        if (row.values.at(i).typeId() == QMetaType::QString && record.field(i + 1).metaType().id() == QMetaType::Double)
            row.values[i].convert(QMetaType(QMetaType::Double));
    }
    return row;
}

QString WritableText(const QString &text)
{
    // A null QString would be stored as NULL; an empty box stores empty text.
    return text.isNull() ? QStringLiteral("") : text;
}

DbError Conflict()
{
    return DbError(DbError::Kind::Conflict,
                   QStringLiteral("该记录已被删除或修改，请重新查询后再操作。"));
}

} // namespace

QString DisplayText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QStringLiteral("");
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// --- Field -----------------------------------------------------------------

QVariant Field::Value() const { return recordset_->text(column_); }
QString Field::Text() const { return recordset_->text(column_); }
Field &Field::operator=(const QString &text)
{
    recordset_->assign(column_, text);
    return *this;
}

// --- Recordset: opening and reading ------------------------------------------

std::shared_ptr<Recordset> Recordset::Open(std::shared_ptr<Connection> connection, const SqlStatement &statement)
{
    std::shared_ptr<Recordset> recordset(new Recordset(std::move(connection)));
    recordset->start(statement);
    return recordset;
}

std::shared_ptr<Recordset> Recordset::ForRows(const QStringList &columns)
{
    std::shared_ptr<Recordset> recordset(new Recordset(nullptr));
    recordset->lazy_ = false;
    recordset->exhausted_ = true;
    recordset->columns_ = columns;
    for (int i = 0; i < columns.size(); ++i)
        recordset->columnIndex_.insert(columns.at(i), i);
    recordset->text_ = KeptColumns(columns.size());
    return recordset;
}

namespace {

// Keeps every row, on the calling thread.
class WholeRead : public RowSink {
public:
    void Start(const QStringList &columns) override { recordset = Recordset::ForRows(columns); batch.resize(columns.size()); }
    ColumnText &Column(int i) override { return batch[std::size_t(i)]; }
    bool EndRow() override { return true; }
    bool Cancelled() const override { return false; }

    std::shared_ptr<Recordset> recordset;
    std::vector<ColumnText> batch;
};

} // namespace

std::shared_ptr<Recordset> Recordset::ReadAll(const Session &session, const SqlStatement &statement)
{
    WholeRead whole;
    RowSourceFor(session.target)->Read(session, statement, whole);
    whole.recordset->AppendRows(whole.batch);
    return whole.recordset;
}

Recordset::Recordset(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

Recordset::~Recordset() = default;

void Recordset::start(const SqlStatement &statement)
{
    QString sql = statement.preparedSql().trimmed();
    // A recordset only reads: a statement that would write (REPLACE, a WITH
    // that ends in DELETE) is refused before it runs, so that every write
    // passes the rights check and leaves its record.
    connection_->driver().requireQueryOnly(*connection_, sql);
    if (const auto single = MatchSingleTable(sql); single && connection_->isTable(single->table)) {
        table_ = single->table;
        hasRowId_ = true;
        sql = QStringLiteral("select %1 AS %2, %3 from %4%5")
                  .arg(connection_->rowIdColumn(), kRowIdColumn, single->selectList, single->table, single->rest);
    }
    rows_ = connection_->driver().openRows(*connection_, sql, statement.boundValues());
    const QStringList names = rows_->columns();
    for (int i = hasRowId_ ? 1 : 0; i < names.size(); ++i) {
        columnIndex_.insert(names.at(i), int(columns_.size()));
        columns_ << names.at(i);
    }
    text_ = KeptColumns(columns_.size());
    fetchOne();
}

bool Recordset::fetchOne()
{
    if (exhausted_)
        return false;
    QVariantList values;
    if (!rows_->next(values)) {
        stopReading();
        return false;
    }
    const QVariant rowid = hasRowId_ ? values.takeFirst() : QVariant();
    appendRow(values, rowid);
    return true;
}

void Recordset::fetchAll()
{
    while (fetchOne()) {
    }
}

void Recordset::appendRow(const QVariantList &values, const QVariant &rowid)
{
    for (int i = 0; i < ColumnCount(); ++i)
        text_[i].append(DisplayText(values.at(i)));
    values_.push_back(values);
    rowids_.push_back(rowid);
    if (!deleted_.empty())
        deleted_.push_back(0);
    ++stored_;
    if (!allRows_)
        filterFrom(stored_ - 1);
}

int Recordset::AppendRows(std::vector<ColumnText> &batch, BatchMemory memory)
{
    Q_ASSERT(!lazy_ && batch.size() == text_.size());
    const int before = visibleCount();
    const int first = stored_;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        text_[i].appendRows(batch[i]);
        if (memory == BatchMemory::Freed)
            batch[i] = ColumnText();   // its memory back at once
    }
    if (!text_.empty())
        stored_ = int(text_.front().size());
    if (!deleted_.empty())
        deleted_.resize(stored_, 0);
    if (!allRows_)
        filterFrom(first);
    return visibleCount() - before;
}

int Recordset::ColumnIndex(const QString &name) const
{
    const auto it = columnIndex_.constFind(name);
    if (it != columnIndex_.constEnd())
        return it.value();
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Recordset::Eof()
{
    while (current_ >= visibleCount() && fetchOne()) {
    }
    return current_ >= visibleCount();
}

int Recordset::RecordCount()
{
    fetchAll();
    return visibleCount();
}

void Recordset::moveTo(int visibleRow)
{
    current_ = std::max(0, visibleRow);
    Eof();   // reads up to the row if it is not read yet
    editMode_ = EditMode::None;
    pending_.clear();
    pendingOrder_.clear();
}

int Recordset::storedRow() const
{
    return current_ < visibleCount() ? stored(current_) : -1;
}

Field Recordset::Fields(const QString &name)
{
    const int column = ColumnIndex(name);
    if (column < 0)
        throw DbError(DbError::Kind::Statement, QStringLiteral("记录中没有“%1”列。").arg(name), name);
    return Field(this, column);
}

QAnyStringView Recordset::CellText(int visibleRow, int column) const
{
    Q_ASSERT(visibleRow >= 0 && visibleRow < visibleCount() && column >= 0 && column < ColumnCount());
    return text_[column].at(stored(visibleRow));
}

void Recordset::requireColumn(int column) const
{
    if (column < 0 || column >= ColumnCount())
        throw DbError(DbError::Kind::Statement, QStringLiteral("记录中没有第 %1 列。").arg(column + 1));
}

QString Recordset::text(int column) const
{
    requireColumn(column);
    if (editMode_ != EditMode::None && pending_.contains(column))
        return pending_.value(column);
    const int stored = storedRow();
    if (stored < 0)
        throw DbError(DbError::Kind::Statement, QStringLiteral("没有当前记录。"));
    return text_[column].at(stored).toString();
}

// --- Recordset: writing ------------------------------------------------------

void Recordset::AddNew()
{
    if (!CanWrite())
        throw DbError(DbError::Kind::Statement, QStringLiteral("该记录集是只读的。"));
    requireRights(DatabaseRules::Write::Add);
    editMode_ = EditMode::AddNew;
    pending_.clear();
    pendingOrder_.clear();
}

void Recordset::assign(int column, const QString &text)
{
    requireColumn(column);
    if (!CanWrite())
        throw DbError(DbError::Kind::Statement, QStringLiteral("该记录集是只读的。"));
    if (editMode_ == EditMode::None) {
        if (storedRow() < 0)
            throw DbError(DbError::Kind::Statement, QStringLiteral("没有当前记录。"));
        editMode_ = EditMode::Edit;
    }
    if (!pending_.contains(column))
        pendingOrder_ << column;
    pending_.insert(column, WritableText(text));
}

void Recordset::stopReading()
{
    // A pending read holds an old snapshot of the database, and a write from
    // an old snapshot is refused. Rows not read yet are not read after a write.
    exhausted_ = true;
    if (rows_) {
        rows_->close();
        rows_.reset();
    }
}

void Recordset::checkPendingValues() const
{
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        connection_->rules().checkValue(table_, columns_.at(it.key()), it.value());
}

void Recordset::Update()
{
    if (editMode_ == EditMode::None)
        return;
    requireRights(editMode_ == EditMode::AddNew ? DatabaseRules::Write::Add : DatabaseRules::Write::Change);
    checkPendingValues();   // before anything is written or stops being read
    stopReading();
    if (editMode_ == EditMode::AddNew)
        insertPending();
    else
        updatePending();
    editMode_ = EditMode::None;
    pending_.clear();
    pendingOrder_.clear();
}

void Recordset::insertPending()
{
    QStringList names;
    QStringList marks;
    QVariantList binds;
    for (int column : std::as_const(pendingOrder_)) {
        names << QuoteName(columns_.at(column));
        marks << QStringLiteral("?");
        binds << pending_.value(column);
    }
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteName(table_))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(QuoteName(table_), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    Written added;
    const bool recorded = records();
    connection_->inTransaction([&] {
        added = runWrite(sql, binds, recorded);
        if (recorded)
            connection_->rules().record(*connection_, table_, {}, added.recorded);
    });
    appendRow(shownValues(added), added.rowid);
    if (allRows_) {
        current_ = stored_ - 1;
    } else if (const auto it = std::find(visible_.begin(), visible_.end(), stored_ - 1); it != visible_.end()) {
        current_ = int(it - visible_.begin());
    }
}

QString Recordset::originalsCondition(int stored, QVariantList &binds) const
{
    QString condition = connection_->rowIdIs();
    binds << rowids_[stored];
    const QString same = connection_->behavior().sameValue;
    for (int i = 0; i < ColumnCount(); ++i) {
        condition += same.arg(QuoteName(columns_.at(i)));
        binds << values_[stored].at(i);
    }
    return condition;
}

void Recordset::updatePending()
{
    const int stored = storedRow();
    QStringList sets;
    QVariantList binds;
    for (int column : std::as_const(pendingOrder_)) {
        sets << QuoteName(columns_.at(column)) + QStringLiteral(" = ?");
        binds << pending_.value(column);
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(QuoteName(table_), sets.join(QLatin1String(", ")), originalsCondition(stored, binds));
    const QVariantList now = shownValues(writeOneRow(sql, binds, OneRow::Update));
    for (int i = 0; i < ColumnCount(); ++i)
        text_[i].replace(stored, DisplayText(now.at(i)));
    values_[stored] = now;
}

// Runs an update or delete that names one row by its id and the values read;
// any other count of changed rows means the row changed or went meanwhile.
// The row comes back with the write: it is read again only to record a
// change, before it.
Recordset::Written Recordset::writeOneRow(const QString &sql, const QVariantList &binds, OneRow write)
{
    const int stored = storedRow();
    const bool deletes = write == OneRow::Delete;
    const bool recorded = records();
    Written written;
    connection_->inTransaction([&] {
        const TableRow before = recorded && !deletes ? connection_->readRow(table_, rowids_[stored]) : TableRow();
        written = runWrite(sql, binds, recorded);
        if (recorded)
            connection_->rules().record(*connection_, table_, deletes ? written.recorded : before,
                                        deletes ? TableRow() : written.recorded);
    });
    rowids_[stored] = written.rowid;
    return written;
}

// Runs a write of one row that gives the row back (DriverBehavior::returningRow);
// no row, or more than one, is a conflict.
Recordset::Written Recordset::runWrite(const QString &sql, const QVariantList &binds, bool recorded)
{
    QSqlQuery query(connection_->database());
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);   // a server's text of a number, as a cursor reads it
    ExecOrThrow(query, sql + connection_->behavior().returningRow, binds);
    if (!query.next())
        throw Conflict();
    Written written;
    written.rowid = query.value(0);
    // The table's columns as the connection knows them: asking the result
    // for them would send a server's driver to its catalogue.
    written.row.columns = connection_->columnsOf(table_);
    for (int i = 0; i < written.row.columns.size(); ++i)
        written.row.values << query.value(i + 1);
    if (recorded)
        written.recorded = Typed(written.row, query.record());
    if (query.next())
        throw Conflict();
    return written;
}

// The recordset's columns of a row a write gave back; read again when the
// recordset names a column the table does not (an alias).
QVariantList Recordset::shownValues(const Written &written)
{
    QVariantList values;
    for (const QString &column : std::as_const(columns_)) {
        const qsizetype at = written.row.columns.indexOf(column);
        if (at < 0)
            return readRow(written.rowid);
        values << written.row.values.at(at);
    }
    return values;
}

// The row's values as stored now (the database may have turned "85" into 85).
QVariantList Recordset::readRow(const QVariant &rowid)
{
    QStringList names;
    for (const QString &column : std::as_const(columns_))
        names << QuoteName(column);
    QSqlQuery query(connection_->database());
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);   // a server's text of a number, as a cursor reads it
    ExecOrThrow(query, QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(names.join(QLatin1String(", ")), QuoteName(table_), connection_->rowIdIs()),
                {rowid});
    QVariantList values;
    const bool found = query.next();
    for (int i = 0; i < ColumnCount(); ++i)
        values << (found ? query.value(i) : QVariant());
    return values;
}

void Recordset::Delete()
{
    if (!CanWrite())
        throw DbError(DbError::Kind::Statement, QStringLiteral("该记录集是只读的。"));
    const int stored = storedRow();
    if (stored < 0)
        throw DbError(DbError::Kind::Statement, QStringLiteral("没有当前记录。"));
    requireRights(DatabaseRules::Write::Delete);
    stopReading();
    QVariantList binds;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteName(table_), originalsCondition(stored, binds));
    writeOneRow(sql, binds, OneRow::Delete);
    listRows();
    deleted_.resize(stored_, 0);
    deleted_[stored] = 1;
    visible_.erase(visible_.begin() + current_);
    editMode_ = EditMode::None;
}

// The current row as read and the columns a change assigns, for the check of
// who may write it.
void Recordset::requireRights(DatabaseRules::Write kind) const
{
    QVariantMap stored;
    if (const int row = storedRow(); row >= 0 && kind != DatabaseRules::Write::Add) {
        for (int i = 0; i < ColumnCount(); ++i)
            stored.insert(columns_.at(i), values_[row].at(i));
    }
    QStringList changed;
    for (int column : pendingOrder_)
        changed << columns_.at(column);
    connection_->rules().requireWrite(connection_->session(), table_, kind, stored, changed);
}

// Whether the program records this recordset's writes (DatabaseRules::records).
bool Recordset::records() const
{
    return connection_->rules().records(*connection_, table_);
}

// --- Recordset: filter -------------------------------------------------------

void Recordset::SetFilter(const QString &filter)
{
    std::vector<FilterTerm> terms = ParseFilter(filter, columns_);   // throws before anything changes
    fetchAll();
    filter_ = filter;
    terms_ = std::move(terms);
    allRows_ = terms_.empty() && deleted_.empty();
    visible_.clear();
    if (!allRows_)
        filterFrom(0);
    moveTo(0);
}

void Recordset::listRows()
{
    if (!allRows_)
        return;
    visible_.resize(stored_);
    std::iota(visible_.begin(), visible_.end(), 0);
    allRows_ = false;
}

void Recordset::filterFrom(int firstStored)
{
    // A term that can search its whole column goes first; the others then
    // look only at the rows it kept, term by term, so that each pass reads
    // one column's buffer in order.
    std::vector<const FilterTerm *> order;
    for (const FilterTerm &term : terms_)
        order.push_back(&term);
    std::stable_partition(order.begin(), order.end(), [](const FilterTerm *term) { return term->pattern.searchesColumn(); });
    std::vector<int> kept;
    if (!order.empty() && order.front()->pattern.searchesColumn()) {
        for (int stored : order.front()->pattern.matchingRows(text_[order.front()->column], firstStored)) {
            if (!isDeleted(stored))
                kept.push_back(stored);
        }
        order.erase(order.begin());
    } else {
        kept.reserve(stored_ - firstStored);
        for (int stored = firstStored; stored < stored_; ++stored) {
            if (!isDeleted(stored))
                kept.push_back(stored);
        }
    }
    for (const FilterTerm *term : order) {
        const ColumnText &column = text_[term->column];
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](int stored) { return !term->pattern.matches(column.at(stored)); }),
                   kept.end());
    }
    visible_.insert(visible_.end(), kept.begin(), kept.end());
}
