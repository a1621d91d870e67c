// An import's plan: the file's rows read, checked and compared with the
// stored rows; ImportWrite.cpp writes what it decides.
#include "ImportPlan.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Recordset.h"

#include <QtAlgorithms>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// A row's key: one or two texts, viewed in place.
struct Key {
    QStringView a, b;
    bool operator==(const Key &other) const { return a == other.a && b == other.b; }
};
std::size_t HashOf(QStringView text)
{
    return std::hash<std::u16string_view>()(std::u16string_view(text.utf16(), std::size_t(text.size())));
}
struct KeyHash {
    std::size_t operator()(const Key &key) const { return HashOf(key.a) * 31 + HashOf(key.b); }
};
struct ViewHash {
    std::size_t operator()(QStringView text) const { return HashOf(text); }
};

// A file from elsewhere often carries a typing slip (850 for 85) that would
// print as grade point 4 and lift a rank: an imported score lies in 0 to 100.
// The add and modify windows leave the range to the clerk typing it.
bool ScoreOutOfRange(const ImportColumn &column, QStringView text)
{
    if (column.name != QStringLiteral("分数"))
        return false;
    const double score = text.toDouble();
    return score < 0 || score > 100;
}

bool SameValue(QStringView file, QStringView stored, bool number)
{
    if (number) {
        bool a = false, b = false;
        const double x = file.toDouble(&a), y = stored.toDouble(&b);
        if (a && b)
            return x == y;
    }
    return file == stored;
}

} // namespace

// The file's rows by key: open addressing over one array of row numbers,
// each beside its key's hash, the key itself read from the file's cells. A
// node a key (std::unordered_map) cost an allocation per row and a tenth of
// the preview; this costs 8 bytes a slot, the array at most half full.
struct ImportPlan::KeyIndex {
    static constexpr quint32 kEmpty = 0;   // slots hold row + 1

    KeyIndex(const ImportPlan &plan, std::size_t rows)
        : plan_(plan), slots_(std::size_t(qNextPowerOfTwo(quint64(std::max<std::size_t>(16, rows * 2)))))
    {
    }

    // The row that holds `key` first; `row` is kept for it when none does.
    std::size_t emplace(const Key &key, std::size_t row)
    {
        const quint32 hash = HashOf(key);
        Slot &slot = slots_[find(key, hash)];
        if (slot.row == kEmpty)
            slot = {quint32(row + 1), hash};
        return slot.row - 1;
    }
    // The row that holds `key`, or npos.
    std::size_t at(const Key &key) const
    {
        const Slot &slot = slots_[find(key, HashOf(key))];
        return slot.row == kEmpty ? std::size_t(-1) : slot.row - 1;
    }

private:
    struct Slot {
        quint32 row = kEmpty;
        quint32 hash = 0;
    };
    Key keyOf(quint32 row) const
    {
        return Key{plan_.value(row - 1, 0), plan_.keyCount_ > 1 ? plan_.value(row - 1, 1) : QStringView()};
    }
    static quint32 HashOf(const Key &key) { return quint32(KeyHash()(key)); }
    // The slot of `key`, or the empty one where it would go.
    std::size_t find(const Key &key, quint32 hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots_[i];
            if (slot.row == kEmpty || (slot.hash == hash && keyOf(slot.row) == key))
                return i;
        }
    }

    const ImportPlan &plan_;
    std::vector<Slot> slots_;
};

const ImportTable &ImportTableOf(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Students: return *Tables::Find(QStringLiteral("stud"));
    case ImportKind::Courses: return *Tables::Find(QStringLiteral("course"));
    case ImportKind::Scores: break;
    }
    return *Tables::Find(QStringLiteral("score"));
}

QString RequiredHeadings(ImportKind kind)
{
    QStringList names;
    for (const ImportColumn &column : ImportTableOf(kind).columns)
        names << column.name;
    return names.join(QStringLiteral("、"));
}

SheetChoice ImportChoice(ImportKind kind, const QString &sheetName)
{
    SheetChoice choice;
    for (const ImportColumn &column : ImportTableOf(kind).columns) {
        if (column.key || column.required)
            choice.requiredHeadings << column.name;
    }
    choice.sheetName = sheetName;
    return choice;
}

ImportPlan ImportPlan::Make(ImportKind kind, Sheet sheet, const std::shared_ptr<Connection> &connection,
                            const Progress &progress)
{
    const ImportTable &table = ImportTableOf(kind);
    ImportPlan plan;
    plan.kind_ = kind;
    plan.sheet_ = std::move(sheet);

    QStringList missing;
    for (std::size_t t = 0; t < table.columns.size(); ++t) {
        const ImportColumn &column = table.columns[t];
        const int at = int(plan.sheet_.headings.indexOf(column.name));
        if (at < 0) {
            if (column.required)
                missing << column.name;
            continue;
        }
        plan.columns_ << column.name;
        plan.sheetColumn_.push_back(at);
        plan.tableColumn_.push_back(int(t));
        if (column.key)
            ++plan.keyCount_;
    }
    if (!missing.isEmpty())
        throw FileError(QStringLiteral("文件缺少必需的列：%1（标题行须有 %2），文件未导入。")
                            .arg(missing.join(QStringLiteral("、")), RequiredHeadings(kind)));
    for (int i = 0; i < plan.sheet_.headings.size(); ++i) {
        const QString &heading = plan.sheet_.headings.at(i);
        if (!heading.isEmpty() && !plan.columns_.contains(heading))
            plan.ignored_ << heading;
    }

    plan.fates_.assign(plan.sheet_.rowCount(), Fate::New);
    plan.checkFormulas();
    plan.checkMerges();
    plan.checkCells(table);
    if (kind == ImportKind::Scores)
        plan.checkReferences(connection);   // before the duplicates: a key's own faults only
    KeyIndex index(plan, plan.fates_.size());
    plan.findDuplicates(table, index);
    plan.compareStored(table, index, connection, progress);
    return plan;
}

QString ImportPlan::ignoredHeadingsText() const
{
    constexpr int kNamed = 5;
    QString text = ignored_.mid(0, kNamed).join(QStringLiteral("、"));
    if (ignored_.size() > kNamed)
        text += QStringLiteral(" 等 %1 列").arg(ignored_.size());
    return text;
}

std::vector<QStringView> ImportPlan::values(std::size_t row) const
{
    std::vector<QStringView> result;
    result.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i)
        result.push_back(value(row, i));
    return result;
}

std::size_t ImportPlan::count(Fate fate) const
{
    return std::size_t(std::count(fates_.begin(), fates_.end(), fate));
}

QString ImportPlan::headingRowText() const
{
    return QStringLiteral("标题行：第 %1 行").arg(sheet_.headingRow);
}

QString ImportPlan::mergesText() const
{
    constexpr std::size_t kNamed = 5;
    QStringList names;
    for (std::size_t i = 0; i < sheet_.merges.size() && i < kNamed; ++i)
        names << sheet_.merges[i].name();
    QString text = names.join(QStringLiteral("、"));
    if (sheet_.merges.size() > kNamed)
        text += QStringLiteral(" 等 %1 处").arg(sheet_.merges.size());
    return text;
}

QString ImportPlan::mergesNote() const
{
    if (sheet_.merges.empty())
        return {};
    return QStringLiteral("数据行中有合并单元格：%1。合并区域只有第一个单元格有值，合并进来的其他单元格不会当作空白导入。")
        .arg(mergesText());
}

QStringList ImportPlan::reasons(std::size_t row) const
{
    QStringList texts;
    const auto found = reasons_.constFind(row);
    if (found != reasons_.constEnd()) {
        for (const Reason &reason : *found)
            texts << reason.text;
    }
    return texts;
}

bool ImportPlan::hasReason(std::size_t row, int column) const
{
    const auto found = reasons_.constFind(row);
    return found != reasons_.constEnd()
           && std::any_of(found->begin(), found->end(), [column](const Reason &reason) { return reason.column == column; });
}

void ImportPlan::refuse(std::size_t row, int column, const QString &reason)
{
    fates_[row] = Fate::Refused;
    std::vector<Reason> &list = reasons_[row];
    const auto after = std::upper_bound(list.begin(), list.end(), column,
                                        [](int c, const Reason &other) { return c < other.column; });
    list.insert(after, Reason{column, reason});
}

// Formula cells that a program unable to calculate wrote without a result.
void ImportPlan::checkFormulas()
{
    for (const auto &[row, sheetColumn] : sheet_.formulasWithoutResult) {
        const auto used = std::find(sheetColumn_.begin(), sheetColumn_.end(), sheetColumn);
        if (used == sheetColumn_.end())
            continue;   // a column the import does not read
        const int column = int(used - sheetColumn_.begin());
        refuse(row, column, columns_.at(column) + QStringLiteral("：公式没有计算结果（请在表格程序中保存一次）"));
    }
}

// A merged range holds its value in its first cell; every other cell it
// covers reads as empty, which the clerk did not mean: a 班级 merged over
// three students is not "no class" for two of them. Such cells refuse their row.
void ImportPlan::checkMerges()
{
    struct Covered {
        quint32 top, bottom;
        std::size_t merge;
    };
    const std::vector<CellRange> &merges = sheet_.merges;
    for (int i = 0; i < columns_.size(); ++i) {
        const int sheetColumn = sheetColumn_[i];
        std::vector<Covered> covered;
        for (std::size_t m = 0; m < merges.size(); ++m) {
            const CellRange &range = merges[m];
            if (sheetColumn < range.left || sheetColumn > range.right)
                continue;
            const quint32 top = sheetColumn == range.left ? range.top + 1 : range.top;
            if (top <= range.bottom)
                covered.push_back({top, range.bottom, m});
        }
        if (covered.empty())
            continue;
        std::sort(covered.begin(), covered.end(), [](const Covered &a, const Covered &b) { return a.top < b.top; });
        // The farthest-reaching range so far, so that overlapping ranges
        // (no spreadsheet program writes them) still cover their rows.
        std::vector<std::size_t> reach(covered.size());
        for (std::size_t k = 0; k < covered.size(); ++k)
            reach[k] = k > 0 && covered[reach[k - 1]].bottom >= covered[k].bottom ? reach[k - 1] : k;
        for (std::size_t row = 0; row < fates_.size(); ++row) {
            const quint32 number = rowNumber(row);
            const auto next = std::upper_bound(covered.begin(), covered.end(), number,
                                               [](quint32 n, const Covered &c) { return n < c.top; });
            if (next == covered.begin())
                continue;
            const Covered &widest = covered[reach[std::size_t(next - covered.begin()) - 1]];
            if (widest.bottom < number)
                continue;
            const CellRange &range = merges[widest.merge];
            refuse(row, i, QStringLiteral("%1位于合并单元格 %2 中（合并区域只有 %3 有值）")
                               .arg(columns_.at(i), range.name(), range.firstCell()));
        }
    }
}

void ImportPlan::checkCells(const ImportTable &table)
{
    for (std::size_t row = 0; row < fates_.size(); ++row) {
        for (int i = 0; i < columns_.size(); ++i) {
            if (fates_[row] == Fate::Refused && hasReason(row, i))
                continue;   // a formula without its result, a merged cell: said already
            const ImportColumn &column = table.columns[tableColumn_[i]];
            const QStringView text = value(row, i);
            if (text.isEmpty()) {
                if (column.required)
                    refuse(row, i, QStringLiteral("%1为空").arg(column.name));
            } else if (text.size() > column.maxChars) {
                refuse(row, i, QStringLiteral("%1超过 %2 个字符").arg(column.name).arg(column.maxChars));
            } else if (const QString fault = Tables::NumberFault(column, text); !fault.isEmpty()) {
                refuse(row, i, QStringLiteral("%1“%2”%3").arg(column.name, text.toString(), fault));
            } else if (kind_ == ImportKind::Scores && ScoreOutOfRange(column, text)) {
                refuse(row, i, QStringLiteral("分数应在 0 到 100 之间"));
            } else if (const QString hidden = Tables::TextFault(column, text); !hidden.isEmpty()) {
                refuse(row, i, column.name + hidden);
            }
        }
    }
}

void ImportPlan::findDuplicates(const ImportTable &table, KeyIndex &index)
{
    std::unordered_set<std::size_t> duplicated;
    QString keyNames;
    for (int i = 0; i < keyCount_; ++i)
        keyNames += (i ? QStringLiteral("和") : QString()) + table.columns[tableColumn_[i]].name;
    for (std::size_t row = 0; row < fates_.size(); ++row) {
        const Key key{value(row, 0), keyCount_ > 1 ? value(row, 1) : QStringView()};
        if (key.a.isEmpty() || (keyCount_ > 1 && key.b.isEmpty()))
            continue;
        const std::size_t first = index.emplace(key, row);
        if (first == row)
            continue;
        // Neither row can be trusted over the other: both are refused,
        // the first once, however often its key comes again.
        const QString reason = QStringLiteral("%1在文件中重复（第 %2 行与第 %3 行）")
                                   .arg(keyNames).arg(rowNumber(first)).arg(rowNumber(row));
        if (duplicated.insert(first).second)
            refuse(first, 0, reason);
        duplicated.insert(row);
        refuse(row, 0, reason);
    }
}

void ImportPlan::checkReferences(const std::shared_ptr<Connection> &connection)
{
    auto keysOf = [&connection](const char *sql) {
        return Recordset::ReadAll(connection->session(), SqlStatement(QString::fromUtf8(sql)));
    };
    const RecordsetPtr students = keysOf("select 学号 from stud");
    const RecordsetPtr courses = keysOf("select 课程编号 from course");
    std::unordered_set<QString> studentKeys, courseKeys;
    const int studentRows = students->RecordCount(), courseRows = courses->RecordCount();
    studentKeys.reserve(std::size_t(studentRows));
    for (int i = 0; i < studentRows; ++i)
        studentKeys.insert(students->CellText(i, 0).toString());
    for (int i = 0; i < courseRows; ++i)
        courseKeys.insert(courses->CellText(i, 0).toString());
    // A key refused for its own text (empty, a hidden character) is not
    // looked up as well.
    const auto check = [this](std::size_t row, int column, const std::unordered_set<QString> &keys, const QString &missing) {
        const QString key = value(row, column).toString();
        if (!key.isEmpty() && !hasReason(row, column) && !keys.count(key))
            refuse(row, column, missing.arg(key));
    };
    for (std::size_t row = 0; row < fates_.size(); ++row) {
        check(row, 0, studentKeys, QStringLiteral("学号 %1 的学生不存在"));
        check(row, 1, courseKeys, QStringLiteral("课程编号 %1 的课程不存在"));
    }
}

void ImportPlan::compareStored(const ImportTable &table, const KeyIndex &index,
                               const std::shared_ptr<Connection> &connection, const Progress &progress)
{
    // The stored rows are read once and each looked up among the file's
    // keys, so a large table costs one pass and no index.
    const RecordsetPtr stored = Recordset::ReadAll(connection->session(), SqlStatement(QStringLiteral("select %1 from %2").arg(columns_.join(u','), table.name)));
    const int storedRows = stored->RecordCount();
    for (int s = 0; s < storedRows; ++s) {
        if (progress && s % 100000 == 0 && !progress(s, storedRows))
            throw Cancelled();
        // The stored text may be one byte per character; the file's keys are UTF-16.
        const QString first = stored->CellText(s, 0).toString();
        const QString second = keyCount_ > 1 ? stored->CellText(s, 1).toString() : QString();
        const std::size_t row = index.at(Key{first, second});
        if (row == std::size_t(-1) || fates_[row] == Fate::Refused)
            continue;
        bool same = true;
        for (int i = keyCount_; i < columns_.size() && same; ++i)
            same = SameValue(value(row, i), stored->CellText(s, i).toString(), table.columns[tableColumn_[i]].number);
        if (same) {
            fates_[row] = Fate::Same;
        } else {
            fates_[row] = Fate::Differs;
            QStringList old;
            for (int i = 0; i < columns_.size(); ++i)
                old << stored->CellText(s, i).toString();
            stored_.insert(row, old);
        }
    }
}
